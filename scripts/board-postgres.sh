#!/usr/bin/env bash
# board-postgres.sh BUILD -- runs the records board's tests against a real PostgreSQL server, started for them
# on a temporary data folder as an unprivileged user, listening on the loopback address only, and stopped after
set -euo pipefail
build=$(cd "${1:?usage: board-postgres.sh BUILD}" && pwd)
source "$(dirname "$0")/postgres.sh"
trap postgres_stop EXIT
postgres_start
"$PG_BIN/createdb" -h 127.0.0.1 -p "$PG_PORT" -U board board_test
# One test at a time: each empties the one database before it starts its board.
TILERUN_BOARD_TEST_DB="postgresql://board@127.0.0.1:$PG_PORT/board_test" \
  ctest --test-dir "$build" -R '^Board' -j1 --output-on-failure
