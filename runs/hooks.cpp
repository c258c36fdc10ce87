// hooks.cpp -- the run code joined to play and to the level select screen
#include "run.h"
#include "play.h"
#include "records.h"

static void attempt_started()
{
    run_clear();
    ghost_load();
}

void runs_attach()
{
    hooks = {ghost_load_choice, attempt_started, run_note, save_attempt_run,
             ghost_step,        ghost_draw,      ghost_drop, ghost_toggle};
    watch_level = watch_saved_run;
}
