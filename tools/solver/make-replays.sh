#!/bin/sh
# make-replays.sh -- solve every level of the staged level list: its replay, expected end and report line
#   tools/solver/make-replays.sh BUILD_DIR [SECONDS [NAME...]]
# With NAMEs only those levels are solved again; the report keeps the other levels' lines.
# Writes tests/replays/NAME.txt (the input script), NAME.expect and NAME.forgiving.txt (the most
# forgiving route found) for every listed level, and tools/solver/levels-report.txt: name, cksum of
# data/levels/NAME.txt, frames, whether they are proven the fewest, leeway, dead-end states, recovery
# ("?" where the search could not see every state).
set -e
build=$(cd "$1" && pwd)
seconds=${2:-300}
shift; [ $# -gt 0 ] && shift
only=" $* "
root=$(cd "$(dirname "$0")/../.." && pwd)
replays=$root/tests/replays
report=$root/tools/solver/levels-report.txt
mkdir -p "$replays"
out=$(mktemp)
trap 'rm -f "$out" "$report.new"' EXIT
echo "# level cksum frames proven leeway dead-ends recovery -- written by tools/solver/make-replays.sh" > "$report.new"
number=0
while read -r name; do
  number=$((number + 1))
  if [ "$only" != "  " ] && [ "${only#* $name }" = "$only" ]; then
    grep "^$name " "$report" >> "$report.new" || true
    continue
  fi
  echo "== $number $name"
  "$build/tools/solver/solver" "$build/game" "$number" "$replays/$name.txt" \
    --expect "$replays/$name.expect" --forgiving "$replays/$name.forgiving.txt" --seconds "$seconds" \
    > "$out" || { cat "$out"; exit 1; }
  grep -E '^(searched|optimal|route|dead ends|recovery|leeway)' "$out"
  frames=$(sed -n 's/^\(optimal\|route, not proven the fastest\): frames \([0-9]*\).*/\2/p' "$out")
  if grep -q '^optimal:' "$out"; then proven=yes; else proven=no; fi
  leeway=$(sed -n 's/^leeway: \([0-9+]*\) frames.*/\1/p' "$out")
  recovery=$(sed -n 's/^recovery: \([0-9+]*\) frames.*/\1/p' "$out")
  dead=$(sed -n 's/^dead ends: \([0-9]*\) states.*/\1/p; s/^dead ends: none.*/0/p' "$out")
  sum=$(cksum < "$root/data/levels/$name.txt" | cut -d' ' -f1)
  echo "$name $sum $frames $proven ${leeway:-?} ${dead:-?} ${recovery:-?}" >> "$report.new"
done < "$build/game/data/levels/level-list"
mv "$report.new" "$report"
