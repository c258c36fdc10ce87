#!/usr/bin/env bash
# check-board-package.sh BUILD_DIR -- makes the records board's Debian package from a build, has lintian
# look it over and systemd-analyze verify its unit, unpacks it into a temporary root, starts the board
# from there as its unit would (its ExecStart line, its options file, an unprivileged user), sends it
# a run from the game, checks that no system call it made falls outside the unit's filter, and stops it
# with SIGTERM as systemd does
source "$(dirname "$0")/common.sh"
build_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
board_pid=
finish() {
  [ -z "$board_pid" ] || kill -KILL "$board_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "board package: $*"; exit 1; }

(cd "$build_dir" && cpack -G DEB -B "$work/out" >/dev/null 2>&1)
deb=$(ls "$work"/out/tilerun-board_*.deb)
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
dpkg-deb -I "$deb" | grep -E '^ (Depends|Section):'
# Errors fail; warnings and notes are shown (a test build lacks Debian's hardening flags).
lintian --info "$deb"

program=/usr/sbin/tilerun-board
unit=$root/usr/lib/systemd/system/tilerun-board.service
options=$root/etc/default/tilerun-board
for file in $program /usr/lib/systemd/system/tilerun-board.service /etc/default/tilerun-board \
    /usr/share/man/man8/tilerun-board.8.gz /usr/share/doc/tilerun-board/copyright \
    /usr/share/doc/tilerun-board/changelog.gz; do
  [ -e "$root$file" ] || fail "the package lacks $file"
done
grep -qx /etc/default/tilerun-board "$work/control/conffiles" || fail "the options file is not a conffile"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libsqlite3 libpqxx libseccomp; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

# The unit's settings, one "Key=value" a line; a key given twice keeps its last value here.
setting() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
# The sandbox the service is promised: a user of its own without privileges, and a read-only system
# but for its state folder.
for wanted in DynamicUser=yes NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
    CapabilityBoundingSet= StateDirectory=tilerun-board; do
  key=${wanted%%=*}
  grep -qx "$key=.*" "$unit" || fail "the unit lacks $key"
  [ "$(setting "$key")" = "${wanted#*=}" ] || fail "the unit has $key=$(setting "$key"), not ${wanted#*=}"
done
[ "$(setting EnvironmentFile)" = /etc/default/tilerun-board ] || fail "the unit reads $(setting EnvironmentFile)"
state=/var/lib/$(setting StateDirectory)
[ "$(setting WorkingDirectory)" = "$state" ] || fail "the unit works in $(setting WorkingDirectory), not $state"

if command -v systemd-analyze >/dev/null; then
  # Offline, with the program and the man page where the unpacked root has them. systemd-analyze
  # ends well on a setting it cannot parse and only says so: any word from it fails.
  mkdir "$work/units"
  sed "s|^ExecStart=$program |ExecStart=$root$program |" "$unit" > "$work/units/tilerun-board.service"
  man=--man=yes
  command -v man >/dev/null || man=--man=no
  said=$(MANPATH=$root/usr/share/man SYSTEMD_LOG_LEVEL=notice \
    systemd-analyze verify "$man" "$work/units/tilerun-board.service" 2>&1) && [ -z "$said" ] ||
    fail "systemd-analyze verify finds fault with the unit: $said"
fi

# The options file as systemd reads it: KEY=value lines, comments and blank lines skipped. The board
# listens on loopback only and takes any free port; everything else is as shipped.
declare -A env
while IFS= read -r line; do
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  [[ $line =~ ^([A-Z_]+)=(.*)$ ]] || fail "the options file has a line systemd would not read: $line"
  env[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done < "$options"
env[BOARD_HOST]=127.0.0.1
env[BOARD_PORT]=0
[[ ${env[BOARD_DB]} == "$state"/* ]] || fail "the database ${env[BOARD_DB]} is outside the state folder $state"
# ExecStart as systemd expands it: ${NAME} is one word, $NAME is split at spaces.
command=()
read -ra words <<< "$(setting ExecStart)"
for word in "${words[@]}"; do
  if [[ $word =~ ^\$\{([A-Z_]+)\}$ ]]; then
    command+=("${env[${BASH_REMATCH[1]}]}")
  elif [[ $word =~ ^\$([A-Z_]+)$ ]]; then
    read -ra split <<< "${env[${BASH_REMATCH[1]}]}"
    command+=("${split[@]}")
  elif [[ $word == *'$'* || $word == *'"'* || $word == *"'"* ]]; then
    fail "ExecStart has a word this test does not expand as systemd would: $word"
  else
    command+=("$word")
  fi
done
[ "${command[0]}" = $program ] || fail "ExecStart runs ${command[0]}, not $program"
command[0]=$root$program
command=("${command[@]//$state/$work/state}")

# The unit's user: unprivileged, no new privileges, its state folder its own, a private /tmp. The
# tracer, when there is one, runs as that user too, so it sees only the board and its workers.
mkdir -m 700 "$work/state" "$work/tmp" "$work/trace"
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work/state" "$work/tmp" "$work/trace"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs)
fi
variables=()
for name in "${!env[@]}"; do variables+=("$name=${env[$name]}"); done
tracer=()
if command -v strace >/dev/null && command -v systemd-analyze >/dev/null; then
  tracer=(strace -f -qq -o "$work/trace/calls")
fi
(cd "$work/state" && umask 077 &&
  exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin TMPDIR="$work/tmp" "${variables[@]}" \
    "${as_user[@]}" "${tracer[@]}" "${command[@]}") > "$work/board.out" 2>&1 &
board_pid=$!
for _ in $(seq 100); do
  grep -q listening "$work/board.out" && break
  kill -0 $board_pid 2>/dev/null || break
  sleep 0.1
done
url=$(sed -n 's/.*listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' "$work/board.out")
[ -n "$url" ] || { cat "$work/board.out"; fail "the board did not start"; }
main_pid=$board_pid
[ ${#tracer[@]} -eq 0 ] || main_pid=$(pgrep -P $board_pid)
[ "$(readlink /proc/$main_pid/exe)" = "$root$program" ] || fail "process $main_pid is not the unpacked board"

get() { curl -sS --max-time 10 -o "$work/answer" -w '%{http_code}' "$url$1"; }
[ "$(get /)" = 200 ] && grep -qi '<html' "$work/answer" || fail "GET / did not answer the page"
[ "$(get /api/levels)" = 200 ] && grep -q '"levels":\[\]' "$work/answer" ||
  fail "GET /api/levels of a new board: $(cat "$work/answer")"

# A run sent by the game, checked by a worker the unpacked program starts.
game=$build_dir/game
cp -r "$game" "$work/player"
rm -rf "$work/player/data/user"
mkdir -p "$work/player/data/user"
level=$(head -n 1 "$game/data/levels/level-list")
(cd "$work/player" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TILERUN_FAST=1 \
  TILERUN_INPUT="$ROOT/tests/replays/$level.txt" ./tilerun 1 >/dev/null)
(cd "$work/player" && timeout 60 ./tilerun --board "$url" --send --name operator) > "$work/send.out" 2>&1 ||
  { cat "$work/send.out" "$work/board.out"; fail "the game could not send its run"; }
[ "$(get /api/levels)" = 200 ] && grep -q "\"$level\"" "$work/answer" ||
  { cat "$work/send.out" "$work/board.out" "$work/answer"; fail "the run was not checked and stored"; }

# Stopped as systemd stops it: SIGTERM to the main process (the tracer ends with its status).
kill -TERM $main_pid
for _ in $(seq 100); do
  kill -0 $board_pid 2>/dev/null || break
  sleep 0.1
done
kill -0 $board_pid 2>/dev/null && fail "the board did not stop on SIGTERM"
status=0
wait $board_pid || status=$?
board_pid=
[ $status -eq 0 ] || { cat "$work/board.out"; fail "the board ended with status $status on SIGTERM"; }
[ -s "$work/state/$(basename "${env[BOARD_DB]}")" ] || fail "no database in the state folder"

if [ ${#tracer[@]} -gt 0 ]; then
  # Every system call the board and its workers made is one the unit's filter lets through: the
  # allow lists together, less the sets a line with ~ takes away.
  expand() {
    local item
    for item in "$@"; do
      if [[ $item == @* ]]; then
        expand $(systemd-analyze syscall-filter "$item" | sed '1d; /^ *#/d')
      else
        echo "$item"
      fi
    done
  }
  : > "$work/allowed"
  : > "$work/denied"
  while read -r filter; do
    if [[ $filter == '~'* ]]; then
      expand ${filter#'~'} >> "$work/denied"
    else
      expand $filter >> "$work/allowed"
    fi
  done < <(sed -n 's/^SystemCallFilter=//p' "$unit")
  sort -u -o "$work/allowed" "$work/allowed"
  sort -u -o "$work/denied" "$work/denied"
  sed -En 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$work/trace/calls" | sort -u > "$work/made"
  grep -q '^accept4\?$' "$work/made" && grep -F "execve(\"$root$program\"" "$work/trace/calls" |
    grep -qF '"--worker"' || fail "the trace lacks the board's requests or a check worker"
  outside=$(comm -23 "$work/made" "$work/allowed"; comm -12 "$work/made" "$work/denied")
  [ -z "$outside" ] || fail "system calls outside the unit's filter:" $outside
  # MemoryDenyWriteExecute refuses a mapping both writable and executable, and making one executable.
  if [ "$(setting MemoryDenyWriteExecute)" = yes ]; then
    refused=$(grep -E 'mmap\(.*PROT_WRITE\|PROT_EXEC|(pkey_)?mprotect\(.*PROT_EXEC|shmat\(.*SHM_EXEC' \
      "$work/trace/calls" | head -n 3 || true)
    [ -z "$refused" ] || fail "calls MemoryDenyWriteExecute refuses: $refused"
  fi
fi
echo "board package $(basename "$deb"): lintian without errors, its unit verified, started from the" \
  "unpacked root as the unit would, answered the page and a run from the game, stopped on SIGTERM"
