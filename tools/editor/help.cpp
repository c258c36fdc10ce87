// help.cpp -- the editor's controls on screen, in the names of the device in hand
#include "editor.h"
#include "help.h"
#include "level.h"
#include "shell.h"
#include <string>
#include <vector>

namespace {

enum { STICK = -1, NO_CHORD = -1, KEYBOARD_ONLY = -2 };

// One control: the button, held with a chord button or alone, its keys on the desktop, what it does.
struct control {
    int button; // STICK: the directions; KEYBOARD_ONLY: the keyboard and mouse have it, buttons do not
    int chord;
    const char *keys;
    const char *what;
};

const control controls[] = {
    {STICK, NO_CHORD, "Arrows", "move"},
    {BTN_B, NO_CHORD, "Space", "paint"},
    {BTN_A, NO_CHORD, "A", "brush back"},
    {BTN_Y, NO_CHORD, "Y", "brush on"},
    {BTN_L, NO_CHORD, "L", "fill row"},
    {BTN_R, NO_CHORD, "R", "fill column"},
    {BTN_START, NO_CHORD, "Enter", "save"},
    {BTN_SELECT, NO_CHORD, "Esc", "leave"},
    {BTN_X, NO_CHORD, "X", "check (again: stop)"},
    {BTN_CLICK, CHORD_MARK, "I", "last answer"},
    {BTN_START, CHORD_EDIT, "P", "play"},
    {BTN_X, CHORD_EDIT, "G", "route"},
    {BTN_B, CHORD_EDIT, "Ctrl+Z", "undo"},
    {BTN_Y, CHORD_EDIT, "Ctrl+Y", "redo"},
    {STICK, CHORD_EDIT, "Ctrl+Arrows", "size"},
    {STICK, CHORD_MARK, "Shift+Arrows", "mark"},
    {BTN_B, CHORD_MARK, "Ctrl+F", "fill mark"},
    {BTN_L, CHORD_MARK, "Ctrl+C", "copy"},
    {BTN_R, CHORD_MARK, "Ctrl+X", "cut"},
    {BTN_Y, CHORD_MARK, "Ctrl+V", "paste"},
    {BTN_A, CHORD_MARK, "Ctrl+M", "mirror"},
    {BTN_CLICK, NO_CHORD, "C", "status line"},
    {KEYBOARD_ONLY, NO_CHORD, "M", "tile marks"},
    {KEYBOARD_ONLY, NO_CHORD, "Mouse", "paint, right: erase"},
    {BTN_L, CHORD_EDIT, "F2", "rename level"},
    {BTN_R, CHORD_EDIT, "Delete", "remove level"},
    {BTN_X, CHORD_MARK, "Shift+F2", "rename pack"},
    {BTN_START, CHORD_MARK, "Shift+Delete", "remove pack"},
    {BTN_CLICK, CHORD_EDIT, "F1, H", "this help"},
};

// "KEYS: what" on the keyboard; "CHORD+BUTTON: what" in the buttons' names, left out where the device
// lacks one of them (a pad has no volume buttons to hold).
std::string named(input_device device, const control &c)
{
    if (device == DEVICE_KEYBOARD)
        return std::string(c.keys) + ": " + c.what;
    if (c.button == KEYBOARD_ONLY)
        return "";
    std::string name = c.button == STICK ? stick_label(device) : button_label(device, c.button);
    if (c.chord != NO_CHORD) {
        std::string chord = button_label(device, c.chord);
        name = chord.empty() || name.empty() ? "" : chord + " " + name; // "Vol- B": Vol- held, B pressed
    }
    return name.empty() ? "" : name + ": " + c.what;
}

} // namespace

std::vector<std::string> editor_help(input_device device)
{
    std::vector<std::string> items;
    for (const control &c : controls)
        if (std::string item = named(device, c); !item.empty())
            items.push_back(item);
    return items;
}

std::string editor_button(int button)
{
    return button_label(last_input_device(), button);
}

void draw_help()
{
    enum { HELP_GREY = 220, HELP_BAND = 24, MARGIN = 4 };
    FillScreen(NULL, HELP_BAND, HELP_BAND, HELP_BAND);
    int skip = TTF_FontLineSkip(font);
    const char *title = last_input_device() == DEVICE_KEYBOARD
                            ? "Editor controls (any key closes this)"
                            : "Editor controls (\"Vol- B\": hold Vol-, press B; any button closes this)";
    BlitText(MARGIN, 0, title, HELP_GREY, HELP_GREY, HELP_GREY);
    std::vector<std::string> lines =
        fit_lines(editor_help(last_input_device()), "   ", SCREEN_W - 2 * MARGIN, (size_t)(SCREEN_H / skip - 1));
    for (size_t i = 0; i < lines.size(); i++)
        BlitText(MARGIN, skip * (int)(i + 1), lines[i].c_str(), HELP_GREY, HELP_GREY, HELP_GREY);
}
