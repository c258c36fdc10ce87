// solver.h -- the solver's view of play: compact states, one frame through the game's own code, the
// graph of every reachable state, and what is measured on it (fewest frames, dead ends, recovery, leeway)
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Buttons the solver presses in one frame: a direction change and, independently, a jump.
enum { DIR_KEEP, DIR_LEFT, DIR_RIGHT, DIR_STOP, DIR_MASK = 3, ACT_JUMP = 4, ACTION_COUNT = 8 };

// Everything of play that the next frames depend on. `player` packs the player's fields into one
// word; `map` names which items (pickups, flips, powers) are taken and whether the grid is upside
// down: the map is the level with those tiles emptied, so it needs no pixels of its own.
struct state {
    uint64_t player;
    uint32_t map;
    bool operator==(const state &other) const = default;
};

enum frame_outcome { FRAME_PLAYING, FRAME_DIED, FRAME_COMPLETED };

// A button event of a route, as an input script gives it: "STEP press BUTTON" or "STEP release BUTTON".
struct route_event {
    int step;
    bool press;
    int button;
};

// frame.cpp
// The attempt as start_attempt left it (level loaded in `data`); call once, before any frame.
state first_state();
// Frees what first_state added; data.map is the level's own grid again.
void end_solver_frames();
// The direction button that set the player's speed; 0 once nothing moves the player sideways, when
// letting go of a direction changes nothing.
int direction_button_of(const state &s);
// Whether the action changes anything in the state it is applied to.
bool action_matters(const state &s, int action);
// The button events one action sends, in the order the game reads them: "press 6", ...
std::vector<std::string> action_events(const state &s, int action);
// The same as events with a step of 0, at most two.
size_t action_buttons(const state &s, int action, route_event out[2]);
// One game frame from `s` with the action's buttons; `next` gets the state after it.
frame_outcome play_solver_frame(const state &s, int action, state *next);
// Whether each press among these events, made in this order at the start of a frame from `s`, changes
// the game.
bool events_matter(const state &s, const route_event *events, size_t count);
// The first action among these (as bits) whose buttons leave the player as these events do before
// the frame's movement, so that the frame plays as its; -1 when none does.
int action_like_events(const state &s, const route_event *events, size_t count, unsigned among);
// One game frame from `s` with these button events, in this order.
frame_outcome play_events_frame(const state &s, const route_event *events, size_t count, state *next);
size_t maps_interned();
int pickups_left_of(const state &s);
// Where a state stands, for reports: the player's top-left pixel and whether the grid is turned.
struct place {
    int x, y;
    bool standing, flipped;
};
place place_of(const state &s);
// A tile, with the grid the right way up as the level file holds it.
struct tile_place {
    int col, row;
};
// The level's pickup tiles, and which of them a map has taken (in the same order).
std::vector<tile_place> pickup_places();
std::vector<bool> pickups_taken(uint32_t map);

// graph.cpp: breadth first over frames, every successor of every state kept as an edge.
struct search_limits {
    double seconds;
    size_t states;
    bool whole_graph; // go on after the first completion, for the dead-end, recovery and leeway figures
    // Called now and then with the states found and the seconds spent; false stops the search.
    bool (*going_on)(size_t states, double seconds) = nullptr;
    // Everything on the calling thread; otherwise a second one helps where the machine has a second
    // core. The graph is the same either way.
    bool one_thread = false;
    // The memory the search may take, with what the analysis of a whole graph needs after it counted
    // in: the search stops before the next block of states would go beyond it.
    size_t bytes = SIZE_MAX;
};
// Edge targets that are not states.
enum : uint32_t { TO_DEATH = UINT32_MAX, TO_WIN = UINT32_MAX - 1, IGNORED = UINT32_MAX - 2 };
// A state's edges, compact: most of its actions are ignored, end the attempt or lead where another
// of its actions leads. Four bits an action: 0 .. 2 a code above (UINT32_MAX minus it), from 3 on
// the states `targets[first]`, `targets[first + 1]`, ..., each named once, in the order of the
// actions that first reach them.
struct edge_set {
    uint32_t first, codes;
    bool operator==(const edge_set &other) const = default;
};
enum { EDGE_CODE_STATE = 3 };
struct state_graph {
    std::vector<uint64_t> player; // the states, in breadth-first order: state 0 is the start
    std::vector<uint32_t> map;
    std::vector<edge_set> edges;       // one per expanded state, kept only when the whole graph is asked for
    std::vector<uint32_t> targets;     // the states the edges name
    std::vector<uint32_t> parent;      // the state it was first reached from
    std::vector<uint8_t> via;          // and the action that reached it
    size_t expanded = 0;               // states whose edges are known
    bool complete = false;             // every reachable state was expanded
    bool out_of_memory = false;        // the memory budget stopped the search
    int64_t first_win = -1;            // first state in breadth-first order with an edge to a win
    int win_action = 0;                // and the action of that edge
    double seconds = 0;
    size_t bytes = 0; // the search's memory at its end, its hash table included
    int threads = 1;  // threads that took part
};
void explore(state_graph &g, const state &start, const search_limits &limits);
// Where the action leads from an expanded state: a state index or a code above.
inline uint32_t edge(const state_graph &g, uint32_t index, int action)
{
    edge_set e = g.edges[index];
    uint32_t code = e.codes >> 4 * action & 15;
    return code < EDGE_CODE_STATE ? UINT32_MAX - code : g.targets[e.first + code - EDGE_CODE_STATE];
}
// The distinct states a state's edges lead to, as targets[first .. first + count).
inline uint32_t edge_states(const state_graph &g, uint32_t index)
{
    uint32_t most = 0;
    for (uint32_t codes = g.edges[index].codes; codes; codes >>= 4)
        most = std::max(most, codes & 15);
    return most < EDGE_CODE_STATE ? 0 : most - EDGE_CODE_STATE + 1;
}
// Sets a state's edges, a state index or a code for each action: edges[index] is added when it is
// the next one, and its states are added to the targets.
void set_edges(state_graph &g, uint32_t index, const uint32_t to[ACTION_COUNT]);
// The memory a search may take: what the machine has available now, at most half of all it has,
// and no more than a 32-bit program can address.
size_t search_memory();
// A route, not the fastest, for levels too large for a complete search (whole_graph is not used).
void explore_greedy(state_graph &g, const state &start, const search_limits &limits, unsigned weight);
// The fewest-frames route: one action per frame, the completing frame last (empty without a win).
std::vector<int> fastest_route(const state_graph &g);
// Lets go of the parents and the actions that reached the states: they serve the fastest route only,
// so once it is read the analysis of the largest graphs can have their memory.
void forget_parents(state_graph &g);

// analysis.cpp: only meaningful on a complete graph.
std::vector<bool> winnable_states(const state_graph &g);
// Reachable states that cannot be finished yet can stay alive for ever: only a restart helps.
std::vector<uint32_t> dead_end_states(const state_graph &g, const std::vector<bool> &winnable);
enum { LEEWAY_CAP = 30 };
struct recovery_result {
    int frames = -1;       // -1: no winning route
    uint32_t tight_state;  // the state at which the tightest press of the best route is made
    int tight_action = -1; // -1 when the best route needs no press at all
    std::vector<int> route; // the route, an action a frame, the completing frame last
};
recovery_result level_recovery(const state_graph &g, const std::vector<bool> &winnable);
struct level_analysis {
    std::vector<bool> winnable;
    std::vector<uint32_t> dead_ends;
    recovery_result recovery;
    std::vector<int> fastest; // the fewest-frames route, read before the parents are let go
};
// All three and the fastest route; the graph's parents are let go first, for the memory.
level_analysis analyse_level(state_graph &g);
// The pickups that no state of the graph has taken: on a complete graph, those play never reaches.
std::vector<tile_place> untaken_pickups(const state_graph &g);

// route.cpp: a route as the events a player makes, and how far each may move, every other event kept
// on its frame, with the level still completed: the leeway a player can check by hand.
struct forgiving_route {
    std::vector<route_event> events; // by step; events of one step in the order the game reads them
    int frames = 0;                  // the completing frame; 0 when the events do not complete the level
    int leeway = -1;                 // the smallest tolerance of any event, at most LEEWAY_CAP
    int tightest = -1;               // an event with that tolerance; -1 when there is none
};
// The events an action route sends, each on its frame.
std::vector<route_event> route_events(const state &root, const std::vector<int> &actions);
// With a complete graph whose first state is `root`, frames are read off its edges instead of played:
// the same figures, sooner.
forgiving_route measure_route(const state &root, const std::vector<route_event> &events,
                              const state_graph *g = nullptr);
// A route with the fewest presses (a frame without one costs nothing), an action a frame.
std::vector<int> fewest_presses_route(const state_graph &g);
// A route of moves between places where the player rests, each move one press or two, chosen so
// that a slip of either press still ends at the same place; an action a frame.
std::vector<int> resting_route(const state_graph &g);
// The most forgiving route found by changing the routes given, `tries` changes each; `going_on`, when
// given, is called now and then with the changes tried so far and in all, and false stops the search
// (the route is then 0 frames).
forgiving_route most_forgiving_route(const state &root, const std::vector<std::vector<int>> &routes, int tries,
                                     bool (*going_on)(int tried, int of) = nullptr, const state_graph *g = nullptr);
enum { FORGIVING_TRIES = 10000 };
// The level's leeway: the most forgiving route from the resting, recovery, fewest-presses and fastest
// routes of a complete graph, as the solver and the editor's check both measure it.
forgiving_route level_leeway(const state_graph &g, const state &root, const level_analysis &analysis,
                             bool (*going_on)(int tried, int of) = nullptr);
