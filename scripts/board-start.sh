# board-start.sh -- sourced by the scripts that start a records board: board_start GAME_DIR LOG DB [OPTION...]
# starts the game folder's tilerun-board on a free loopback port, its output in LOG, and sets board_pid and,
# once it listens, board_url (without the trailing slash)
board_pid='' board_url=''

board_start() {
  local game=$1 log=$2 db=$3
  shift 3
  "$game/tilerun-board" --db "$db" --host 127.0.0.1 --port 0 "$@" > "$log" 2>&1 &
  board_pid=$!
  for _ in $(seq 100); do
    grep -q listening "$log" && break
    sleep 0.1
  done
  board_url=$(sed -n 's/.*listening on \(http[^ ]*\)\/$/\1/p' "$log")
  test -n "$board_url"
}
