// volume_test.cpp -- volume steps, the mixer volumes they apply, and the volume file's reading and writing
#include "shell.h"
#include "support.h"
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

const char VOLUME[] = "data/user/volume";

// Each test works in a folder of its own holding data/user, with the mixer open on the dummy driver
// so that the channel volumes can be read back.
class Volume : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
        ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 128), 0);
    }
    static void TearDownTestSuite()
    {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void SetUp() override
    {
        old_dir = fs::current_path();
        dir = scratch_dir();
        fs::create_directories(dir / "data/user");
        fs::current_path(dir);
    }
    void TearDown() override { fs::current_path(old_dir); }

    fs::path old_dir, dir;
};

// Registered first so that it sees the value before any test has touched it.
TEST(VolumeStart, IsHalfTheMixerScale)
{
    EXPECT_EQ(curvol, 64);
}

struct step_case {
    const char *name;
    int start;
    const char *steps;          // '+' incvol, '-' decvol
    std::vector<int> expected;  // curvol after each step; the file holds it as "%d"
};

const step_case step_cases[] = {
    {"UpFrom64", 64, "++++++++", {74, 84, 94, 104, 114, 124, 128, 128}},
    {"DownFrom128", 128, "--------------", {118, 108, 98, 88, 78, 68, 58, 48, 38, 28, 18, 8, 0, 0}},
    {"DownFrom64", 64, "--------", {54, 44, 34, 24, 14, 4, 0, 0}},
    {"UpAt128", 128, "+", {128}},
    {"DownAt0", 0, "-", {0}},
    {"UpDownAcrossTheTop", 124, "+-+", {128, 118, 128}},
    {"DownFrom999", 999, "--", {989, 979}},
    {"UpFrom999", 999, "+", {128}},
    {"UpFromNegative", -99, "++", {-89, -79}},
    {"DownFromNegative", -99, "-", {0}},
    {"UpFrom125", 125, "+", {128}},
    {"DownFrom5", 5, "-", {0}},
};

void PrintTo(const step_case &c, std::ostream *os)
{
    *os << c.name;
}

class VolumeSteps : public Volume, public testing::WithParamInterface<step_case> {};

TEST_P(VolumeSteps, ChangeApplyAndSave)
{
    const step_case &c = GetParam();
    curvol = c.start;
    ASSERT_EQ(strlen(c.steps), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); i++) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        Mix_VolumeMusic(1); // something the step must overwrite
        Mix_Volume(-1, 1);
        if (c.steps[i] == '+')
            incvol();
        else
            decvol();
        int want = c.expected[i];
        EXPECT_EQ(curvol, want);
        EXPECT_EQ(read_text(VOLUME), std::to_string(want));
        // The mixer holds the value as it takes it: negative values leave it alone.
        int applied = want < 0 ? 1 : std::min(want, 128);
        EXPECT_EQ(Mix_VolumeMusic(-1), applied);
        EXPECT_EQ(Mix_Volume(0, -1), applied);
        EXPECT_EQ(Mix_Volume(MIX_CHANNELS - 1, -1), applied);
    }
    // The replacement leaves only the volume file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator("data/user"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeSteps, testing::ValuesIn(step_cases),
                         [](const testing::TestParamInfo<step_case> &info) { return std::string(info.param.name); });

struct load_case {
    const char *name;
    std::optional<std::string> content; // nullopt: no volume file
    int before;
    int expected;
};

const load_case load_cases[] = {
    {"OnlyThreeCharacters", "1000", 64, 100},
    {"LettersAreSilence", "abc", 64, 0},
    {"NewlineAccepted", "64\n", 30, 64},
    {"LeadingSpace", " 7", 64, 7},
    {"EmptyFileKeepsValue", "", 42, 42},
    {"MissingFileKeepsValue", std::nullopt, 64, 64},
    {"MissingFileKeepsOtherValue", std::nullopt, 37, 37},
    {"NotClampedAbove", "999", 64, 999},
    {"NotClampedBelow", "-5", 64, -5},
    {"DigitsUpToOtherCharacter", "12a", 64, 12},
    {"LeadingZerosWithinThree", "0064", 64, 6},
    {"PlusSign", "+9", 64, 9},
    {"OnlyFirstLine", "5\n99", 64, 5},
    {"NewlineOnlyIsZero", "\n", 64, 0},
};

void PrintTo(const load_case &c, std::ostream *os)
{
    *os << c.name;
}

class VolumeLoad : public Volume, public testing::WithParamInterface<load_case> {};

TEST_P(VolumeLoad, ReadsFirstThreeCharacters)
{
    const load_case &c = GetParam();
    if (c.content)
        write_text(VOLUME, *c.content);
    curvol = c.before;
    Mix_VolumeMusic(33);
    loadvol();
    EXPECT_EQ(curvol, c.expected);
    EXPECT_EQ(Mix_VolumeMusic(-1), 33); // reading does not apply the volume
    if (c.content)
        EXPECT_EQ(read_text(VOLUME), *c.content); // nor rewrite the file
    else
        EXPECT_FALSE(fs::exists(VOLUME));
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeLoad, testing::ValuesIn(load_cases),
                         [](const testing::TestParamInfo<load_case> &info) { return std::string(info.param.name); });

TEST_F(Volume, LoadedOutOfRangeValueStepsFromThere)
{
    write_text(VOLUME, "999");
    loadvol();
    ASSERT_EQ(curvol, 999);
    decvol();
    EXPECT_EQ(read_text(VOLUME), "989");
    incvol();
    EXPECT_EQ(read_text(VOLUME), "128");
    EXPECT_EQ(curvol, 128);
}

TEST_F(Volume, SetvolAppliesToMusicAndEveryChannel)
{
    curvol = 77;
    setvol();
    EXPECT_EQ(Mix_VolumeMusic(-1), 77);
    for (int channel = 0; channel < MIX_CHANNELS; channel++)
        EXPECT_EQ(Mix_Volume(channel, -1), 77) << "channel " << channel;
    EXPECT_FALSE(fs::exists(VOLUME)); // only the steps write the file
}

// Running as root, permissions stop nothing, so the unwritable cases take the folder away or put
// something in the way. The step must still apply, and nothing is left half written.
TEST_F(Volume, UserFolderIsAFile)
{
    fs::remove_all("data/user");
    write_text("data/user", "not a folder");
    curvol = 64;
    incvol();
    EXPECT_EQ(curvol, 74);
    EXPECT_EQ(Mix_VolumeMusic(-1), 74);
    decvol();
    decvol();
    EXPECT_EQ(curvol, 54);
    EXPECT_EQ(read_text("data/user"), "not a folder");
}

TEST_F(Volume, UserFolderMissing)
{
    fs::remove_all("data/user");
    curvol = 10;
    decvol();
    EXPECT_EQ(curvol, 0);
    EXPECT_EQ(Mix_Volume(0, -1), 0);
    EXPECT_FALSE(fs::exists("data/user")); // the step does not create it
}

TEST_F(Volume, VolumePathIsAFolder)
{
    fs::create_directories(fs::path(VOLUME) / "inside");
    curvol = 64;
    incvol();
    EXPECT_EQ(curvol, 74);
    EXPECT_TRUE(fs::is_directory(VOLUME));
    // The failed write leaves no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("data/user"), fs::directory_iterator()), 1);
    loadvol(); // cannot be read as a file: the value stays
    EXPECT_EQ(curvol, 74);
}

TEST_F(Volume, StepReplacesLongerContent)
{
    write_text(VOLUME, "100\nleft over from an older game");
    curvol = 5;
    decvol();
    EXPECT_EQ(read_text(VOLUME), "0");
}

} // namespace
