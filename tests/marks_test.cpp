// marks_test.cpp -- tile marks: a crisp shape per kind at tiles of 4, 8, 16 and 32 pixels, off by default, toggled and kept
#include "support.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include "window.h"
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

// One tile of every kind along the top row, in the order of kinds[].
const std::string KIND_ROW = ".#xo~SB";

class Marks : public testing::Test {
protected:
    fs::path home, game;

    void SetUp() override
    {
        home = fs::current_path();
        game = scratch_game();
        ASSERT_EQ(chdir(game.c_str()), 0);
        load_marks_choice();
    }
    void TearDown() override
    {
        if (marks_shown())
            toggle_marks();
        drop_grid();
        ASSERT_EQ(chdir(home.c_str()), 0);
    }

    // The grid at map_w x map_h tiles with every kind in the top row, drawn.
    void draw(int map_w, int map_h)
    {
        std::vector<std::string> g(map_h, std::string(map_w, '.'));
        g[0].replace(0, KIND_ROW.size(), KIND_ROW);
        use_grid(g);
        FillScreen(NULL, 90, 90, 90);
        draw_map();
    }
};

// Tile `kind` of the top row as '#' for black and '.' for its fill colour; '?' for any other colour,
// which a crisp mark never leaves.
std::vector<std::string> picture(int kind)
{
    const tile_kind &k = kinds[kind];
    Uint32 fill = SDL_MapRGB(screen->format, k.fr, k.fg, k.fb), black = SDL_MapRGB(screen->format, 0, 0, 0);
    std::vector<std::string> rows;
    for (int y = 0; y < data.tile_h; y++) {
        std::string row;
        for (int x = kind * data.tile_w; x < (kind + 1) * data.tile_w; x++) {
            Uint32 pixel = get_pixel(screen, x, y);
            row += pixel == black ? '#' : pixel == fill ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Scales a picture by nearest neighbour, as a tile larger than the shape's grid shows it.
std::vector<std::string> scaled(const std::vector<std::string> &from, int w, int h)
{
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            rows[y][x] = from[y * from.size() / h][x * from[0].size() / w];
    return rows;
}

const std::vector<std::string> EIGHT[KIND_COUNT] = {
    {}, {},
    {"........", ".##..##.", "..####..", "...##...", "..####..", ".##..##.", "........", "........"}, // hazard: cross
    {"........", "........", "...##...", "..####..", "..####..", "...##...", "........", "........"}, // pickup: dot
    {"...##...", "..####..", ".######.", "...##...", "...##...", ".######.", "..####..", "...##..."}, // flip: arrows
    {"........", "..####..", ".#....#.", ".#....#.", ".#....#.", ".#....#.", "..####..", "........"}, // shield: ring
    {"...##...", "..#..#..", ".#....#.", "...##...", "..#..#..", ".#....#.", "........", "........"}, // boost: chevrons
};
const std::vector<std::string> FOUR[KIND_COUNT] = {
    {}, {}, {"#..#", ".##.", ".##.", "#..#"}, {"....", ".##.", ".##.", "...."}, {"####", "....", "....", "####"},
    {".##.", "#..#", "#..#", ".##."}, {".##.", "#..#", ".##.", "#..#"},
};

TEST_F(Marks, EachKindHasItsOwnCrispShapeAtEverySize)
{
    const struct {
        int map_w, map_h, tile_w, tile_h;
    } sizes[] = {{80, 60, 4, 4}, {40, 30, 8, 8}, {20, 15, 16, 16}, {10, 7, 32, 34}};
    toggle_marks();
    ASSERT_TRUE(marks_shown());
    // A clipping rectangle narrower than the grid sends the marks through SDL's fills instead of
    // straight into the screen's rows: the same picture.
    for (int clipped = 0; clipped < 2; clipped++)
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.tile_w) + " x " + std::to_string(size.tile_h) + " pixels" +
                     (clipped ? ", clipped" : ""));
        SDL_Rect clip = {0, 0, SCREEN_W - 1, SCREEN_H};
        SDL_SetClipRect(screen, clipped ? &clip : NULL);
        draw(size.map_w, size.map_h);
        SDL_SetClipRect(screen, NULL);
        ASSERT_EQ(data.tile_w, size.tile_w);
        ASSERT_EQ(data.tile_h, size.tile_h);
        EXPECT_EQ(picture(KIND_EMPTY), scaled({"#"}, size.tile_w, size.tile_h)) << "empty tiles stay black";
        EXPECT_EQ(picture(KIND_WALL), scaled({"."}, size.tile_w, size.tile_h)) << "walls stay white";
        std::set<std::vector<std::string>> seen;
        for (int kind = KIND_HAZARD; kind < KIND_COUNT; kind++) {
            const std::vector<std::string> &design = size.tile_w < 8 ? FOUR[kind] : EIGHT[kind];
            EXPECT_EQ(picture(kind), scaled(design, size.tile_w, size.tile_h)) << kinds[kind].name;
            EXPECT_TRUE(seen.insert(picture(kind)).second) << kinds[kind].name << " looks like another kind";
        }
        // The rest of the screen is untouched: below the grid, a 32-pixel grid leaves 2 rows.
        EXPECT_EQ(get_pixel(screen, 318, 239), size.map_h * size.tile_h < 240
                                                   ? SDL_MapRGB(screen->format, 90, 90, 90)
                                                   : SDL_MapRGB(screen->format, 0, 0, 0));
    }
}

// Off by default, the tiles are their colours alone; tiles under 4 pixels stay plain even with marks.
TEST_F(Marks, PlainWhenOffAndOnTinyTiles)
{
    const struct {
        bool on;
        int map_w, map_h;
    } cases[] = {{false, 20, 15}, {false, 80, 60}, {true, 106, 80}, {true, 320, 240}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.map_w) + (c.on ? " tiles wide, marks on" : " tiles wide, marks off"));
        if (marks_shown() != c.on)
            toggle_marks();
        draw(c.map_w, c.map_h);
        for (int kind = KIND_WALL; kind < KIND_COUNT; kind++)
            EXPECT_EQ(picture(kind), scaled({"."}, data.tile_w, data.tile_h)) << kinds[kind].name;
    }
}

// A and X held together in play toggle the marks, in either order; each alone does nothing, and
// neither touches play. The M key does the same. The choice is kept in data/user/marks.
TEST_F(Marks, TheChordAndTheKeyToggleThemAndTheChoiceIsKept)
{
    EXPECT_FALSE(marks_shown()) << "off by default";
    use_grid({"...", "...", "###"});
    reset_attempt();
    game_data before = data;
    const struct {
        std::vector<std::pair<int, bool>> buttons;
        bool shown;
    } steps[] = {
        {{{BTN_A, true}, {BTN_A, false}, {BTN_X, true}, {BTN_X, false}}, false},
        {{{BTN_A, true}, {BTN_X, true}}, true},
        {{{BTN_X, false}, {BTN_X, true}}, false}, // A still held: X again toggles again
        {{{BTN_A, false}, {BTN_X, false}}, false},
        {{{BTN_X, true}, {BTN_A, true}, {BTN_A, false}, {BTN_X, false}}, true},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        for (auto [button, pressed] : steps[i].buttons)
            handle_button(button, pressed);
        EXPECT_EQ(marks_shown(), steps[i].shown) << "step " << i;
        EXPECT_EQ(read_text("data/user/marks"), i == 0 ? "" : steps[i].shown ? "1\n" : "0\n") << "step " << i;
    }
    EXPECT_EQ(data.vx, before.vx);
    EXPECT_EQ(data.vy, before.vy);
    EXPECT_EQ(data.result, before.result);
    EXPECT_EQ(data.quit, before.quit);

    SDL_Event key{};
    key.type = key.key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_m;
    EXPECT_TRUE(window_event(key));
    EXPECT_FALSE(marks_shown());
    key.type = key.key.type = SDL_KEYUP;
    EXPECT_TRUE(window_event(key)) << "the release is used up too";
    EXPECT_FALSE(marks_shown());
    EXPECT_EQ(read_text("data/user/marks"), "0\n");

    write_text("data/user/marks", "1\n");
    load_marks_choice();
    EXPECT_TRUE(marks_shown()) << "kept for the next start";
}

} // namespace
