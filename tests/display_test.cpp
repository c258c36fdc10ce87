// display_test.cpp -- fills, blits, the magenta colour key of loaded images, text and its fatal failures
#include "level.h"
#include "shell.h"
#include "support.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

Uint32 screen_colour(int r, int g, int b)
{
    return SDL_MapRGB(screen->format, (Uint8)r, (Uint8)g, (Uint8)b);
}

// Counts the screen pixels inside (or, with inside false, outside) a rectangle that differ from value.
int pixels_not(Uint32 value, SDL_Rect rect, bool inside)
{
    int count = 0;
    for (int y = 0; y < screen->h; y++) {
        for (int x = 0; x < screen->w; x++) {
            bool in = x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
            if (in == inside && get_pixel(screen, x, y) != value)
                count++;
        }
    }
    return count;
}

const SDL_Rect whole_screen = {0, 0, 320, 240};

struct fill_case {
    int r, g, b;       // as given to FillScreen
    int er, eg, eb;    // the 8-bit colour they stand for
};

void PrintTo(const fill_case &c, std::ostream *os)
{
    *os << c.r << "," << c.g << "," << c.b;
}

class FillColour : public testing::TestWithParam<fill_case> {};

TEST_P(FillColour, NullRectangleFillsTheWholeScreen)
{
    const fill_case &c = GetParam();
    SDL_FillRect(screen, NULL, screen_colour(1, 2, 3) ^ 0xffff); // anything but the expected colour
    FillScreen(NULL, c.r, c.g, c.b);
    EXPECT_EQ(pixels_not(screen_colour(c.er, c.eg, c.eb), whole_screen, true), 0);
}

INSTANTIATE_TEST_SUITE_P(Components, FillColour,
                         testing::Values(fill_case{10, 200, 30, 10, 200, 30}, fill_case{256, 0, 0, 0, 0, 0},
                                         fill_case{0, 256, 255, 0, 0, 255}, fill_case{511, 257, 512, 255, 1, 0},
                                         fill_case{-1, 0, 0, 255, 0, 0}));

TEST(Fill, RectangleFillsOnlyItself)
{
    FillScreen(NULL, 0, 0, 0);
    SDL_Rect rect = {16, 32, 48, 8};
    FillScreen(&rect, 255, 255, 255);
    EXPECT_EQ(pixels_not(screen_colour(255, 255, 255), rect, true), 0);
    EXPECT_EQ(pixels_not(screen_colour(0, 0, 0), rect, false), 0);
}

// A 24-bit image with one pixel per colour in a row.
fs::path write_strip(const fs::path &dir, const std::vector<SDL_Color> &colours)
{
    SDL_Surface *image = SDL_CreateRGBSurface(0, (int)colours.size(), 1, 24, 0xff0000, 0x00ff00, 0x0000ff, 0);
    for (size_t i = 0; i < colours.size(); i++)
        set_pixel(image, (int)i, 0, SDL_MapRGB(image->format, colours[i].r, colours[i].g, colours[i].b));
    fs::path path = dir / "strip.png";
    save_png(image, path);
    SDL_FreeSurface(image);
    return path;
}

TEST(LoadPng, MagentaIsTransparentAndOtherColoursShow)
{
    // (240, 0, 255) is near magenta but another value at 16 bits: it must show.
    fs::path path = write_strip(scratch_dir(), {{255, 0, 255, 0}, {255, 0, 0, 0}, {240, 0, 255, 0}});
    SDL_Surface *image = load_png_display(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format->BitsPerPixel, screen->format->BitsPerPixel); // display format
    EXPECT_EQ(image->w, 3);
    EXPECT_EQ(image->h, 1);
    EXPECT_TRUE(image->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(image->format->colorkey, SDL_MapRGB(image->format, 255, 0, 255));

    FillScreen(NULL, 0, 255, 0);
    SDL_Rect at = {100, 50, 1, 1}; // only the corner counts, not the size
    BlitToScreen(image, NULL, &at);
    EXPECT_EQ(get_pixel(screen, 100, 50), screen_colour(0, 255, 0));
    EXPECT_EQ(get_pixel(screen, 101, 50), screen_colour(255, 0, 0));
    EXPECT_EQ(get_pixel(screen, 102, 50), screen_colour(240, 0, 255));
    SDL_Rect drawn = {101, 50, 2, 1};
    EXPECT_EQ(pixels_not(screen_colour(0, 255, 0), drawn, false), 0);
    SDL_FreeSurface(image);
}

TEST(LoadPng, BlitsAtTheCornerWithoutDestination)
{
    fs::path path = write_strip(scratch_dir(), {{255, 0, 0, 0}, {255, 0, 255, 0}, {0, 0, 255, 0}});
    SDL_Surface *image = load_png_display(path.c_str());
    ASSERT_NE(image, nullptr);
    FillScreen(NULL, 0, 255, 0);
    BlitToScreen(image, NULL, NULL);
    EXPECT_EQ(get_pixel(screen, 0, 0), screen_colour(255, 0, 0));
    EXPECT_EQ(get_pixel(screen, 1, 0), screen_colour(0, 255, 0));
    EXPECT_EQ(get_pixel(screen, 2, 0), screen_colour(0, 0, 255));

    // A source rectangle takes part of the image only.
    FillScreen(NULL, 0, 255, 0);
    SDL_Rect part = {2, 0, 1, 1}, at = {7, 9, 0, 0};
    BlitToScreen(image, &part, &at);
    EXPECT_EQ(get_pixel(screen, 7, 9), screen_colour(0, 0, 255));
    SDL_Rect drawn = {7, 9, 1, 1};
    EXPECT_EQ(pixels_not(screen_colour(0, 255, 0), drawn, false), 0);
    SDL_FreeSurface(image);
}

TEST(LoadPng, MissingOrUndecodableGivesNull)
{
    fs::path dir = scratch_dir();
    EXPECT_EQ(load_png_display((dir / "missing.png").c_str()), nullptr);
    write_text(dir / "junk.png", "this is not an image");
    EXPECT_EQ(load_png_display((dir / "junk.png").c_str()), nullptr);
}

// Text needs the font, which LoadFont finds relative to the working directory.
class Text : public testing::Test {
protected:
    void SetUp() override
    {
        old_dir = fs::current_path();
        fs::current_path(scratch_game());
    }
    void TearDown() override
    {
        CloseFont();
        fs::current_path(old_dir);
    }
    fs::path old_dir;
};

TEST_F(Text, DrawsGlyphsInItsColourFromTheCorner)
{
    LoadFont(12);
    ASSERT_NE(font, nullptr);
    int w = 0, h = 0;
    ASSERT_EQ(TTF_SizeText(font, "HW", &w, &h), 0);
    FillScreen(NULL, 0, 0, 0);
    BlitText(40, 30, "HW", 255, 128, 0);
    SDL_Rect box = {40, 30, (Uint16)w, (Uint16)h};
    EXPECT_EQ(pixels_not(screen_colour(0, 0, 0), box, false), 0); // nothing outside the text's box
    int coloured = 0, other = 0;
    for (int y = box.y; y < box.y + h; y++) {
        for (int x = box.x; x < box.x + w; x++) {
            Uint32 value = get_pixel(screen, x, y);
            coloured += value == screen_colour(255, 128, 0);
            other += value != screen_colour(255, 128, 0) && value != screen_colour(0, 0, 0);
        }
    }
    EXPECT_GT(coloured, 20);
    EXPECT_EQ(other, 0); // solid rendering: no blended edge pixels
}

TEST_F(Text, ComponentsAreEightBit)
{
    LoadFont(12);
    FillScreen(NULL, 0, 0, 0);
    BlitText(0, 0, "I", 256 + 10, 300, 511);
    int w = 0, h = 0;
    TTF_SizeText(font, "I", &w, &h);
    SDL_Rect box = {0, 0, (Uint16)w, (Uint16)h};
    EXPECT_GT(pixels_not(screen_colour(0, 0, 0), box, true), 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            Uint32 value = get_pixel(screen, x, y);
            if (value != screen_colour(0, 0, 0)) {
                EXPECT_EQ(value, screen_colour(10, 44, 255)) << x << "," << y;
            }
        }
    }
}

TEST_F(Text, CloseFontTwiceIsHarmless)
{
    LoadFont(32);
    CloseFont();
    EXPECT_EQ(font, nullptr);
    CloseFont();
    EXPECT_EQ(font, nullptr);
}

// The failure line goes to standard output; the death test captures standard error, so the child
// sends its standard output there first. The anchors make the match exact.
void blit_text_to_stderr(const char *text)
{
    dup2(2, 1);
    BlitText(0, 0, text, 255, 255, 255);
}

using TextDeath = Text;

TEST_F(TextDeath, EmptyTextEndsTheProgram)
{
    LoadFont(12);
    ASSERT_NE(font, nullptr);
    EXPECT_EXIT(blit_text_to_stderr(""), testing::ExitedWithCode(1), "^Error: Text has zero width\n$");
}

TEST_F(TextDeath, ClosedFontEndsTheProgram)
{
    LoadFont(12);
    CloseFont();
    SDL_SetError("the last error");
    EXPECT_EXIT(blit_text_to_stderr("text"), testing::ExitedWithCode(1), "^Error: the last error\n$");
}

TEST_F(TextDeath, FontThatFailedToOpenEndsTheProgram)
{
    fs::remove("data/font/font.ttf");
    LoadFont(12);
    ASSERT_EQ(font, nullptr);
    EXPECT_EXIT(blit_text_to_stderr("text"), testing::ExitedWithCode(1), "^Error: [^\n]+\n$");
}

} // namespace
