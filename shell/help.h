// help.h -- the buttons named for the device in hand: the controls of play and the select screen's hints
#pragma once
#include "input.h"
#include <string>
#include <vector>

// What the screens call a button on the device: a key, the console's label, or a pad's name; empty
// when the device has no such button.
std::string button_label(input_device device, int button);
// What moves: the arrow keys, the console's stick, a pad's d-pad and stick.
std::string stick_label(input_device device);
// The width of a text in the open font, in pixels; 0 without a font.
int text_width(const std::string &text);
// The parts laid out in lines of at most `width` pixels in the open font, joined by gap, at most
// `most` lines: what does not fit ends the last line as "...".
std::vector<std::string> fit_lines(const std::vector<std::string> &parts, const std::string &gap, int width,
                                   size_t most);
// "KEY: what it does" for each control of play, in the names of the device: keys, the console's
// labels, or a pad's names. The tile marks' key and chord are among them.
std::vector<std::string> play_help(input_device device);
// The same for the level select screen's buttons.
std::vector<std::string> select_help(input_device device);
