// help_test.cpp -- the controls named for the device in hand: the input layer's device, the pause
// list, the first start's list, and a first start's play unchanged by it
#include "support.h"
#include "help.h"
#include "input.h"
#include "level.h"
#include "pad.h"
#include "play.h"
#include "shell.h"
#include <gtest/gtest.h>

namespace {

enum source { KEY, CONSOLE, PAD, SCRIPT };

// A press of the console's button as the device sends it: a key of the keyboard's table, a button of
// joystick 0 (which has no axes: the console's own), a button of a pad, or a script's button.
SDL_Event press_from(source from, int button)
{
    if (from == KEY) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = button == BTN_START ? SDLK_RETURN : button == BTN_B ? SDLK_SPACE : SDLK_r;
        return event;
    }
    if (from == PAD) {
        const int pad_button = button == BTN_START ? 7 : button == BTN_B ? 0 : 5; // the defaults' numbers
        return joystick_event(SDL_JOYBUTTONDOWN, PAD_SCRIPTED, pad_button, 0);
    }
    return joystick_event(SDL_JOYBUTTONDOWN, from == CONSOLE ? 0 : CONSOLE_EVENT, button, 0);
}

void drain_events()
{
    SDL_Event stale;
    while (poll_event(&stale)) {
    }
}

std::vector<Uint16> screen_pixels()
{
    std::vector<Uint16> pixels;
    for (int y = 0; y < screen->h; y++) {
        const Uint16 *row = (const Uint16 *)((const Uint8 *)screen->pixels + y * screen->pitch);
        pixels.insert(pixels.end(), row, row + screen->w);
    }
    return pixels;
}

// The lines centred on the screen from row `top`, 15 rows apart, in play's grey.
void draw_expected_lines(const std::vector<std::string> &lines, int top)
{
    for (size_t i = 0; i < lines.size(); i++) {
        int w = 0, h = 0;
        ASSERT_EQ(TTF_SizeText(font, lines[i].c_str(), &w, &h), 0);
        EXPECT_LE(w, 310) << "wider than the screen's room: " << lines[i];
        BlitTextOutlined((320 - w) / 2, top + 15 * (int)i, lines[i].c_str(), 190, 190, 190);
    }
}

const std::vector<std::string> KEYBOARD_LINES = {
    "Left Right: run   Space: jump   Enter: pause",
    "R: restart   L: levels   Y: ghost   + -: volume",
    "Esc: quit   M, or A+X held together: tile marks",
};
const std::vector<std::string> CONSOLE_LINES = {
    "Stick: run   B: jump   START: pause   R: restart",
    "L: levels   Y: ghost   Vol+ Vol-: volume",
    "SELECT: quit   A+X held together: tile marks",
};

struct Help : testing::Test {
    fs::path home;
    void SetUp() override
    {
        home = fs::current_path();
        fs::current_path(scratch_game());
        pads_reset();
        LoadFont(12);
        use_grid({"....", "....", "####"});
        data.result = data.quit = 0;
        drain_events();
    }
    void TearDown() override
    {
        drain_events();
        CloseFont();
        drop_grid();
        pads_reset();
        fs::current_path(home);
    }
};

// The device of the last press, as the input layer tells it; the game still gets the console's button.
TEST_F(Help, TheLastPressNamesTheDevice)
{
    const struct {
        const char *name;
        std::vector<source> presses;
        input_device device;
    } cases[] = {
        {"Keyboard", {KEY}, DEVICE_KEYBOARD},
        {"Console", {CONSOLE}, DEVICE_CONSOLE},
        {"Pad", {PAD}, DEVICE_PAD},
        {"PadThenKeyboard", {PAD, KEY}, DEVICE_KEYBOARD},
        {"KeyboardThenPad", {KEY, PAD}, DEVICE_PAD},
        // A script's buttons are already the console's: they leave the device as it was.
        {"PadThenScript", {PAD, SCRIPT}, DEVICE_PAD},
        {"ConsoleThenScript", {CONSOLE, SCRIPT}, DEVICE_CONSOLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (source from : c.presses) {
            SDL_Event event = press_from(from, BTN_B);
            ASSERT_EQ(SDL_PushEvent(&event), 0);
            SDL_Event got;
            ASSERT_EQ(poll_event(&got), 1);
            EXPECT_EQ(got.type, SDL_JOYBUTTONDOWN);
            EXPECT_EQ(got.jbutton.button, BTN_B);
        }
        EXPECT_EQ(last_input_device(), c.device);
    }
    // A pad's stick pushed into a direction is a press of the pad's too; a key's release is no press.
    SDL_Event key = press_from(KEY, BTN_B), stick = joystick_event(SDL_JOYAXISMOTION, PAD_SCRIPTED, 0, 32767);
    ASSERT_EQ(SDL_PushEvent(&key), 0);
    ASSERT_EQ(SDL_PushEvent(&stick), 0);
    drain_events();
    EXPECT_EQ(last_input_device(), DEVICE_PAD);
    key.type = key.key.type = SDL_KEYUP;
    ASSERT_EQ(SDL_PushEvent(&key), 0);
    drain_events();
    EXPECT_EQ(last_input_device(), DEVICE_PAD);
}

// START from each device opens the pause, which lists that device's controls under "Paused", which
// stays where it was; a second START closes it.
TEST_F(Help, ThePauseListsTheControlsOfTheDeviceInHand)
{
    const struct {
        const char *name;
        source from;
        const char *pad_file; // NULL: none, the defaults
        std::vector<std::string> lines;
    } cases[] = {
        {"Keyboard", KEY, NULL, KEYBOARD_LINES},
        {"Console", CONSOLE, NULL, CONSOLE_LINES},
        {"PadWithTheDefaults", PAD, NULL,
         {"D-pad: run   A: jump   Start: pause   RB: restart", "LB: levels   Y: ghost   Back: quit",
          "B+X held together: tile marks"}},
        // The file's names where it has them; a button it moves without a name is called by its number.
        {"PadWithNamesInItsFile", PAD, "START = 7 Options\nB = 0 Cross\nA = 1 Circle\nX = 2 Square\nY = 11\n",
         {"D-pad: run   Cross: jump   Options: pause", "RB: restart   LB: levels   Button 11: ghost",
          "Back: quit", "Circle+Square held together: tile marks"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pads_reset();
        fs::remove("data/user/pad");
        if (c.pad_file)
            write_text("data/user/pad", c.pad_file);
        FillScreen(NULL, 0, 0, 0);
        std::vector<Uint16> before = screen_pixels();
        for (int i = 0; i < 2; i++) {
            SDL_Event start = press_from(c.from, BTN_START);
            ASSERT_EQ(SDL_PushEvent(&start), 0);
        }
        handle_inputs();
        EXPECT_EQ(data.quit, 0);
        std::vector<Uint16> shown = screen_pixels();
        EXPECT_NE(shown, before);

        FillScreen(NULL, 0, 0, 0);
        BlitTextOutlined(120, 100, "Paused", 190, 190, 190);
        draw_expected_lines(c.lines, 120);
        EXPECT_TRUE(shown == screen_pixels());
    }
}

// The first start's list lies over play from row 30 until the first press, of any button.
TEST_F(Help, TheFirstStartsListGoesAtTheFirstPress)
{
    SDL_Event key = press_from(KEY, BTN_B);
    ASSERT_EQ(SDL_PushEvent(&key), 0);
    drain_events(); // the keyboard is the device in hand
    show_first_help();
    for (int frame = 0; frame < 3; frame++) {
        FillScreen(NULL, 0, 0, 0);
        if (frame == 2) {
            SDL_Event volume = joystick_event(SDL_JOYBUTTONDOWN, CONSOLE_EVENT, BTN_VOLUP, 0);
            ASSERT_EQ(SDL_PushEvent(&volume), 0);
        }
        handle_inputs();
        draw_first_help();
        std::vector<Uint16> shown = screen_pixels();
        FillScreen(NULL, 0, 0, 0);
        if (frame < 2)
            draw_expected_lines(KEYBOARD_LINES, 30);
        EXPECT_TRUE(shown == screen_pixels()) << "frame " << frame;
    }
}

// Black-box: a player folder with no progress file shows the list over the first level until the
// first press; one with a progress file does not; play's trace is the same either way.
int list_pixels(const fs::path &shot)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    EXPECT_NE(image, nullptr) << shot;
    if (!image)
        return -1;
    int count = 0;
    for (int y = 30; y < 30 + 15 * 3; y++) {
        for (int x = 0; x < image->w; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &b);
            count += abs(r - 190) <= 8 && abs(g - 190) <= 8 && abs(b - 190) <= 8;
        }
    }
    SDL_FreeSurface(image);
    return count;
}

TEST(FirstStart, ListsTheControlsUntilTheFirstPressAndPlaysTheSame)
{
    const std::string script = "3 shot before.bmp\n10 press 6\n11 shot after.bmp\n30 release 6\n40 quit\n";
    std::vector<trace_row> traces[2];
    for (bool played_before : {false, true}) {
        SCOPED_TRACE(played_before ? "with a progress file" : "first start");
        fs::path game = scratch_game();
        write_level(game, "walk", walk_to(15));
        write_list(game, {"walk"});
        if (played_before)
            write_text(game / "data/user/udata", "0\n");
        run_result run = run_game(game, script);
        EXPECT_EQ(run.status, 0) << run.out;
        if (played_before)
            EXPECT_EQ(list_pixels(game / "before.bmp"), 0);
        else
            EXPECT_GT(list_pixels(game / "before.bmp"), 300) << "no list of the controls";
        EXPECT_EQ(list_pixels(game / "after.bmp"), 0) << "the list outlived the first press";
        EXPECT_TRUE(fs::exists(game / "data/user/udata"));
        traces[played_before] = run.trace;
    }
    ASSERT_EQ(traces[0].size(), 40u);
    expect_same_frames(traces[0], traces[1]);
    EXPECT_EQ(traces[0][10].vx, 4); // the press did move the player: the two runs played something
}

} // namespace
