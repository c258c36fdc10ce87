#!/usr/bin/env bash
# check-package.sh BUILD_DIR -- makes the Debian package from a build, has lintian look it over and
# appstreamcli validate its metadata, unpacks it into a temporary root, and plays the first level
# through the unpacked tilerun command with a new player's folder
source "$(dirname "$0")/common.sh"
build_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/out" >/dev/null 2>&1)
deb=$(ls "$work"/out/tilerun_*.deb)
dpkg-deb -I "$deb" | grep -E '^ (Depends|Recommends|Section):'
dpkg-deb -x "$deb" "$work/root"
# Errors fail; warnings and notes are shown (a test build lacks Debian's hardening flags). A test
# build puts the command in bin/, not in games/ as package.sh's build does, which lintian would
# count against a package of the games section.
lintian --info --suppress-tags package-section-games-but-contains-no-game "$deb"
for file in usr/share/applications/tilerun.desktop usr/share/metainfo/org.example.tilerun.metainfo.xml \
    usr/share/icons/hicolor/48x48/apps/tilerun.png \
    usr/share/man/man6/tilerun.6.gz usr/share/tilerun/levels/level-list usr/libexec/tilerun/tilerun \
    usr/libexec/tilerun/tilerun-net; do
  [ -e "$work/root/$file" ] || { echo "the package lacks $file"; exit 1; }
done
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.example.tilerun.metainfo.xml"
# The font belongs to its own package, which the unpacked root lacks: lend it the host's copy.
font=$(cd "$work/root/usr/share/tilerun/data/font" && realpath -m "$(readlink font.ttf)")
mkdir -p "$(dirname "$font")"
ln -s "/${font#"$work/root/"}" "$font"
command=
for candidate in usr/games/tilerun usr/bin/tilerun; do
  [ -x "$work/root/$candidate" ] && command=$work/root/$candidate
done

# The first level's replay, through the pad: the stick and the bottom face button.
cat > "$work/input.txt" <<'SCRIPT'
1 axis 0 32767
18 pad press 0
58 axis 0 -32768
61 axis 0 32767
76 quit
SCRIPT
mkdir "$work/home"
(cd / && HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TILERUN_FAST=1 \
  TILERUN_INPUT="$work/input.txt" timeout -s KILL 60 "$command" 1 >"$work/out.txt" 2>&1) || {
  cat "$work/out.txt"; echo "the unpacked game failed"; exit 1; }
folder=$work/home/.local/share/tilerun/data/user
if [ "$(cat "$folder/udata" 2>/dev/null)" != 1 ] || [ ! -s "$folder/hiscore" ] || [ ! -e "$folder/pad" ]; then
  cat "$work/out.txt"; ls -la "$folder"; echo "the first level was not recorded as completed"; exit 1
fi
# A pack file's command, which the game hands to its helper: the first shipped pack goes out as a zip.
first_pack=$(basename "$(ls -d "$work/root/usr/share/tilerun/packs"/*/ | head -n 1)")
(cd / && HOME="$work/home" timeout -s KILL 60 "$command" --export-pack "$first_pack" "$work/pack.zip" >"$work/out.txt" 2>&1) &&
  [ -s "$work/pack.zip" ] || { cat "$work/out.txt"; echo "the unpacked game's helper did not export a pack"; exit 1; }
echo "package $(basename "$deb"): unpacked, level 1 completed with a pad, records in the player's folder," \
  "pack $first_pack exported"
