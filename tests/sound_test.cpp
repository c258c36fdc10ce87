// sound_test.cpp -- the player's events heard through the mixer (dummy audio), the frames unchanged by sound
#include "support.h"
#include "input.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include <gtest/gtest.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

const char *const NAMES[SOUND_COUNT] = {"jump", "pickup", "death", "flip", "shield", "boost", "finish"};

struct frame_state {
    int x, y, vx, vy, jumping, result, pickups_left, power, power_time;
    bool operator==(const frame_state &) const = default;
};

class Sound : public testing::Test {
protected:
    fs::path home;
    Mix_Chunk *reference[SOUND_COUNT] = {};

    void SetUp() override
    {
        home = fs::current_path();
        fs::path game = scratch_game();
        fs::copy(staged_game() / "data/sounds", game / "data/sounds");
        ASSERT_EQ(chdir(game.c_str()), 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        init_audio();
        int frequency = 0, channels = 0;
        Uint16 format = 0;
        ASSERT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1) << "the dummy audio device did not open";
        setenv("TILERUN_FAST", "1", 1);
        input_setup();
        LoadFont(12);
        for (int s = 0; s < SOUND_COUNT; s++) {
            reference[s] = Mix_LoadWAV(("data/sounds/" + std::string(NAMES[s]) + ".wav").c_str());
            ASSERT_NE(reference[s], nullptr) << NAMES[s];
        }
    }
    void TearDown() override
    {
        for (Mix_Chunk *chunk : reference)
            Mix_FreeChunk(chunk);
        free_sounds();
        CloseFont();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ASSERT_EQ(chdir(home.c_str()), 0);
    }

    // The sounds the mixer's channels are playing, told apart by their samples.
    void listen(std::set<std::string> &heard)
    {
        for (int channel = 0; channel < Mix_AllocateChannels(-1); channel++) {
            Mix_Chunk *playing = Mix_Playing(channel) ? Mix_GetChunk(channel) : nullptr;
            for (int s = 0; playing && s < SOUND_COUNT; s++)
                if (playing->alen == reference[s]->alen && !memcmp(playing->abuf, reference[s]->abuf, playing->alen))
                    heard.insert(NAMES[s]);
        }
    }

    // Plays the frames of an attempt on the grid, B pressed at frame `jump_at` and R at `restart_at`
    // (0: never), listening after every frame; returns the player's state frame by frame.
    std::vector<frame_state> play(const std::vector<std::string> &grid, int jump_at, int restart_at,
                                  std::set<std::string> &heard)
    {
        Mix_HaltChannel(-1);
        use_grid(grid);
        reset_attempt();
        std::vector<frame_state> states;
        bool over = false;
        for (int frame = 1; frame <= 24 && !over; frame++) {
            for (int button : {frame == jump_at ? BTN_B : -1, frame == restart_at ? BTN_R : -1}) {
                if (button < 0)
                    continue;
                SDL_Event event{};
                event.type = event.jbutton.type = SDL_JOYBUTTONDOWN;
                event.jbutton.button = (Uint8)button;
                event.jbutton.state = SDL_PRESSED;
                SDL_PushEvent(&event);
            }
            play_frame(&over);
            listen(heard);
            states.push_back({data.x, data.y, data.vx, data.vy, data.jumping, data.result, data.pickups_left,
                              data.power, data.power_time});
        }
        drop_grid();
        return states;
    }
};

// A 20 x 15 grid of 16-pixel tiles: the player drops from (1, 120) onto row 9 and probes row 8,
// where `item` lies in column 0; a pickup far off keeps the level going unless told otherwise.
std::vector<std::string> level(char item, char floor = '#', bool far_pickup = true)
{
    std::vector<std::string> g(15, std::string(20, '.'));
    g[9] = std::string(20, floor);
    g[5] = std::string(20, '#'); // after a flip, row 9 is row 5: the player lands again
    g[8][0] = item;
    if (far_pickup)
        g[0][19] = 'o';
    return g;
}

TEST_F(Sound, EachEventIsHeardAndTheFramesAreTheSameWithoutSound)
{
    const struct {
        const char *what;
        std::vector<std::string> grid;
        int jump_at, restart_at;
        std::set<std::string> expected;
    } cases[] = {
        {"standing still", level('.'), 0, 0, {}},
        {"a jump", level('.'), 8, 0, {"jump"}},
        {"a jump pressed in the air", level('.'), 2, 0, {}},
        {"a pickup", level('o'), 0, 0, {"pickup"}},
        {"the last pickup", level('o', '#', false), 0, 0, {"finish"}},
        {"fire", level('.', 'x'), 0, 0, {"death"}},
        {"a fall off the screen", level('.', '.'), 0, 0, {"death"}},
        {"the restart button", level('.'), 0, 3, {}},
        {"a flip", level('~'), 0, 0, {"flip"}},
        {"a shield", level('S'), 0, 0, {"shield"}},
        {"a boost, then a jump", level('B'), 8, 0, {"boost", "jump"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        load_sounds();
        std::set<std::string> heard;
        std::vector<frame_state> with_sound = play(c.grid, c.jump_at, c.restart_at, heard);
        EXPECT_EQ(heard, c.expected);

        free_sounds(); // as when the sound files are missing
        std::set<std::string> silence;
        std::vector<frame_state> without_sound = play(c.grid, c.jump_at, c.restart_at, silence);
        EXPECT_TRUE(silence.empty());
        EXPECT_EQ(with_sound, without_sound) << "the frames differ with sound";
    }
}

// The whole game, black-box: the replay of a level with every power and a flip leaves the same
// trace with the sound files and without them.
TEST(SoundRun, TheTraceIsTheSameWithAndWithoutSoundFiles)
{
    fs::path game = scratch_game();
    for (const auto &entry : fs::directory_iterator(staged_game() / "data/levels"))
        fs::copy_file(entry.path(), game / "data/levels" / entry.path().filename());
    std::string list = read_text(game / "data/levels/level-list");
    size_t at = list.find("clockwork\n");
    ASSERT_NE(at, std::string::npos);
    int number = 1 + (int)std::count(list.begin(), list.begin() + (long)at, '\n');
    std::string script = read_text(fs::path(SOURCE_DIR) / "tests/replays/clockwork.txt") + "200 quit\n";

    run_result silent = run_game(game, script, {std::to_string(number)});
    fs::remove_all(game / "data/user");
    fs::create_directories(game / "data/user");
    fs::copy(staged_game() / "data/sounds", game / "data/sounds");
    run_result heard = run_game(game, script, {std::to_string(number)});
    EXPECT_EQ(silent.status, 0) << silent.out;
    EXPECT_EQ(heard.status, 0) << heard.out;
    ASSERT_GT(heard.trace.size(), 100u);
    ASSERT_EQ(silent.trace.size(), heard.trace.size());
    for (size_t i = 0; i < heard.trace.size(); i++)
        EXPECT_EQ(memcmp(&silent.trace[i], &heard.trace[i], sizeof(trace_row)), 0) << "frame " << i + 1;
}

} // namespace
