#!/usr/bin/env bash
# browser-test.sh GAME_DIR -- the board's page in a real browser: a run sent by the game shows on it with its
# level's image, and the page's run link downloads a file the game verifies
set -euo pipefail
game=$(cd "${1:?usage: browser-test.sh GAME_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "no chromium: install Debian's chromium package" >&2
  exit 1
fi
work=$(mktemp -d)
board_pid=
finish() {
  [ -z "$board_pid" ] || kill "$board_pid" 2>/dev/null || true
  [ -z "$board_pid" ] || wait "$board_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# A player's folder with a best time on the first level, played from that level's committed replay.
cp -r "$game" "$work/player"
rm -rf "$work/player/data/user"
mkdir -p "$work/player/data/user"
level=$(head -n 1 "$game/data/levels/level-list")
(cd "$work/player" && TILERUN_FAST=1 TILERUN_INPUT="$here/../tests/replays/$level.txt" ./tilerun 1 >/dev/null)
test -f "$work/player/data/user/runs/$level.run"

"$game/tilerun-board" --db "$work/board.sqlite" --host 127.0.0.1 --port 0 > "$work/board.out" 2>&1 &
board_pid=$!
for _ in $(seq 50); do
  grep -q listening "$work/board.out" && break
  sleep 0.1
done
url=$(sed -n 's/.*listening on \(http[^ ]*\)\/$/\1/p' "$work/board.out")
test -n "$url"
# A name with markup in it must show as text, not become part of the page.
name='Ada <b>&'
(cd "$work/player" && ./tilerun --board "$url" --send --name "$name")

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox) # the browser's sandbox refuses to start as root
run_browser() {
  timeout 60 "$browser" --headless=new "${sandbox[@]}" --disable-gpu --user-data-dir="$work/profile" "$@" \
    2>>"$work/browser.log"
}
run_browser --dump-dom "$url/" > "$work/page.html"
run_browser --window-size=1000,700 --screenshot="$work/page.png" "$url/" >/dev/null

python3 - "$work" "$level" "$url" <<'PY'
import re, struct, sys, urllib.request, zlib
work, level, url = sys.argv[1:]
page = open(f"{work}/page.html", encoding="utf-8").read()
def check(ok, what):
    if not ok:
        sys.exit(f"browser test: {what}\n{page[:3000]}")
check(f"<h2>{level}</h2>" in page, "the level's board is on the page")
check('class="player">Ada &lt;b&gt;&amp;</td>' in page, "the player's name shows as text")
check(re.search(r'class="time">\d\d:\d\d\.\d\d\d<', page), "the time shows")
image = re.search(r'<img src="(/levels/[0-9a-f]{16}\.(png|bmp))"', page)
check(image, "the level's image is on the page")
link = re.search(r'<a class="run" href="([^"]+)"', page)
check(link, "a run link")
run = urllib.request.urlopen(url + link.group(1).replace("&amp;", "&")).read()
open(f"{work}/downloaded.run", "wb").write(run)

# The screenshot: the level drawn large, each tile a block of one pure colour (no smoothing between tiles).
data = open(f"{work}/page.png", "rb").read()
at, chunks = 8, {}
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    chunks.setdefault(kind, b"")
    chunks[kind] += data[at + 8:at + 8 + length]
    at += 12 + length
w, h, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
check(depth == 8 and colour in (2, 6), f"an 8-bit RGB(A) screenshot, not depth {depth} colour {colour}")
bpp = 3 if colour == 2 else 4
raw, stride, rows, prev = zlib.decompress(chunks[b"IDAT"]), w * bpp, [], bytearray(w * bpp)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2, a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][f]
        line[i] = (line[i] + pred) & 255
    rows.append(line)
    prev = line
blue = sum(1 for line in rows for x in range(w) if tuple(line[x * bpp:x * bpp + 3]) == (0, 0, 255))
white = sum(1 for line in rows for x in range(w) if tuple(line[x * bpp:x * bpp + 3]) == (255, 255, 255))
check(blue >= 16 * 16, f"the level's pickups drawn large in pure blue ({blue} pixels)")
check(white >= 640 * 16, f"the level's walls drawn in pure white ({white} pixels)")
print(f"browser test: page, image ({blue} pickup pixels), run link {link.group(1)}")
PY
(cd "$work/player" && rm -rf data/user && ./tilerun --verify "$work/downloaded.run" 1)
