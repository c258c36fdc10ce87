// sizes.cpp -- the size chooser a new level opens with: the shipped sizes, and any other the stick reaches
#include "editor.h"
#include "help.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "shell.h"
#include <cstdio>

// The sizes the built-in levels come in, the most common first.
static const int shipped[][2] = {{20, 15}, {40, 30}, {32, 24}, {16, 12}, {10, 10}};
enum { SHIPPED = sizeof shipped / sizeof shipped[0], CHOOSER_GREY = 220, CHOOSER_BAND = 40 };

// A floor of wall along the bottom row and one pickup above it, one column in from the right: at
// 20 x 15 the pickup is cell 13 * 20 + 18 = 278. The same size must give the same tiles on each
// call, since drop_untouched_new_level compares the saved level with a fresh one to tell that
// nothing was ever saved over it.
level_tiles new_level_tiles(int w, int h)
{
    level_tiles level{w, h, std::vector<unsigned char>((size_t)w * h, KIND_EMPTY)};
    for (int c = 0; c < w; c++)
        level.cells[(size_t)(h - 1) * w + c] = KIND_WALL;
    // With a single row or column the index stays at 0 instead of going negative. In a level one
    // row high the pickup then replaces a floor tile, so it is set after the floor.
    int pickup_row = h >= 2 ? h - 2 : 0, pickup_col = w >= 2 ? w - 2 : 0;
    level.cells[(size_t)pickup_row * w + pickup_col] = KIND_PICKUP;
    return level;
}

// -1 stands for a size off the list, which the stick can reach.
static int shipped_index(int w, int h)
{
    for (int i = 0; i < SHIPPED; i++)
        if (shipped[i][0] == w && shipped[i][1] == h)
            return i;
    return -1;
}

// The blank level at the size shown, with the list of shipped sizes and the size's tiles in pixels.
static void draw_chooser(int w, int h)
{
    put_level(new_level_tiles(w, h));
    FillScreen(NULL, 0, 0, 0);
    draw_map();
    int skip = TTF_FontLineSkip(font);
    // Four text lines high, one for each line written below; it covers the top of the level drawn
    // before it.
    SDL_Rect band = {0, 0, SCREEN_W, (Uint16)(skip * 4)};
    FillScreen(&band, CHOOSER_BAND, CHOOSER_BAND, CHOOSER_BAND);
    char line[120];
    snprintf(line, sizeof line, "New level: %d x %d tiles of %d x %d pixels", w, h, SCREEN_W / w, SCREEN_H / h);
    BlitText(2, 0, line, CHOOSER_GREY, CHOOSER_GREY, CHOOSER_GREY);
    input_device device = last_input_device();
    std::string list = "Shipped (" + button_label(device, BTN_L) + ", " + button_label(device, BTN_R) + "):";
    int at = shipped_index(w, h);
    for (int i = 0; i < SHIPPED; i++) {
        // The size shown gets the brackets; at -1 no entry has them.
        snprintf(line, sizeof line, i == at ? " [%dx%d]" : " %dx%d", shipped[i][0], shipped[i][1]);
        list += line;
    }
    BlitText(2, skip, list.c_str(), CHOOSER_GREY, CHOOSER_GREY, CHOOSER_GREY);
    std::string stick = device == DEVICE_KEYBOARD ? "Arrows" : stick_label(device);
    BlitText(2, skip * 2, (stick + ": any size that fills the screen").c_str(), CHOOSER_GREY, CHOOSER_GREY, CHOOSER_GREY);
    std::string keys = button_label(device, BTN_B) + " or " + button_label(device, BTN_START) + ": make it   " +
                       button_label(device, BTN_SELECT) + ": no new level";
    BlitText(2, skip * 3, keys.c_str(), CHOOSER_GREY, CHOOSER_GREY, CHOOSER_GREY);
}

// True leaves the chosen size in w and h. False means no new level, and edit.quit tells a quit
// from a plain cancel; w and h may have changed by then too.
bool choose_size(int *w, int *h)
{
    *w = shipped[0][0];
    *h = shipped[0][1];
    int shown = 0; // the shipped size L and R step from
    for (;;) {
        input_pass();
        SDL_Event event;
        while (poll_event(&event)) {
            if (event.type == SDL_QUIT) {
                edit.quit = true;
                return false;
            }
            if (event.type != SDL_JOYBUTTONDOWN)
                continue;
            int button = event.jbutton.button;
            if (button == BTN_B || button == BTN_START)
                return true;
            if (button == BTN_SELECT)
                return false;
            if (button == BTN_L || button == BTN_R) {
                int at = shipped_index(*w, *h);
                // Adding SHIPPED - 1 steps back without a negative remainder: L at index 0 gives
                // (0 + 4) % 5 = 4, the 10 x 10 size. From a size off the list the step starts at
                // the last one L or R chose: 40 x 30, then the stick, then R gives 32 x 24.
                shown = ((at < 0 ? shown : at) + (button == BTN_R ? 1 : SHIPPED - 1)) % SHIPPED;
                *w = shipped[shown][0];
                *h = shipped[shown][1];
            } else if (button == BTN_LEFT || button == BTN_RIGHT) {
                *w = next_size(*w, AXIS_X, button == BTN_RIGHT ? 1 : -1);
            } else if (button == BTN_UP || button == BTN_DOWN) {
                *h = next_size(*h, AXIS_Y, button == BTN_DOWN ? 1 : -1);
            }
        }
        // Drawn anew each frame, even with no press, so the button names follow the device used
        // last.
        draw_chooser(*w, *h);
        FlipScreen();
        wait_ms(EDITOR_FRAME_MS);
    }
}
