// hooks.cpp -- the run code joined to play and to the level select screen
#include "run.h"
#include "play.h"
#include "records.h"
#include "level.h"

static void attempt_started()
{
    run_clear();
    ghost_load();
}

// The time of the run `tilerun --board --fetch` kept for the level, when it was played on this image.
static int fetched_best_time()
{
    run_record run;
    std::string why;
    bool fetched = read_run(board_run_path(data.levelname).c_str(), &run, &why) == RUN_READ;
    return fetched && run.image == data.image_sum ? run.time : -1;
}

void runs_attach()
{
    hooks = {ghost_load_choice, attempt_started, run_note, save_attempt_run,
             ghost_step,        ghost_draw,      ghost_drop, ghost_toggle};
    watch_level = watch_saved_run;
    world_best_time = fetched_best_time;
}
