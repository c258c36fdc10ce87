// frame.cpp -- one frame of play for the solver, through the game's own controls and movement
#include "solver.h"
#include "level.h"
#include "kinds.h"
#include "play.h"
#include "input.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// A tile that play can take away (pickup, flip, shield, boost): touching it empties it.
struct item {
    int c, r; // column and row with the grid the right way up
    Uint32 value;
};
std::vector<item> items;
std::vector<int> item_at; // the item index of each tile, the grid the right way up; -1 for none
// Items in the tiles above and left of each corner, (map_w + 1) a row: a frame whose probes see no
// item, nearly every frame, needs no look at the tiles.
std::vector<int> item_sums;
std::vector<std::pair<int, int>> flip_places; // where a flip tile can be, either way up
int base_pickups;                              // pickup tiles that are no item (none in a sane level)

// A map: the taken items as bits, and whether the grid is upside down.
struct map_record {
    std::vector<uint64_t> taken;
    bool flipped;
    int pickups_left, flips_left;
};
std::vector<map_record> maps;
std::unordered_map<std::string, uint32_t> map_ids;

// One copy of the grid each way up, so that states on both sides of a flip can alternate without
// mirroring the grid every time; each copy remembers which map its pixels show.
SDL_Surface *grids[2];
uint32_t grid_map[2];

int row_of(const item &it, bool flipped)
{
    return flipped ? data.map_h - 1 - it.r : it.r;
}

bool is_taken(const std::vector<uint64_t> &taken, size_t i)
{
    return taken[i / 64] >> (i % 64) & 1;
}

uint32_t intern(const std::vector<uint64_t> &taken, bool flipped)
{
    std::string key((const char *)taken.data(), taken.size() * sizeof(uint64_t));
    key.push_back(flipped ? '\1' : '\0');
    auto found = map_ids.find(key);
    if (found != map_ids.end())
        return found->second;
    map_record record{taken, flipped, base_pickups, 0};
    for (size_t i = 0; i < items.size(); i++) {
        if (is_taken(taken, i))
            continue;
        record.pickups_left += tile_kind_of(items[i].value) == KIND_PICKUP;
        record.flips_left += items[i].value == data.green;
    }
    uint32_t id = (uint32_t)maps.size();
    maps.push_back(std::move(record));
    map_ids.emplace(std::move(key), id);
    return id;
}

// Turns a grid copy over with the game's flip, leaving the player as it was.
void flip_grid(SDL_Surface *grid)
{
    SDL_Surface *playing = data.map;
    int y = data.y, vy = data.vy, jumping = data.jumping;
    data.map = grid;
    flip_map();
    data.map = playing;
    data.y = y, data.vy = vy, data.jumping = jumping;
}

// Points data.map at the copy that is the map's way up, with exactly the map's items taken.
void load_map(uint32_t id)
{
    const map_record &want = maps[id];
    data.map = grids[want.flipped];
    uint32_t &shown = grid_map[want.flipped];
    if (shown == id)
        return;
    const map_record &had = maps[shown];
    for (size_t w = 0; w < want.taken.size(); w++)
        for (uint64_t diff = want.taken[w] ^ had.taken[w]; diff; diff &= diff - 1) {
            size_t i = w * 64 + (size_t)__builtin_ctzll(diff);
            const item &it = items[i];
            set_pixel(data.map, it.c, row_of(it, want.flipped), is_taken(want.taken, i) ? data.black : it.value);
        }
    shown = id;
}

// The map update_sprites has left in data.map, which showed `before` when the frame began with
// the player at (x, y). Without a turn of the grid only tiles near the player can have been taken:
// the probe columns, and the probe row with the rows that rising and pushing add below it.
uint32_t map_after_frame(uint32_t before, int x, int y)
{
    const map_record &had = maps[before];
    bool flipped = had.flipped;
    // Touching a flip tile empties it and turns the grid: fewer flip tiles means a turn.
    if (had.flips_left > 0) {
        int left = 0;
        for (auto [c, r] : flip_places)
            left += get_pixel(data.map, c, r) == data.green;
        if (left < had.flips_left)
            flipped = !flipped;
    }
    bool turned = flipped != had.flipped;
    int c0 = 0, c1 = data.map_w - 1, r0 = 0, r1 = data.map_h - 1;
    if (!turned) {
        c0 = std::max(c0, find_tile(x, AXIS_X) - 2);
        c1 = std::min(c1, find_tile(x + data.tile_w, AXIS_X) + 2);
        r0 = std::max(r0, find_tile(y, AXIS_Y) - 2);
        r1 = std::min(r1, find_tile(y + data.tile_h, AXIS_Y) + 3);
    }
    // The rows of the level file that the window covers.
    int f0 = flipped ? data.map_h - 1 - r1 : r0, f1 = flipped ? data.map_h - 1 - r0 : r1;
    size_t w = (size_t)data.map_w + 1;
    auto sum = [&](int r, int c) { return item_sums[(size_t)r * w + (size_t)c]; };
    if (!turned && (c0 > c1 || r0 > r1 || sum(f1 + 1, c1 + 1) - sum(f0, c1 + 1) - sum(f1 + 1, c0) + sum(f0, c0) == 0))
        return before;
    std::vector<size_t> taken_now;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) {
            int index = item_at[(size_t)(flipped ? data.map_h - 1 - r : r) * data.map_w + c];
            if (index >= 0 && !is_taken(had.taken, (size_t)index) && get_pixel(data.map, c, r) != items[index].value)
                taken_now.push_back((size_t)index);
        }
    if (!turned && taken_now.empty())
        return before;
    std::vector<uint64_t> taken = had.taken;
    for (size_t i : taken_now)
        taken[i / 64] |= 1ull << (i % 64);
    uint32_t after = intern(taken, flipped);
    if (turned) {
        // This copy is now the other way up: it becomes that side's copy, the other one turns.
        SDL_Surface *other = grids[!flipped];
        grids[!flipped] = grids[flipped];
        grid_map[!flipped] = grid_map[flipped];
        grids[flipped] = other;
        flip_grid(grids[!flipped]);
    }
    grid_map[flipped] = after;
    return after;
}

// Speeds of -4, 0 and 4 as two bits.
uint64_t speed_code(int v)
{
    if (v != 0 && v != RUN_SPEED && v != -RUN_SPEED) {
        printf("solver: unexpected horizontal speed %d\n", v);
        exit(3);
    }
    return v == 0 ? 0 : v > 0 ? 1 : 2;
}

int speed_of(uint64_t code)
{
    return code == 0 ? 0 : code == 1 ? RUN_SPEED : -RUN_SPEED;
}

// Bit fields of the packed player: x 16, y 16, vy 12, vx 2, held_vx 2, jumping 1, dirbutton 5,
// power 2, power_time 8.
uint64_t pack_player()
{
    if (data.vy < -2048 || data.vy > 2047 || data.x < INT16_MIN || data.x > INT16_MAX || data.y < INT16_MIN ||
        data.y > INT16_MAX || data.power_time < 0 || data.power_time > 255) {
        printf("solver: player state out of range\n");
        exit(3);
    }
    // Once nothing moves the player sideways, which button set the speed no longer matters: a
    // release then changes nothing, and a press sets it anew.
    int dirbutton = data.vx == 0 && data.held_vx == 0 ? 0 : data.dirbutton;
    return (uint64_t)(uint16_t)data.x | (uint64_t)(uint16_t)data.y << 16 | (uint64_t)(data.vy & 0xfff) << 32 |
           speed_code(data.vx) << 44 | speed_code(data.held_vx) << 46 | (uint64_t)(data.jumping != 0) << 48 |
           (uint64_t)(dirbutton & 31) << 49 | (uint64_t)(data.power & 3) << 54 |
           (uint64_t)data.power_time << 56;
}

void unpack_player(uint64_t p)
{
    data.x = (int16_t)(p & 0xffff);
    data.y = (int16_t)(p >> 16 & 0xffff);
    data.vy = (int)(p >> 32 & 0xfff) - (p >> 43 & 1 ? 0x1000 : 0);
    data.vx = speed_of(p >> 44 & 3);
    data.held_vx = speed_of(p >> 46 & 3);
    data.jumping = (int)(p >> 48 & 1);
    data.dirbutton = (int)(p >> 49 & 31);
    data.power = (int)(p >> 54 & 3);
    data.power_time = (int)(p >> 56);
}

bool is_direction(int button)
{
    return button != BTN_UP && button != BTN_DOWN && button >= BTN_UPLEFT && button <= BTN_UPRIGHT;
}

} // namespace

state first_state()
{
    items.clear();
    item_at.assign((size_t)data.map_w * data.map_h, -1);
    flip_places.clear();
    maps.clear();
    map_ids.clear();
    base_pickups = 0;
    const Uint32 takeable[] = {data.blue, data.green, data.yellow, data.orange};
    for (int r = 0; r < data.map_h; r++)
        for (int c = 0; c < data.map_w; c++) {
            Uint32 value = get_pixel(data.map, c, r);
            bool item = value != data.black && std::find(std::begin(takeable), std::end(takeable), value) !=
                                                   std::end(takeable);
            if (item) {
                item_at[(size_t)r * data.map_w + c] = (int)items.size();
                items.push_back({c, r, value});
            }
            else
                base_pickups += tile_kind_of(value) == KIND_PICKUP;
            if (item && value == data.green)
                for (int row : {r, data.map_h - 1 - r})
                    if (std::find(flip_places.begin(), flip_places.end(), std::make_pair(c, row)) == flip_places.end())
                        flip_places.push_back({c, row});
        }
    size_t w = (size_t)data.map_w + 1;
    item_sums.assign(w * ((size_t)data.map_h + 1), 0);
    for (int r = 0; r < data.map_h; r++)
        for (int c = 0; c < data.map_w; c++)
            item_sums[(size_t)(r + 1) * w + (size_t)c + 1] = item_sums[(size_t)r * w + (size_t)c + 1] +
                                                             item_sums[(size_t)(r + 1) * w + (size_t)c] -
                                                             item_sums[(size_t)r * w + (size_t)c] +
                                                             (item_at[(size_t)r * data.map_w + c] >= 0);
    uint32_t start = intern(std::vector<uint64_t>((items.size() + 64) / 64, 0), false);
    grids[0] = data.map;
    grids[1] = copy_map(data.map);
    if (!grids[1]) {
        printf("solver: cannot copy the grid: %s\n", SDL_GetError());
        exit(2);
    }
    flip_grid(grids[1]);
    grid_map[0] = grid_map[1] = start;
    return {pack_player(), start};
}

void end_solver_frames()
{
    data.map = grids[0];
    SDL_FreeSurface(grids[1]);
    grids[1] = nullptr;
}

// Puts a state back into `data` and the map.
static void restore(const state &s)
{
    load_map(s.map);
    unpack_player(s.player);
    data.result = 0;
    data.pickups_left = maps[s.map].pickups_left;
}

int direction_button_of(const state &s)
{
    return (int)(s.player >> 49 & 31);
}

bool action_matters(const state &s, int action)
{
    int vx = speed_of(s.player >> 44 & 3), held_vx = speed_of(s.player >> 46 & 3);
    int dirbutton = direction_button_of(s);
    if ((action & ACT_JUMP) && (s.player >> 48 & 1))
        return false; // a jump in the air is ignored
    switch (action & DIR_MASK) {
    case DIR_LEFT: return !(vx == -RUN_SPEED && dirbutton == BTN_LEFT);
    case DIR_RIGHT: return !(vx == RUN_SPEED && dirbutton == BTN_RIGHT);
    case DIR_STOP: return is_direction(dirbutton) && (vx != 0 || held_vx != 0);
    default: return true;
    }
}

size_t action_buttons(const state &s, int action, route_event out[2])
{
    size_t count = 0;
    switch (action & DIR_MASK) {
    case DIR_LEFT: out[count++] = {0, true, BTN_LEFT}; break;
    case DIR_RIGHT: out[count++] = {0, true, BTN_RIGHT}; break;
    case DIR_STOP: out[count++] = {0, false, direction_button_of(s)}; break;
    default: break;
    }
    if (action & ACT_JUMP)
        out[count++] = {0, true, BTN_B};
    return count;
}

std::vector<std::string> action_events(const state &s, int action)
{
    route_event buttons[2];
    std::vector<std::string> events;
    for (size_t i = 0, n = action_buttons(s, action, buttons); i < n; i++)
        events.push_back((buttons[i].press ? "press " : "release ") + std::to_string(buttons[i].button));
    return events;
}

frame_outcome play_events_frame(const state &s, const route_event *events, size_t count, state *next)
{
    restore(s);
    // The same handle_button calls, in the same order, as handle_inputs makes for these events.
    for (size_t i = 0; i < count; i++)
        handle_button(events[i].button, events[i].press);
    int x = data.x, y = data.y;
    update_sprites();
    next->map = map_after_frame(s.map, x, y);
    next->player = pack_player();
    data.pickups_left = maps[next->map].pickups_left;
    if (data.pickups_left == 0)
        return FRAME_COMPLETED; // the play loop lets finishing win over dying in the same frame
    return data.result == -1 ? FRAME_DIED : FRAME_PLAYING;
}

int action_like_events(const state &s, const route_event *events, size_t count, unsigned among)
{
    // What the buttons leave for the frame's movement: the same for two sets of buttons, and the
    // same map, the frame plays the same. The button that set a speed of nothing is no part of it:
    // movement never reads it and never starts a speed from nothing, and the state forgets it.
    auto after = [&](const route_event *buttons, size_t n) {
        unpack_player(s.player);
        data.result = 0;
        for (size_t i = 0; i < n; i++)
            handle_button(buttons[i].button, buttons[i].press);
        int dirbutton = data.vx == 0 && data.held_vx == 0 ? 0 : data.dirbutton;
        return std::array<int, 6>{dirbutton, data.vx, data.held_vx, data.vy, data.jumping, data.result};
    };
    std::array<int, 6> wanted = after(events, count);
    for (int action = 0; action < ACTION_COUNT; action++) {
        route_event buttons[2];
        if (among >> action & 1 && after(buttons, action_buttons(s, action, buttons)) == wanted)
            return action;
    }
    return -1;
}

bool events_matter(const state &s, const route_event *events, size_t count)
{
    restore(s);
    for (size_t i = 0; i < count; i++) {
        uint64_t before = pack_player();
        handle_button(events[i].button, events[i].press);
        if (events[i].press && pack_player() == before)
            return false;
    }
    return true;
}

frame_outcome play_solver_frame(const state &s, int action, state *next)
{
    route_event events[2];
    return play_events_frame(s, events, action_buttons(s, action, events), next);
}

int pickups_left_of(const state &s)
{
    return maps[s.map].pickups_left;
}

size_t maps_interned()
{
    return maps.size();
}

place place_of(const state &s)
{
    return {(int16_t)(s.player & 0xffff), (int16_t)(s.player >> 16 & 0xffff), !(s.player >> 48 & 1),
            maps[s.map].flipped};
}

std::vector<tile_place> pickup_places()
{
    std::vector<tile_place> places;
    for (const item &it : items)
        if (tile_kind_of(it.value) == KIND_PICKUP)
            places.push_back({it.c, it.r});
    return places;
}

std::vector<bool> pickups_taken(uint32_t map)
{
    std::vector<bool> taken;
    for (size_t i = 0; i < items.size(); i++)
        if (tile_kind_of(items[i].value) == KIND_PICKUP)
            taken.push_back(is_taken(maps[map].taken, i));
    return taken;
}
