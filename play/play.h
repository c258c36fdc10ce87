// play.h -- the play loop, movement, controls and pause, player and HUD drawing
#pragma once

// Frames and game time: the game advances 25 game milliseconds a frame, whatever the wall clock says.
enum {
    FRAME_MS = 40,        // shortest wall-clock frame
    FRAME_GAME_MS = 25,   // run timer step per frame
    SHIELD_FRAMES = 50,
    BOOST_FRAMES = 30,
    RUN_SPEED = 4,        // pixels per frame
    RECORD_SHOW_MS = 500, // "New Highscore!" stays this long
    PAUSE_POLL_MS = 10,
    HUD_GREY = 190,       // the HUD's texts
};

// Where every attempt starts: the player's top-left pixel, falling from there.
enum { START_X = 1, START_Y = 120 };

// loop.cpp
// Set when the level select screen ran during the current frame of play.
extern bool select_ran;
void start_game();
void start_attempt();
// The fields every attempt starts from, without loading anything.
void reset_attempt();
// The first frame's wait counts from here.
void start_frame_clock();
void play_frame(bool *attempt_over);
// The same frame's logic without a screen, sounds, hooks or waiting, its buttons handed to the
// controls beforehand: for checking runs. Every attempt's first frame counts the pickups itself.
void play_frame_unseen(bool *attempt_over);
void end_attempt();
void step_timer();
// The run timer in game ms: during a frame, the time before that frame's step. An attempt's first
// frame is the one in which it reads 0.
int timer_ms();
// movement.cpp
void update_sprites();
// controls.cpp
void handle_inputs();
void handle_button(int button, bool pressed);
void game_pause();
// From the start of a player's first game until the first button press, the controls are listed
// over play; drawing them changes nothing of play.
void show_first_help();
void draw_first_help();
void set_watching(bool on);
// While watching a run, the press of any other button or a quit request ends it: 1 for a button,
// 2 for a quit request, 0 while neither came.
int watch_interrupted();
// The buttons a run holds: those whose events change play (the stick's six sideways directions,
// B, R). The others only open screens, leave, change the volume or do nothing.
bool play_button(int button);
// hud.cpp
void draw_sprites();
// overlays.cpp: what play shows over its picture to say what happened; none of it is play state.
enum {
    DEATH_BURST_FRAMES = 8, // about a third of a second: the burst where the player died
    FEEDBACK_FRAMES = 25,   // a second: the volume bar, and the ghost's choice after Y
};
// After draw_sprites: the death burst, the marker of a player above or below the screen, the
// volume bar, the latest notice and the running power's swatch beside its count.
void draw_overlays();
// At the end of every frame of play, drawn or not; died: this frame's movement killed the player,
// whose burst then shows over the next attempt's first frames.
void step_overlays(bool died);
void show_volume();
// Shows the text (a literal, or one that outlives its second) for FEEDBACK_FRAMES frames.
void show_notice(const char *text);
// sounds.cpp: what the player did in a frame, heard
struct player_moment {
    bool jumped;      // this frame's inputs made a jump
    int result;       // before the update
    int flips;        // flips_made() before the update
    int pickups_left; // the count of the previous frame (0 in the first frame of an attempt)
};
player_moment moment_before_update(int jumping_before_inputs);
// Right after update_sprites, before anything else moves: the events as bits by sound.
int player_events(const player_moment &before);
// After the frame's completion test.
void play_event_sounds(const player_moment &before, int events);

// The run code above play follows the game through these: it records the player's play buttons,
// saves a new record's run, and plays the ghost beside the player. Left as they start, play goes
// on without runs, as the tools that replay frames want it.
struct run_hooks {
    void (*game_started)();
    void (*attempt_started)();                 // set up, before its first frame
    void (*button_noted)(int button, bool pressed); // a play button of the player's
    bool (*record_saved)();                    // a new best time is in the file; false: its run is not
    void (*player_moved)();                    // after the player's movement in a frame
    void (*map_drawn)();                       // after the map, before the player is drawn
    void (*attempt_ended)();
    const char *(*ghost_toggled)();            // Y in play: the new choice, in words
};
extern run_hooks hooks;
