// run_verify.cpp -- fuzz target: a run file's time and events replayed by the verifier on a small level
#include "support.h"
#include "level.h"
#include "run.h"
#include <cstdio>

static std::string header; // the level's own name and image checksum, so the replay is reached

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    open_screen();
    write_file("data/levels/level-list", "first-steps\n");
    write_file("data/levels/first-steps.png", read_file(LEVEL_PNG));
    data = game_data{};
    load_level();
    char line[64];
    snprintf(line, sizeof line, "# image %016llx\n", data.image_sum);
    SDL_FreeSurface(data.map);
    data.map = NULL;
    header = std::string("# tilerun run 1\n# level first-steps\n") + line;
    return 0;
}

// The input is the rest of the run file: its time line, events and end line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    write_file("a.run", header + std::string((const char *)bytes, size));
    data = game_data{};
    survives([] { verify_run(0, "first-steps", "a.run", -2); });
    require(data.map == NULL, "the level is let go");
    return 0;
}
