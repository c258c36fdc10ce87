// boardpacks.h -- the board's list of packs as tilerun --board --fetch-packs keeps it, for the pack chooser
#pragma once
#include <string>
#include <vector>

// data/user/board/packs: for each pack a line "pack NAME", then "title TEXT", "author TEXT", "player TEXT",
// "date TEXT" and one "level NAME CLOCK" a level in list order (CLOCK its author time, "MM:SS.mmm").
inline constexpr char BOARD_PACKS_PATH[] = "data/user/board/packs";
// What is kept of a board's list, whatever it sends: the rest is left out.
enum { BOARD_PACKS_MAX = 500, BOARD_PACK_LEVELS_MAX = 100, BOARD_TEXT_MAX = 40, BOARD_PACKS_BYTES = 1 << 20 };

struct board_level {
    std::string name, clock;
};
struct board_pack {
    std::string name, title, author, player, date;
    std::vector<board_level> levels;
};

// A board's text as the list keeps it: printable, on one line, at most BOARD_TEXT_MAX bytes.
std::string board_text(const std::string &text);
// The file's text for a list; packs whose name is no pack name are left out.
std::string board_packs_text(const std::vector<board_pack> &packs);
// The list kept, read by the rules above; empty when there is none.
std::vector<board_pack> read_board_packs();

// The pack chooser's "On the board" lines: the kept list on a desktop build with the board client,
// none elsewhere (play itself never asks the board anything).
std::vector<board_pack> board_chooser_packs();
// A board pack's two lines in the chooser at y, in grey c.
void draw_board_pack(const board_pack &p, int y, bool lit, int c);
// The chosen board pack's levels and their author times, on one line.
std::string board_levels_line(const board_pack &p);
// Downloads the pack in tilerun-net and installs it there, drawing the download's progress; any button
// cancels it, leaving nothing. The installed pack's name, or "" with *notice saying why not.
std::string install_board_pack(const board_pack &p, std::string *notice);
