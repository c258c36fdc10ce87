// movement.cpp -- one frame of the player's motion and its contact with the tiles
#include "play.h"
#include "level.h"
#include "kinds.h"

namespace {

bool tile_is(int c, int r, Uint32 kind)
{
    return get_pixel(data.map, c, r) == kind;
}

// Empties an item's tile. Taking a pickup lowers the count of those left, so that frames played
// without drawing the map (which counts them again) know when the level is finished.
void take_tile(int c, int r)
{
    if (tile_kind_of(get_pixel(data.map, c, r)) == KIND_PICKUP)
        data.pickups_left--;
    set_pixel(data.map, c, r, data.black);
}

// Landing, walls, edges, hazards and items for one probe column. A flip clears second_column:
// the grid has turned, so the column right of this one is not examined this frame.
void tile_pass(int c, int &r, bool &second_column)
{
    const int tile_w = data.tile_w;
    if (tile_is(c, r + 1, data.white) && data.vy > 0) { // landing
        data.vy = 0;
        data.jumping = 0;
        data.y = tile_to_coord(r, AXIS_Y);
    }
    if (tile_is(c + 1, r, data.white) && data.vx > 0) { // wall on the right
        data.held_vx = data.vx;
        data.vx = 0;
        if (!tile_is(c, r, data.white))
            data.x = tile_to_coord(c, AXIS_X);
    }
    if (tile_is(c - 1, r, data.white) && data.vx < 0) { // wall on the left
        data.held_vx = data.vx;
        data.vx = 0;
        if (!tile_is(c, r, data.white))
            data.x = tile_to_coord(c, AXIS_X);
    }
    if (data.y > SCREEN_H) // fallen off
        data.result = -1;
    if (tile_is(c, r - 1, data.white) && data.vy < 0) { // ceiling
        data.vy = 0;
        data.y = tile_to_coord(r, AXIS_Y);
    }
    if (tile_is(c, r, data.white) && tile_is(c, r + 1, data.black) && data.vy < 0 && !second_column) {
        // risen into a wall: back under it
        data.vy = 0;
        data.y = tile_to_coord(r + 1, AXIS_Y);
        r = r + 1;
    }
    if ((tile_is(c, r, data.black) || tile_is(c, r, data.red)) && !tile_is(c, r + 1, data.black) &&
        !tile_is(c, r + 1, data.white) && !tile_is(c, r + 1, data.red) && data.vy < 0 && !second_column)
        r = r + 1; // an item just below while rising is taken now, not missed
    if (data.x < 0 && data.vx <= 0) { // left screen edge
        data.x = 0;
        data.vx = 0;
    }
    if (data.x + tile_w > SCREEN_W && data.vx >= 0) { // right screen edge
        data.x = SCREEN_W - tile_w;
        data.vx = 0;
    }
    if (tile_is(c, r, data.red) && data.power != 1)
        data.result = -1;
    // Items act only inside the grid: outside, get_pixel's 0 could equal a kind value.
    bool inside = c >= 0 && r >= 0 && c < data.map_w && r < data.map_h;
    if (inside && tile_is(c, r, data.blue))
        take_tile(c, r);
    if (inside && tile_is(c, r, data.green)) {
        take_tile(c, r);
        flip_map();
        second_column = false;
    }
    if (inside && tile_is(c, r, data.yellow)) {
        take_tile(c, r);
        data.power = 1;
        data.power_time = SHIELD_FRAMES;
    }
    if (inside && tile_is(c, r, data.orange)) {
        take_tile(c, r);
        data.power = 2;
        data.power_time = BOOST_FRAMES;
    }
    if (!tile_is(c + 1, r, data.white) && data.held_vx > 0) { // free on the right again
        data.vx = data.held_vx;
        data.held_vx = 0;
    }
    if (!tile_is(c - 1, r, data.white) && data.held_vx < 0) { // free on the left again
        data.vx = data.held_vx;
        data.held_vx = 0;
    }
    if (!tile_is(c, r + 1, data.white) && !tile_is(find_tile(data.x, AXIS_X), r + 1, data.white) && !second_column)
        data.jumping = 1; // in the air
}

} // namespace

void update_sprites()
{
    const int tile_w = data.tile_w;
    if (data.vy < tile_w) // gravity, capped at the tile width
        data.vy++;

    int m = data.x % tile_w; // negative left of the screen
    int q = tile_w >> 2;     // a quarter tile
    int r = find_tile(data.y + (data.tile_h >> 2), AXIS_Y);
    int c;
    bool second_column = false;
    if (m < q) {
        c = find_tile(data.x, AXIS_X);
    } else if (m > tile_w - q) {
        c = find_tile(data.x + tile_w, AXIS_X);
    } else {
        c = find_tile(data.x, AXIS_X);
        if (tile_is(c, r, data.white)) { // straddling, left column solid: pushed right
            c = find_tile(data.x + tile_w, AXIS_X);
            data.x = tile_to_coord(c, AXIS_X);
        } else {
            second_column = true;
        }
    }

    if (r >= 0) {
        tile_pass(c, r, second_column);
        if (second_column) {
            c = find_tile(data.x + tile_w, AXIS_X);
            r = find_tile(data.y + (data.tile_h >> 2), AXIS_Y);
            second_column = false;
            if (tile_is(c, r, data.white)) // right column solid: pushed left
                data.x = tile_to_coord(find_tile(data.x, AXIS_X), AXIS_X);
            else
                tile_pass(c, r, second_column);
        }
    }

    data.x += data.vx;
    data.y += data.vy;
    if (data.power_time == 0)
        data.power = 0;
    if (data.power_time > 0)
        data.power_time--;
}
