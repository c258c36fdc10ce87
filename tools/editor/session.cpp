// session.cpp -- the editor's state kept in a file while the level is played from it: cursor, brush, mark, copy and undo history
#include "editor.h"
#include "level.h"
#include "pack.h"
#include "savefile.h"
#include "shell.h"
#include <cstdio>
#include <fstream>
#include <sstream>

// The game replaces the editor's process and the editor the game's, so what the maker had
// in hand waits here until play hands back. Each level is a line "W H :TILES", one digit a tile:
// the level as saved, then as it stands (played from the editor's copy, unsaved changes kept).
static const char MAGIC[] = "tilerun editor session 2";

static void put_tiles(std::ostringstream &out, const level_tiles &level)
{
    out << level.w << " " << level.h << " :";
    for (unsigned char cell : level.cells)
        out << (char)('0' + cell);
    out << "\n";
}

static bool get_tiles(std::istream &in, level_tiles &level)
{
    std::string cells;
    if (!(in >> level.w >> level.h >> cells) || level.w < 0 || level.h < 0 || level.w > SCREEN_W ||
        level.h > SCREEN_H || cells.size() != (size_t)level.w * level.h + 1 || cells[0] != ':')
        return false;
    level.cells.clear();
    for (char c : cells.substr(1)) {
        if (c < '0' || c > '0' + NO_KIND)
            return false;
        level.cells.push_back((unsigned char)(c - '0'));
    }
    return true;
}

static void put_steps(std::ostringstream &out, const std::vector<history_step> &steps)
{
    out << steps.size() << "\n";
    for (const history_step &step : steps) {
        out << step.what << "\n";
        put_tiles(out, step.level);
    }
}

static bool get_steps(std::istream &in, std::vector<history_step> &steps)
{
    size_t count;
    if (!(in >> count))
        return false;
    steps.resize(count);
    for (history_step &step : steps) {
        in >> std::ws;
        if (!std::getline(in, step.what) || !get_tiles(in, step.level))
            return false;
    }
    return true;
}

bool save_session()
{
    end_change();
    std::ostringstream out;
    out << MAGIC << "\n" << pack << "\n" << edit.number << " " << data.levelname << "\n";
    out << edit.col << " " << edit.row << " " << edit.brush << " " << edit.hide_status << "\n";
    out << edit.mark.col << " " << edit.mark.row << " " << edit.mark.w << " " << edit.mark.h << "\n";
    put_tiles(out, edit.saved);
    put_tiles(out, current_level());
    put_tiles(out, edit.copied);
    put_steps(out, edit.undo);
    put_steps(out, edit.redo);
    return replace_file(EDITOR_SESSION_PATH, out.str().c_str());
}

std::string take_session()
{
    std::ifstream in(EDITOR_SESSION_PATH);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    forget_editor_play();
    return text.str();
}

// Only the session of this level of this set, as it was saved when play began: a level changed
// since (by another editor, a rebuild) keeps none of it.
void restore_session(const std::string &text)
{
    if (text.empty())
        return;
    std::istringstream in(text);
    std::string magic, set, name;
    int number;
    editor_state got = edit;
    level_tiles saved, level;
    bool read = std::getline(in, magic) && magic == MAGIC && std::getline(in, set) && in >> number >> name &&
                in >> got.col >> got.row >> got.brush >> got.hide_status &&
                in >> got.mark.col >> got.mark.row >> got.mark.w >> got.mark.h && get_tiles(in, saved) &&
                get_tiles(in, level) && get_tiles(in, got.copied) && get_steps(in, got.undo) &&
                get_steps(in, got.redo);
    if (!read || set != pack || number != edit.number || name != data.levelname || !(saved == current_level()))
        return show_message("Back from play: the level changed, the editing history is gone");
    const tile_rect &m = got.mark;
    if (got.col < 0 || got.col >= level.w || got.row < 0 || got.row >= level.h || got.brush < 0 ||
        got.brush >= NO_KIND || m.col < 0 || m.row < 0 || m.w < 0 || m.h < 0 || m.col + m.w > level.w ||
        m.row + m.h > level.h)
        return show_message("Back from play: the editing history is damaged");
    edit = got;
    edit.saved = saved;
    put_level(level);
    show_message(level_changed() ? "Back from play: the changes are not saved yet" : "Back from play");
}
