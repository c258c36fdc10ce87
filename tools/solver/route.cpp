// route.cpp -- a route as the button events a player makes, played back with one of them moved and
// every other kept on its frame, and the most forgiving route that a search of small changes finds
#include "solver.h"
#include "input.h"
#include <algorithm>
#include <deque>
#include <random>

namespace {

// Frames a moved event may delay the completion by before the attempt counts as lost.
enum { LATE_FINISH = 2 * LEEWAY_CAP + 80 };
// Frames a route may play after its last event before it counts as never completing.
enum { ROUTE_TAIL = 4000 };

// The states of a route's own play: after frame f, f = 0 .. the completing frame.
struct played {
    std::vector<state> states;
    int frames = 0; // the completing frame; 0 when the route does not complete the level
};

// A route a player can make: each button pressed only when it is up and let go only when it is down,
// and every event changing something when it is made (the game ignores a jump in the air, and a
// player would not count it as a move).
played play_whole(const state &root, const std::vector<route_event> &events, int limit)
{
    played p;
    p.states.push_back(root);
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
        if (next > first && !events_matter(p.states.back(), events.data() + first, next - first))
            return p;
        state after;
        frame_outcome outcome = play_events_frame(p.states.back(), events.data() + first, next - first, &after);
        p.states.push_back(after);
        if (outcome == FRAME_COMPLETED) {
            p.frames = frame;
            return p;
        }
        if (outcome == FRAME_DIED)
            return p;
    }
    return p;
}

// Whether the route with event `which` moved by `shift` frames (put after the events already on its
// new frame) still completes the level. Play starts where the two routes part; once the moved event
// is behind and the state is the one the route had on that frame, the rest plays as the route did.
bool moved_finishes(const std::vector<route_event> &events, const played &route, size_t which, int shift)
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
    moved.insert(std::upper_bound(moved.begin(), moved.end(), shifted,
                                  [](const route_event &a, const route_event &b) { return a.step < b.step; }),
                 shifted);
    state s = route.states[(size_t)first - 1];
    size_t next = 0;
    for (int frame = first; frame <= route.frames + LATE_FINISH; frame++) {
        size_t begin = next;
        while (next < moved.size() && moved[next].step == frame)
            next++;
        switch (play_events_frame(s, moved.data() + begin, next - begin, &s)) {
        case FRAME_COMPLETED: return true;
        case FRAME_DIED: return false;
        case FRAME_PLAYING: break;
        }
        if (frame >= rejoin && frame < route.frames && s == route.states[(size_t)frame])
            return true;
    }
    return false;
}

// How many frames either way event `which` may move, every shift up to that one finishing; counted
// no further than `enough`.
int tolerance(const std::vector<route_event> &events, const played &route, size_t which, int enough)
{
    for (int t = 1; t <= enough; t++)
        if (!moved_finishes(events, route, which, -t) || !moved_finishes(events, route, which, t))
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
measure measure_of(const state &root, const std::vector<route_event> &events, int floor)
{
    measure m;
    played route = play_whole(root, events, (events.empty() ? 0 : events.back().step) + ROUTE_TAIL);
    if (!route.frames || (!events.empty() && events.back().step > route.frames))
        return m; // not completed, or with events it never gets to make
    for (size_t i = 0; i < events.size(); i++)
        if (tolerance(events, route, i, floor) < floor)
            return m;
    int least = LEEWAY_CAP + 1;
    for (size_t i = 0; i < events.size(); i++) {
        int t = tolerance(events, route, i, LEEWAY_CAP);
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
    state s = root;
    uint32_t down = 0;
    for (size_t frame = 0; frame < actions.size(); frame++) {
        route_event buttons[2];
        for (size_t i = 0, n = action_buttons(s, actions[frame], buttons); i < n; i++) {
            route_event &e = buttons[i];
            e.step = (int)frame + 1;
            if (e.button == BTN_B) {
                events.push_back(e);
                continue;
            }
            // A direction pressed again after the game forgot it is let go first; a release of a
            // button that is up is no event.
            if (e.press && (down >> e.button & 1))
                events.push_back({e.step, false, e.button});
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
            uint32_t to = g.next[(size_t)from * ACTION_COUNT + action];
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

forgiving_route measure_route(const state &root, const std::vector<route_event> &events)
{
    measure m = measure_of(root, events, 0);
    return {events, m.frames, m.frames ? m.leeway() : -1, m.tightest};
}

// Random changes, one at a time, kept when the route is no less forgiving: an event moved alone or
// with every event after it, an event left out, a direction let go or pressed, or a jump, added. The
// random numbers come from a fixed seed and the changes are counted, not timed, so every machine finds
// the same route.
forgiving_route most_forgiving_route(const state &root, const std::vector<std::vector<int>> &routes, int tries)
{
    std::vector<route_event> best;
    measure best_m;
    auto by_step = [](const route_event &a, const route_event &b) { return a.step < b.step; };
    for (const std::vector<int> &actions : routes) {
        std::vector<route_event> events = route_events(root, actions);
        measure m = measure_of(root, events, 0);
        if (!m.frames)
            continue;
        std::mt19937 random(1);
        auto below = [&](int n) { return (int)(random() % (uint32_t)n); };
        for (int n = 0; n < tries && m.leeway() < LEEWAY_CAP; n++) {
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
                t.insert(std::upper_bound(t.begin(), t.end(), moved, by_step), moved);
                break;
            }
            case 2: t.erase(t.begin() + i); break;
            default: { // a new event near an existing one
                static const route_event kinds[] = {{0, true, BTN_LEFT}, {0, true, BTN_RIGHT}, {0, false, BTN_LEFT},
                                                    {0, false, BTN_RIGHT}, {0, true, BTN_B}};
                route_event added = kinds[below(5)];
                added.step = std::max(1, (count ? t[(size_t)i].step : 1) + delta);
                t.insert(std::upper_bound(t.begin(), t.end(), added, by_step), added);
                break;
            }
            }
            if (!t.empty() && t[0].step < 1)
                continue;
            measure tried = measure_of(root, t, m.leeway());
            if (tried.frames && !better(m, tried)) {
                events = t;
                m = tried;
            }
        }
        // Events that the route does as well without, one by one.
        for (size_t i = events.size(); i-- > 0;) {
            std::vector<route_event> t = events;
            t.erase(t.begin() + (long)i);
            measure tried = measure_of(root, t, m.leeway());
            if (tried.frames && !better(m, tried))
                events = t, m = tried;
        }
        if (best.empty() || better(m, best_m))
            best = events, best_m = m;
    }
    return {best, best_m.frames, best_m.frames ? best_m.leeway() : -1, best_m.tightest};
}
