#!/usr/bin/env bash
# play.sh -- installs what is missing, builds, and starts the game in a window three times the console's size
source "$(dirname "$0")/scripts/common.sh"
install_missing
build build
cd "$ROOT/build/game"
# SDL 1.2 on SDL2 scales the 320x240 screen crisply; SDL12COMPAT_WINDOW_SCALING picks another size.
export LD_LIBRARY_PATH="$(compat_libdir)${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
exec ./tilerun "$@"
