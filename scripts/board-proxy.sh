#!/usr/bin/env bash
# board-proxy.sh GAME_DIR [SECONDS] [CLIENTS] -- the records board as several machines would run it, on one: a
# PostgreSQL server, two board processes sharing it, and nginx in front that spreads requests over them and keeps
# the per-address rate limits for all of them. Checks that those limits hold across the two boards, then runs the
# load test through the proxy, reads every accepted run back from each board, and prints the load test's figures.
set -euo pipefail
game=$(cd "${1:?usage: board-proxy.sh GAME_DIR [SECONDS] [CLIENTS]}" && pwd)
seconds=${2:-20} clients=${3:-32}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/postgres.sh"

work=$(mktemp -d)
chmod 755 "$work"
board_pids=() board_ports=() proxy_pid=
stop_boards() {
  local pid
  for pid in "${board_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  board_pids=() board_ports=()
}
stop_all() {
  stop_boards
  if [ -n "$proxy_pid" ]; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
  fi
  postgres_stop
  rm -rf "$work"
}
trap stop_all EXIT
fail() {
  echo "board-proxy: $*" >&2
  exit 1
}

# The proxy keeps the board's own default limits, read from the board so the two never drift apart.
help=$("$game/tilerun-board" --help)
read -r submit_rate submit_burst < <(sed -n 's/.*--submit-rate N.*(default \([0-9]*\), \([0-9]*\) at once).*/\1 \2/p' <<<"$help")
read -r request_rate request_burst < <(sed -n 's/.*--request-rate N.*(default \([0-9]*\), \([0-9]*\) at once).*/\1 \2/p' <<<"$help")
if [ -z "$submit_burst" ] || [ -z "$request_burst" ]; then
  fail "cannot read the board's default rate limits from --help"
fi

postgres_start || fail "PostgreSQL does not start"
"$PG_BIN/createdb" -h 127.0.0.1 -p "$PG_PORT" -U board board
db="postgresql://board@127.0.0.1:$PG_PORT/board"

# start_boards [OPTIONS...]: two boards on the one database, each on a free loopback port.
start_boards() {
  local i line
  for i in 1 2; do
    "$game/tilerun-board" --db "$db" --host 127.0.0.1 --port 0 --trust-proxy "$@" \
      >"$work/board$i.out" 2>"$work/board$i.log" &
    board_pids+=($!)
  done
  for i in 1 2; do
    line=
    for _ in $(seq 300); do
      line=$(head -n 1 "$work/board$i.out")
      [ -n "$line" ] || ! kill -0 "${board_pids[i - 1]}" 2>/dev/null && break
      sleep 0.1
    done
    [[ $line =~ :([0-9]+)/ ]] || { cat "$work/board$i.log" >&2; fail "board $i does not start"; }
    board_ports+=("${BASH_REMATCH[1]}")
  done
}

# write_proxy_config RUNS_A_MINUTE: nginx's configuration, rate limits keyed by the client's address. nginx's
# limit_req is the board's token bucket: "burst" requests beyond the first pass at once, then "rate".
write_proxy_config() {
  local runs_rate=$1 run_wait=$(((60 + $1 - 1) / $1))
  mkdir -p "$work/proxy"
  cat >"$work/proxy/nginx.conf" <<EOF
# nginx.conf -- the records board behind nginx: two boards on one PostgreSQL database; the rate limits are kept
# here, for all boards at once, since each board counts only the requests it sees
worker_processes 1;
pid $work/proxy/nginx.pid;
error_log $work/proxy/error.log warn;
events {
    worker_connections 1024;
}
http {
    access_log off;
    client_body_temp_path $work/proxy/body;
    proxy_temp_path $work/proxy/proxy;
    fastcgi_temp_path $work/proxy/fastcgi;
    uwsgi_temp_path $work/proxy/uwsgi;
    scgi_temp_path $work/proxy/scgi;
    # The board's own body limit: a larger body is refused here, before it is read.
    client_max_body_size 1m;
    client_body_buffer_size 1m;

    limit_req_zone \$binary_remote_addr zone=requests:10m rate=${request_rate}r/s;
    # Only a POST is a run sent: other requests have no key and are not counted as runs.
    map \$request_method \$run_sender {
        POST \$binary_remote_addr;
        default "";
    }
    limit_req_zone \$run_sender zone=runs:10m rate=${runs_rate}r/m;
    limit_req_status 429;

    upstream boards {
        server 127.0.0.1:${board_ports[0]};
        server 127.0.0.1:${board_ports[1]};
        keepalive 16;
    }
    server {
        listen 127.0.0.1:$proxy_port;
        proxy_http_version 1.1;
        proxy_set_header Connection "";
        proxy_set_header Host \$host;
        # The boards run with --trust-proxy: they take the client's address from the last entry.
        proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
        # Which board answered, for the check of the limits; a public proxy leaves it out.
        add_header X-Board \$upstream_addr always;
        error_page 413 @too_large;
        error_page 429 @too_many_requests;

        location / {
            limit_req zone=requests burst=$((request_burst - 1)) nodelay;
            proxy_pass http://boards;
        }
        location = /api/runs {
            limit_req zone=requests burst=$((request_burst - 1)) nodelay;
            limit_req zone=runs burst=$((submit_burst - 1)) nodelay;
            # A location's own error pages replace all of the server's: the 413 is given again.
            error_page 413 @too_large;
            error_page 429 @too_many_runs;
            proxy_pass http://boards;
        }
        location = /api/packs {
            client_max_body_size 9m; # a pack's form: its zip and its levels' runs
            limit_req zone=requests burst=$((request_burst - 1)) nodelay;
            proxy_pass http://boards;
        }
        # Refusals in the board's own words: JSON with the reason.
        location @too_many_requests {
            default_type application/json;
            add_header Retry-After 1 always;
            return 429 '{"error": "too many requests from \$remote_addr; wait 1 s"}\n';
        }
        location @too_many_runs {
            default_type application/json;
            add_header Retry-After $run_wait always;
            return 429 '{"error": "too many runs from \$remote_addr; wait $run_wait s"}\n';
        }
        location @too_large {
            default_type application/json;
            return 413 '{"error": "the request is larger than 1 MiB"}\n';
        }
    }
}
EOF
}

# As root, nginx runs as nobody throughout; its files are all in its own folder.
as_proxy=()
if [ "$(id -u)" -eq 0 ]; then
  as_proxy=(setpriv --reuid nobody --regid nogroup --clear-groups)
fi
start_proxy() {
  for _ in 1 2 3 4 5; do
    proxy_port=$((20000 + RANDOM % 20000))
    write_proxy_config "$submit_rate"
    [ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$work/proxy"
    "${as_proxy[@]}" nginx -p "$work/proxy" -e "$work/proxy/error.log" -c "$work/proxy/nginx.conf" \
      -g "daemon off;" &
    proxy_pid=$!
    for _ in $(seq 50); do
      python3 -c "import socket; socket.create_connection(('127.0.0.1', $proxy_port), 1)" 2>/dev/null && return 0
      kill -0 "$proxy_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
    proxy_pid=
  done
  cat "$work/proxy/error.log" >&2
  fail "the proxy does not start"
}

start_boards
start_proxy
echo "PostgreSQL on port $PG_PORT; boards on ports ${board_ports[*]}; nginx on port $proxy_port"

# One address sends twice its burst of runs, and of requests, quickly. Straight to the two boards in turn, none is
# refused: each board sees only half. Through the proxy, which spreads them over both boards, the address gets its
# burst and its rate, then 429 from the proxy.
python3 - "$proxy_port" "${board_ports[@]}" "$submit_rate" "$submit_burst" "$request_rate" "$request_burst" <<'EOF'
import concurrent.futures, http.client, json, sys, time
proxy, board1, board2 = (int(p) for p in sys.argv[1:4])
submit_rate, submit_burst, request_rate, request_burst = (int(n) for n in sys.argv[4:8])
CASES = [  # what, method, path, body, rate a second, burst, client address straight / through the proxy
    ("runs", "POST", "/api/runs", b"--zz\r\nnot a form", submit_rate / 60, submit_burst, "127.0.0.21", "127.0.0.22"),
    ("requests", "GET", "/api/levels", None, request_rate, request_burst, "127.0.0.23", "127.0.0.24"),
]
def send(port, address, method, path, body):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(address, 0))
    headers = {"Content-Type": "multipart/form-data; boundary=zz"} if body else {}
    connection.request(method, path, body, headers)
    response = connection.getresponse()
    answer = (response.status, response.getheader("X-Board"), response.read())
    connection.close()
    return answer
def burst_of(ports, count, address, method, path, body):
    """Sends count requests from one address, eight at a time, to the ports in turn; their answers and the time."""
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        answers = list(pool.map(lambda i: send(ports[i % len(ports)], address, method, path, body), range(count)))
    return answers, time.monotonic() - start
problems = []
for what, method, path, body, rate, burst, straight, proxied in CASES:
    answers, _ = burst_of((board1, board2), 2 * burst, straight, method, path, body)
    refused = sum(status == 429 for status, _, _ in answers)
    if refused:
        problems.append(f"{what}: a board refused {refused} of {2 * burst} sent to two boards in turn")
    answers, elapsed = burst_of((proxy,), 3 * burst, proxied, method, path, body)
    passed = [board for status, board, _ in answers if status != 429]
    refusals = [(board, text) for status, board, text in answers if status == 429]
    allowed = burst + rate * elapsed + 1
    print(f"rate limit of {what}: straight to the two boards in turn, {2 * burst - refused} of {2 * burst} pass; "
          f"through the proxy, {len(passed)} of {3 * burst} pass in {elapsed:.2f} s (at most {allowed:.1f} "
          f"allowed), answered by {len(set(passed))} boards, {len(refusals)} refused with 429")
    if not refusals or len(passed) > allowed:
        problems.append(f"{what}: through the proxy, {len(passed)} of {3 * burst} passed")
    for board, text in refusals:
        if board or "error" not in json.loads(text):
            problems.append(f"{what}: 429 from board {board} rather than from the proxy: {text!r}")
    if len(set(passed)) != 2:
        problems.append(f"{what}: the proxy sent them to {sorted(map(str, set(passed)))}, not to both boards")
for p in problems[:10]:
    print("PROBLEM:", p)
sys.exit(1 if problems else 0)
EOF

# The load test, with the runs limit the load test's own board has (600 a minute), so that it measures the
# checks rather than the limit: the boards restart on the same database and the proxy reloads its configuration.
stop_boards
start_boards --submit-rate 600
submit_rate=600
write_proxy_config "$submit_rate"
kill -HUP "$proxy_pid"
# The new configuration is in force once the proxy reaches the restarted boards.
python3 - "$proxy_port" <<'EOF'
import http.client, sys, time
for _ in range(100):
    connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10, source_address=("127.0.0.25", 0))
    connection.request("GET", "/api/levels")
    if connection.getresponse().status == 200:
        sys.exit(0)
    time.sleep(0.1)
sys.exit("board-proxy: the proxy does not reach the restarted boards")
EOF
reads=()
for port in "${board_ports[@]}"; do
  reads+=(--read "http://127.0.0.1:$port")
done
python3 "$here/../board/loadtest.py" "$game" "$seconds" "$clients" --url "http://127.0.0.1:$proxy_port" \
  "${reads[@]}" --board-pid "${board_pids[0]}" --board-pid "${board_pids[1]}" --side-pid "nginx=$proxy_pid" \
  --side-pid "PostgreSQL=$(head -n 1 "$PG_DIR/data/postmaster.pid")"
