// loop.cpp -- the play loop: attempts, frames, pacing, the run timer and what follows an attempt
#include "play.h"
#include "level.h"
#include "shell.h"
#include "input.h"
#include "records.h"
#include "pack.h"
#include <SDL_mixer.h>
#include <cstdio>

static Uint32 frame_start; // tick at which the current frame began
bool select_ran;

static void no_step() {}
static void no_button(int, bool) {}
static bool no_run() { return true; }
static const char *no_ghost() { return NULL; }
run_hooks hooks = {no_step, no_step, no_button, no_run, no_step, no_step, no_step, no_ghost};

void reset_attempt()
{
    data.held_vx = 0;
    data.x = START_X;
    data.y = START_Y;
    data.vx = 0;
    data.vy = 0;
    data.jumping = 1; // the player starts in the air and falls
    data.result = 0;
    data.pickups_left = 0;
    data.power = 0;
    data.power_time = 0;
    data.minutes = 0;
    data.seconds = 0;
    data.millis = 0;
}

void start_frame_clock()
{
    frame_start = SDL_GetTicks();
}

void start_attempt()
{
    reset_attempt();
    load_level();
    load_hiscore(); // after load_level, which may have stepped back from the end of the list
    hooks.attempt_started();
    start_frame_clock(); // loading does not count against the first frame
}

void step_timer()
{
    data.millis += FRAME_GAME_MS;
    if (data.millis == 1000) {
        data.seconds++;
        data.millis = 0;
    }
    if (data.seconds == 60) {
        data.minutes++;
        data.seconds = 0;
    }
}

// Sleeps in 1 ms steps until 40 ms have passed; a late frame is not made up for later.
static void pace_frame()
{
    if (fast_mode())
        return;
    while ((Uint32)(SDL_GetTicks() - frame_start) < FRAME_MS)
        SDL_Delay(1);
}

int timer_ms()
{
    return data.minutes * 60000 + data.seconds * 1000 + data.millis;
}

// With no pickup left the level is finished, even in a frame that also cut the attempt short.
static void test_completion(bool *attempt_over)
{
    if (data.pickups_left == 0) {
        data.result = 1;
        *attempt_over = true;
    }
}

// The frame's end in play and unseen alike: the timer's step and the trace's line.
static void end_frame(int step, bool *attempt_over)
{
    if (data.result == -1)
        *attempt_over = true;
    step_timer();
    trace_frame(step, {data.level, data.x, data.y, data.vx, data.vy, data.jumping, data.result, data.pickups_left,
                       data.power, data.power_time, timer_ms()});
}

void play_frame(bool *attempt_over)
{
    if (data.quit) {
        *attempt_over = true;
        return;
    }
    // The trace names the frame by its own input pass; a pause or level select opened inside the
    // frame makes passes of its own that do not change it.
    int step = input_step() + 1;
    select_ran = false;
    int jumping = data.jumping;
    bool died = false;
    handle_inputs();
    // The select screen has loaded the chosen level: the interrupted frame must neither move the
    // player on it nor finish it. Only its wait and timer step remain; then the attempt restarts.
    if (!select_ran) {
        player_moment before = moment_before_update(jumping);
        update_sprites();
        int events = player_events(before); // before the ghost flips its own copy of the map
        hooks.player_moved();
        draw_map();
        hooks.map_drawn();
        draw_sprites();
        draw_overlays();
        draw_first_help();
        FlipScreen();
        test_completion(attempt_over);
        play_event_sounds(before, events);
        died = (events & 1 << SOUND_DEATH) && data.result == -1; // finishing in the same frame wins
    }
    step_overlays(died);
    pace_frame();
    frame_start = SDL_GetTicks();
    end_frame(step, attempt_over);
}

void play_frame_unseen(bool *attempt_over)
{
    int step = input_step() + 1;
    input_pass(); // reads nothing: it only numbers the frame as play's passes do
    // Drawn, the map is counted every frame; unseen, once before the first, then movement keeps the count.
    if (timer_ms() == 0)
        data.pickups_left = count_pickups();
    update_sprites();
    test_completion(attempt_over);
    end_frame(step, attempt_over);
}

void end_attempt()
{
    if (data.result == 1) {
        bool copy = plays_editor_copy(data.level, pack); // the editor's unsaved level: its time is no record
        data.level++;
        data.finaltime = timer_ms();
        if (!copy && (data.finaltime < data.besttime || data.besttime == -1)) {
            // Only a record that is in the file is announced as one, and only such a record gets its
            // run, saved with it so that another copy of the game cannot pair it with another time.
            bool run_saved = true;
            bool saved = save_hiscore([&run_saved] { run_saved = hooks.record_saved(); });
            // Another copy of the game saved this time or a better one meanwhile: nothing to announce.
            bool beaten = !saved && data.besttime != -1 && data.besttime <= data.finaltime;
            if (!beaten) {
                BlitTextOutlined(110, 100, saved ? "New Highscore!" : "Record not saved", 150, 150, 150);
                if (!run_saved) // the time stands; only its proof is missing
                    BlitTextOutlined(110, 120, "Run not saved", 150, 150, 150);
                FlipScreen();
                wait_ms(RECORD_SHOW_MS);
            }
        }
    }
    hooks.attempt_ended();
    SDL_FreeSurface(data.map);
    data.map = NULL;
    // Levels reached from the editor (a new level goes at the end of the list) unlock nothing.
    if (data.level > data.maxlevel && !started_from_editor())
        save_progress();
}

void start_game()
{
    Mix_Music *music = Mix_LoadMUS("data/music/music.ogg");
    if (!music)
        printf("Unable to load Ogg file: %s\n", SDL_GetError());
    if (music)
        Mix_PlayMusic(music, -1);
    load_sounds();
    setvol();
    LoadFont(12);
    data.quit = 0;
    if (!played_before())
        show_first_help();
    load_progress();
    if (get_levelarg() != -1)
        data.level = get_levelarg();

    hooks.game_started();
    load_marks_choice();
    while (!data.quit) {
        start_attempt();
        bool attempt_over = false;
        // The editor could not make a new level: back on the screen it was asked from, saying why.
        // Left, the editor comes back to the level select screen too.
        const char *notice = take_editor_notice();
        if (notice || take_select_start()) {
            level_select(notice);
            attempt_over = true;
        }
        while (!attempt_over)
            play_frame(&attempt_over);
        end_attempt();
    }

    if (music) {
        Mix_HaltMusic();
        Mix_FreeMusic(music);
    }
    free_sounds();
    CloseFont();
}
