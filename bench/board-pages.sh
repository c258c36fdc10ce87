#!/usr/bin/env bash
# board-pages.sh GAME_DIR -- the board's pages on a large board: 10,000 levels, 100,000 times (half of them
# on one level) and 200 packs of 50 levels, written into the database directly, first on SQLite, then on a
# PostgreSQL server started for it; prints each page's size and the time of one request for it
set -euo pipefail
game=$(cd "${1:?usage: board-pages.sh GAME_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/postgres.sh"
source "$here/../scripts/board-start.sh"
work=$(mktemp -d)
stop_board() {
  [ -z "$board_pid" ] || { kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; }
  board_pid=
}
finish() {
  stop_board
  postgres_stop
  rm -rf "$work"
}
trap finish EXIT

start_board() {
  board_start "$game" "$work/board.out" "$1" --workers 2
  url=$board_url
}

# The statements that fill the board, in the dialect of sqlite or postgres.
fill_sql() {
  python3 - "$1" "$game/data/levels/$(head -n 1 "$game/data/levels/level-list").png" <<'PY'
import base64, sys
dialect, image = sys.argv[1:]
png = base64.b64encode(open(image, "rb").read()).decode()
def key(i):
    return f"printf('%016x', {i})" if dialect == "sqlite" else f"lpad(to_hex({i}), 16, '0')"
def numbers(last):
    return f"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {last}) "
print(f"INSERT INTO players (name, token_hash, added) {numbers(49999)}SELECT 'player ' || i, 'h', 0 FROM n;")
print(f"INSERT INTO levels (key, name, sender, width, height, image, added, keyed) {numbers(9999)}"
      f"SELECT {key('i')}, 'level ' || i, 'player ' || (i % 100), 20, 15, {key('i')}, i, 1 FROM n;")
print(f"INSERT INTO images (sum, level, format, bytes, size, sender, address, added) {numbers(9999)}"
      f"SELECT {key('i')}, {key('i')}, 'png', '{png}', {len(png) * 3 // 4}, 'player 0', '', i FROM n;")
# Level 0 has 50,000 times; every other level 5.
print(f"INSERT INTO runs (level, player, time, run, digest, added) {numbers(49999)}"
      f"SELECT {key(0)}, 'player ' || i, 1000 + i, 'r', 'd' || i, i FROM n;")
print(f"INSERT INTO runs (level, player, time, run, digest, added) {numbers(49994)}"
      f"SELECT {key('1 + i / 5')}, 'player ' || (i % 5), 2000 + i % 5, 'r', 'e' || i, i FROM n;")
print(f"INSERT INTO packs (name, title, author, player, levels, zip, added) {numbers(199)}"
      f"SELECT 'pack-' || i, 'Pack ' || i, 'author ' || i, 'player 0', 50, '', i FROM n;")
print(f"INSERT INTO pack_levels (pack, position, name, level, author_time) {numbers(9999)}"
      f"SELECT 'pack-' || (i / 50), i % 50, 'level ' || i, {key('i')}, 900 FROM n;")
PY
}

measure() {
  local what=$1 path=$2
  printf '%-10s %-44s ' "$what" "$path"
  curl -s -o /dev/null -w '%{http_code} %{size_download} bytes %{time_total} s\n' "$url$path"
}

pages() {
  measure "$1" /
  measure "$1" "/?page=199"
  measure "$1" "/packs?page=3"
  measure "$1" /pack/pack-199
  measure "$1" /level/0000000000000000
  measure "$1" "/level/0000000000000000?page=999"
  measure "$1" /level/0000000000001234
  measure "$1" /levels/0000000000001234/tiles.png
  measure "$1" /levels/0000000000001234/tiles.png
}

# SQLite: the board makes the schema, stops, and the file is filled beside it.
start_board "$work/board.sqlite"
stop_board
fill_sql sqlite | python3 -c 'import sqlite3, sys; db = sqlite3.connect(sys.argv[1]); db.executescript(sys.stdin.read()); db.commit()' \
  "$work/board.sqlite"
start_board "$work/board.sqlite"
pages sqlite
stop_board

postgres_start
"$PG_BIN/createdb" -h 127.0.0.1 -p "$PG_PORT" -U board board_pages
db="postgresql://board@127.0.0.1:$PG_PORT/board_pages"
start_board "$db"
stop_board
fill_sql postgres | "$PG_BIN/psql" -q -v ON_ERROR_STOP=1 "$db" >/dev/null
"$PG_BIN/psql" -q "$db" -c "ANALYZE" >/dev/null
start_board "$db"
pages postgres
