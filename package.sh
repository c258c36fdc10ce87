#!/usr/bin/env bash
# package.sh -- installs what is missing, builds the game without its tests, and makes the Debian
# packages tilerun_VERSION_ARCH.deb (the game) and tilerun-board_VERSION_ARCH.deb (the records board)
# in the project folder; with --check, lintian looks them over
source "$(dirname "$0")/scripts/common.sh"
install_missing dpkg-dev file
# Debian's hardening flags, as a package built by Debian's own tools gets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build build-package -DCMAKE_BUILD_TYPE=Release -DTILERUN_TESTS=OFF -DTILERUN_BINDIR=games \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
(cd "$ROOT/build-package" && cpack -G DEB >/dev/null)
debs=()
for name in tilerun tilerun-board; do
  deb=$(ls "$ROOT"/build-package/${name}_*.deb)
  cp "$deb" "$ROOT/"
  debs+=("$ROOT/$(basename "$deb")")
  echo "Built $(basename "$deb"); install it with: sudo apt install ./$(basename "$deb")"
done
if [ "${1:-}" = --check ]; then
  install_missing lintian
  lintian --info "${debs[@]}"
fi
