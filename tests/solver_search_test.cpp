// solver_search_test.cpp -- the breadth-first search over a level's frames: one graph whatever the
// threads, and a search that stops when asked or at its memory budget
#include "solver.h"
#include "level.h"
#include "play.h"
#include "support.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

// A floor and a ceiling, a pickup on each side of a flip, a hazard and a ledge: thousands of states
// over several maps.
const std::vector<std::string> TURNING = {
    "####################", "............o.......", "....................", "....................",
    "....................", "....................", "....................", "..........###.......",
    "....................", "....................", "....................", "....................",
    "....................", "....o...~.....xx....", "####################",
};

state start_on(const std::vector<std::string> &rows)
{
    use_grid(rows);
    reset_attempt();
    return first_state();
}

TEST(Search, TheGraphIsTheSameOnOneThreadAsOnTwo)
{
    state_graph one, two;
    search_limits limits{60, 50000000, true};
    limits.one_thread = true;
    explore(one, start_on(TURNING), limits);
    end_solver_frames();
    limits.one_thread = false;
    explore(two, start_on(TURNING), limits);
    end_solver_frames();
    ASSERT_TRUE(one.complete);
    ASSERT_TRUE(two.complete);
    ASSERT_GT(one.expanded, 10000u); // many blocks, so that the threads overlap
    EXPECT_GE(maps_interned(), 4u);
    EXPECT_EQ(one.expanded, two.expanded);
    EXPECT_TRUE(one.player == two.player);
    EXPECT_TRUE(one.map == two.map);
    EXPECT_TRUE(one.edges == two.edges);
    EXPECT_TRUE(one.targets == two.targets);
    EXPECT_TRUE(one.parent == two.parent);
    EXPECT_TRUE(one.via == two.via);
    EXPECT_EQ(one.first_win, two.first_win);
    EXPECT_EQ(one.win_action, two.win_action);
    EXPECT_GE(one.first_win, 0);
    EXPECT_EQ(fastest_route(one), fastest_route(two));
}

TEST(Search, StopsAtTheFirstWinUnlessTheWholeGraphIsAsked)
{
    state_graph whole, first;
    explore(whole, start_on(TURNING), {60, 50000000, true});
    end_solver_frames();
    explore(first, start_on(TURNING), {60, 50000000, false});
    end_solver_frames();
    ASSERT_GE(first.first_win, 0);
    EXPECT_FALSE(first.complete);
    EXPECT_EQ(first.expanded, (size_t)first.first_win + 1);
    EXPECT_EQ(fastest_route(first), fastest_route(whole));
    EXPECT_TRUE(first.edges.empty());
}

// A memory budget stops the search before the graph, its table or the analysis after it would take
// more, with the states found so far as a search without a budget finds them; one that the whole
// graph fits in changes nothing.
TEST(Search, StopsAtTheMemoryBudget)
{
    state_graph whole;
    explore(whole, start_on(TURNING), {60, 50000000, true});
    end_solver_frames();
    ASSERT_TRUE(whole.complete);
    EXPECT_FALSE(whole.out_of_memory);
    const struct {
        const char *name;
        size_t bytes;
        bool complete;
    } cases[] = {{"room for all", 1u << 30, true}, {"half the graph", whole.bytes / 2, false}, {"none", 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state_graph g;
        search_limits limits{60, 50000000, true};
        limits.bytes = c.bytes;
        explore(g, start_on(TURNING), limits);
        end_solver_frames();
        EXPECT_EQ(g.complete, c.complete);
        EXPECT_EQ(g.out_of_memory, !c.complete);
        if (c.complete) {
            EXPECT_TRUE(g.edges == whole.edges);
            EXPECT_TRUE(g.targets == whole.targets);
            continue;
        }
        EXPECT_LT(g.expanded, whole.expanded);
        ASSERT_LE(g.player.size(), whole.player.size());
        EXPECT_TRUE(std::equal(g.player.begin(), g.player.end(), whole.player.begin()));
        if (c.bytes > 0)
            EXPECT_LE(g.bytes, c.bytes);
        else
            EXPECT_EQ(g.expanded, 0u);
    }
    // The route search that follows a search stopped early keeps to the budget too.
    state_graph greedy;
    search_limits none{60, 50000000, false};
    none.bytes = 0;
    explore_greedy(greedy, start_on(TURNING), none, 2000);
    end_solver_frames();
    EXPECT_TRUE(greedy.out_of_memory);
    EXPECT_LT(greedy.first_win, 0);
}

// The edges are kept compact: each one, read back, is where the game's frame leads, and the graph
// with its table takes less than the states with eight edges of 32 bits and a slot of 16 bytes each.
TEST(Search, EveryEdgeLeadsWhereItsFramePlays)
{
    state_graph g;
    explore(g, start_on(TURNING), {60, 50000000, true});
    ASSERT_TRUE(g.complete);
    std::map<std::pair<uint64_t, uint32_t>, uint32_t> index;
    for (uint32_t i = 0; i < g.player.size(); i++)
        index[{g.player[i], g.map[i]}] = i;
    ASSERT_EQ(index.size(), g.player.size()) << "each state once";
    size_t states = 0, deaths = 0, wins = 0, ignored = 0;
    for (uint32_t i = 0; i < g.expanded; i++)
        for (int action = 0; action < ACTION_COUNT; action++) {
            state s{g.player[i], g.map[i]}, next;
            uint32_t expected = IGNORED;
            if (action_matters(s, action))
                switch (play_solver_frame(s, action, &next)) {
                case FRAME_DIED: expected = TO_DEATH; break;
                case FRAME_COMPLETED: expected = TO_WIN; break;
                case FRAME_PLAYING: expected = index.at({next.player, next.map}); break;
                }
            ASSERT_EQ(edge(g, i, action), expected) << "state " << i << ", action " << action;
            states += expected < IGNORED, deaths += expected == TO_DEATH, wins += expected == TO_WIN;
            ignored += expected == IGNORED;
        }
    end_solver_frames();
    EXPECT_GT(states, 0u);
    EXPECT_GT(deaths, 0u);
    EXPECT_GT(wins, 0u);
    EXPECT_GT(ignored, 0u);
    // A state, its map, parent and action, eight 32-bit edges and a 16-byte table slot for it.
    size_t uncompressed = sizeof(uint64_t) + 2 * sizeof(uint32_t) + 1 + ACTION_COUNT * sizeof(uint32_t) + 16;
    EXPECT_LT(g.bytes, g.player.size() * uncompressed);
}

int calls;
bool stop_at_once(size_t, double)
{
    calls++;
    return false;
}

TEST(Search, TheProgressCallStopsIt)
{
    state_graph g;
    search_limits limits{60, 50000000, true};
    limits.going_on = stop_at_once;
    calls = 0;
    // The call comes a quarter second into the search (on a busy machine, maybe before the first
    // state is expanded): a level of open floor with many pickups takes longer than that to search.
    std::vector<std::string> open(15, std::string(20, '.'));
    for (int c = 1; c < 20; c += 3)
        open[(size_t)(c % 7) + 3][(size_t)c] = 'o';
    open[14] = std::string(20, '#');
    explore(g, start_on(open), limits);
    end_solver_frames();
    if (calls == 0)
        GTEST_SKIP() << "the whole search took less than the first progress call: " << g.seconds << " s";
    EXPECT_EQ(calls, 1) << "a search that goes on is called again a quarter second later";
    EXPECT_FALSE(g.complete);
    EXPECT_GE(g.seconds, 0.25);
}

} // namespace
