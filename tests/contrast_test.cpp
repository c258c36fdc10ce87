// contrast_test.cpp -- every text drawn over a level stands out from what lies right around it, on every level
#include "support.h"
#include "input.h"
#include "level.h"
#include "play.h"
#include "records.h"
#include "shell.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The weakest contrast a text may have against its surroundings: the usual floor for body text.
const double LEAST_CONTRAST = 4.5;

// Relative luminance of an sRGB colour, and the contrast ratio of two colours, as WCAG defines them.
double luminance(Uint32 pixel)
{
    Uint8 rgb[3];
    SDL_GetRGB(pixel, screen->format, &rgb[0], &rgb[1], &rgb[2]);
    double linear[3];
    for (int i = 0; i < 3; i++) {
        double c = rgb[i] / 255.0;
        linear[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

double contrast(Uint32 a, Uint32 b)
{
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct measured {
    int text_pixels = 0;
    double least = 21; // the weakest contrast of a text pixel with a neighbour that is not text
};

// The text's pixels are those of its grey, which no tile and no player colour has; what lies
// directly behind the text is every pixel that touches one of them, diagonals included.
measured measure(int grey, SDL_Rect area)
{
    Uint32 text = SDL_MapRGB(screen->format, (Uint8)grey, (Uint8)grey, (Uint8)grey);
    measured m;
    for (int y = area.y; y < area.y + area.h; y++) {
        for (int x = area.x; x < area.x + area.w; x++) {
            if (get_pixel(screen, x, y) != text)
                continue;
            m.text_pixels++;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= SCREEN_W || ny >= SCREEN_H)
                        continue;
                    Uint32 behind = get_pixel(screen, nx, ny);
                    if (behind != text)
                        m.least = std::min(m.least, contrast(text, behind));
                }
            }
        }
    }
    return m;
}

void push_press(int button)
{
    SDL_Event event{};
    event.type = event.jbutton.type = SDL_JOYBUTTONDOWN;
    event.jbutton.button = (Uint8)button;
    event.jbutton.state = SDL_PRESSED;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// The shipped levels as the build made them, and last a level of nothing but wall: white behind
// every text.
class Contrast : public testing::Test {
protected:
    fs::path home;
    std::vector<std::string> names;

    void SetUp() override
    {
        home = fs::current_path();
        fs::path game = scratch_game();
        for (const auto &entry : fs::directory_iterator(BUILT_LEVELS))
            if (entry.path().extension() == ".png")
                fs::copy_file(entry.path(), game / "data/levels" / entry.path().filename());
        std::ifstream list(fs::path(BUILT_LEVELS) / "level-list");
        for (std::string name; std::getline(list, name);)
            names.push_back(name);
        ASSERT_GE(names.size(), 30u);
        write_level(game, "white", std::vector<std::string>(15, std::string(20, '#')));
        names.push_back("white");
        write_list(game, names);
        ASSERT_EQ(chdir(game.c_str()), 0);
        setenv("TILERUN_FAST", "1", 1); // the record message's half second is not waited for
        input_setup();
        set_load_diagnostics(false);
        LoadFont(12);
    }
    void TearDown() override
    {
        CloseFont();
        set_load_diagnostics(true);
        ASSERT_EQ(chdir(home.c_str()), 0);
    }

    void load(int level)
    {
        data.level = data.maxlevel = level;
        data.quit = 0;
        reset_attempt();
        load_level();
        load_hiscore();
    }
};

TEST_F(Contrast, EveryTextOverEveryLevel)
{
    struct text_area {
        const char *what;
        int grey;
        SDL_Rect area;
    };
    const text_area hud_texts[] = {{"timer", 190, {0, 0, 110, 24}}, {"power", 190, {210, 0, 110, 24}}};
    const text_area select_texts[] = {
        {"best time", 150, {0, 0, 320, 50}}, {"number", 150, {120, 90, 100, 50}}, {"name", 150, {0, 190, 320, 50}}};
    double least = 21;
    for (int level = 0; level < (int)names.size(); level++) {
        SCOPED_TRACE(names[level]);
        auto check = [&](const text_area &t) {
            measured m = measure(t.grey, t.area);
            EXPECT_GT(m.text_pixels, 20) << t.what << ": no text found";
            EXPECT_GE(m.least, LEAST_CONTRAST) << t.what;
            least = std::min(least, m.least);
            printf("%-16s %-14s %5.2f:1\n", names[level].c_str(), t.what, m.least);
        };

        // Play: the HUD with a power running, the player out of the texts' way.
        load(level);
        data.power = 1;
        data.power_time = 49;
        data.minutes = 1;
        data.seconds = 23;
        data.millis = 475;
        draw_map();
        draw_sprites();
        for (const text_area &t : hud_texts)
            check(t);

        // The pause over that frame: START already waiting ends it at once.
        push_press(BTN_START);
        game_pause();
        check({"Paused", 190, {100, 90, 120, 30}});

        // A first finish: the record is announced over the last frame.
        draw_map();
        draw_sprites();
        data.result = 1;
        data.besttime = -1;
        end_attempt();
        check({"New Highscore!", 150, {100, 90, 200, 30}});

        // The level select screen's still picture, with a best time; B leaves after one frame.
        load(level);
        data.besttime = 61250;
        push_press(BTN_B);
        level_select();
        SDL_FreeSurface(data.map);
        data.map = NULL;
        for (const text_area &t : select_texts)
            check(t);
    }
    printf("weakest contrast of any text: %.2f:1\n", least);
}

} // namespace
