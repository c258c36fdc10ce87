#!/bin/sh
# make-replays.sh -- solve every level of the staged level list and write its replay and expected end
#   tools/solver/make-replays.sh BUILD_DIR [SECONDS]
# Writes tests/replays/NAME.txt (the input script) and NAME.expect for every listed level.
set -e
build=$(cd "$1" && pwd)
seconds=${2:-120}
replays=$(cd "$(dirname "$0")/../.." && pwd)/tests/replays
mkdir -p "$replays"
number=0
while read -r name; do
  number=$((number + 1))
  echo "== $number $name"
  "$build/tools/solver/solver" "$build/game" "$number" "$replays/$name.txt" \
    --expect "$replays/$name.expect" --seconds "$seconds" | grep -E '^(solved|no solution|breadth)'
done < "$build/game/data/levels/level-list"
