#!/usr/bin/env bash
# test.sh -- installs what is missing, builds, and runs every test: on classic SDL 1.2, on SDL 1.2 over SDL2,
# under the address and undefined-behaviour sanitizers, and fuzzes every parser of outside input for a short while
source "$(dirname "$0")/scripts/common.sh"
install_missing dpkg-dev file postgresql chromium python3 lintian appstream nginx slowhttptest systemd strace curl
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
jobs=$(nproc)

# Tests are built with warnings as errors, so a new warning fails the run rather than scrolling past.
build build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
echo "== tests on classic SDL 1.2"
ctest --test-dir "$ROOT/build" -j"$jobs" --output-on-failure

echo "== the records board's tests on PostgreSQL"
"$ROOT/scripts/board-postgres.sh" "$ROOT/build"
echo "== two records boards on PostgreSQL behind nginx: the rate limits across both, a short load test"
"$ROOT/scripts/board-proxy.sh" "$ROOT/build/game" 5 12
echo "== the records board's page in headless Chromium"
"$ROOT/board/browser-test.sh" "$ROOT/build/game"

echo "== the Debian package, unpacked into a temporary root and played"
"$ROOT/scripts/check-package.sh" "$ROOT/build"
echo "== the records board's Debian package, started from a temporary root as its unit would"
"$ROOT/scripts/check-board-package.sh" "$ROOT/build"

echo "== tests on SDL 1.2 over SDL2"
LD_LIBRARY_PATH="$(compat_libdir)" ctest --test-dir "$ROOT/build" -j"$jobs" --output-on-failure

build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$ROOT/build-sanitize" -j"$jobs" --output-on-failure

echo "== fuzzing every parser of outside input, 20 seconds a target"
"$ROOT/fuzz/run.sh" 20
