// help.cpp -- the buttons named for the device in hand: the controls of play and the select screen's hints
#include "help.h"
#include "pad.h"
#include "shell.h"

namespace {

// The keyboard's keys and the console's labels for each of its buttons, as the screens name them.
const char *const keys[BTN_COUNT] = {
    "Up", "", "Left", "", "Down", "", "Right", "", "Enter", "Esc", "L", "R", "A", "Space", "X", "Y", "+", "-", "C",
};
const char *const console_labels[BTN_COUNT] = {
    "Up", "", "Left", "", "Down", "", "Right", "", "START", "SELECT", "L", "R", "A", "B", "X", "Y", "Vol+", "Vol-",
    "Stick press",
};

} // namespace

std::string button_label(input_device device, int button)
{
    switch (device) {
    case DEVICE_KEYBOARD: return keys[button];
    case DEVICE_CONSOLE: return console_labels[button];
    case DEVICE_PAD: return pad_button_label(button);
    }
    return "";
}

std::string stick_label(input_device device)
{
    switch (device) {
    case DEVICE_KEYBOARD: return "Left Right";
    case DEVICE_CONSOLE: return "Stick";
    case DEVICE_PAD: return "D-pad";
    }
    return "";
}

namespace {

struct item {
    int button; // -1: the sideways directions
    const char *what;
};

// "LABEL: what" for each item whose button the device has; a pad may leave one out.
std::vector<std::string> named(input_device device, std::initializer_list<item> items)
{
    std::vector<std::string> out;
    for (const item &i : items) {
        std::string name = i.button < 0 ? stick_label(device) : button_label(device, i.button);
        if (!name.empty())
            out.push_back(name + ": " + i.what);
    }
    return out;
}

// A and X held together show the tile marks everywhere; the keyboard also has M.
std::string marks_item(input_device device)
{
    std::string a = button_label(device, BTN_A), x = button_label(device, BTN_X);
    std::string chord = a.empty() || x.empty() ? "" : a + "+" + x + " held together";
    if (device == DEVICE_KEYBOARD)
        chord = "M, or " + chord;
    return chord.empty() ? "" : chord + ": tile marks";
}

std::string volume_item(input_device device)
{
    std::string up = button_label(device, BTN_VOLUP), down = button_label(device, BTN_VOLDOWN);
    return up.empty() || down.empty() ? "" : up + " " + down + ": volume";
}

} // namespace

int text_width(const std::string &text)
{
    int w = 0, h = 0;
    if (!font || TTF_SizeText(font, text.c_str(), &w, &h) != 0)
        return 0;
    return w;
}

std::vector<std::string> fit_lines(const std::vector<std::string> &parts, const std::string &gap, int width,
                                   size_t most)
{
    static const std::string more = "...";
    std::vector<std::string> lines;
    bool cut = false;
    for (const std::string &part : parts) {
        if (!lines.empty() && text_width(lines.back() + gap + part) <= width) {
            lines.back() += gap + part;
            continue;
        }
        if (lines.size() == most) {
            cut = true;
            break;
        }
        lines.push_back(part);
        cut = text_width(part) > width;
        if (cut)
            break;
    }
    // What did not fit ends the last line as "...", cut back until that fits too.
    if (cut) {
        std::string &last = lines.back();
        while (!last.empty() && text_width(last + more) > width)
            last.pop_back();
        last += more;
    }
    return lines;
}

std::vector<std::string> play_help(input_device device)
{
    std::vector<std::string> items = named(device, {{-1, "run"}, {BTN_B, "jump"}, {BTN_START, "pause"},
                                                    {BTN_R, "restart"}, {BTN_L, "levels"}, {BTN_Y, "ghost"}});
    if (!volume_item(device).empty())
        items.push_back(volume_item(device));
    for (const std::string &quit : named(device, {{BTN_SELECT, "quit"}}))
        items.push_back(quit);
    if (!marks_item(device).empty())
        items.push_back(marks_item(device));
    return items;
}

std::vector<std::string> select_help(input_device device)
{
    std::string browse = stick_label(device);
    for (int button : {BTN_L, BTN_R})
        if (!button_label(device, button).empty())
            browse += " " + button_label(device, button);
    std::vector<std::string> items = {browse + ": level"};
    for (const std::string &more : named(device, {{BTN_B, "play"}, {BTN_A, "edit"}, {BTN_X, "new"},
                                                  {BTN_Y, "watch"}, {BTN_START, "sets"}, {BTN_SELECT, "quit"}}))
        items.push_back(more);
    if (device == DEVICE_KEYBOARD)
        items.push_back("M: tile marks");
    return items;
}
