// analysis.cpp -- what the whole state graph says about a level: which states can still be
// finished, where a player is stuck for good, and how much timing the easiest route forgives
#include "solver.h"
#include <algorithm>

namespace {

// Predecessors of every state, as offsets into one array (one entry per state and state it leads to).
struct predecessors {
    std::vector<uint32_t> start, from;
};

predecessors predecessors_of(const state_graph &g)
{
    size_t n = g.expanded;
    predecessors p;
    p.start.assign(n + 1, 0);
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t k = g.edges[i].first, end = k + edge_states(g, i); k < end; k++)
            p.start[g.targets[k] + 1] += g.targets[k] < n;
    for (size_t i = 0; i < n; i++)
        p.start[i + 1] += p.start[i];
    p.from.resize(p.start[n]);
    // Each state's entries are filled with its start as the cursor, which leaves it at the next
    // state's start: moved back one place, the starts are as they were, with no copy of them held.
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t k = g.edges[i].first, end = k + edge_states(g, i); k < end; k++)
            if (g.targets[k] < n)
                p.from[p.start[g.targets[k]]++] = i;
    std::copy_backward(p.start.begin(), p.start.end() - 1, p.start.end());
    p.start[0] = 0;
    return p;
}

} // namespace

static std::vector<bool> winnable_states(const state_graph &g, const predecessors &p)
{
    size_t n = g.expanded;
    std::vector<bool> winnable(n, false);
    std::vector<uint32_t> queue;
    for (uint32_t i = 0; i < n; i++)
        for (int action = 0; action < ACTION_COUNT; action++)
            if (edge(g, i, action) == TO_WIN && !winnable[i]) {
                winnable[i] = true;
                queue.push_back(i);
            }
    for (size_t head = 0; head < queue.size(); head++)
        for (uint32_t k = p.start[queue[head]]; k < p.start[queue[head] + 1]; k++)
            if (!winnable[p.from[k]]) {
                winnable[p.from[k]] = true;
                queue.push_back(p.from[k]);
            }
    return winnable;
}

// A state that cannot be finished either dies whatever is pressed (a fall in progress, which the
// game ends by itself) or can stay alive for ever. The first kind is peeled off from the deaths
// backwards; what remains is the second, the dead ends.
static std::vector<uint32_t> dead_end_states(const state_graph &g, const std::vector<bool> &winnable,
                                             const predecessors &p)
{
    size_t n = g.expanded;
    std::vector<uint8_t> alive_ways(n, 0); // at most ACTION_COUNT
    std::vector<uint32_t> queue;
    for (uint32_t i = 0; i < n; i++) {
        if (winnable[i])
            continue;
        for (uint32_t k = g.edges[i].first, end = k + edge_states(g, i); k < end; k++)
            alive_ways[i] += g.targets[k] < n; // each state it leads to once, as among the predecessors
        if (alive_ways[i] == 0)
            queue.push_back(i);
    }
    for (size_t head = 0; head < queue.size(); head++)
        for (uint32_t k = p.start[queue[head]]; k < p.start[queue[head] + 1]; k++) {
            uint32_t from = p.from[k];
            if (!winnable[from] && --alive_ways[from] == 0)
                queue.push_back(from);
        }
    std::vector<uint32_t> dead_ends;
    for (uint32_t i = 0; i < n; i++)
        if (!winnable[i] && alive_ways[i] > 0)
            dead_ends.push_back(i);
    return dead_ends;
}

std::vector<bool> winnable_states(const state_graph &g)
{
    return winnable_states(g, predecessors_of(g));
}

std::vector<uint32_t> dead_end_states(const state_graph &g, const std::vector<bool> &winnable)
{
    return dead_end_states(g, winnable, predecessors_of(g));
}

// A route is a run of frames without new buttons (a chain of keeps) from the start, then a press,
// another chain from the state after it, a press, and so on until the level is complete. A press
// of action a at chain position k has tolerance t when the same press at each of the positions
// k - t .. k + t of its chain (never before the previous press) still takes effect and leaves the
// level winnable. The level's recovery is the largest, over routes, of the smallest tolerance of a
// route's presses, capped at LEEWAY_CAP; a widest-path search over post-press states finds it.
recovery_result level_recovery(const state_graph &g, const std::vector<bool> &winnable)
{
    enum { CHAIN_LIMIT = 2000 };
    size_t n = g.expanded;
    recovery_result result;
    std::vector<int8_t> best(n, -1);
    // How each post-press state was reached on its best route: the chain state pressed at, the
    // press and its tolerance, and the post-press state the chain came from.
    struct step {
        uint32_t from, pressed_at;
        int8_t action, tolerance;
        uint16_t position; // frames of the chain before the press
    };
    std::vector<step> came(n, step{0, 0, -1, LEEWAY_CAP, 0});
    std::vector<std::vector<uint32_t>> open(LEEWAY_CAP + 1);
    best[0] = LEEWAY_CAP;
    open[LEEWAY_CAP].push_back(0);
    step winning{0, 0, -1, LEEWAY_CAP, 0};
    std::vector<uint32_t> chain;
    std::vector<bool> ok;
    std::vector<int> before, after;
    for (int level = LEEWAY_CAP; level > result.frames; level--) {
        for (size_t head = 0; head < open[level].size() && result.frames < level; head++) {
            uint32_t from = open[level][head];
            if (best[from] != level)
                continue; // improved since, and handled in its better bucket
            chain.assign(1, from);
            bool won = false, stands = false;
            for (;;) {
                uint32_t next = edge(g, chain.back(), DIR_KEEP);
                won = next == TO_WIN;
                stands = next == chain.back();
                if (next >= n || stands || chain.size() >= CHAIN_LIMIT)
                    break;
                chain.push_back(next);
            }
            if (won) { // the chain finishes the level with no press left to make
                result.frames = level;
                winning = step{from, 0, -1, LEEWAY_CAP, (uint16_t)(chain.size() - 1)};
                break;
            }
            size_t presses = chain.size();
            if (stands) { // waiting changes nothing: any later press is the same as the last one
                chain.insert(chain.end(), 2 * LEEWAY_CAP, chain.back());
                presses = chain.size() - LEEWAY_CAP;
            }
            for (int action = 1; action < ACTION_COUNT; action++) {
                size_t m = chain.size();
                ok.assign(m, false);
                for (size_t k = 0; k < m; k++) {
                    uint32_t target = edge(g, chain[k], action);
                    ok[k] = target == TO_WIN || (target < n && winnable[target]);
                }
                before.assign(m, 0);
                after.assign(m, 0);
                for (size_t k = 1; k < m; k++)
                    before[k] = ok[k - 1] ? std::min(before[k - 1] + 1, (int)LEEWAY_CAP) : 0;
                for (size_t k = m - 1; k-- > 0;)
                    after[k] = ok[k + 1] ? std::min(after[k + 1] + 1, (int)LEEWAY_CAP) : 0;
                for (size_t k = 0; k < presses; k++) {
                    if (!ok[k])
                        continue;
                    int tolerance = std::min(before[k], after[k]);
                    int8_t label = (int8_t)std::min(level, tolerance);
                    uint32_t target = edge(g, chain[k], action);
                    step here{from, chain[k], (int8_t)action, (int8_t)tolerance, (uint16_t)k};
                    if (target == TO_WIN) {
                        if (label > result.frames) {
                            result.frames = label;
                            winning = here;
                        }
                    } else if (label > best[target]) {
                        best[target] = label;
                        came[target] = here;
                        open[label].push_back(target);
                    }
                }
            }
        }
    }
    if (result.frames < 0)
        return result;
    // The tightest press on the route found: walk it back to the start.
    int tightest = LEEWAY_CAP + 1;
    std::vector<step> steps;
    for (step s = winning;; s = came[s.from]) {
        steps.push_back(s);
        if (s.action >= 0 && s.tolerance < tightest) {
            tightest = s.tolerance;
            result.tight_state = s.pressed_at;
            result.tight_action = s.action;
        }
        if (s.from == 0)
            break;
    }
    // The route itself, a frame at a time: each chain's frames without a press, then its press. A
    // route that wins without a last press walks its chain to the end, the completing frame included.
    for (auto s = steps.rbegin(); s != steps.rend(); s++) {
        result.route.insert(result.route.end(), s->position, DIR_KEEP);
        result.route.push_back(s->action >= 0 ? (int)s->action : (int)DIR_KEEP);
    }
    return result;
}

// The predecessors are built once for both walks back, and let go before the recovery is measured:
// on the largest graphs the two together would hold a third more memory than either.
level_analysis analyse_level(state_graph &g)
{
    level_analysis a;
    a.fastest = fastest_route(g);
    forget_parents(g);
    {
        predecessors p = predecessors_of(g);
        a.winnable = winnable_states(g, p);
        a.dead_ends = dead_end_states(g, a.winnable, p);
    }
    a.recovery = level_recovery(g, a.winnable);
    return a;
}

// Maps are shared by many states: each is looked at once.
std::vector<tile_place> untaken_pickups(const state_graph &g)
{
    std::vector<tile_place> places = pickup_places();
    std::vector<bool> seen(maps_interned()), ever(places.size());
    for (uint32_t map : g.map) {
        if (seen[map])
            continue;
        seen[map] = true;
        std::vector<bool> taken = pickups_taken(map);
        for (size_t i = 0; i < taken.size(); i++)
            ever[i] = ever[i] || taken[i];
    }
    std::vector<tile_place> untaken;
    for (size_t i = 0; i < places.size(); i++)
        if (!ever[i])
            untaken.push_back(places[i]);
    return untaken;
}
