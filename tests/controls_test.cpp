// controls_test.cpp -- buttons turned into speeds, jumps and requests, in-process on `data` and in runs
#include "support.h"
#include "input.h"
#include "level.h"
#include "play.h"
#include <gtest/gtest.h>

namespace {

struct Controls : testing::Test {
    void SetUp() override
    {
        std::vector<std::string> g(15, std::string(20, '.'));
        g[13] = std::string(20, '#');
        use_grid(g); // 16-pixel tiles: jump_speed 22
        data.x = 96;
        data.y = 192;
        data.vx = data.vy = data.held_vx = 0;
        data.jumping = 0;
        data.result = data.quit = 0;
        data.power = data.power_time = 0;
        data.dirbutton = 0;
        SDL_Event stale;
        while (SDL_PollEvent(&stale)) {
        }
    }
};

void push_button(int button, bool pressed)
{
    SDL_Event event{};
    event.type = pressed ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    event.jbutton.type = event.type;
    event.jbutton.button = (Uint8)button;
    event.jbutton.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

TEST_F(Controls, EveryButtonPressInPlay)
{
    struct {
        int button, vx, dirbutton, result, quit;
    } const cases[] = {
        {BTN_UP, 0, 0, 0, 0},       {BTN_UPLEFT, -4, 1, 0, 0},   {BTN_LEFT, -4, 2, 0, 0},
        {BTN_DOWNLEFT, -4, 3, 0, 0}, {BTN_DOWN, 0, 0, 0, 0},      {BTN_DOWNRIGHT, 4, 5, 0, 0},
        {BTN_RIGHT, 4, 6, 0, 0},    {BTN_UPRIGHT, 4, 7, 0, 0},   {BTN_SELECT, 0, 0, 0, 1},
        {BTN_R, 0, 0, -1, 0},       {BTN_A, 0, 0, 0, 0},         {BTN_X, 0, 0, 0, 0},
        {BTN_Y, 0, 0, 0, 0},        {BTN_CLICK, 0, 0, 0, 0},
    };
    for (const auto &k : cases) {
        SetUp();
        data.jumping = 1; // so that no button but B could be mistaken for a jump
        handle_button(k.button, true);
        EXPECT_EQ(data.vx, k.vx) << "button " << k.button;
        EXPECT_EQ(data.dirbutton, k.dirbutton) << "button " << k.button;
        EXPECT_EQ(data.result, k.result) << "button " << k.button;
        EXPECT_EQ(data.quit, k.quit) << "button " << k.button;
        EXPECT_EQ(data.vy, 0) << "button " << k.button;
    }
}

TEST_F(Controls, OnlyTheButtonThatSetTheSpeedStopsIt)
{
    // Each step: button, pressed; then the speed and direction button expected after it.
    struct step {
        int button;
        bool pressed;
        int vx, dirbutton;
    };
    const std::vector<std::vector<step>> sequences = {
        // left, then right: the left release is stale, the right one stops
        {{BTN_LEFT, true, -4, 2}, {BTN_RIGHT, true, 4, 6}, {BTN_LEFT, false, 4, 6}, {BTN_RIGHT, false, 0, 6}},
        // rolling the stick from left to up-left and back keeps moving left
        {{BTN_LEFT, true, -4, 2}, {BTN_UPLEFT, true, -4, 1}, {BTN_LEFT, false, -4, 1}, {BTN_LEFT, true, -4, 2},
         {BTN_UPLEFT, false, -4, 2}},
        // releases of buttons that are not directions do nothing
        {{BTN_RIGHT, true, 4, 6}, {BTN_START, false, 4, 6}, {BTN_UP, false, 4, 6}, {BTN_B, false, 4, 6}},
    };
    for (const auto &sequence : sequences) {
        SetUp();
        for (const step &s : sequence) {
            handle_button(s.button, s.pressed);
            EXPECT_EQ(data.vx, s.vx) << "button " << s.button << (s.pressed ? " pressed" : " released");
            EXPECT_EQ(data.dirbutton, s.dirbutton) << "button " << s.button;
        }
    }
}

TEST_F(Controls, TheStoppingReleaseAlsoDropsTheHeldSpeed)
{
    handle_button(BTN_RIGHT, true);
    data.vx = 0;
    data.held_vx = 4; // a wall took the speed
    handle_button(BTN_LEFT, false);
    EXPECT_EQ(data.held_vx, 4);
    handle_button(BTN_RIGHT, false);
    EXPECT_EQ(data.held_vx, 0);
    EXPECT_EQ(data.vx, 0);
}

TEST_F(Controls, AFrameHandlesEveryPendingEventInOrder)
{
    push_button(BTN_RIGHT, true);
    push_button(BTN_RIGHT, false);
    handle_inputs();
    EXPECT_EQ(data.vx, 0) << "pressed and released within one frame";
    EXPECT_EQ(data.dirbutton, BTN_RIGHT);

    push_button(BTN_LEFT, true);
    handle_inputs();
    EXPECT_EQ(data.vx, -4);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    push_button(BTN_R, true);
    handle_inputs();
    EXPECT_EQ(data.quit, 1);
    EXPECT_EQ(data.result, -1);
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 0) << "the queue is empty after a frame";
}

// The first frame of an attempt (its timer still at 0) presses the direction pressed last among
// those still held down, as earlier frames and screens read them; later frames and watched runs do not.
TEST_F(Controls, AnAttemptsFirstFramePressesTheLastDirectionStillHeld)
{
    struct event {
        int button;
        bool pressed;
    };
    const struct {
        const char *what;
        std::vector<event> before;
        int millis; // the timer when the frame starts
        bool watching;
        int vx, dirbutton;
    } cases[] = {
        {"right held", {{BTN_RIGHT, true}}, 0, false, 4, BTN_RIGHT},
        {"a diagonal held", {{BTN_UPLEFT, true}}, 0, false, -4, BTN_UPLEFT},
        {"right pressed and let go", {{BTN_RIGHT, true}, {BTN_RIGHT, false}}, 0, false, 0, 0},
        {"left, then right: the last pressed", {{BTN_LEFT, true}, {BTN_RIGHT, true}}, 0, false, 4, BTN_RIGHT},
        {"right let go while left is held", {{BTN_LEFT, true}, {BTN_RIGHT, true}, {BTN_RIGHT, false}}, 0, false, -4,
         BTN_LEFT},
        {"up and B held: no direction", {{BTN_UP, true}, {BTN_B, true}}, 0, false, 0, 0},
        {"right held into a later frame", {{BTN_RIGHT, true}}, 25, false, 0, 0},
        {"right held while a run is watched", {{BTN_RIGHT, true}}, 0, true, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        data.jumping = 1; // B does not jump
        data.minutes = data.seconds = 0;
        data.millis = 25; // read in a frame that is not the first
        for (const event &e : c.before)
            push_button(e.button, e.pressed);
        handle_inputs();
        // The attempt starts as the play loop starts it: standing, whatever was pressed before.
        data.vx = data.held_vx = 0;
        data.dirbutton = 0;
        data.millis = c.millis;
        set_watching(c.watching);
        handle_inputs();
        set_watching(false);
        EXPECT_EQ(data.vx, c.vx);
        EXPECT_EQ(data.dirbutton, c.dirbutton);
        // Everything let go for the next case.
        data.millis = 25;
        for (int button = 0; button < BTN_COUNT; button++)
            push_button(button, false);
        handle_inputs();
    }
}

TEST_F(Controls, JumpSpeedDependsOnTheBoostOnly)
{
    struct {
        int power, vy;
    } const cases[] = {{0, -22}, {1, -22}, {2, -44}};
    for (const auto &k : cases) {
        SetUp();
        data.power = k.power;
        handle_button(BTN_B, true);
        EXPECT_EQ(data.vy, k.vy) << "power " << k.power;
        EXPECT_EQ(data.jumping, 1);
    }
}

TEST_F(Controls, BInTheAirIsNotRememberedForTheLanding)
{
    data.y = 180;
    data.vy = 8;
    data.jumping = 1;
    handle_button(BTN_B, true);
    EXPECT_EQ(data.vy, 8);
    EXPECT_EQ(data.jumping, 1);
    update_sprites();
    update_sprites(); // landed
    ASSERT_EQ(data.jumping, 0);
    ASSERT_EQ(data.y, 192);
    handle_inputs(); // nothing pending
    update_sprites();
    EXPECT_EQ(data.y, 192);
    EXPECT_EQ(data.vy, 0);
    EXPECT_EQ(data.jumping, 0);
}

// Keyboard players roll keys: against a wall on the right they press left before letting go of
// right. From that press on the player runs left, 4 pixels a frame, whether or not right is let go.
TEST(RolledKeys, TurningAwayFromAWallRunsFreely)
{
    // 16-pixel tiles: a floor in row 14 and a block at (6, 13) that stops the player at x 80.
    std::vector<std::string> level(15, std::string(20, '.'));
    level[0][19] = 'o'; // out of reach: play goes on
    level[14] = std::string(20, '#');
    level[13][6] = '#';
    const int turn = 40, last = 50;
    struct {
        const char *what, *release_right;
    } const cases[] = {{"right let go", "42 release 6\n"}, {"right still held", ""}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        fs::path game = scratch_game();
        write_level(game, "wall", level);
        write_list(game, {"wall"});
        std::string script = "1 press 6\n" + std::to_string(turn) + " press 2\n" + k.release_right +
                             std::to_string(last) + " quit\n";
        run_result run = run_game(game, script, {"1"});
        EXPECT_EQ(run.status, 0) << run.out;
        ASSERT_EQ(run.trace.size(), (size_t)last) << run.out;
        const trace_row &held = run.trace[turn - 2];
        EXPECT_EQ(held.x, 80) << "against the block before the turn";
        EXPECT_EQ(held.vx, 0);
        for (int frame = turn; frame <= last; frame++) {
            const trace_row &row = run.trace[frame - 1];
            EXPECT_EQ(row.x, 80 - 4 * (frame - turn + 1)) << "frame " << frame;
            EXPECT_EQ(row.vx, -4) << "frame " << frame;
            EXPECT_EQ(row.y, 208) << "frame " << frame;
        }
    }
}

} // namespace
