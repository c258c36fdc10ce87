// graph.cpp -- breadth-first search over frames, keeping every reachable state and its successors
#include "solver.h"
#include <chrono>
#include <queue>

namespace {

// Open addressing over state indices; EMPTY marks a free slot.
std::vector<uint32_t> table;
constexpr uint32_t EMPTY = UINT32_MAX;

uint64_t hash_of(uint64_t player, uint32_t map)
{
    uint64_t h = player * 0x9e3779b97f4a7c15ull ^ ((uint64_t)map + 0x632be59bd9b4e019ull) * 0xc2b2ae3d27d4eb4full;
    return h ^ h >> 29;
}

void grow_table(const state_graph &g)
{
    table.assign(table.empty() ? 1u << 16 : table.size() * 2, EMPTY);
    size_t mask = table.size() - 1;
    for (uint32_t index = 0; index < g.player.size(); index++) {
        size_t slot = hash_of(g.player[index], g.map[index]) & mask;
        while (table[slot] != EMPTY)
            slot = (slot + 1) & mask;
        table[slot] = index;
    }
}

// The index of the state, added as a child of `parent` when it is new.
uint32_t find_or_add(state_graph &g, const state &s, uint32_t parent, int action)
{
    if ((g.player.size() + 1) * 8 > table.size() * 5) // at most 5/8 full
        grow_table(g);
    size_t mask = table.size() - 1;
    size_t slot = hash_of(s.player, s.map) & mask;
    for (; table[slot] != EMPTY; slot = (slot + 1) & mask) {
        uint32_t index = table[slot];
        if (g.player[index] == s.player && g.map[index] == s.map)
            return index;
    }
    uint32_t index = (uint32_t)g.player.size();
    table[slot] = index;
    g.player.push_back(s.player);
    g.map.push_back(s.map);
    g.parent.push_back(parent);
    g.via.push_back((uint8_t)action);
    return index;
}

size_t graph_bytes(const state_graph &g)
{
    return g.player.capacity() * sizeof(uint64_t) +
           (g.map.capacity() + g.next.capacity() + g.parent.capacity() + table.capacity()) * sizeof(uint32_t) +
           g.via.capacity();
}

} // namespace

// Breadth first: all states of one frame count are expanded before any of the next, so the first
// completion met is a fewest-frames one, whatever follows.
void explore(state_graph &g, const state &start, const search_limits &limits)
{
    auto began = std::chrono::steady_clock::now();
    g = state_graph{};
    table.clear();
    find_or_add(g, start, 0, 0);
    auto stop = [&](bool complete) {
        g.complete = complete;
        g.bytes = graph_bytes(g);
        table = {};
        g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    for (uint32_t i = 0; i < g.player.size(); i++) {
        if (i % 1024 == 0) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (seconds > limits.seconds || g.player.size() >= limits.states)
                return stop(false);
        }
        state s{g.player[i], g.map[i]};
        for (int action = 0; action < ACTION_COUNT; action++) {
            uint32_t target = IGNORED;
            state next;
            if (action_matters(s, action)) {
                switch (play_solver_frame(s, action, &next)) {
                case FRAME_COMPLETED: target = TO_WIN; break;
                case FRAME_DIED: target = TO_DEATH; break;
                case FRAME_PLAYING: target = find_or_add(g, next, i, action); break;
                }
            }
            if (limits.whole_graph)
                g.next.push_back(target);
            if (target == TO_WIN && g.first_win < 0) {
                g.first_win = i;
                g.win_action = action;
            }
        }
        g.expanded = i + 1;
        if (g.first_win >= 0 && !limits.whole_graph)
            return stop(false);
    }
    stop(true);
}

// Best first on frames + weight x pickups left: it chases pickups yet keeps every earlier state
// to back out of a pickup that leads nowhere. It finds a route in levels too large for breadth
// first, with no promise that the route is the fastest.
void explore_greedy(state_graph &g, const state &start, const search_limits &limits, unsigned weight)
{
    auto began = std::chrono::steady_clock::now();
    g = state_graph{};
    table.clear();
    find_or_add(g, start, 0, 0);
    std::vector<uint32_t> frames{0};
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> open;
    auto priority = [&](uint32_t frame, const state &s) {
        return (uint64_t)frame + (uint64_t)weight * (uint64_t)pickups_left_of(s);
    };
    open.push(priority(0, start) << 32);
    for (size_t popped = 0; !open.empty() && g.first_win < 0; popped++) {
        g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (popped % 1024 == 0 && (g.seconds > limits.seconds || g.player.size() >= limits.states))
            break;
        uint32_t i = (uint32_t)(open.top() & 0xffffffffu);
        open.pop();
        state s{g.player[i], g.map[i]};
        for (int action = 0; action < ACTION_COUNT && g.first_win < 0; action++) {
            state next;
            if (!action_matters(s, action))
                continue;
            frame_outcome outcome = play_solver_frame(s, action, &next);
            if (outcome == FRAME_COMPLETED) {
                g.first_win = i;
                g.win_action = action;
            } else if (outcome == FRAME_PLAYING) {
                size_t before = g.player.size();
                uint32_t index = find_or_add(g, next, i, action);
                if (g.player.size() > before) {
                    frames.push_back(frames[i] + 1);
                    open.push(priority(frames[i] + 1, next) << 32 | index);
                }
            }
        }
        g.expanded++;
    }
    g.bytes = graph_bytes(g) + frames.capacity() * sizeof(uint32_t) + open.size() * sizeof(uint64_t);
    table = {};
}

std::vector<int> fastest_route(const state_graph &g)
{
    std::vector<int> actions;
    if (g.first_win < 0)
        return actions;
    actions.push_back(g.win_action);
    for (uint32_t index = (uint32_t)g.first_win; index != 0; index = g.parent[index])
        actions.push_back(g.via[index]);
    return {actions.rbegin(), actions.rend()};
}
