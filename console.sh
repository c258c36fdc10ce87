#!/usr/bin/env bash
# console.sh -- installs what is missing, cross-builds the game, the editor, the tools and the tests for 32-bit ARM
# into build-arm/, runs the tests under user-mode emulation, and writes the console package
source "$(dirname "$0")/scripts/common.sh"
install_missing g++-arm-linux-gnueabi qemu-user
"$ROOT/scripts/arm-sysroot.sh" "$ROOT/build-arm"

build build-arm -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/arm-linux-gnueabi.cmake" \
  -DTILERUN_ARM_SYSROOT="$ROOT/build-arm/sysroot"

echo "== tests of the ARM build under emulation"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# The desktop launcher's tests are left out: it starts the installed programs itself, which the host
# kernel cannot run when they are ARM programs, and it is no part of the console's game.
ctest --test-dir "$ROOT/build-arm" -j"$(nproc)" --output-on-failure -E '^Launcher\.'


echo "== console package: build-arm/tilerun-console.zip"
listing=$(cd "$ROOT/build-arm" && cmake -E tar tf tilerun-console.zip)
for file in tilerun/LICENSE tilerun/LICENSES.md tilerun/data/font/LICENSE; do
  grep -qx "$file" <<<"$listing" || { echo "the console package lacks $file"; exit 1; }
done
