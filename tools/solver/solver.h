// solver.h -- the solver's view of play: snapshots of `data` and the map, one frame, the search
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Buttons the solver presses in one frame: a direction change and, independently, a jump.
enum { DIR_KEEP, DIR_LEFT, DIR_RIGHT, DIR_STOP, DIR_MASK = 3, ACT_JUMP = 4, ACTION_COUNT = 8 };

// Everything of play that the next frames depend on; the map is an id into the interned maps.
struct snapshot {
    int16_t x, y;
    int8_t vx, vy, held_vx, jumping;
    uint8_t dirbutton, power, power_time, pad;
    uint32_t map;
    bool operator==(const snapshot &other) const = default;
};

enum frame_outcome { FRAME_PLAYING, FRAME_DIED, FRAME_COMPLETED };

// frame.cpp
// The attempt as start_attempt left it (level loaded in `data`); call once, before any frame.
snapshot first_snapshot();
// Puts a snapshot back into `data` and the map.
void restore(const snapshot &s);
// Whether the action changes anything in the state it is applied to.
bool action_matters(const snapshot &s, int action);
// The button events one action sends, in the order the game reads them: "press 6", ...
std::vector<std::string> action_events(const snapshot &s, int action);
// One game frame from `s` with the action's buttons; `next` gets the state after it.
frame_outcome play_solver_frame(const snapshot &s, int action, snapshot *next);
int pickups_of(uint32_t map);
size_t maps_interned();

// search.cpp
struct search_limits {
    double seconds;
    size_t states;
    unsigned weight; // frames one pickup is worth in the search order: 0 searches by time alone
};
struct search_result {
    bool found;
    bool exhausted;           // every reachable state was seen: no solution exists
    std::vector<int> actions; // one per frame, the completing frame last
    size_t states;
};
search_result search_level(const snapshot &first, const search_limits &limits);
