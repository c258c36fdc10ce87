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
};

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
void end_attempt();
void step_timer();
// movement.cpp
void update_sprites();
// controls.cpp
void handle_inputs();
void handle_button(int button, bool pressed);
void game_pause();
void set_watching(bool on);
// While watching a run, the press of any other button or a quit request ends it: 1 for a button,
// 2 for a quit request, 0 while neither came.
int watch_interrupted();
// hud.cpp
void draw_sprites();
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
// ghost.cpp: the best run of the level played beside the player, as an outline
void ghost_load_choice();
// After the attempt's set-up: the saved run of the level, when it was played on this image.
void ghost_load();
void ghost_step();
void ghost_draw();
void ghost_drop();
void ghost_toggle();
bool ghost_shown();
