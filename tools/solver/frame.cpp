// frame.cpp -- one frame of play for the solver, through the game's own controls and movement
#include "solver.h"
#include "level.h"
#include "kinds.h"
#include "play.h"
#include "input.h"
#include <cstring>
#include <unordered_map>

namespace {

// Every map the search has seen, pixel rows packed without padding, and its pickup count.
std::vector<std::string> maps;
std::vector<int> map_pickups;
std::unordered_map<std::string, uint32_t> map_ids;
uint32_t loaded_map = UINT32_MAX; // the interned map whose pixels data.map holds now

std::string map_pixels()
{
    int row = data.map->format->BytesPerPixel * data.map_w;
    std::string pixels((size_t)row * data.map_h, '\0');
    for (int r = 0; r < data.map_h; r++)
        memcpy(&pixels[(size_t)r * row], (const Uint8 *)data.map->pixels + r * data.map->pitch, row);
    return pixels;
}

// Counted the way draw_map counts: by the kind its matching order gives each tile.
int count_pickups()
{
    int count = 0;
    for (int c = 0; c < data.map_w; c++)
        for (int r = 0; r < data.map_h; r++)
            if (tile_kind_of(get_pixel(data.map, c, r)) == KIND_PICKUP)
                count++;
    return count;
}

uint32_t intern_loaded_map()
{
    std::string pixels = map_pixels();
    auto found = map_ids.find(pixels);
    if (found != map_ids.end())
        return found->second;
    uint32_t id = (uint32_t)maps.size();
    maps.push_back(pixels);
    map_pickups.push_back(count_pickups());
    map_ids.emplace(std::move(pixels), id);
    return id;
}

void load_map(uint32_t id)
{
    if (id == loaded_map)
        return;
    int row = data.map->format->BytesPerPixel * data.map_w;
    for (int r = 0; r < data.map_h; r++)
        memcpy((Uint8 *)data.map->pixels + r * data.map->pitch, &maps[id][(size_t)r * row], row);
    loaded_map = id;
}

bool map_changed()
{
    const std::string &before = maps[loaded_map];
    int row = data.map->format->BytesPerPixel * data.map_w;
    for (int r = 0; r < data.map_h; r++)
        if (memcmp((const Uint8 *)data.map->pixels + r * data.map->pitch, &before[(size_t)r * row], row))
            return true;
    return false;
}

snapshot take_snapshot()
{
    snapshot s{};
    s.x = (int16_t)data.x;
    s.y = (int16_t)data.y;
    s.vx = (int8_t)data.vx;
    s.vy = (int8_t)data.vy;
    s.held_vx = (int8_t)data.held_vx;
    s.jumping = (int8_t)data.jumping;
    s.dirbutton = (uint8_t)data.dirbutton;
    s.power = (uint8_t)data.power;
    s.power_time = (uint8_t)data.power_time;
    if (map_changed())
        loaded_map = intern_loaded_map();
    s.map = loaded_map;
    return s;
}

bool is_direction(int button)
{
    return button != BTN_UP && button != BTN_DOWN && button >= BTN_UPLEFT && button <= BTN_UPRIGHT;
}

} // namespace

snapshot first_snapshot()
{
    loaded_map = intern_loaded_map();
    return take_snapshot();
}

void restore(const snapshot &s)
{
    load_map(s.map);
    data.x = s.x;
    data.y = s.y;
    data.vx = s.vx;
    data.vy = s.vy;
    data.held_vx = s.held_vx;
    data.jumping = s.jumping;
    data.dirbutton = s.dirbutton;
    data.power = s.power;
    data.power_time = s.power_time;
    data.result = 0;
    data.pickups_left = map_pickups[s.map];
}

bool action_matters(const snapshot &s, int action)
{
    if ((action & ACT_JUMP) && s.jumping != 0)
        return false; // a jump in the air is ignored
    switch (action & DIR_MASK) {
    case DIR_LEFT: return !(s.vx == -RUN_SPEED && s.dirbutton == BTN_LEFT);
    case DIR_RIGHT: return !(s.vx == RUN_SPEED && s.dirbutton == BTN_RIGHT);
    case DIR_STOP: return is_direction(s.dirbutton) && (s.vx != 0 || s.held_vx != 0);
    default: return true;
    }
}

std::vector<std::string> action_events(const snapshot &s, int action)
{
    std::vector<std::string> events;
    switch (action & DIR_MASK) {
    case DIR_LEFT: events.push_back("press " + std::to_string(BTN_LEFT)); break;
    case DIR_RIGHT: events.push_back("press " + std::to_string(BTN_RIGHT)); break;
    case DIR_STOP: events.push_back("release " + std::to_string(s.dirbutton)); break;
    default: break;
    }
    if (action & ACT_JUMP)
        events.push_back("press " + std::to_string(BTN_B));
    return events;
}

frame_outcome play_solver_frame(const snapshot &s, int action, snapshot *next)
{
    restore(s);
    // The same handle_button calls, in the same order, as handle_inputs makes for action_events.
    switch (action & DIR_MASK) {
    case DIR_LEFT: handle_button(BTN_LEFT, true); break;
    case DIR_RIGHT: handle_button(BTN_RIGHT, true); break;
    case DIR_STOP: handle_button(data.dirbutton, false); break;
    default: break;
    }
    if (action & ACT_JUMP)
        handle_button(BTN_B, true);
    update_sprites();
    *next = take_snapshot();
    data.pickups_left = map_pickups[next->map];
    if (data.pickups_left == 0)
        return FRAME_COMPLETED; // the play loop lets finishing win over dying in the same frame
    return data.result == -1 ? FRAME_DIED : FRAME_PLAYING;
}

int pickups_of(uint32_t map)
{
    return map_pickups[map];
}

size_t maps_interned()
{
    return maps.size();
}
