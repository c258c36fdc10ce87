// boardpacks.cpp -- the board's pack list kept in the player folder: written by the board client, read by
// the pack chooser, each text bounded and printable whoever wrote the file
#include "boardpacks.h"
#include "names.h"
#include "pack.h"
#include <cstdio>
#include <fstream>

// Turns a list of packs into lines of a key, a space and a value, and parses such lines back from
// the kept file. A "pack" line opens an entry, and the lines after it fill that entry until the
// next one, so the order of lines carries the structure. Titles, authors, players, dates and level
// texts go through the same trimming in both directions, while pack names must pass
// valid_pack_name instead.
std::string board_text(const std::string &text)
{
    std::string kept = printable_text(text.substr(0, BOARD_TEXT_MAX));
    // A character cut in two became '?': the text stays within its bound all the same.
    return kept.size() > BOARD_TEXT_MAX ? kept.substr(0, BOARD_TEXT_MAX) : kept;
}

std::string board_packs_text(const std::vector<board_pack> &packs)
{
    std::string text;
    size_t count = 0;
    for (const board_pack &p : packs) {
        if (!valid_pack_name(p.name) || count++ == BOARD_PACKS_MAX)
            continue;
        text += "pack " + p.name + "\ntitle " + board_text(p.title) + "\nauthor " + board_text(p.author) +
                "\nplayer " + board_text(p.player) + "\ndate " + board_text(p.date) + "\n";
        for (size_t i = 0; i < p.levels.size() && i < BOARD_PACK_LEVELS_MAX; i++) {
            std::string name = board_text(p.levels[i].name), clock = board_text(p.levels[i].clock);
            // The reader splits name from clock at the first space, so a name holding one would
            // spill into the clock.
            if (printable_level_name(name) && name.find(' ') == std::string::npos)
                text += "level " + name + " " + clock + "\n";
        }
    }
    return text;
}

std::vector<board_pack> read_board_packs()
{
    std::vector<board_pack> packs;
    std::ifstream in(BOARD_PACKS_PATH, std::ios::binary);
    std::string line;
    size_t bytes = 0;
    // The added 1 counts the newline; the line that takes the sum past the limit is dropped and
    // reading ends there.
    while (std::getline(in, line) && (bytes += line.size() + 1) <= BOARD_PACKS_BYTES) {
        size_t space = line.find(' ');
        std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "pack") {
            if (packs.size() == BOARD_PACKS_MAX)
                break;
            packs.push_back(board_pack{});
            // A bad name still opens an entry, left nameless, so that its title and levels don't
            // overwrite those of the pack before; the erase at the end removes it.
            packs.back().name = valid_pack_name(value) ? value : "";
            continue;
        }
        if (packs.empty())
            continue;
        board_pack &p = packs.back();
        if (key == "title")
            p.title = board_text(value);
        else if (key == "author")
            p.author = board_text(value);
        else if (key == "player")
            p.player = board_text(value);
        else if (key == "date")
            p.date = board_text(value);
        else if (key == "level" && p.levels.size() < BOARD_PACK_LEVELS_MAX) {
            // "a 01:02.345" gives name "a" and clock "01:02.345"; without a space the whole value
            // is the name.
            size_t gap = value.find(' ');
            p.levels.push_back({board_text(value.substr(0, gap)),
                                gap == std::string::npos ? "" : board_text(value.substr(gap + 1))});
        }
    }
    std::erase_if(packs, [](const board_pack &p) { return p.name.empty(); });
    return packs;
}
