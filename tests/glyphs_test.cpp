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

// The usual way, kept here as the reference: render the whole text, blit it, free it.
void render_and_blit(int x, int y, const std::string &text, SDL_Color colour)
{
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
    bool same_as_rendered(int x, int y, const std::string &text, SDL_Color colour = grey)
    {
        memcpy(screen->pixels, background.data(), background.size());
        bool drawn = draw_glyph_text(x, y, text.c_str(), colour);
        std::vector<Uint8> from_glyphs = screen_bytes();
        if (!drawn) {
            EXPECT_EQ(from_glyphs, background) << "declined, yet drew: '" << text << "'";
        }

        memcpy(screen->pixels, background.data(), background.size());
        render_and_blit(x, y, text, colour);
        if (drawn && from_glyphs != screen_bytes()) {
            ADD_FAILURE() << "'" << text << "' at (" << x << ", " << y << ") differs from the rendered text";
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
        drawn += same_as_rendered(x, y, text, colour);
    }
    EXPECT_GT(drawn, 400);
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
