#!/usr/bin/env bash
# check.sh -- the level editor's check (X) on every shipped level: decided or not, states, time, threads
#
#   bench/check.sh [BUILD_DIR]   (default build-bench; builds the editor there if needed)
#
# Each level is opened in the editor from a scratch copy of the game folder, headless, and checked
# once with its own limits; the editor's "check:" line gives the states searched, the seconds of the
# search, the states a second and the threads, and its message whether everything was decided. The
# whole run of the editor (start, search, dead ends, recovery and the leeway, leaving) is timed on the wall clock.
# Wall-clock figures: run it on an idle machine, and nothing here fails because a machine was slow.
source "$(dirname "$0")/../scripts/common.sh"
install_missing time
BUILD="$ROOT/${1:-${BENCH_BUILD_DIR:-build-bench}}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target tilerun leveleditor stage_assets stage_levels >/dev/null
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TILERUN_FAST=1

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp -r "$BUILD/game" "$WORK/game"
rm -rf "$WORK/game/data/user"
mkdir -p "$WORK/game/data/user"
# X in the first frame, a wait for its answer, SELECT to leave, and a quit for the game the editor starts on leaving.
printf '1 press 14\n2 release 14\n3 wait\n3 press 9\n4 quit\n' >"$WORK/script"

printf '%-3s %-16s %-8s %10s %8s %10s %7s %7s %8s  %s\n' "#" level decided states search states/s threads whole "peak MB" answer
number=0
while read -r name; do
  number=$((number + 1))
  (cd "$WORK/game" && TILERUN_INPUT="$WORK/script" /usr/bin/time -f '%e %M' -o "$WORK/rss" \
    ./leveleditor "$number" >"$WORK/out" 2>&1) || true
  line=$(grep '^check: ' "$WORK/out" | head -n 1)
  answer=$(grep '^leveleditor: \(fastest\|solvable\|no solution\|could not\)' "$WORK/out" | head -n 1)
  answer=${answer#leveleditor: }
  decided=no
  case "$answer" in *undecided* | "could not"* | "") ;; *) decided=yes ;; esac
  echo "$line" | awk -v n="$number" -v name="$name" -v decided="$decided" -v whole="$(tail -n 1 "$WORK/rss" | cut -d' ' -f1)" -v rss="$(tail -n 1 "$WORK/rss" | cut -d' ' -f2)" \
    -v answer="$answer" '{
      # check: N states (all reachable), S s, R states/s, T threads
      states = $2; seconds = $(NF - 5); rate = $(NF - 3); threads = $(NF - 1)
      printf "%-3d %-16s %-8s %10d %8.2f %10d %7d %7.2f %8.1f  %s\n", n, name, decided, states, seconds, rate,
        threads, whole, rss / 1024, answer }'
done <"$WORK/game/data/levels/level-list"
