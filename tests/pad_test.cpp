// pad_test.cpp -- desktop pads: raw axis, hat and button events in, the console's button events out
#include "input.h"
#include "pad.h"
#include "support.h"
#include <gtest/gtest.h>
#include <sstream>

namespace {

// One raw event of the script's pad: an axis, the hat, a button, or a button of the console's own
// joystick, which has no axes and must pass unchanged.
enum raw_kind { AXIS, HAT, PAD_DOWN, PAD_UP, CONSOLE_DOWN };
struct raw {
    raw_kind kind;
    int index, value;
};

SDL_Event make_event(const raw &r)
{
    switch (r.kind) {
    case AXIS: return joystick_event(SDL_JOYAXISMOTION, PAD_SCRIPTED, r.index, r.value);
    case HAT: return joystick_event(SDL_JOYHATMOTION, PAD_SCRIPTED, r.index, r.value);
    case PAD_DOWN: return joystick_event(SDL_JOYBUTTONDOWN, PAD_SCRIPTED, r.index, 0);
    case PAD_UP: return joystick_event(SDL_JOYBUTTONUP, PAD_SCRIPTED, r.index, 0);
    case CONSOLE_DOWN: break;
    }
    return joystick_event(SDL_JOYBUTTONDOWN, CONSOLE_EVENT, r.index, 0);
}

// What the game sees for each raw event: "+N" a press, "-N" a release, "?" anything else; the
// events of one raw event separated by spaces, raw events by " | ".
std::string feed(const std::vector<raw> &events)
{
    std::string seen;
    for (size_t i = 0; i < events.size(); i++) {
        SDL_Event out[2];
        int count = pad_translate(make_event(events[i]), out);
        std::string these;
        for (int k = 0; k < count; k++) {
            bool button = out[k].type == SDL_JOYBUTTONDOWN || out[k].type == SDL_JOYBUTTONUP;
            these += std::string(k ? " " : "") +
                     (button ? (out[k].type == SDL_JOYBUTTONDOWN ? "+" : "-") + std::to_string(out[k].jbutton.button)
                             : "?");
        }
        seen += (i ? " | " : "") + these;
    }
    return seen;
}

struct pad_case {
    const char *name;
    std::vector<raw> events;
    std::string seen;
};

const int FULL = 32767, NEAR_EDGE = AXIS_ENGAGE - 1, STILL_OUT = AXIS_RELEASE + 1;

const pad_case pad_cases[] = {
    {"StickRightAndBack", {{AXIS, 0, FULL}, {AXIS, 0, 0}}, "+6 | -6"},
    {"StickFullLeftAndUp", {{AXIS, 0, -32768}, {AXIS, 0, 0}, {AXIS, 1, -32768}}, "+2 | -2 | +0"},
    {"DeadZone", {{AXIS, 0, NEAR_EDGE}, {AXIS, 0, -NEAR_EDGE}, {AXIS, 1, NEAR_EDGE}, {AXIS, 0, AXIS_ENGAGE}},
     " |  |  | +6"},
    // Out past the dead zone, back to just outside the release line, wobbling there: one press.
    {"Hysteresis",
     {{AXIS, 0, AXIS_ENGAGE}, {AXIS, 0, STILL_OUT}, {AXIS, 0, NEAR_EDGE}, {AXIS, 0, STILL_OUT}, {AXIS, 0, AXIS_RELEASE},
      {AXIS, 0, NEAR_EDGE}, {AXIS, 0, AXIS_ENGAGE}},
     "+6 |  |  |  | -6 |  | +6"},
    {"HysteresisOnTheNegativeSide", {{AXIS, 1, -AXIS_ENGAGE}, {AXIS, 1, -STILL_OUT}, {AXIS, 1, -AXIS_RELEASE}},
     "+0 |  | -0"},
    // Round the stick once, left to left: every change of direction is a release and a press.
    {"StickRoundThroughDiagonals",
     {{AXIS, 0, -FULL}, {AXIS, 1, -FULL}, {AXIS, 0, 0}, {AXIS, 0, FULL}, {AXIS, 1, 0}, {AXIS, 1, FULL}, {AXIS, 0, 0},
      {AXIS, 0, -FULL}, {AXIS, 1, 0}},
     "+2 | -2 +1 | -1 +0 | -0 +7 | -7 +6 | -6 +5 | -5 +4 | -4 +3 | -3 +2"},
    {"StickRightToLeftAtOnce", {{AXIS, 0, FULL}, {AXIS, 0, -FULL}, {AXIS, 0, 0}}, "+6 | -6 +2 | -2"},
    {"HatDirections",
     {{HAT, 0, SDL_HAT_LEFT}, {HAT, 0, SDL_HAT_LEFTUP}, {HAT, 0, SDL_HAT_CENTERED}, {HAT, 0, SDL_HAT_LEFTDOWN},
      {HAT, 0, SDL_HAT_RIGHTDOWN}, {HAT, 0, SDL_HAT_RIGHTUP}, {HAT, 0, SDL_HAT_DOWN}, {HAT, 0, SDL_HAT_CENTERED}},
     "+2 | -2 +1 | -1 | +3 | -3 +5 | -5 +7 | -7 +4 | -4"},
    // The d-pad wins while held; let go, the stick's direction is back.
    {"HatOverStick",
     {{AXIS, 0, FULL}, {HAT, 0, SDL_HAT_LEFT}, {AXIS, 0, -FULL}, {AXIS, 0, FULL}, {HAT, 0, SDL_HAT_CENTERED}},
     "+6 | -6 +2 |  |  | -2 +6"},
    {"HatAndStickSameDirection", {{HAT, 0, SDL_HAT_RIGHT}, {AXIS, 0, FULL}, {HAT, 0, 0}, {AXIS, 0, 0}},
     "+6 |  |  | -6"},
    {"OtherAxesAndHatsIgnored", {{AXIS, 2, FULL}, {AXIS, 5, -FULL}, {HAT, 1, SDL_HAT_LEFT}}, " |  | "},
    {"DefaultButtons",
     {{PAD_DOWN, 0, 0}, {PAD_UP, 0, 0}, {PAD_DOWN, 1, 0}, {PAD_DOWN, 2, 0}, {PAD_DOWN, 3, 0}, {PAD_DOWN, 4, 0},
      {PAD_DOWN, 5, 0}, {PAD_DOWN, 6, 0}, {PAD_DOWN, 7, 0}, {PAD_DOWN, 8, 0}, {PAD_DOWN, 9, 0}, {PAD_DOWN, 255, 0}},
     "+13 | -13 | +12 | +14 | +15 | +10 | +11 | +9 | +8 |  | +18 | "},
    // The console's joystick reports buttons only: its numbers are the game's, whatever they are.
    {"ConsoleButtonsPassUnchanged", {{CONSOLE_DOWN, 0, 0}, {CONSOLE_DOWN, 7, 0}, {CONSOLE_DOWN, 13, 0}},
     "+0 | +7 | +13"},
};

void PrintTo(const pad_case &c, std::ostream *os)
{
    *os << c.name;
}

class PadEvents : public testing::TestWithParam<pad_case> {};

TEST_P(PadEvents, BecomeConsoleButtons)
{
    pads_reset();
    pad_load_mapping((scratch_dir() / "no-such-file").c_str(), false);
    EXPECT_EQ(feed(GetParam().events), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(Table, PadEvents, testing::ValuesIn(pad_cases),
                         [](const testing::TestParamInfo<pad_case> &info) { return std::string(info.param.name); });

const std::string DEFAULTS = "B = 0\nA = 1\nX = 2\nY = 3\nL = 4\nR = 5\nSELECT = 6\nSTART = 7\nCLICK = 9\n";

struct mapping_case {
    const char *name;
    std::string file;
    std::string mapping;             // the table after loading, as pad_mapping_text gives it
    std::vector<int> message_lines;  // the lines named in messages, in order
};

const mapping_case mapping_cases[] = {
    {"Empty", "", DEFAULTS, {}},
    {"CommentsAndBlanks", "# my pad\n\n   \n\t# another\n", DEFAULTS, {}},
    // B leaves pad button 0 for 2, which X had.
    {"MoveOneButton", "B = 2\n", "A = 1\nB = 2\nY = 3\nL = 4\nR = 5\nSELECT = 6\nSTART = 7\nCLICK = 9\n", {}},
    {"SpacesCaseAndCRLF", "  start=11 \r\nvolup   =   8\r\n",
     "B = 0\nA = 1\nX = 2\nY = 3\nL = 4\nR = 5\nSELECT = 6\nVOLUP = 8\nCLICK = 9\nSTART = 11\n", {}},
    {"OneButtonOnTwo", "B = 0\nB = 10\n", "B = 0\nA = 1\nX = 2\nY = 3\nL = 4\nR = 5\nSELECT = 6\nSTART = 7\nCLICK = 9\nB = 10\n",
     {}},
    {"LastLineForAPadButtonWins", "A = 4\nR = 4\n", "B = 0\nX = 2\nY = 3\nR = 4\nSELECT = 6\nSTART = 7\nCLICK = 9\n", {}},
    {"StickDirectionsOnButtons", "LEFT = 14\nRIGHT = 15\n", DEFAULTS + "LEFT = 14\nRIGHT = 15\n", {}},
    // Every bad line is named and skipped; the good ones still count.
    {"BadLines", "JUMP = 1\nB = x\nB 3\nY = 256\nY = -1\nSTART = 11\n= 4\nA = \n",
     "B = 0\nA = 1\nX = 2\nY = 3\nL = 4\nR = 5\nSELECT = 6\nCLICK = 9\nSTART = 11\n", {1, 2, 3, 4, 5, 7, 8}},
    // Lines are read whole, however long.
    {"LongLines", "B = 1" + std::string(300, ' ') + "\n#" + std::string(5000, 'x') + "\nA = 12\n",
     "B = 1\nX = 2\nY = 3\nL = 4\nR = 5\nSELECT = 6\nSTART = 7\nCLICK = 9\nA = 12\n", {}},
    {"CommentAfterAValue", "B = 3  # jump on the top button\nA = 1# tight\nX = # none\n",
     "A = 1\nX = 2\nB = 3\nL = 4\nR = 5\nSELECT = 6\nSTART = 7\nCLICK = 9\n", {3}},
    // A NUL makes its line bad, and neither hides the next line nor lets the line's start count.
    {"NulInALine", std::string("B = 2\0x\nA = 12\n\0\n", 17),
     "B = 0\nX = 2\nY = 3\nL = 4\nR = 5\nSELECT = 6\nSTART = 7\nCLICK = 9\nA = 12\n", {1, 3}},
};

void PrintTo(const mapping_case &c, std::ostream *os)
{
    *os << c.name;
}

class MappingFile : public testing::TestWithParam<mapping_case> {};

TEST_P(MappingFile, LoadsOverTheDefaults)
{
    const mapping_case &c = GetParam();
    fs::path path = scratch_dir() / "pad";
    write_text(path, c.file);
    pads_reset();
    testing::internal::CaptureStdout();
    pad_load_mapping(path.c_str(), true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pad_mapping_text(), c.mapping);
    std::vector<int> named;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int number = 0;
        ASSERT_EQ(sscanf(line.c_str() + path.string().size(), ":%d: ", &number), 1) << line;
        EXPECT_EQ(line.rfind(path.string() + ":", 0), 0u) << line;
        EXPECT_NE(line.find("line ignored"), std::string::npos) << line;
        named.push_back(number);
    }
    EXPECT_EQ(named, c.message_lines) << out;
    EXPECT_EQ(read_text(path), c.file); // an existing file is never rewritten
}

INSTANTIATE_TEST_SUITE_P(Table, MappingFile, testing::ValuesIn(mapping_cases),
                         [](const testing::TestParamInfo<mapping_case> &info) { return std::string(info.param.name); });

// What the screens call the pad button that gives each console button: the file's name after the
// number, a common pad's label, or the pad button's number; a name that is too long or holds a
// control character makes its line bad.
TEST(MappingFile, NamesThePadButtons)
{
    fs::path path = scratch_dir() / "pad";
    write_text(path, "B = 0 Cross\nSTART = 7   Options menu  # the middle one\nY = 11\nX = 2 " +
                         std::string(PAD_NAME_MAX + 1, 'n') + "\nL = 4 Tab\there\nA = 1 Circle\n");
    pads_reset();
    testing::internal::CaptureStdout();
    pad_load_mapping(path.c_str(), false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(path.string() + ":4: a pad button's name is at most"), std::string::npos) << out;
    EXPECT_NE(out.find(path.string() + ":5: a pad button's name"), std::string::npos) << out;
    const struct {
        int button;
        const char *label;
    } cases[] = {
        {BTN_B, "Cross"}, {BTN_START, "Options menu"}, {BTN_Y, "Button 11"}, {BTN_X, "X"}, {BTN_L, "LB"},
        {BTN_A, "Circle"}, {BTN_SELECT, "Back"}, {BTN_CLICK, "LS"}, {BTN_VOLUP, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pad_button_label(c.button), c.label) << "button " << c.button;
    // The names change nothing of the buttons.
    EXPECT_EQ(pad_mapping_text(), "B = 0\nA = 1\nX = 2\nL = 4\nR = 5\nSELECT = 6\nSTART = 7\nCLICK = 9\nY = 11\n");
}

// A missing file is written with the defaults and its documentation, and reads back as them.
TEST(MappingFile, MissingIsWrittenWithDefaults)
{
    fs::path path = scratch_dir() / "pad";
    pads_reset();
    pad_load_mapping(path.c_str(), true);
    std::string text = read_text(path);
    EXPECT_NE(text.find("BUTTON = PAD_BUTTON"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - DEFAULTS.size()), DEFAULTS);
    pads_reset();
    testing::internal::CaptureStdout();
    pad_load_mapping(path.c_str(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pad_mapping_text(), DEFAULTS);
}

TEST(MappingFile, TranslationFollowsTheFile)
{
    fs::path path = scratch_dir() / "pad";
    write_text(path, "B = 2\nRIGHT = 3\n");
    pads_reset();
    pad_load_mapping(path.c_str(), true);
    EXPECT_EQ(feed({{PAD_DOWN, 2, 0}, {PAD_DOWN, 0, 0}, {PAD_DOWN, 3, 0}, {PAD_UP, 3, 0}}), "+13 |  | +6 | -6");
}

// Whole runs: the first level played with a pad, through the input script's raw pad events. What
// the game reads (its record) is the console's buttons, and the run goes exactly as with those.
const std::string CONSOLE_RUN = "1 press 6\n18 press 13\n58 release 6\n58 press 2\n61 release 2\n61 press 6\n76 quit\n";

struct pad_run {
    const char *name;
    std::string script;
};

const pad_run pad_runs[] = {
    {"Stick", "1 axis 0 32767\n18 pad press 0\n58 axis 0 -32768\n61 axis 0 32767\n76 quit\n"},
    {"Hat", "1 hat 0 2\n18 pad press 0\n58 hat 0 8\n61 hat 0 2\n76 quit\n"},
    // A stick pushed off true, with the other axis wandering inside the dead zone.
    {"StickOffCentre", "1 axis 0 20000\n5 axis 1 9000\n10 axis 1 -10000\n18 pad press 0\n30 axis 0 11000\n"
                       "31 pad release 0\n58 axis 0 -25000\n59 axis 1 3000\n61 axis 0 32767\n76 quit\n"},
};

void PrintTo(const pad_run &c, std::ostream *os)
{
    *os << c.name;
}

fs::path first_level_game()
{
    fs::path game = scratch_game();
    fs::copy_file(fs::path(BUILT_LEVELS) / "first-steps.png", game / "data/levels/first-steps.png");
    write_list(game, {"first-steps"});
    return game;
}

class PadRun : public testing::TestWithParam<pad_run> {};

TEST_P(PadRun, PlaysTheLevelAsTheConsoleButtonsDo)
{
    fs::path game = first_level_game();
    run_result pad = run_game(game, GetParam().script, {"1"}, "TILERUN_RECORD=record.txt");
    ASSERT_EQ(pad.status, 0) << pad.out;
    std::string record = read_text(game / "record.txt");
    // The stick's wanderings and the pad's button 0 release reach the game as what they mean.
    std::string expected = CONSOLE_RUN;
    if (std::string(GetParam().name) == "StickOffCentre")
        expected.insert(expected.find("58 release"), "31 release 13\n");
    EXPECT_EQ(record, expected);
    EXPECT_TRUE(fs::exists(game / PAD_FILE)); // the player's button file, written with the defaults

    run_result console = run_game(first_level_game(), record, {"1"});
    ASSERT_EQ(console.status, 0);
    ASSERT_EQ(pad.trace.size(), console.trace.size());
    bool completed = false;
    for (size_t i = 0; i < pad.trace.size(); i++) {
        const trace_row &a = pad.trace[i], &b = console.trace[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(std::tie(a.step, a.level, a.x, a.y, a.vx, a.vy, a.jumping, a.result, a.pickups_left, a.time),
                  std::tie(b.step, b.level, b.x, b.y, b.vx, b.vy, b.jumping, b.result, b.pickups_left, b.time));
        completed |= a.level == 0 && a.result == 1;
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Table, PadRun, testing::ValuesIn(pad_runs),
                         [](const testing::TestParamInfo<pad_run> &info) { return std::string(info.param.name); });

struct bad_pad_line {
    const char *name;
    std::string text;
};

const bad_pad_line bad_pad_lines[] = {
    {"AxisValueTooLarge", "1 axis 0 32768\n"},
    {"AxisWithoutValue", "1 axis 0\n"},
    {"HatValueTooLarge", "1 hat 0 16\n"},
    {"NegativeHat", "1 hat 0 -1\n"},
    {"PadWithoutAction", "1 pad 3\n"},
    {"PadButtonTooLarge", "1 pad press 256\n"},
    {"PadExtraWord", "1 pad release 2 3\n"},
};

void PrintTo(const bad_pad_line &c, std::ostream *os)
{
    *os << c.name;
}

class PadScriptError : public testing::TestWithParam<bad_pad_line> {};

TEST_P(PadScriptError, EndsBeforeStartNamingTheLine)
{
    fs::path game = first_level_game();
    run_result run = run_game(game, "# pad\n" + GetParam().text, {"1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out.rfind("input.txt:2:", 0), 0u) << run.out;
    EXPECT_TRUE(run.trace.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PadScriptError, testing::ValuesIn(bad_pad_lines),
                         [](const testing::TestParamInfo<bad_pad_line> &info) { return std::string(info.param.name); });

} // namespace
