// solver_analysis_test.cpp -- winnable states, dead ends and recovery worked out on small state graphs
// whose answers are known by hand
#include "solver.h"
#include <gtest/gtest.h>

namespace {

constexpr int RIGHT = DIR_RIGHT, LEFT = DIR_LEFT, JUMP = ACT_JUMP;

// A graph of n states, every action ignored until an edge is set; state 0 is the start.
state_graph graph_of(size_t n)
{
    state_graph g;
    g.expanded = n;
    g.complete = true;
    g.player.assign(n, 0);
    g.map.assign(n, 0);
    uint32_t ignored[ACTION_COUNT];
    std::fill(ignored, ignored + ACTION_COUNT, IGNORED);
    for (uint32_t i = 0; i < n; i++)
        set_edges(g, i, ignored);
    return g;
}

void set_edge(state_graph &g, uint32_t from, int action, uint32_t to)
{
    uint32_t edges[ACTION_COUNT];
    for (int a = 0; a < ACTION_COUNT; a++)
        edges[a] = edge(g, from, a);
    edges[action] = to;
    set_edges(g, from, edges);
}

// A chain of keeps 0 -> 1 -> ... -> length-1, then a death: the player is falling.
state_graph falling_chain(uint32_t length)
{
    state_graph g = graph_of(length);
    for (uint32_t i = 0; i < length; i++)
        set_edge(g, i, DIR_KEEP, i + 1 < length ? i + 1 : TO_DEATH);
    return g;
}

TEST(Analysis, DeadEndsAreStatesThatLiveOnWithoutAWayToWin)
{
    // 0 stands; right wins; left drops into 1, a pocket that stands for ever; jump starts a fall
    // (2 -> 3 -> death), which is not a dead end: the game ends it by itself.
    state_graph g = graph_of(4);
    set_edge(g, 0, DIR_KEEP, 0);
    set_edge(g, 0, RIGHT, TO_WIN);
    set_edge(g, 0, LEFT, 1);
    set_edge(g, 0, JUMP, 2);
    set_edge(g, 1, DIR_KEEP, 1);
    set_edge(g, 1, RIGHT, 1);
    set_edge(g, 2, DIR_KEEP, 3);
    set_edge(g, 3, DIR_KEEP, TO_DEATH);
    std::vector<bool> winnable = winnable_states(g);
    EXPECT_EQ(winnable, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(dead_end_states(g, winnable), (std::vector<uint32_t>{1}));

    // A way out of the pocket, even one that passes through another state, ends the dead end.
    set_edge(g, 1, RIGHT, 2);
    set_edge(g, 2, LEFT, 0);
    winnable = winnable_states(g);
    EXPECT_EQ(winnable, (std::vector<bool>{true, true, true, false}));
    EXPECT_TRUE(dead_end_states(g, winnable).empty());
}

TEST(Analysis, RecoveryIsTheWidestWindowOfTheTightestPress)
{
    struct window_case {
        const char *name;
        uint32_t first, last; // chain positions at which the jump wins
        int recovery;
    };
    const window_case cases[] = {
        {"one exact frame", 5, 5, 0},
        {"two frames", 4, 5, 0},
        {"three frames", 4, 6, 1},
        {"five frames", 3, 7, 2},
        // A press never moves before the start: positions 0 .. 3 leave 1 frame before position 1.
        {"from the first frame", 0, 3, 1},
        {"wider than the cap", 2, 2 * LEEWAY_CAP + 30, LEEWAY_CAP},
    };
    for (const window_case &k : cases) {
        SCOPED_TRACE(k.name);
        state_graph g = falling_chain(3 * LEEWAY_CAP + 40);
        for (uint32_t i = k.first; i <= k.last; i++)
            set_edge(g, i, JUMP, TO_WIN);
        recovery_result found = level_recovery(g, winnable_states(g));
        EXPECT_EQ(found.frames, k.recovery);
        EXPECT_EQ(found.tight_action, JUMP);
    }
}

TEST(Analysis, RecoveryTakesTheEasiestRouteAndItsTightestPress)
{
    // Route A: jump at chain positions 2 .. 12 (tolerance 5), into state 20, from which the only
    // way on is a right press at positions 21 .. 23 of its own chain (tolerance 1). Route B: a
    // left press at positions 30 .. 36 (tolerance 3), straight to the win. Route B is easier.
    state_graph g = falling_chain(50);
    for (uint32_t i = 20; i < 49; i++)
        set_edge(g, i, DIR_KEEP, i + 1); // state 20 starts a chain of its own, up to the death
    set_edge(g, 19, DIR_KEEP, TO_DEATH);
    for (uint32_t i = 2; i <= 12; i++)
        set_edge(g, i, JUMP, 20);
    for (uint32_t i = 21; i <= 23; i++)
        set_edge(g, i, RIGHT, TO_WIN);
    recovery_result a = level_recovery(g, winnable_states(g));
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(a.tight_action, RIGHT);
    EXPECT_EQ(a.tight_state, 22u);

    for (uint32_t i = 30; i <= 36; i++)
        set_edge(g, i, LEFT, TO_WIN);
    state_graph b = g;
    for (uint32_t i = 0; i < 20; i++)
        set_edge(b, i, DIR_KEEP, i + 1 < 20 ? i + 1 : 30); // the fall from the start goes on into 30 .. 49
    recovery_result easier = level_recovery(b, winnable_states(b));
    EXPECT_EQ(easier.frames, 3);
    EXPECT_EQ(easier.tight_action, LEFT);
}

TEST(Analysis, StandingStillLetsAPressWait)
{
    // The start stands for ever: a right press that wins whenever it comes has the whole cap. A
    // level won by its first chain alone needs no press at all.
    state_graph g = graph_of(1);
    set_edge(g, 0, DIR_KEEP, 0);
    set_edge(g, 0, RIGHT, TO_WIN);
    recovery_result pressed = level_recovery(g, winnable_states(g));
    EXPECT_EQ(pressed.frames, LEEWAY_CAP);
    EXPECT_EQ(pressed.tight_action, RIGHT);

    state_graph falls = falling_chain(3);
    set_edge(falls, 2, DIR_KEEP, TO_WIN);
    recovery_result none = level_recovery(falls, winnable_states(falls));
    EXPECT_EQ(none.frames, LEEWAY_CAP);
    EXPECT_EQ(none.tight_action, -1);
}

} // namespace
