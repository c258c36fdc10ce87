// search.cpp -- best-first search over per-frame button actions, one visited set over whole states
#include "solver.h"
#include <chrono>
#include <cstring>
#include <queue>

namespace {

struct node {
    snapshot state;
    uint32_t parent;
    uint32_t frame;
    uint8_t action;
};

std::vector<node> nodes;
std::vector<uint32_t> table; // open addressing over node indices; EMPTY marks a free slot
constexpr uint32_t EMPTY = UINT32_MAX;

uint64_t hash_of(const snapshot &s)
{
    uint64_t words[2];
    static_assert(sizeof s == sizeof words);
    memcpy(words, &s, sizeof s);
    uint64_t h = words[0] * 0x9e3779b97f4a7c15ull ^ (words[1] + 0x632be59bd9b4e019ull) * 0xc2b2ae3d27d4eb4full;
    return h ^ h >> 29;
}

void grow_table()
{
    std::vector<uint32_t> old = std::move(table);
    table.assign(old.empty() ? 1u << 16 : old.size() * 2, EMPTY);
    size_t mask = table.size() - 1;
    for (uint32_t index : old) {
        if (index == EMPTY)
            continue;
        size_t slot = hash_of(nodes[index].state) & mask;
        while (table[slot] != EMPTY)
            slot = (slot + 1) & mask;
        table[slot] = index;
    }
}

// Adds the state as node `index` unless it was seen before.
bool insert_new(const snapshot &s, uint32_t index)
{
    if ((size_t)index * 2 >= table.size())
        grow_table();
    size_t mask = table.size() - 1;
    size_t slot = hash_of(s) & mask;
    while (table[slot] != EMPTY) {
        if (nodes[table[slot]].state == s)
            return false;
        slot = (slot + 1) & mask;
    }
    table[slot] = index;
    return true;
}

std::vector<int> path_to(uint32_t index, int last_action)
{
    std::vector<int> actions{last_action};
    for (; index != 0; index = nodes[index].parent)
        actions.push_back(nodes[index].action);
    return {actions.rbegin(), actions.rend()};
}

} // namespace

// Order: frames so far plus `weight` frames per pickup still on the map. Weight 0 is a
// breadth-first search and finds the fewest frames; a large weight chases pickups greedily
// yet keeps every earlier state, so a pickup that leads nowhere is backtracked from.
search_result search_level(const snapshot &first, const search_limits &limits)
{
    auto start = std::chrono::steady_clock::now();
    nodes.clear();
    table.clear();
    search_result result{};
    nodes.push_back({first, 0, 0, 0});
    insert_new(first, 0);
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> open;
    auto priority = [&](uint32_t frame, uint32_t map) {
        return (uint64_t)frame + (uint64_t)limits.weight * (uint64_t)pickups_of(map);
    };
    open.push(priority(0, first.map) << 32);
    for (size_t expanded = 0; !open.empty(); expanded++) {
        if (expanded % 4096 == 0) {
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (spent.count() > limits.seconds || nodes.size() >= limits.states) {
                result.states = nodes.size();
                return result;
            }
        }
        uint32_t index = (uint32_t)(open.top() & 0xffffffffu);
        open.pop();
        node current = nodes[index];
        for (int action = 0; action < ACTION_COUNT; action++) {
            if (!action_matters(current.state, action))
                continue;
            snapshot next;
            frame_outcome outcome = play_solver_frame(current.state, action, &next);
            if (outcome == FRAME_COMPLETED) {
                result.found = true;
                result.actions = path_to(index, action);
                result.states = nodes.size();
                return result;
            }
            if (outcome == FRAME_DIED)
                continue;
            uint32_t added = (uint32_t)nodes.size();
            nodes.push_back({next, index, current.frame + 1, (uint8_t)action});
            if (!insert_new(next, added)) {
                nodes.pop_back();
                continue;
            }
            open.push(priority(current.frame + 1, next.map) << 32 | added);
        }
    }
    result.exhausted = true;
    result.states = nodes.size();
    return result;
}
