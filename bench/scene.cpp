// scene.cpp -- the benchmarks' overlay scenes, set through the game's own calls
#include "scene.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include <cstring>

bool show_overlay(const char *what)
{
    static const char *const names[] = {"burst", "marker", "volume", "notice", "swatch", "marked-swatch", "all"};
    bool known = false;
    for (const char *name : names)
        known = known || !strcmp(what, name);
    if (!known)
        return false;
    auto on = [what](const char *name) { return !strcmp(what, "all") || !strcmp(what, name); };
    // A 20 x 15 level's player in mid-screen, nothing showing; the overlays are never stepped on,
    // so each stays as it is set.
    data.tile_w = data.tile_h = 16;
    data.x = 150, data.y = 100;
    data.power = data.power_time = 0;
    if (on("burst")) {
        data.result = -1;
        step_overlays(true);
    }
    data.result = 0;
    if (on("marker"))
        data.y = -100;
    if (on("volume"))
        show_volume();
    if (on("notice"))
        show_notice("Ghost: world");
    if (on("swatch") || on("marked-swatch"))
        data.power = 1, data.power_time = 37;
    if (on("marked-swatch") != marks_shown())
        toggle_marks();
    return true;
}
