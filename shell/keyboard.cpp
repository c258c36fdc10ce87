// keyboard.cpp -- names typed in the game: the on-screen keyboard of the stick and B, a real keyboard typing directly, and the yes-or-no question
#include "shell.h"
#include "input.h"
#include <SDL.h>
#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// KEYBOARD_FRAME_MS is the wait between two redraws of both screens here; the KEY values are
// pixels, and KEYS_X and KEYS_Y place the top left key.
enum { KEYBOARD_FRAME_MS = 40, GREY = 150, LIT = 255, KEYS_X = 10, KEYS_Y = 72, KEY_H = 24, KEY_W = 30 };

// The keys as they stand on the screen; the last row holds the four keys that are no character.
const char *const char_rows[] = {"abcdefghij", "klmnopqrst", "uvwxyz-_", "0123456789"};
enum { CHAR_ROWS = 4, ROWS = CHAR_ROWS + 1 };
// These values double as columns of the last row: press_key compares k.col with them, so their
// order must stay that of word_keys.
enum { KEY_SHIFT, KEY_SPACE, KEY_DELETE, KEY_OK, KEY_CANCEL, WORD_KEYS };
const char *const word_keys[WORD_KEYS] = {"Aa", "Space", "Del", "OK", "Cancel"};
// Five word keys span the width of ten character keys: 30 * 10 / 5 = 60 pixels each.
enum { WORD_KEY_W = KEY_W * 10 / WORD_KEYS };

int row_length(int row)
{
    return row < CHAR_ROWS ? (int)strlen(char_rows[row]) : WORD_KEYS;
}

int key_width(int row)
{
    return row < CHAR_ROWS ? (int)KEY_W : (int)WORD_KEY_W;
}

// Stick buttons 0-7 as steps, in the order of their indices.
const int stick_dx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
const int stick_dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

bool name_character(int c)
{
    // The test against 128 comes first because isalnum is only defined for small values, while a
    // typed key may carry any 16-bit code. Keys without a character (0) and control codes such as
    // Backspace (8) or Enter (13) are refused here.
    return c < 128 && (isalnum(c) || c == '-' || c == '_' || c == ' ');
}

struct keyboard {
    // col stays below row_length(row); move_key restores this after each step, and the table
    // lookups rely on it.
    int row = 0, col = 0;
    bool capitals = false;
    std::string name;
    // Has no default: TypeName sets it before the first key is handled.
    size_t most;
    std::string refusal; // why the name last offered was not taken
};

char character_at(const keyboard &k, int row, int col)
{
    // Valid for character rows only; callers check row < CHAR_ROWS first, since char_rows has no
    // entry for the word keys.
    char c = char_rows[row][col];
    return k.capitals ? (char)toupper((unsigned char)c) : c;
}

// Up and down keep the key under the same place on the screen, as on a real keyboard.
void move_key(keyboard &k, int dx, int dy)
{
    if (dy) {
        // The middle of the key, in pixels from the left edge of the rows. From "7" (row 3, column
        // 7) x is 225; one step down gives 225 / 60 = 3, the OK key.
        int x = k.col * key_width(k.row) + key_width(k.row) / 2;
        // Adding ROWS keeps the dividend from going negative: up from row 0 is (0 - 1 + 5) % 5 =
        // 4, the last row.
        k.row = (k.row + dy + ROWS) % ROWS;
        // The shorter row of letters ends at column 7, so coming down from column 9 lands on its
        // last key.
        k.col = std::min(x / key_width(k.row), row_length(k.row) - 1);
    }
    // Runs after the row change, so a diagonal step wraps by the length of the row it arrives in.
    k.col = (k.col + dx + row_length(k.row)) % row_length(k.row);
}

void add_character(keyboard &k, int c)
{
    // Screen keys and the real keyboard both come through here, so one rule holds for both; a
    // character that is refused or finds the name full is dropped silently.
    if (name_character(c) && k.name.size() < k.most)
        k.name += (char)c;
}

void draw_keyboard(const keyboard &k, const char *question)
{
    FillScreen(NULL, 0, 0, 0);
    BlitText(4, 4, question, LIT, LIT, LIT);
    SDL_Rect box = {4, 28, 312, 22};
    FillScreen(&box, 40, 40, 40);
    BlitText(8, 30, (k.name + "_").c_str(), LIT, LIT, LIT);
    if (!k.refusal.empty())
        BlitText(4, 56, k.refusal.c_str(), LIT, 120, 120);
    for (int row = 0; row < ROWS; row++)
        for (int col = 0; col < row_length(row); col++) {
            int x = KEYS_X + col * key_width(row), y = KEYS_Y + row * KEY_H;
            bool lit = row == k.row && col == k.col;
            // The highlight is filled before the label is drawn, or it would cover it.
            if (lit) {
                SDL_Rect cell = {(Sint16)x, (Sint16)y, (Uint16)(key_width(row) - 2), KEY_H - 2};
                FillScreen(&cell, 60, 60, 160);
            }
            char text[2] = {row < CHAR_ROWS ? character_at(k, row, col) : '\0', '\0'};
            int c = lit ? LIT : GREY;
            BlitText(x + 4, y + 3, row < CHAR_ROWS ? text : word_keys[col], c, c, c);
        }
    BlitText(4, 196, "Stick: move    B: type    A: delete", GREY, GREY, GREY);
    BlitText(4, 210, "START: OK    SELECT: cancel", GREY, GREY, GREY);
    BlitText(4, 224, "Or type: Backspace deletes, Enter: OK, Esc: cancel", GREY, GREY, GREY);
}

// What a press of the button does: 1 to offer the name, -1 to cancel, 0 to go on.
int press_key(keyboard &k, int button)
{
    // The stick's eight directions are the lowest button indices, so the index selects the step
    // directly.
    if (button <= BTN_UPRIGHT)
        move_key(k, stick_dx[button], stick_dy[button]);
    else if (button == BTN_A)
        k.name = k.name.substr(0, k.name.empty() ? 0 : k.name.size() - 1);
    else if (button == BTN_START)
        return 1;
    else if (button == BTN_SELECT)
        return -1;
    else if (button == BTN_B && k.row < CHAR_ROWS)
        add_character(k, character_at(k, k.row, k.col));
    else if (button == BTN_B && k.col == KEY_SHIFT)
        k.capitals = !k.capitals;
    else if (button == BTN_B && k.col == KEY_SPACE)
        add_character(k, ' ');
    else if (button == BTN_B && k.col == KEY_DELETE)
        return press_key(k, BTN_A);
    else if (button == BTN_B)
        return k.col == KEY_OK ? 1 : -1;
    return 0;
}

} // namespace

answer TypeName(const char *question, std::string *name, size_t most,
                const std::function<std::string(const std::string &)> &refusal)
{
    keyboard k;
    k.most = most;
    // A longer starting name is cut to the limit; its characters are not checked.
    k.name = name->substr(0, most);
    type_keys(true);
    answer given = ANSWER_NO;
    for (bool done = false; !done;) {
        input_pass();
        SDL_Event event;
        // Testing done first leaves events after the answer in the queue for whoever polls next.
        while (!done && poll_event(&event)) {
            int offered = 0;
            if (event.type == SDL_QUIT) {
                given = ANSWER_QUIT;
                done = true;
            } else if (event.type == SDL_JOYBUTTONDOWN)
                offered = press_key(k, event.jbutton.button);
            else if (event.type == SDL_KEYDOWN)
                add_character(k, event.key.keysym.unicode);
            // Cancelling leaves given at ANSWER_NO and the caller's name untouched.
            if (offered == -1)
                done = true;
            else if (offered == 1) {
                // An empty name never reaches the callback. An empty string from the callback
                // accepts the name; other text is shown until the next offer.
                k.refusal = k.name.empty() ? "A name has at least one character" : refusal(k.name);
                if (k.refusal.empty()) {
                    *name = k.name;
                    given = ANSWER_YES;
                    done = true;
                }
            }
        }
        draw_keyboard(k, question);
        FlipScreen();
        wait_ms(KEYBOARD_FRAME_MS);
    }
    // The loop is left only through done, so each way out, quitting included, passes here and
    // undoes type_keys(true).
    type_keys(false);
    return given;
}

answer AskToConfirm(const char *question, const char *detail)
{
    for (;;) {
        input_pass();
        SDL_Event event;
        // Events other than the ones tested below are discarded, and the question is redrawn until
        // one of those arrives.
        while (poll_event(&event)) {
            if (event.type == SDL_QUIT)
                return ANSWER_QUIT;
            if (event.type == SDL_JOYBUTTONDOWN && event.jbutton.button == BTN_B)
                return ANSWER_YES;
            if (event.type == SDL_JOYBUTTONDOWN && (event.jbutton.button == BTN_SELECT || event.jbutton.button == BTN_A))
                return ANSWER_NO;
        }
        FillScreen(NULL, 0, 0, 0);
        BlitText(4, 80, question, LIT, LIT, LIT);
        BlitText(4, 100, detail, GREY, GREY, GREY);
        BlitText(4, 140, "B (Space): yes    SELECT (Esc) or A: no", LIT, LIT, LIT);
        FlipScreen();
        wait_ms(KEYBOARD_FRAME_MS);
    }
}
