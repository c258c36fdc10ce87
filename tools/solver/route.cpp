// route.cpp -- a route as the button events a player makes, played back with one of them moved and
// every other kept on its frame, and the most forgiving route that a search of small changes finds
#include "solver.h"
#include "input.h"
#include <algorithm>
#include <deque>
#include <random>
#include <unordered_map>

namespace {

// Frames a moved event may delay the completion by before the attempt counts as lost.
enum { LATE_FINISH = 2 * LEEWAY_CAP + 80 };
// Frames a route may play after its last event before it counts as never completing.
enum { ROUTE_TAIL = 4000 };

// Puts an event among others in step order, after those already on its step.
void insert_in_order(std::vector<route_event> &events, const route_event &e)
{
    events.insert(std::upper_bound(events.begin(), events.end(), e,
                                   [](const route_event &a, const route_event &b) { return a.step < b.step; }),
                  e);
}

// A state on the way, with its index in the graph while that is known: a frame is then read off
// the graph's edges, as the action whose buttons leave the player as the frame's events do, instead
// of played again. A frame no action matches is played, and the index is forgotten from there on.
// While the index is known the state is read from the graph only when a frame has events: most have
// none, and each read is a cache miss on a large graph.
enum : uint32_t { NO_INDEX = UINT32_MAX };
struct spot {
    state s; // only while the index is unknown
    uint32_t index = NO_INDEX;
};

spot spot_at(const state_graph *g, const state &root)
{
    bool in_graph = g && g->complete && !g->player.empty() && state{g->player[0], g->map[0]} == root;
    return {root, in_graph ? 0u : (uint32_t)NO_INDEX};
}

state state_of(const state_graph *g, const spot &at)
{
    return at.index == NO_INDEX ? at.s : state{g->player[at.index], g->map[at.index]};
}

// States of the graph are each in it once, so two known indices compare as their states do.
bool same_state(const state_graph *g, const spot &a, const spot &b)
{
    if (a.index != NO_INDEX && b.index != NO_INDEX)
        return a.index == b.index;
    return state_of(g, a) == state_of(g, b);
}

frame_outcome walk_frame(const state_graph *g, spot &at, const route_event *events, size_t count)
{
    if (at.index != NO_INDEX) {
        int action = DIR_KEEP; // a frame without events
        if (count > 0) {
            unsigned among = 0; // the actions the graph has an edge for, read off the codes alone
            for (int a = 0; a < ACTION_COUNT; a++)
                among |= (unsigned)((g->edges[at.index].codes >> 4 * a & 15) != UINT32_MAX - IGNORED) << a;
            action = action_like_events(state_of(g, at), events, count, among);
        }
        if (action >= 0) {
            uint32_t to = edge(*g, at.index, action);
            if (to == TO_WIN)
                return FRAME_COMPLETED;
            if (to == TO_DEATH)
                return FRAME_DIED;
            at.index = to;
            return FRAME_PLAYING;
        }
        at = {state_of(g, at), NO_INDEX};
    }
    return play_events_frame(at.s, events, count, &at.s);
}

// The states of a route's own play: after frame f, f = 0 .. the frame before the completing one.
struct played {
    std::vector<spot> spots;
    int frames = 0; // the completing frame; 0 when the route does not complete the level
};

// A route a player can make: each button pressed only when it is up and let go only when it is down,
// and every event changing something when it is made (the game ignores a jump in the air, and a
// player would not count it as a move).
played play_whole(const state_graph *g, const state &root, const std::vector<route_event> &events, int limit)
{
    played p;
    p.spots.push_back(spot_at(g, root));
    size_t next = 0;
    uint32_t down = 0; // the buttons held, as bits
    for (int frame = 1; frame <= limit; frame++) {
        size_t first = next;
        while (next < events.size() && events[next].step == frame) {
            const route_event &e = events[next++];
            if (e.button != BTN_B && (down >> e.button & 1) == e.press)
                return p;
            if (e.button != BTN_B)
                down ^= 1u << e.button;
        }
        if (next > first && !events_matter(state_of(g, p.spots.back()), events.data() + first, next - first))
            return p;
        spot after = p.spots.back();
        frame_outcome outcome = walk_frame(g, after, events.data() + first, next - first);
        if (outcome == FRAME_COMPLETED) {
            p.frames = frame;
            return p;
        }
        if (outcome == FRAME_DIED)
            return p;
        // With no event left, a frame that leaves the state as it was leaves it so for ever.
        if (next == events.size() && same_state(g, after, p.spots.back()))
            return p;
        p.spots.push_back(after);
    }
    return p;
}

// Whether the route with event `which` moved by `shift` frames (put after the events already on its
// new frame) still completes the level. Play starts where the two routes part; once the moved event
// is behind and the state is the one the route had on that frame, the rest plays as the route did.
bool moved_finishes(const state_graph *g, const std::vector<route_event> &events, const played &route, size_t which,
                    int shift)
{
    int from = events[which].step, to = std::max(from + shift, 1); // the first frame is the earliest a press counts
    if (to == from)
        return true;
    std::vector<route_event> moved;
    int first = std::min(from, to), rejoin = std::max(from, to);
    for (size_t i = 0; i < events.size(); i++)
        if (i != which && events[i].step >= first)
            moved.push_back(events[i]);
    route_event shifted = events[which];
    shifted.step = to;
    insert_in_order(moved, shifted);
    spot at = route.spots[(size_t)first - 1];
    size_t next = 0;
    for (int frame = first; frame <= route.frames + LATE_FINISH; frame++) {
        size_t begin = next;
        while (next < moved.size() && moved[next].step == frame)
            next++;
        switch (walk_frame(g, at, moved.data() + begin, next - begin)) {
        case FRAME_COMPLETED: return true;
        case FRAME_DIED: return false;
        case FRAME_PLAYING: break;
        }
        if (frame >= rejoin && frame < route.frames && same_state(g, at, route.spots[(size_t)frame]))
            return true;
    }
    return false;
}

// How many frames either way event `which` may move, every shift up to that one finishing; counted
// no further than `enough`, from `known` frames already shown to hold.
int tolerance(const state_graph *g, const std::vector<route_event> &events, const played &route, size_t which,
              int known, int enough)
{
    for (int t = known + 1; t <= enough; t++)
        if (!moved_finishes(g, events, route, which, -t) || !moved_finishes(g, events, route, which, t))
            return t - 1;
    return enough;
}

// A route's events' tolerances, the tightest first.
struct measure {
    int frames = 0;                // 0: the route does not complete the level, or some event is below the floor
    std::vector<int> tolerances;   // sorted
    int tightest = -1;             // the first event of the smallest tolerance
    int leeway() const { return tolerances.empty() ? LEEWAY_CAP : tolerances[0]; }
};

// Gives up, as not completing, as soon as an event holds fewer frames than `floor`.
measure measure_of(const state_graph *g, const state &root, const std::vector<route_event> &events, int floor)
{
    measure m;
    played route = play_whole(g, root, events, (events.empty() ? 0 : events.back().step) + ROUTE_TAIL);
    if (!route.frames || (!events.empty() && events.back().step > route.frames))
        return m; // not completed, or with events it never gets to make
    for (size_t i = 0; i < events.size(); i++)
        if (tolerance(g, events, route, i, 0, floor) < floor)
            return m;
    int least = LEEWAY_CAP + 1;
    for (size_t i = 0; i < events.size(); i++) {
        int t = tolerance(g, events, route, i, floor, LEEWAY_CAP);
        m.tolerances.push_back(t);
        if (t < least)
            least = t, m.tightest = (int)i;
    }
    std::sort(m.tolerances.begin(), m.tolerances.end());
    m.frames = route.frames;
    return m;
}

// More forgiving: the tightest event holds more frames, then the next tightest, and so on; then fewer
// events (less to do), then fewer frames.
bool better(const measure &a, const measure &b)
{
    // A route without an event counts as holding more than any event: an event added never helps.
    for (size_t i = 0; i < a.tolerances.size() || i < b.tolerances.size(); i++) {
        int x = i < a.tolerances.size() ? a.tolerances[i] : LEEWAY_CAP + 1;
        int y = i < b.tolerances.size() ? b.tolerances[i] : LEEWAY_CAP + 1;
        if (x != y)
            return x > y;
    }
    return a.frames < b.frames;
}

} // namespace

std::vector<route_event> route_events(const state &root, const std::vector<int> &actions)
{
    std::vector<route_event> events;
    std::vector<state> before; // the state each frame starts from
    state s = root;
    uint32_t down = 0;
    for (size_t frame = 0; frame < actions.size(); frame++) {
        before.push_back(s);
        route_event buttons[2];
        for (size_t i = 0, n = action_buttons(s, actions[frame], buttons); i < n; i++) {
            route_event &e = buttons[i];
            e.step = (int)frame + 1;
            if (e.button == BTN_B) {
                events.push_back(e);
                continue;
            }
            if (e.press && (down >> e.button & 1)) {
                // A direction pressed again after the game forgot it is let go first: halfway
                // through the frames in which letting go changes nothing, so that it may slip.
                int quiet = e.step;
                while (quiet > 1 && direction_button_of(before[(size_t)quiet - 2]) != e.button &&
                       std::none_of(events.begin(), events.end(), [&](const route_event &x) {
                           return x.step == quiet - 1 && x.button == e.button;
                       }))
                    quiet--;
                insert_in_order(events, {(quiet + e.step) / 2, false, e.button});
            }
            if (e.press || (down >> e.button & 1))
                events.push_back(e);
            down = e.press ? down | 1u << e.button : down & ~(1u << e.button);
        }
        if (play_solver_frame(s, actions[frame], &s) != FRAME_PLAYING)
            break;
    }
    return events;
}

// Breadth first where a frame without a press costs nothing. Few presses leave few to mistime.
std::vector<int> fewest_presses_route(const state_graph &g)
{
    size_t n = g.expanded;
    std::vector<uint32_t> presses(n, UINT32_MAX), parent(n, 0);
    std::vector<uint8_t> via(n, 0);
    std::deque<uint32_t> open{0};
    presses[0] = 0;
    uint32_t won_from = UINT32_MAX, won_cost = UINT32_MAX;
    int won_action = 0;
    while (!open.empty()) {
        uint32_t from = open.front();
        open.pop_front();
        if (presses[from] >= won_cost)
            break;
        for (int action = 0; action < ACTION_COUNT; action++) {
            uint32_t to = edge(g, from, action);
            uint32_t cost = presses[from] + (action != DIR_KEEP);
            if (to == TO_WIN && cost < won_cost) {
                won_from = from, won_cost = cost, won_action = action;
            } else if (to < n && cost < presses[to]) {
                presses[to] = cost;
                parent[to] = from;
                via[to] = (uint8_t)action;
                if (action == DIR_KEEP)
                    open.push_front(to);
                else
                    open.push_back(to);
            }
        }
    }
    std::vector<int> route;
    if (won_from == UINT32_MAX)
        return route;
    route.push_back(won_action);
    for (uint32_t at = won_from; at != 0; at = parent[at])
        route.push_back(via[at]);
    return {route.rbegin(), route.rend()};
}

namespace {

// Where frames without a press lead from a state: the state they come to rest in (one that pressing
// nothing leaves as it is), a win, or nowhere (a death, or no rest within the limit), and in how many
// frames. Worked out along the chains of the graph for the states asked about, each state once: a
// resting route asks about few of a large level's states, and each step of a chain waits on memory.
struct rest {
    uint32_t at = TO_DEATH;
    int frames = 0;
};

struct rests {
    const state_graph &g;
    std::vector<rest> known_rests;
    std::vector<uint8_t> known; // 1: worked out; 2: on the chain being followed
    std::vector<uint32_t> chain;

    explicit rests(const state_graph &graph) : g(graph), known_rests(graph.expanded), known(graph.expanded, 0) {}

    rest of(uint32_t from)
    {
        enum { CHAIN_LIMIT = 4000 };
        size_t n = g.expanded;
        if (known[from])
            return known_rests[from];
        chain.assign(1, from);
        known[from] = 2;
        rest end;
        for (;;) {
            uint32_t at = chain.back(), next = edge(g, at, DIR_KEEP);
            if (next == at) {
                end = {at, 0};
                break;
            }
            if (next == TO_WIN) {
                end = {TO_WIN, 1};
                break;
            }
            if (next >= n || chain.size() >= CHAIN_LIMIT || known[next] == 2) {
                end = {TO_DEATH, 0}; // a death, an endless fall or a loop: no rest
                break;
            }
            if (known[next] == 1) {
                end = known_rests[next];
                end.frames += 1;
                break;
            }
            known[next] = 2;
            chain.push_back(next);
        }
        for (size_t k = chain.size(); k-- > 0;) {
            uint32_t at = chain[k];
            known_rests[at] = end;
            known[at] = 1;
            if (end.at != TO_DEATH)
                end.frames += 1;
        }
        return known_rests[from];
    }
};

} // namespace

// A route made of moves between resting places: from a place where the player rests, one press, or
// a press and a second one some frames later, and then no press until the player rests again (or the
// level is complete). Whenever the same resting place follows from every delay within some frames of
// the one chosen, a slip of either press within those frames still ends there, and a wait there
// before the next move lets the route go on the same; the move's tolerance is that margin, a single
// press's is the cap. The route whose smallest margin is the largest is found by a widest-path
// search over the resting places, and is given an action a frame, with waits long enough to absorb
// every slip it allows.
std::vector<int> resting_route(const state_graph &g)
{
    enum { MOST_DELAY = 80 };
    static const int singles[] = {DIR_LEFT, DIR_RIGHT, DIR_STOP, ACT_JUMP};
    size_t n = g.expanded;
    rests resting(g);
    auto after = [&](uint32_t at, int action) -> rest { // one action, then no press until a rest
        uint32_t next = edge(g, at, action);
        if (next == TO_WIN)
            return {TO_WIN, 1};
        if (next >= n)
            return {};
        rest r = resting.of(next);
        r.frames += r.at == TO_DEATH ? 0 : 1;
        return r;
    };
    struct move {
        uint32_t from = 0;
        int first = -1, second = -1, delay = 0, tolerance = 0, wait = 0;
    };
    std::vector<int8_t> best(n, -1);
    std::unordered_map<uint32_t, move> came; // by resting place: few of a large graph's states rest
    std::vector<std::vector<uint32_t>> open(LEEWAY_CAP + 1);
    rest start = resting.of(0);
    std::vector<int> actions;
    if (start.at == TO_WIN)
        return std::vector<int>((size_t)start.frames, DIR_KEEP);
    if (start.at == TO_DEATH)
        return actions;
    best[start.at] = LEEWAY_CAP;
    open[LEEWAY_CAP].push_back(start.at);
    int won = -1;
    move winning;
    std::vector<uint32_t> chain;
    std::vector<rest> ends;
    for (int level = LEEWAY_CAP; level > won; level--) {
        for (size_t head = 0; head < open[level].size() && won < level; head++) {
            uint32_t from = open[level][head];
            if (best[from] != level)
                continue;
            auto offer = [&](const rest &end, move m) {
                int label = std::min(level, m.tolerance);
                if (end.at == TO_WIN) {
                    if (label > won)
                        won = label, winning = m;
                } else if (end.at != TO_DEATH && end.at != from && label > best[end.at]) {
                    best[end.at] = (int8_t)label;
                    came[end.at] = m;
                    open[label].push_back(end.at);
                }
            };
            for (int first : singles) {
                uint32_t pressed = edge(g, from, first);
                if (pressed == IGNORED || pressed == from)
                    continue;
                offer(after(from, first), {from, first, -1, 0, LEEWAY_CAP, 0});
                // The frames after the first press, and where a second press at each delay leads.
                chain.assign(1, pressed);
                while (chain.size() < MOST_DELAY && chain.back() < n)
                    chain.push_back(edge(g, chain.back(), DIR_KEEP));
                for (int second : singles) {
                    ends.assign(MOST_DELAY + 1, rest{});
                    for (int d = 1; d <= MOST_DELAY && chain[(size_t)d - 1] < n; d++)
                        if (edge(g, chain[(size_t)d - 1], second) != IGNORED)
                            ends[(size_t)d] = after(chain[(size_t)d - 1], second);
                    for (int lo = 1; lo <= MOST_DELAY;) {
                        int hi = lo;
                        while (hi < MOST_DELAY && ends[(size_t)hi + 1].at == ends[(size_t)lo].at)
                            hi++;
                        if (ends[(size_t)lo].at != TO_DEATH) {
                            int d = (lo + hi) / 2, spread = 0;
                            for (int k = lo; k <= hi; k++)
                                spread = std::max(spread, std::abs(k - d) + std::abs(ends[(size_t)k].frames -
                                                                                      ends[(size_t)d].frames));
                            offer(ends[(size_t)d], {from, first, second, d, std::min(d - lo, hi - d), spread});
                        }
                        lo = hi + 1;
                    }
                }
            }
        }
    }
    if (won < 0)
        return actions;
    // The moves back to the start, then a frame at a time forwards.
    std::vector<move> moves{winning};
    for (uint32_t at = winning.from; at != start.at; at = came.at(at).from)
        moves.push_back(came.at(at));
    actions.assign((size_t)start.frames, DIR_KEEP);
    for (auto m = moves.rbegin(); m != moves.rend(); m++) {
        int previous_spread = m + 1 == moves.rend() ? 0 : (m + 1)->wait;
        actions.insert(actions.end(), (size_t)(won + 1 + previous_spread), DIR_KEEP); // a wait at rest
        actions.push_back(m->first);
        rest end = after(m->from, m->first);
        if (m->second >= 0) {
            actions.insert(actions.end(), (size_t)m->delay - 1, DIR_KEEP);
            actions.push_back(m->second);
            uint32_t at = edge(g, m->from, m->first);
            for (int k = 1; k < m->delay; k++)
                at = edge(g, at, DIR_KEEP);
            end = after(at, m->second);
        }
        actions.insert(actions.end(), (size_t)end.frames - 1, DIR_KEEP);
    }
    return actions;
}

forgiving_route measure_route(const state &root, const std::vector<route_event> &events, const state_graph *g)
{
    measure m = measure_of(g, root, events, 0);
    return {events, m.frames, m.frames ? m.leeway() : -1, m.tightest};
}

// Random changes, one at a time, kept when the route is no less forgiving: an event moved alone or
// with every event after it, an event left out, a direction let go or pressed, or a jump, added. The
// random numbers come from a fixed seed and the changes are counted, not timed, so every machine finds
// the same route.
forgiving_route most_forgiving_route(const state &root, const std::vector<std::vector<int>> &routes, int tries,
                                     bool (*going_on)(int tried, int of), const state_graph *g)
{
    enum { REPORT_EVERY = 50 };
    int tried_before = 0, all = tries * (int)routes.size();
    std::vector<route_event> best;
    measure best_m;
    for (const std::vector<int> &actions : routes) {
        std::vector<route_event> events = route_events(root, actions);
        measure m = measure_of(g, root, events, 0);
        if (!m.frames)
            continue;
        std::mt19937 random(1);
        auto below = [&](int n) { return (int)(random() % (uint32_t)n); };
        for (int n = 0; n < tries && m.leeway() < LEEWAY_CAP; n++) {
            if (going_on && n % REPORT_EVERY == 0 && !going_on(tried_before + n, all))
                return {};
            std::vector<route_event> t = events;
            int count = (int)t.size();
            int i = count == 0 ? 0 : below(2) ? std::clamp(m.tightest + below(5) - 2, 0, count - 1) : below(count);
            int delta = (below(2) ? 1 : -1) * (1 + below(2 * LEEWAY_CAP));
            switch (count == 0 ? 3 : below(6)) {
            case 0:
            case 1: { // one event moved, or it and every later one
                route_event moved = t[(size_t)i];
                moved.step += delta;
                if (moved.step < 1)
                    continue;
                t.erase(t.begin() + i);
                if (below(2))
                    for (size_t j = (size_t)i; j < t.size(); j++)
                        t[j].step += delta;
                insert_in_order(t, moved);
                break;
            }
            case 2: t.erase(t.begin() + i); break;
            default: { // a new event near an existing one
                static const route_event kinds[] = {{0, true, BTN_LEFT}, {0, true, BTN_RIGHT}, {0, false, BTN_LEFT},
                                                    {0, false, BTN_RIGHT}, {0, true, BTN_B}};
                route_event added = kinds[below(5)];
                added.step = std::max(1, (count ? t[(size_t)i].step : 1) + delta);
                insert_in_order(t, added);
                break;
            }
            }
            if (!t.empty() && t[0].step < 1)
                continue;
            measure tried = measure_of(g, root, t, m.leeway());
            if (tried.frames && !better(m, tried)) {
                events = t;
                m = tried;
            }
        }
        // Events that the route does as well without, one by one.
        for (size_t i = events.size(); i-- > 0;) {
            std::vector<route_event> t = events;
            t.erase(t.begin() + (long)i);
            measure tried = measure_of(g, root, t, m.leeway());
            if (tried.frames && !better(m, tried))
                events = t, m = tried;
        }
        tried_before += tries;
        if (best.empty() || better(m, best_m))
            best = events, best_m = m;
    }
    return {best, best_m.frames, best_m.frames ? best_m.leeway() : -1, best_m.tightest};
}

forgiving_route level_leeway(const state_graph &g, const state &root, const level_analysis &analysis,
                             bool (*going_on)(int tried, int of))
{
    return most_forgiving_route(root, {resting_route(g), analysis.recovery.route, fewest_presses_route(g), analysis.fastest},
                                FORGIVING_TRIES, going_on, &g);
}
