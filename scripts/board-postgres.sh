#!/usr/bin/env bash
# board-postgres.sh BUILD -- runs the records board's tests against a real PostgreSQL server, started for them
# on a temporary data folder as an unprivileged user, listening on the loopback address only, and stopped after
set -euo pipefail
build=$(cd "${1:?usage: board-postgres.sh BUILD}" && pwd)
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
dir=$(mktemp -d)
chmod 755 "$dir"
# The server refuses to run as root: as root, it runs as the package's own postgres user.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_server=(runuser -u postgres --)
fi
stop() {
  "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
# Trust is safe only because the server listens on the loopback address and its socket lies in a private folder.
"${as_server[@]}" "$bin/initdb" -D "$dir/data" -U board -A trust >/dev/null
started=
for try in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 20000))
  if "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 30 \
      -o "-h 127.0.0.1 -p $port -k $dir" start >/dev/null; then
    started=1
    break
  fi
done
[ -n "$started" ] || { cat "$dir/log"; exit 1; }
"$bin/createdb" -h 127.0.0.1 -p "$port" -U board board_test
# One test at a time: each empties the one database before it starts its board.
TILERUN_BOARD_TEST_DB="postgresql://board@127.0.0.1:$port/board_test" \
  ctest --test-dir "$build" -R '^Board' -j1 --output-on-failure
