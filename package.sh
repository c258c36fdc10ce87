#!/usr/bin/env bash
# package.sh -- installs what is missing, builds the game without its tests, and makes the Debian
# package tilerun_VERSION_ARCH.deb in the project folder; with --check, lintian looks it over
source "$(dirname "$0")/scripts/common.sh"
install_missing dpkg-dev file
# Debian's hardening flags, as a package built by Debian's own tools gets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build build-package -DCMAKE_BUILD_TYPE=Release -DTILERUN_TESTS=OFF -DTILERUN_BINDIR=games \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
(cd "$ROOT/build-package" && cpack -G DEB >/dev/null)
deb=$(ls "$ROOT"/build-package/tilerun_*.deb)
cp "$deb" "$ROOT/"
echo "Built $(basename "$deb"); install it with: sudo apt install ./$(basename "$deb")"
if [ "${1:-}" = --check ]; then
  install_missing lintian
  lintian --info "$ROOT/$(basename "$deb")"
fi
