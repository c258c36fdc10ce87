# postgres.sh -- sourced by the scripts that need a PostgreSQL server: postgres_start starts one on a temporary
# data folder as an unprivileged user, listening on the loopback address only; postgres_stop stops it
PG_BIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
PG_DIR='' PG_PORT=''
PG_AS_SERVER=()

# Sets PG_DIR (the folder, also the socket's) and PG_PORT; the superuser role is "board", without a password.
postgres_start() {
  PG_DIR=$(mktemp -d)
  chmod 755 "$PG_DIR"
  # The server refuses to run as root: as root, it runs as the package's own postgres user.
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$PG_DIR"
    PG_AS_SERVER=(runuser -u postgres --)
  fi
  # Trust is safe only because the server listens on the loopback address and its socket lies in a private folder.
  "${PG_AS_SERVER[@]}" "$PG_BIN/initdb" -D "$PG_DIR/data" -U board -A trust >/dev/null
  for _ in 1 2 3 4 5; do
    PG_PORT=$((20000 + RANDOM % 20000))
    if "${PG_AS_SERVER[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/log" -w -t 30 \
        -o "-h 127.0.0.1 -p $PG_PORT -k $PG_DIR" start >/dev/null; then
      return 0
    fi
  done
  cat "$PG_DIR/log"
  return 1
}

postgres_stop() {
  [ -n "$PG_DIR" ] || return 0
  "${PG_AS_SERVER[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$PG_DIR"
  PG_DIR=
}
