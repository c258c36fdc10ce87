#!/usr/bin/env bash
# run.sh -- the frame benchmark: instructions per frame under callgrind and peak memory, or wall-clock time
#
#   bench/run.sh          builds if needed, makes the benchmark levels, and prints per level the
#                         instructions of one play frame (callgrind), split by function, against
#                         one full-screen fill, and the peak memory of a whole run; then the cost
#                         of each overlay drawn over play, and of all of them at once
#   bench/run.sh --wall   the same levels timed on the wall clock with Google Benchmark; further
#                         arguments go to it (e.g. --benchmark_filter=frame)
#
# Every run is headless (dummy video and audio, TILERUN_FAST=1) and holds right from the first
# frame; the levels keep a power on, so both HUD texts and the power's swatch draw. A frame's cost is the difference of
# two runs of FEW and MANY frames, each counting only inside play_frame: start-up, level loading
# and the first frames' one-off work (glyph caching, tables) drop out. Instruction counts are
# deterministic, so figures compare across runs and machines of the same architecture.
source "$(dirname "$0")/../scripts/common.sh"
install_missing valgrind time libbenchmark-dev
BUILD="$ROOT/${BENCH_BUILD_DIR:-build-bench}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target tilerun stage_assets levelc drawcost frame_bench >/dev/null

FEW=20
MANY=100
FILLS=10
LEVELS="typical-20x15:typical medium-40x30:medium checker-320x240:checker empty-320x240:empty"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TILERUN_FAST=1

# A game folder of its own: the staged assets, the benchmark levels, a fresh data/user.
GAME="$BUILD/bench-game"
WORK="$BUILD/bench-work"
rm -rf "$GAME" "$WORK"
mkdir -p "$WORK"
cp -r "$BUILD/game" "$GAME"
rm -rf "$GAME/data/levels" "$GAME/data/user" "$GAME/tilerun"
mkdir -p "$GAME/data/levels" "$GAME/data/user"
ln -s "$BUILD/game/tilerun" "$GAME/tilerun"
: >"$WORK/level-list"
for entry in $LEVELS; do
  name=${entry%%:*}
  awk -v kind="${entry#*:}" -f "$ROOT/bench/levels.awk" >"$WORK/$name.txt"
  "$BUILD/tools/levelc/levelc" "$GAME/data/levels/$name.png" "$WORK/$name.txt"
  echo "$name" >>"$WORK/level-list"
done
"$BUILD/tools/levelc/levelc" --list "$GAME/data/levels/level-list" "$WORK/level-list"

if [ "${1:-}" = "--wall" ]; then
  shift
  exec "$BUILD/bench/frame_bench" "$GAME" "$@"
fi

# inclusive FUNCTION ANNOTATION: the inclusive instruction count of one function, 0 if never called
inclusive() {
  awk -v f="$1" 'index($0, ":" f) { gsub(",", "", $1); print $1; found = 1; exit } END { if (!found) print 0 }' "$2"
}

FUNCTIONS="play_frame(bool*) draw_map() draw_sprites() update_sprites() handle_inputs() draw_overlays() blit_text("

# script FRAMES: an input script that holds right from the first frame and quits in frame FRAMES
script() {
  printf '1 press 6\n%d quit\n' "$1" >"$WORK/script-$1"
  echo "$WORK/script-$1"
}

# callgrind_run LEVEL FRAMES: annotated costs of FRAMES play frames on LEVEL (1-based)
callgrind_run() {
  local out="$WORK/cg-$1-$2"
  (cd "$GAME" && TILERUN_INPUT="$(script "$2")" \
    valgrind --tool=callgrind --toggle-collect='play_frame*' --callgrind-out-file="$out.cg" \
    ./tilerun "$1" >"$out.log" 2>&1)
  callgrind_annotate --inclusive=yes --threshold=100 "$out.cg" >"$out.txt" 2>/dev/null
}

# plain_run LEVEL: peak resident memory (kB) of a whole MANY-frame run without valgrind. Its trace
# checks what the figures rest on: every measured frame played on with a power on.
plain_run() {
  local out="$WORK/plain-$1"
  (cd "$GAME" && TILERUN_INPUT="$(script "$MANY")" TILERUN_TRACE="$out.trace" \
    /usr/bin/time -v ./tilerun "$1" 2>"$out.time" >/dev/null)
  awk -F, -v few="$FEW" -v many="$MANY" -v file="$out.trace" '
    NR > 1 { rows++; if ($1 > few && ($8 != 0 || $11 <= 0) && !bad) bad = $1 }
    END { if (rows != many || bad) { printf "%s: %d frames, frame %d without power or in play\n", file, rows, bad; exit 1 } }' \
    "$out.trace" >&2 || exit 1
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$out.time"
}

# Per frame: the difference of the MANY- and FEW-frame runs over the frames between them.
per_frame() {
  local level=$1 f few many
  for f in $FUNCTIONS; do
    few=$(inclusive "$f" "$WORK/cg-$level-$FEW.txt")
    many=$(inclusive "$f" "$WORK/cg-$level-$MANY.txt")
    echo $(((many - few) / (MANY - FEW)))
  done
}

# drawcost_run NAME FUNCTION ARGS...: the inclusive cost of FUNCTION in one run of drawcost ARGS,
# in the game folder, whose font the overlays' texts are drawn in
drawcost_run() {
  local name=$1 function=$2
  shift 2
  (cd "$GAME" && valgrind --tool=callgrind --toggle-collect="$function*" --callgrind-out-file="$WORK/$name.cg" \
    "$BUILD/bench/drawcost" "$@" >"$WORK/$name.log" 2>&1)
  callgrind_annotate --inclusive=yes --threshold=100 "$WORK/$name.cg" >"$WORK/$name.txt" 2>/dev/null
  inclusive "$function(" "$WORK/$name.txt"
}

FILL=$(($(drawcost_run fill FillScreen fill "$FILLS") / FILLS))

echo "Instructions per frame (callgrind, frames $((FEW + 1))-$MANY of each run; inclusive costs)"
echo "One full-screen fill, FillScreen(NULL, ...): $FILL"
echo
printf '%-16s %10s %10s %10s %10s %10s %10s %10s %10s %7s %10s %9s\n' level frame draw_map draw_sprites "(texts)" \
  update_sp handle_in overlays rest "x fill" "one-off" "peak RSS"
level=0
for entry in $LEVELS; do
  level=$((level + 1))
  callgrind_run "$level" "$FEW"
  callgrind_run "$level" "$MANY"
  read -r frame map sprites update inputs overlays texts <<<"$(per_frame "$level" | tr '\n' ' ')"
  rest=$((frame - map - sprites - update - inputs - overlays))
  once=$(($(inclusive "play_frame(bool*)" "$WORK/cg-$level-$FEW.txt") - FEW * frame))
  rss=$(plain_run "$level") || exit 1
  awk -v name="${entry%%:*}" -v fill="$FILL" -v rss="$rss" \
    -v figures="$frame $map $sprites $texts $update $inputs $overlays $rest $once" 'BEGIN {
      split(figures, f, " ")
      printf "%-16s %10d %10d %10d %10d %10d %10d %10d %10d %7.2f %10d %6.1f MB\n", name, f[1], f[2], f[3], f[4], f[5],
        f[6], f[7], f[8], f[1] / fill, f[9], rss / 1024 }'
done
echo
echo "texts: the texts drawn (here the timer and power, in draw_sprites); overlays: draw_overlays (here the power's swatch);"
echo "rest: the frame's other work (FlipScreen, timer)."
echo "x fill: the whole frame against one full-screen fill. one-off: what the first $FEW frames cost beyond"
echo "$FEW steady frames (glyphs rendered once per font, tables built once per level)."
echo "peak RSS: maximum resident set of a whole $MANY-frame run without valgrind."

# levelc writes paletted images, but a level may be any image SDL_image reads: draw_map alone on
# the checkerboard in every pixel format, its first call (tables, decoding) and each one after.
echo
echo "draw_map alone, 320x240 checkerboard of every kind, by the level image's bits per pixel"
printf '%-6s %12s %12s %7s\n' bits "first call" "each after" "x fill"
for bits in 8 16 24 32; do
  first=$(drawcost_run "map-$bits-1" draw_map map "$bits" 1)
  eleven=$(drawcost_run "map-$bits-11" draw_map map "$bits" 11)
  awk -v bits="$bits" -v first="$first" -v after="$(((eleven - first) / 10))" -v fill="$FILL" \
    'BEGIN { printf "%-6d %12d %12d %7.2f\n", bits, first, after, after / fill }'
done

# What play draws over its picture to say what happened, each overlay alone and all at once, over
# a 20x15 level: its first call (glyphs of a text not drawn before) and each one after.
echo
echo "draw_overlays alone, by what it shows (the frame above shows the swatch only)"
printf '%-14s %12s %12s %7s\n' overlay "first call" "each after" "x fill"
for overlay in burst marker volume notice swatch marked-swatch all; do
  first=$(drawcost_run "overlay-$overlay-1" draw_overlays overlay "$overlay" 1)
  eleven=$(drawcost_run "overlay-$overlay-11" draw_overlays overlay "$overlay" 11)
  awk -v name="$overlay" -v first="$first" -v after="$(((eleven - first) / 10))" -v fill="$FILL" \
    'BEGIN { printf "%-14s %12d %12d %7.2f\n", name, first, after, after / fill }'
done
