// graph.cpp -- breadth-first search over frames, keeping every reachable state and its successors
#include "solver.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <new>
#include <queue>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

// Open addressing in 32-bit slots: the state's index + 1 in the low bits (a table of 2^b slots is
// never full, so b bits hold it), and the rest of the slot holds high bits of the state's hash, so
// that a new state is told from a known one without reading the state arrays but where those bits
// agree, which is nearly only for the state itself. A zero slot is free. The table is mapped
// memory, zero until written, in large pages where the system has them: a whole-level search
// misses the cache on nearly every lookup, and small pages would miss the address cache as well.
using slot = uint32_t;
slot *table;
size_t table_size;
int table_bits;

// The bits of a slot beside the index, from the hash's high half (none in a table of 2^32).
uint32_t check_of(uint64_t hash, int bits)
{
    return bits >= 32 ? 0 : (uint32_t)(hash >> 32) >> bits << bits;
}

uint64_t hash_of(uint64_t player, uint32_t map)
{
    uint64_t h = player * 0x9e3779b97f4a7c15ull ^ ((uint64_t)map + 0x632be59bd9b4e019ull) * 0xc2b2ae3d27d4eb4full;
    return h ^ h >> 29;
}

void advise_large_pages(void *memory, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    // A hint: without large pages it still works.
    uintptr_t page = 2u << 20, from = ((uintptr_t)memory + page - 1) & ~(page - 1),
              to = ((uintptr_t)memory + bytes) & ~(page - 1);
    if (to > from)
        madvise((void *)from, to - from, MADV_HUGEPAGE);
#else
    (void)memory, (void)bytes;
#endif
}

void free_table()
{
    if (table)
        munmap(table, table_size * sizeof(slot));
    table = nullptr;
    table_size = 0;
    table_bits = 0;
}

void grow_table(const state_graph &g)
{
    size_t size = table_size ? table_size * 2 : 1u << 16;
    int bits = std::countr_zero(size);
    void *memory = mmap(nullptr, size * sizeof(slot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        printf("solver: out of memory for %zu states\n", size / 2);
        exit(2);
    }
    advise_large_pages(memory, size * sizeof(slot));
    slot *grown = (slot *)memory;
    // The states in order: the arrays are read through once, rather than once a slot at random.
    for (size_t i = 0; i < g.player.size(); i++) {
        uint64_t hash = hash_of(g.player[i], g.map[i]);
        size_t at = hash & (size - 1);
        while (grown[at])
            at = (at + 1) & (size - 1);
        grown[at] = ((uint32_t)i + 1) | check_of(hash, bits);
    }
    free_table();
    table = grown;
    table_size = size;
    table_bits = bits;
}

void prefetch_slot(uint64_t hash)
{
    __builtin_prefetch(&table[hash & (table_size - 1)]);
}

// The index of the state, added as a child of `parent` when it is new.
uint32_t find_or_add(state_graph &g, const state &s, uint64_t hash, uint32_t parent, int action)
{
    if ((g.player.size() + 1) * 8 > table_size * 5) // at most 5/8 full
        grow_table(g);
    size_t mask = table_size - 1;
    size_t at = hash & mask;
    uint32_t check = check_of(hash, table_bits), low = (uint32_t)mask;
    for (; table[at]; at = (at + 1) & mask) {
        uint32_t known = (table[at] & low) - 1;
        if ((table[at] & ~low) == check && g.player[known] == s.player && g.map[known] == s.map)
            return known;
    }
    uint32_t index = (uint32_t)g.player.size();
    table[at] = (index + 1) | check;
    g.player.push_back(s.player);
    g.map.push_back(s.map);
    g.parent.push_back(parent);
    g.via.push_back((uint8_t)action);
    return index;
}

uint32_t find_or_add(state_graph &g, const state &s, uint32_t parent, int action)
{
    return find_or_add(g, s, hash_of(s.player, s.map), parent, action);
}

// Room for as many states as the limits allow and half the memory holds, set aside at once:
// room never written costs nothing, while growing by copies would copy the arrays over and over.
// Where addresses or the system refuse that much room, the arrays grow as they fill instead.
template <typename T> void reserve_for(std::vector<T> &array, size_t count)
{
    try {
        array.reserve(count);
    } catch (const std::bad_alloc &) {
        return;
    }
    advise_large_pages(array.data(), count * sizeof(T));
}

// A state's own bytes, and those of its edges when it leads to as many states as it can (most lead
// to far fewer).
size_t bytes_per_state(bool whole_graph)
{
    return sizeof(uint64_t) + 2 * sizeof(uint32_t) + 1 +
           (whole_graph ? sizeof(edge_set) + ACTION_COUNT * sizeof(uint32_t) : 0);
}

// What the analysis of a whole graph holds beside the graph, at its most: the predecessors while
// the dead ends are walked back (measured: about 23 bytes a state on Clockwork, the parents let go).
enum { ANALYSIS_BYTES_PER_STATE = 48 };

void reserve_states(state_graph &g, size_t states, size_t bytes, bool whole_graph)
{
    size_t per_state = bytes_per_state(whole_graph);
    states = std::min(states, std::min(bytes, search_memory()) / per_state);
    reserve_for(g.player, states);
    reserve_for(g.map, states);
    reserve_for(g.parent, states);
    reserve_for(g.via, states);
    if (whole_graph) {
        reserve_for(g.edges, states);
        reserve_for(g.targets, states * ACTION_COUNT);
    }
}

// What the search wrote: the arrays' room beyond that was never touched.
size_t graph_bytes(const state_graph &g)
{
    return g.player.size() * sizeof(uint64_t) + (g.map.size() + g.targets.size() + g.parent.size()) * sizeof(uint32_t) +
           g.edges.size() * sizeof(edge_set) + g.via.size() + table_size * sizeof(slot);
}

// The memory the search holds once `coming` states are known and their edges name `targets` states,
// the table grown for them if it must be (the old one is held while it is copied), or the analysis
// after it if that is more.
size_t bytes_with(size_t coming, size_t targets, bool whole_graph)
{
    size_t table = std::max<size_t>(table_size, 1u << 16), growing = 0;
    while ((coming + 1) * 8 > table * 5)
        growing = table, table *= 2;
    size_t search = (table + growing) * sizeof(slot), analysis = whole_graph ? coming * ANALYSIS_BYTES_PER_STATE : 0;
    size_t graph = coming * bytes_per_state(false) + (whole_graph ? coming * sizeof(edge_set) + targets * sizeof(uint32_t) : 0);
    return graph + std::max(search, analysis);
}

// One expanded state's frames: per action a successor, or a code (death, win, ignored).
struct successor {
    state next;
    uint64_t hash;
    uint32_t target; // IGNORED, TO_DEATH, TO_WIN, 0 for a state still to be looked up, or SAME
    int same;        // with SAME: the earlier action of the state that leads to the same state
};
// Many actions of a state lead to one state (a jump in the air is a keep): it is looked up once.
enum : uint32_t { SAME = 1 };

// States are expanded a block at a time. Playing frames needs the game's one `data`, so it stays
// on the calling thread; a second thread, where the machine has one, looks the block before up in
// the table meanwhile. Lookups are made in the order a one-thread search makes them, so every
// index, route and figure is the same whatever the threads.
enum { BLOCK = 1024, LOOKAHEAD = 16 };
constexpr double REPORT_SECONDS = 0.25;

void expand_block(const std::vector<state> &block, std::vector<successor> &out)
{
    out.resize(block.size() * ACTION_COUNT);
    successor *at = out.data();
    for (const state &s : block)
        for (int action = 0; action < ACTION_COUNT; action++, at++) {
            at->target = IGNORED;
            if (!action_matters(s, action))
                continue;
            switch (play_solver_frame(s, action, &at->next)) {
            case FRAME_COMPLETED: at->target = TO_WIN; break;
            case FRAME_DIED: at->target = TO_DEATH; break;
            case FRAME_PLAYING:
                at->target = 0;
                for (int earlier = 0; earlier < action; earlier++)
                    if (at[earlier - action].target == 0 && at[earlier - action].next == at->next) {
                        at->target = SAME;
                        at->same = earlier;
                        break;
                    }
                if (at->target == 0)
                    at->hash = hash_of(at->next.player, at->next.map);
                break;
            }
        }
}

// Adds a block's successors, the block's first state being `first`; false when the search is to
// stop after it because a completion was met and only the fastest route was asked for.
bool add_block(state_graph &g, uint32_t first, const std::vector<successor> &out, bool whole_graph)
{
    // The slots of the next LOOKAHEAD lookups are fetched while this one is made.
    uint32_t to[ACTION_COUNT]; // the state's edges so far
    size_t ahead = 0;
    for (int fetched = 0; ahead < out.size() && fetched < LOOKAHEAD; ahead++)
        if (out[ahead].target == 0)
            prefetch_slot(out[ahead].hash), fetched++;
    for (size_t k = 0; k < out.size(); k++) {
        if (out[k].target == 0) {
            while (ahead < out.size() && out[ahead].target != 0)
                ahead++;
            if (ahead < out.size())
                prefetch_slot(out[ahead++].hash);
        }
        uint32_t i = first + (uint32_t)(k / ACTION_COUNT);
        int action = (int)(k % ACTION_COUNT);
        uint32_t target = out[k].target;
        if (target == 0)
            target = find_or_add(g, out[k].next, out[k].hash, i, action);
        else if (target == SAME)
            target = to[out[k].same];
        to[action] = target;
        if (target == TO_WIN && g.first_win < 0) {
            g.first_win = i;
            g.win_action = action;
        }
        if (action == ACTION_COUNT - 1) {
            if (whole_graph)
                set_edges(g, i, to);
            g.expanded = i + 1;
            if (g.first_win >= 0 && !whole_graph)
                return false;
        }
    }
    return true;
}

// The second thread: adds each block handed to it, one at a time.
struct adder {
    std::mutex lock;
    std::condition_variable changed;
    const std::vector<successor> *work = nullptr;
    uint32_t first = 0;
    bool whole_graph = false, going_on = true, quit = false;
};

void run_adder(adder &a, state_graph &g)
{
    std::unique_lock<std::mutex> held(a.lock);
    for (;;) {
        a.changed.wait(held, [&] { return a.work || a.quit; });
        if (a.quit)
            return;
        const std::vector<successor> *work = a.work;
        held.unlock();
        bool going_on = add_block(g, a.first, *work, a.whole_graph);
        held.lock();
        a.going_on = going_on;
        a.work = nullptr;
        a.changed.notify_all();
    }
}

} // namespace

void set_edges(state_graph &g, uint32_t index, const uint32_t to[ACTION_COUNT])
{
    edge_set e{(uint32_t)g.targets.size(), 0};
    uint32_t states = 0;
    for (int action = 0; action < ACTION_COUNT; action++) {
        uint32_t code;
        if (to[action] >= IGNORED) {
            code = UINT32_MAX - to[action];
        } else {
            uint32_t k = 0;
            while (k < states && g.targets[e.first + k] != to[action])
                k++;
            if (k == states) {
                g.targets.push_back(to[action]);
                states++;
            }
            code = EDGE_CODE_STATE + k;
        }
        e.codes |= code << 4 * action;
    }
    if (index == g.edges.size())
        g.edges.push_back(e);
    else
        g.edges[index] = e;
}

size_t search_memory()
{
    uint64_t memory = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE);
    // A 32-bit program has 4 GB of addresses whatever the machine has: a quarter of them at most.
    uint64_t most = std::min<uint64_t>(memory, SIZE_MAX / 2) / 2;
    // What the system could give without swapping, where it says so: other programs hold the rest.
    FILE *info = fopen("/proc/meminfo", "r");
    char line[128];
    unsigned long long kb;
    while (info && fgets(line, sizeof line, info))
        if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
            most = std::min<uint64_t>(most, (uint64_t)kb * 1024);
    if (info)
        fclose(info);
    return (size_t)most;
}

// Breadth first: all states of one frame count are expanded before any of the next, so the first
// completion met is a fewest-frames one, whatever follows.
void explore(state_graph &g, const state &start, const search_limits &limits)
{
    auto began = std::chrono::steady_clock::now();
    g = state_graph{};
    free_table();
    reserve_states(g, limits.states, limits.bytes, limits.whole_graph);
    find_or_add(g, start, 0, 0);
    adder a;
    a.whole_graph = limits.whole_graph;
    std::thread second;
    bool threaded = !limits.one_thread && std::thread::hardware_concurrency() > 1;
    if (threaded)
        second = std::thread(run_adder, std::ref(a), std::ref(g));
    // Waits until the block handed over is added: then every state found so far is in g, and
    // nothing moves the arrays until the next hand-over.
    auto wait_added = [&] {
        std::unique_lock<std::mutex> held(a.lock);
        a.changed.wait(held, [&] { return !a.work; });
        return a.going_on;
    };
    auto hand_over = [&](uint32_t first, const std::vector<successor> &work) {
        if (!threaded) {
            a.going_on = add_block(g, first, work, limits.whole_graph);
            return;
        }
        std::lock_guard<std::mutex> held(a.lock);
        a.first = first;
        a.work = &work;
        a.changed.notify_all();
    };
    // Copies the next block's states: they are played while the other thread may move the arrays.
    std::vector<state> block;
    uint32_t first = 0, next_block = 0;
    size_t known = 0; // states added when the block was taken
    auto take_block = [&] {
        known = g.player.size();
        uint32_t end = (uint32_t)std::min<size_t>(known, (size_t)next_block + BLOCK);
        block.clear();
        for (uint32_t i = next_block; i < end; i++)
            block.push_back({g.player[i], g.map[i]});
        first = next_block;
        next_block = end;
    };
    std::vector<successor> out[2];
    bool complete = false;
    double reported = 0;
    take_block();
    for (int turn = 0;; turn ^= 1) {
        if (block.empty()) {
            // The frontier has caught up with the states added: let the block in hand finish.
            if (!wait_added())
                break;
            take_block();
            if (block.empty()) {
                complete = true;
                break;
            }
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (seconds > limits.seconds || known >= limits.states)
            break;
        if (limits.going_on && seconds >= reported + REPORT_SECONDS) {
            reported = seconds;
            if (!limits.going_on(known, seconds))
                break;
        }
        expand_block(block, out[turn]);
        if (!wait_added())
            break;
        // The block in hand adds at most ACTION_COUNT states for each it holds.
        if (bytes_with(g.player.size() + block.size() * ACTION_COUNT, g.targets.size() + block.size() * ACTION_COUNT,
                       limits.whole_graph) > limits.bytes) {
            g.out_of_memory = true;
            break;
        }
        uint32_t played = first;
        take_block();
        hand_over(played, out[turn]);
    }
    wait_added();
    if (threaded) {
        {
            std::lock_guard<std::mutex> held(a.lock);
            a.quit = true;
        }
        a.changed.notify_all();
        second.join();
    }
    g.complete = complete;
    g.threads = threaded ? 2 : 1;
    g.bytes = graph_bytes(g);
    free_table();
    g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// Best first on frames + weight x pickups left: it chases pickups yet keeps every earlier state
// to back out of a pickup that leads nowhere. It finds a route in levels too large for breadth
// first, with no promise that the route is the fastest.
void explore_greedy(state_graph &g, const state &start, const search_limits &limits, unsigned weight)
{
    auto began = std::chrono::steady_clock::now();
    g = state_graph{};
    free_table();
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
        if (popped % 1024 == 0 && bytes_with(g.player.size() + 1024 * ACTION_COUNT, 0, false) +
                                          (frames.size() + open.size()) * sizeof(uint64_t) > limits.bytes) {
            g.out_of_memory = true;
            break;
        }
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
    free_table();
}

void forget_parents(state_graph &g)
{
    std::vector<uint32_t>().swap(g.parent);
    std::vector<uint8_t>().swap(g.via);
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
