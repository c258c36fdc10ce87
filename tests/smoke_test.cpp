// smoke_test.cpp -- the game starts headless on a level and leaves when asked
#include "support.h"
#include <gtest/gtest.h>

TEST(Smoke, QuitsAtOnce)
{
    fs::path game = scratch_game();
    write_level(game, "a", {"...", "...", "###"});
    write_list(game, {"a"});
    run_result run = run_game(game, "1 quit\n", {"1"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.trace.size(), 1u);
}
