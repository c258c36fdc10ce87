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
void start_game();
void start_attempt();
void play_frame(bool *attempt_over);
void end_attempt();
void step_timer();
// movement.cpp
void update_sprites();
// controls.cpp
void handle_inputs();
void handle_button(int button, bool pressed);
void game_pause();
// hud.cpp
void draw_sprites();
