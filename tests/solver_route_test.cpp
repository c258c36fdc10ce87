// solver_route_test.cpp -- routes as a player makes them: which count, and how far their events may slip
#include "solver.h"
#include "input.h"
#include "level.h"
#include "play.h"
#include "support.h"
#include <gtest/gtest.h>

namespace {

// A floor with a pickup at its far end: walking right gets it whenever the walk starts.
const std::vector<std::string> WALK = {"....................", "....................", "...................o",
                                       "####################"};
// The same floor with a pit of fire before the pickup: the jump over it must come at the right place.
const std::vector<std::string> PIT = {"....................", "....................", "...................o",
                                      "##########xxx#######"};

state start_on(const std::vector<std::string> &rows)
{
    use_grid(rows);
    reset_attempt();
    return first_state();
}

struct route_case {
    const char *name;
    std::vector<route_event> events;
    bool completes;
};

void PrintTo(const route_case &c, std::ostream *out)
{
    *out << c.name;
}

class Route : public testing::TestWithParam<route_case> {};

// A route counts only as a player can make it: buttons pressed while up and let go while down, each
// press changing something.
TEST_P(Route, CountsOnlyWhatAPlayerCanMake)
{
    state root = start_on(WALK);
    forgiving_route measured = measure_route(root, GetParam().events);
    end_solver_frames();
    EXPECT_EQ(measured.frames > 0, GetParam().completes) << measured.frames;
}

INSTANTIATE_TEST_SUITE_P(
    Walk, Route,
    testing::Values(route_case{"walk", {{40, true, BTN_RIGHT}}, true},
                    route_case{"let_go_and_walk_again", {{40, true, BTN_RIGHT}, {50, false, BTN_RIGHT}, {60, true, BTN_RIGHT}}, true},
                    route_case{"pressed_twice", {{40, true, BTN_RIGHT}, {50, true, BTN_RIGHT}}, false},
                    route_case{"let_go_while_up", {{30, false, BTN_RIGHT}, {40, true, BTN_RIGHT}}, false},
                    route_case{"jump", {{40, true, BTN_RIGHT}, {50, true, BTN_B}}, true},
                    route_case{"jump_in_the_air", {{40, true, BTN_RIGHT}, {50, true, BTN_B}, {52, true, BTN_B}}, false},
                    route_case{"never_gets_there", {{40, true, BTN_LEFT}}, false}),
    [](const testing::TestParamInfo<route_case> &info) { return info.param.name; });

// Walking to the pickup holds whenever the walk starts, to the cap; the walk and jump over the pit
// hold exactly as far as moving them by hand shows, and the search finds a route at least that good.
TEST(Route, ToleranceIsWhatMovingTheEventShows)
{
    state root = start_on(WALK);
    forgiving_route walk = measure_route(root, {{40, true, BTN_RIGHT}});
    EXPECT_EQ(walk.leeway, LEEWAY_CAP);
    end_solver_frames();

    root = start_on(PIT);
    std::vector<route_event> over;
    for (int jump = 40; jump < 120 && over.empty(); jump++)
        if (measure_route(root, {{30, true, BTN_RIGHT}, {jump, true, BTN_B}}).frames)
            over = {{30, true, BTN_RIGHT}, {jump + 2, true, BTN_B}};
    ASSERT_FALSE(over.empty()) << "no jump clears the pit";
    forgiving_route pit = measure_route(root, over);
    ASSERT_GT(pit.frames, 0);
    ASSERT_GE(pit.tightest, 0);
    int t = pit.leeway;
    EXPECT_LT(t, LEEWAY_CAP);
    auto moved = [&](int shift) {
        std::vector<route_event> events = over;
        events[(size_t)pit.tightest].step += shift;
        std::stable_sort(events.begin(), events.end(),
                         [](const route_event &a, const route_event &b) { return a.step < b.step; });
        return measure_route(root, events).frames > 0;
    };
    for (int shift = -t; shift <= t; shift++)
        EXPECT_TRUE(moved(shift)) << shift;
    EXPECT_FALSE(moved(-t - 1) && moved(t + 1)) << "holds " << t + 1 << " frames either way";

    state_graph g;
    explore(g, root, {60, 50000000, true});
    forgiving_route found = most_forgiving_route(root, {fastest_route(g)}, 2000);
    EXPECT_GT(found.frames, 0);
    EXPECT_GE(found.leeway, t);
    end_solver_frames();
}

// With the level's whole graph, frames are read off its edges instead of played: every figure of a
// route, and the most forgiving route found, are the ones play gives. The routes press and let go in
// the same frame, press a direction over the other, jump in the air and fall into the fire.
TEST(Route, TheGraphGivesWhatPlayGives)
{
    state root = start_on(PIT);
    state_graph g;
    explore(g, root, {60, 50000000, true});
    ASSERT_TRUE(g.complete);
    const std::vector<std::vector<route_event>> routes = {
        {{30, true, BTN_RIGHT}, {44, true, BTN_B}},
        {{30, true, BTN_RIGHT}, {46, true, BTN_B}},
        {{30, true, BTN_RIGHT}, {48, true, BTN_B}, {49, true, BTN_B}},
        {{20, true, BTN_LEFT}, {25, true, BTN_RIGHT}, {25, false, BTN_LEFT}, {45, true, BTN_B}},
        {{20, true, BTN_RIGHT}, {26, false, BTN_RIGHT}, {26, true, BTN_LEFT}, {27, true, BTN_RIGHT}, {47, true, BTN_B}},
        {{10, true, BTN_B}, {11, true, BTN_RIGHT}, {30, true, BTN_B}},
        {{20, true, BTN_RIGHT}, {20, false, BTN_RIGHT}, {30, true, BTN_RIGHT}, {45, true, BTN_B}},
        {{30, true, BTN_RIGHT}},
    };
    int completing = 0;
    for (size_t i = 0; i < routes.size(); i++) {
        SCOPED_TRACE(i);
        forgiving_route played = measure_route(root, routes[i]), read = measure_route(root, routes[i], &g);
        EXPECT_EQ(read.frames, played.frames);
        EXPECT_EQ(read.leeway, played.leeway);
        EXPECT_EQ(read.tightest, played.tightest);
        completing += played.frames > 0;
    }
    EXPECT_GE(completing, 2);
    EXPECT_LT(completing, (int)routes.size());
    forgiving_route played = most_forgiving_route(root, {fastest_route(g)}, 500);
    forgiving_route read = most_forgiving_route(root, {fastest_route(g)}, 500, nullptr, &g);
    EXPECT_EQ(read.frames, played.frames);
    EXPECT_EQ(read.leeway, played.leeway);
    EXPECT_EQ(read.tightest, played.tightest);
    ASSERT_EQ(read.events.size(), played.events.size());
    for (size_t i = 0; i < read.events.size(); i++)
        EXPECT_TRUE(read.events[i].step == played.events[i].step && read.events[i].press == played.events[i].press &&
                    read.events[i].button == played.events[i].button)
            << i;
    end_solver_frames();
}

} // namespace
