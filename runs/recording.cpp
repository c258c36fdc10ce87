// recording.cpp -- the attempt's play buttons kept in memory, saved as its level's run on a best time, and played again
#include "run.h"
#include "level.h"
#include "play.h"
#include "pack.h"
#include <cstdio>
#include <sys/stat.h>

static std::vector<input_event> events; // of the attempt in play

void run_clear()
{
    events.clear();
}

void run_note(int button, bool pressed)
{
    // The timer still shows the time before this frame: frame k starts at 25 * (k - 1).
    int frame = timer_ms() / FRAME_GAME_MS + 1;
    events.push_back({frame, pressed ? INPUT_PRESS : INPUT_RELEASE, button, ""});
}

bool save_attempt_run()
{
    run_record run{data.levelname, data.image_sum, data.finaltime, events, pack};
    mkdir(user_file("runs").c_str(), 0755);
    if (write_run(run_path(run.level), run))
        return true;
    static bool told;
    if (!told)
        printf("Runs cannot be saved in %s/: best times are kept without them\n", user_file("runs").c_str());
    told = true;
    return false;
}

void apply_run_events(const run_record &run, int frame, size_t *next)
{
    for (; *next < run.events.size() && run.events[*next].step <= frame; ++*next)
        handle_button(run.events[*next].button, run.events[*next].what == INPUT_PRESS);
}
