// edits.cpp -- the changes of many tiles at once: row and column fills, resizes, and the mark's fill, copy, cut, paste and mirror
#include "editor.h"
#include "kinds.h"
#include "level.h"
#include <algorithm>

// Turns each edit of many tiles into one undo step by painting between begin_change and
// end_change, which records nothing if the level comes out the same. Mark edits and resizes pass
// through a detached block of tiles: cut_out lifts it from a snapshot and lay paints it back. The
// block in edit.copied outlives the edit, so copy or cut must come before paste.
void fill_row_step()
{
    begin_change("fill row " + std::to_string(edit.row));
    fill_row(edit.row, edit.brush);
    end_change();
}

void fill_column_step()
{
    begin_change("fill column " + std::to_string(edit.col));
    fill_column(edit.col, edit.brush);
    end_change();
}

int next_size(int size, int axis, int step)
{
    int screen = axis == AXIS_X ? SCREEN_W : SCREEN_H;
    // Tries sizes one by one until one divides the screen: on a 320-pixel axis, 40 with step 1
    // passes 41 to 63 and returns 64.
    for (int s = size + step; s >= 1 && s <= screen; s += step)
        if (screen % s == 0)
            return s;
    return size;
}

// A part of the level: its tiles inside rect.
static level_tiles cut_out(const level_tiles &from, const tile_rect &rect)
{
    level_tiles part{rect.w, rect.h, {}};
    // Cells are indexed by the source's width but appended row after row, so the part is packed to
    // rect.w. Nothing is clipped here: rect must lie inside from.
    for (int r = rect.row; r < rect.row + rect.h; r++)
        for (int c = rect.col; c < rect.col + rect.w; c++)
            part.cells.push_back(from.cells[(size_t)r * from.w + c]);
    return part;
}

// Lays part on the level with its top-left tile at col, row; what falls outside the grid is dropped.
static void lay(const level_tiles &part, int col, int row)
{
    for (int r = 0; r < part.h; r++)
        for (int c = 0; c < part.w; c++)
            paint_tile(col + c, row + r, part.cells[(size_t)r * part.w + c]);
}

void resize_level(int w, int h)
{
    if (w == data.map_w && h == data.map_h)
        return;
    // Taken before put_level replaces the grid, or the old tiles would be lost.
    level_tiles now = current_level();
    level_tiles sized{w, h, std::vector<unsigned char>((size_t)w * h, KIND_EMPTY)};
    begin_change("resize to " + std::to_string(w) + "x" + std::to_string(h));
    put_level(sized);
    // The smaller of both sizes keeps the cut inside the old level: 40x30 grown to 64x30 lays back
    // 40 columns, and columns 40 to 63 stay empty.
    lay(cut_out(now, {0, 0, std::min(w, now.w), std::min(h, now.h)}), 0, 0);
    end_change();
}

static bool have_mark()
{
    if (edit.mark.w > 0)
        return true;
    show_message("No mark: hold volume up (Shift) and move to mark");
    return false;
}

void fill_mark()
{
    if (!have_mark())
        return;
    begin_change("fill mark");
    for (int r = edit.mark.row; r < edit.mark.row + edit.mark.h; r++)
        for (int c = edit.mark.col; c < edit.mark.col + edit.mark.w; c++)
            paint_tile(c, r, edit.brush);
    end_change();
}

void copy_mark()
{
    if (!have_mark())
        return;
    edit.copied = cut_out(current_level(), edit.mark);
    show_message("Copied %dx%d", edit.mark.w, edit.mark.h);
}

void cut_mark()
{
    if (!have_mark())
        return;
    // The tiles must be taken before the empty block is laid over them.
    edit.copied = cut_out(current_level(), edit.mark);
    begin_change("cut");
    lay({edit.mark.w, edit.mark.h, std::vector<unsigned char>((size_t)edit.mark.w * edit.mark.h, KIND_EMPTY)},
        edit.mark.col, edit.mark.row);
    end_change();
}

void paste_copy()
{
    if (edit.copied.w == 0) {
        show_message("Nothing copied to paste");
        return;
    }
    begin_change("paste");
    lay(edit.copied, edit.col, edit.row);
    end_change();
}

void mirror_mark()
{
    if (!have_mark())
        return;
    level_tiles part = cut_out(current_level(), edit.mark);
    // Reverses each row in place, swapping left and right; the separate part leaves edit.copied
    // untouched for paste.
    for (int r = 0; r < part.h; r++)
        std::reverse(part.cells.begin() + (size_t)r * part.w, part.cells.begin() + (size_t)(r + 1) * part.w);
    begin_change("mirror");
    lay(part, edit.mark.col, edit.mark.row);
    end_change();
}
