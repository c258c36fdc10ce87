// glyphs_test.cpp -- texts from cached glyphs leave the very bytes a blit of TTF_RenderText_Solid leaves
#include "glyphs.h"
#include "shell.h"
#include "support.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

const SDL_Color grey = {190, 190, 190, 0};

// The usual way, kept here as the reference: render the whole text, blit it, free it. Outlined,
// the text is rendered in black too and blitted one pixel away in each of the eight directions first.
void render_and_blit(int x, int y, const std::string &text, SDL_Color colour, bool outlined = false)
{
    for (int dy = -1; outlined && dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            SDL_Surface *black = TTF_RenderText_Solid(font, text.c_str(), {0, 0, 0, 0});
            ASSERT_NE(black, nullptr) << text;
            SDL_Rect at = {(Sint16)(x + dx), (Sint16)(y + dy), 0, 0};
            SDL_UpperBlit(black, NULL, screen, &at);
            SDL_FreeSurface(black);
        }
    }
    SDL_Surface *rendered = TTF_RenderText_Solid(font, text.c_str(), colour);
    ASSERT_NE(rendered, nullptr) << text;
    SDL_Rect at = {(Sint16)x, (Sint16)y, 0, 0};
    SDL_UpperBlit(rendered, NULL, screen, &at);
    SDL_FreeSurface(rendered);
}

std::vector<Uint8> screen_bytes()
{
    const Uint8 *pixels = (const Uint8 *)screen->pixels;
    return std::vector<Uint8>(pixels, pixels + screen->h * screen->pitch);
}

class GlyphText : public testing::Test {
protected:
    fs::path home;
    std::mt19937 random{5};
    std::vector<Uint8> background;

    void SetUp() override
    {
        home = fs::current_path();
        fs::path game = scratch_game();
        ASSERT_EQ(chdir(game.c_str()), 0);
        LoadFont(12);
        background = screen_bytes();
        for (Uint8 &byte : background)
            byte = (Uint8)random();
    }
    void TearDown() override
    {
        CloseFont();
        SDL_SetClipRect(screen, NULL);
        ASSERT_EQ(chdir(home.c_str()), 0);
    }

    // Draws the text from glyphs and the usual way over the same background: equal bytes, and
    // nothing drawn at all when the glyph way declines. Returns whether it drew.
    bool same_as_rendered(int x, int y, const std::string &text, SDL_Color colour = grey, bool outlined = false)
    {
        memcpy(screen->pixels, background.data(), background.size());
        bool drawn = draw_glyph_text(x, y, text.c_str(), colour, outlined);
        std::vector<Uint8> from_glyphs = screen_bytes();
        if (!drawn) {
            EXPECT_EQ(from_glyphs, background) << "declined, yet drew: '" << text << "'";
        }

        memcpy(screen->pixels, background.data(), background.size());
        render_and_blit(x, y, text, colour, outlined);
        if (drawn && from_glyphs != screen_bytes()) {
            ADD_FAILURE() << "'" << text << "' at (" << x << ", " << y << ")" << (outlined ? " outlined" : "")
                          << " differs from the rendered text";
            return false;
        }
        return drawn;
    }
};

// Every timer text of the first two minutes, long ones, and every power count, where the HUD puts them.
TEST_F(GlyphText, HudTextsAreDrawnFromGlyphsExactly)
{
    char text[32];
    int declined = 0;
    for (int ms = 0; ms < 2 * 60000; ms += 25) {
        snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
        declined += !same_as_rendered(5, 5, text);
    }
    for (const char *timer : {"100:00.000", "123:45.675", "9999:59.975"})
        declined += !same_as_rendered(5, 5, timer);
    for (int frames = 0; frames <= 50; frames++) {
        snprintf(text, sizeof text, "POWER: %i", frames);
        declined += !same_as_rendered(220, 5, text);
    }
    declined += !same_as_rendered(120, 100, "Paused");
    declined += !same_as_rendered(110, 100, "New Highscore!", {150, 150, 150, 0});
    EXPECT_EQ(declined, 0);
}

// Any Latin-1 character, alone, first, last and between others, at both sizes the game uses:
// glyphs with negative bearings, descenders, accents and characters the font lacks.
TEST_F(GlyphText, EveryCharacterAtBothSizes)
{
    for (int size : {12, 32}) {
        CloseFont();
        LoadFont(size);
        int drawn = 0;
        for (int ch = 1; ch < 256; ch++) {
            std::string c(1, (char)ch);
            drawn += same_as_rendered(10, 20, c);
            drawn += same_as_rendered(10, 20, c + "Ta");
            drawn += same_as_rendered(10, 20, "AV" + c);
            drawn += same_as_rendered(10, 20, "f" + c + "j");
        }
        EXPECT_GT(drawn, 4 * 200) << size << " points: almost every text should come from glyphs";
    }
}

// Random texts at random places, partly off the screen, inside and outside a clipping rectangle.
TEST_F(GlyphText, RandomTextsAnywhere)
{
    int drawn = 0;
    for (int round = 0; round < 600; round++) {
        if (round == 300) {
            SDL_Rect clip = {30, 20, 200, 150};
            SDL_SetClipRect(screen, &clip);
        }
        std::string text;
        for (int n = 1 + (int)(random() % 30); n > 0; n--)
            text += (char)(32 + random() % 224);
        int x = (int)(random() % 400) - 60, y = (int)(random() % 300) - 30;
        SDL_Color colour = {(Uint8)random(), (Uint8)random(), (Uint8)random(), 0};
        drawn += same_as_rendered(x, y, text, colour, round % 2 == 1);
    }
    EXPECT_GT(drawn, 400);
}

// The outline of every text the game draws over a level, at its place, at the edges of the screen
// and where the screen clips it, at both sizes: the glyphs' grown outlines equal eight black blits.
TEST_F(GlyphText, OutlinedTextsAreDrawnFromGlyphsExactly)
{
    const struct {
        int size, x, y;
        const char *text;
    } cases[] = {
        {12, 5, 5, "00:01.250"},   {12, 220, 5, "POWER: 49"}, {12, 120, 100, "Paused"},
        {12, 110, 100, "New Highscore!"}, {12, 0, 0, "Wg|j"}, {12, 290, 228, "Wg|j"},
        {32, 144, 100, "29"},      {32, 2, 200, "The Long Leap"}, {32, -3, 215, "gjpqy"},
        {32, 5, 5, "01:00.000"},
    };
    int drawn = 0;
    for (const auto &c : cases) {
        CloseFont();
        LoadFont(c.size);
        drawn += same_as_rendered(c.x, c.y, c.text, grey, true);
        SDL_Rect clip = {(Sint16)(c.x + 3), (Sint16)(c.y + 2), 40, 9};
        SDL_SetClipRect(screen, &clip);
        drawn += same_as_rendered(c.x, c.y, c.text, grey, true);
        SDL_SetClipRect(screen, NULL);
    }
    EXPECT_EQ(drawn, 2 * (int)(sizeof cases / sizeof cases[0]));

    // A text the glyphs decline (longer than they lay out) goes through the renderer, with the same outline.
    std::string longest;
    while (longest.size() <= 300)
        longest += "Wg|j ";
    memcpy(screen->pixels, background.data(), background.size());
    ASSERT_FALSE(draw_glyph_text(1, 50, longest.c_str(), grey, true));
    BlitTextOutlined(1, 50, longest.c_str(), grey.r, grey.g, grey.b);
    std::vector<Uint8> blitted = screen_bytes();
    memcpy(screen->pixels, background.data(), background.size());
    render_and_blit(1, 50, longest, grey, true);
    EXPECT_EQ(blitted, screen_bytes());
}

// Glyphs belong to the font they came from: after another size, texts come out at that size.
TEST_F(GlyphText, AnotherFontMeasuresAfresh)
{
    EXPECT_TRUE(same_as_rendered(5, 5, "00:01.250"));
    CloseFont();
    LoadFont(32);
    EXPECT_TRUE(same_as_rendered(5, 5, "00:01.250"));
}

TEST_F(GlyphText, DeclinesWhatTheRendererMustReport)
{
    EXPECT_FALSE(draw_glyph_text(0, 0, "", grey));
    CloseFont();
    EXPECT_FALSE(draw_glyph_text(0, 0, "00:00.000", grey));
}

} // namespace
