// run_file.cpp -- fuzz target: a run file as the game reads it, and what it reads written back
#include "support.h"
#include "names.h"
#include "play.h"
#include "run.h"

// Each input goes to disk as a.run and through read_run. A refusal must leave an empty record,
// while an accepted run must keep its ranges and event order and come through write_run and a
// second read_run unchanged.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    enter_scratch_game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    write_file("a.run", bytes, size);
    run_record run;
    std::string why;
    run_status status = read_run("a.run", &run, &why);
    if (status != RUN_READ) {
        require(run.events.empty() && run.level.empty(), "a refused file gives no run");
        require(status == RUN_MISSING || !why.empty(), "a refused file says why");
        return 0;
    }
    require(run.time > 0 && run.time <= RUN_TIME_MAX && run.time % FRAME_GAME_MS == 0, "a claim within the limit");
    require(valid_level_name(run.level.data(), run.level.size()), "a level name as the list allows");
    // in_frame counts the events that share one step: steps 0, 0, 5 give 1, 2, 1. Starting frame
    // at 0 also rejects a negative first step.
    int frame = 0, in_frame = 0;
    for (const input_event &event : run.events) {
        require(event.step >= frame && event.step <= run.time / FRAME_GAME_MS, "events in order, in the run");
        in_frame = event.step == frame ? in_frame + 1 : 1;
        frame = event.step;
        require(in_frame <= RUN_FRAME_EVENTS_MAX && play_button(event.button), "frames within the limit");
    }
    // What was read, written again, reads the same.
    require(write_run("b.run", run), "the run is written");
    run_record back;
    // The && order matters: back is turned into text only once read_run has accepted b.run.
    require(read_run("b.run", &back, &why) == RUN_READ && run_text(back) == run_text(run), "a run reads back");
    return 0;
}
