// scene.h -- what the benchmarks draw over play: the overlays, each alone or all at once
#pragma once

// Sets `data` and the overlays so that draw_overlays draws `what` in every call until it is set
// again: "burst", "marker", "volume", "notice", "swatch", "marked-swatch" or "all". False for
// another name. Run in a game folder: the marks choice is saved in its data/user.
bool show_overlay(const char *what);
