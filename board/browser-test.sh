#!/usr/bin/env bash
# browser-test.sh GAME_DIR -- the board's site in a real browser: the front page, a level's page and a
# pack's page at a phone's width (400 px) and a desktop's (1280 px) scroll no wider than the window, a run
# and a pack sent by the game show with their levels' pictures in the colours the game draws, and a run
# link downloads a file the game verifies
set -euo pipefail
game=$(cd "${1:?usage: browser-test.sh GAME_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "no chromium: install Debian's chromium package" >&2
  exit 1
fi
source "$here/../scripts/board-start.sh"
work=$(mktemp -d)
lens_pid=
finish() {
  for pid in $lens_pid $board_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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

board_start "$game" "$work/board.out" "$work/board.sqlite"
url=$board_url
# A name with markup in it must show as text, not become part of the page; a long word in it, as in the
# pack's title, must not widen a narrow page.
name='Ada <b>& WWWWWWWWWWWWWWWWWWWWWWW'
(cd "$work/player" && ./tilerun --board "$url" --send --name "$name")
# A pack of the second level, published with its maker's run; its title and author with markup in them.
pack_level=$(sed -n 2p "$game/data/levels/level-list")
mkdir -p "$work/player/data/packs/demo"
cp "$game/data/levels/$pack_level.png" "$work/player/data/packs/demo/"
echo "$pack_level" > "$work/player/data/packs/demo/level-list"
printf 'title Demo <i>"pack"</i> %s\nauthor O'"'"'Brien & co\n' "$(printf 'X%.0s' $(seq 20))" > "$work/player/data/packs/demo/pack.txt"
(cd "$work/player" && TILERUN_FAST=1 TILERUN_INPUT="$here/../tests/replays/$pack_level.txt" ./tilerun --pack demo 1 >/dev/null)
(cd "$work/player" && ./tilerun --board "$url" --send-pack demo)

# The lens: the board's pages as the board sends them, but for a script at the end of each that writes
# what the browser laid out (the page's scroll width, its window's, where its first picture's tiles are) into the
# title of the page that frames it, where --dump-dom shows it. A headless window is at least 500 px wide:
# /frame/WIDTH/PATH shows the page in a frame of that width at the window's top left corner.
python3 - "$url" "$work/lens.port" <<'PY' &
import http.server, sys, urllib.error, urllib.request
board, port_file = sys.argv[1:]
MEASURE = (b"<script>var i=document.querySelector('img.map'),m=i.getBoundingClientRect();"
           b"parent.document.title='layout '+document.documentElement.scrollWidth+' '+innerWidth+' '+"
           b"[m.left+i.clientLeft,m.top+i.clientTop,i.clientWidth,i.clientHeight].map(Math.round).join(' ');</script>")
class Lens(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/frame/"):
            width, path = self.path[len("/frame/"):].split("/", 1)
            return self.answer(200, f'<!DOCTYPE html><html><head><title>framed</title></head><body style="margin:0">'
                               f'<iframe src="/{path}" style="border:0;display:block;width:{int(width)}px;height:1000px">'
                               f'</iframe></body></html>'.encode(), "text/html")
        try:
            answer = urllib.request.urlopen(board + self.path)
            status, body, kind = answer.status, answer.read(), answer.headers["Content-Type"]
        except urllib.error.HTTPError as e:
            status, body, kind = e.code, e.read(), e.headers["Content-Type"]
        if kind.startswith("text/html"):
            body = body.replace(b"</body>", MEASURE + b"</body>")
        self.answer(status, body, kind)
    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Lens)
open(port_file, "w").write(str(server.server_address[1]))
server.serve_forever()
PY
lens_pid=$!
for _ in $(seq 50); do
  [ -s "$work/lens.port" ] && break
  sleep 0.1
done
lens="http://127.0.0.1:$(cat "$work/lens.port")"

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox) # the browser's sandbox refuses to start as root
run_browser() {
  timeout 60 "$browser" --headless=new "${sandbox[@]}" --disable-gpu --hide-scrollbars \
    --user-data-dir="$work/profile" "$@" 2>>"$work/browser.log"
}
run_browser --dump-dom "$url/" > "$work/front.html"
level_path=$(grep -o 'href="/level/[0-9a-f]\{16\}"' "$work/front.html" | head -n 1 | sed 's/href="\(.*\)"/\1/')
test -n "$level_path"
run_browser --dump-dom "$url$level_path" > "$work/level.html"
run_browser --dump-dom "$url/pack/demo" > "$work/pack.html"
for width in 400 1280; do
  for page in front level pack; do
    case $page in
      front) path=/ ;;
      level) path=$level_path ;;
      pack) path=/pack/demo ;;
    esac
    run_browser --window-size=$width,1000 --dump-dom "$lens/frame/$width$path" > "$work/$page-$width.html"
    run_browser --window-size=$width,1000 --screenshot="$work/$page-$width.png" "$lens/frame/$width$path" >/dev/null
  done
done

python3 - "$work" "$url" "$here/../level/kinds.h" "$here/../data/levels/$level.txt" \
  "$here/../data/levels/$pack_level.txt" <<'PY'
import re, struct, sys, urllib.request, zlib
work, url, kinds_h, level_txt, pack_level_txt = sys.argv[1:]
page = open(f"{work}/front.html", encoding="utf-8").read()
def check(ok, what):
    if not ok:
        sys.exit(f"browser test: {what}\n{page[:3000]}")

# The front page: the built-in levels in the order of their list, each linked to its page.
listed = open(f"{work}/player/data/levels/level-list").read().split()
builtin = page[page.index("<h2>Built-in levels</h2>"):page.index("</ol>")]
names = re.findall(r'<h3><a href="/level/[0-9a-f]{16}">([^<]*)</a></h3>', builtin)
check(names == listed, f"the built-in levels in the order of their list, not {names[:5]}...")
check(re.search(r'by <span class="player">Ada &lt;b&gt;&amp; W{23}</span>', page), "the record's player shows as text")
# (The page as the browser read it: markup in a name is text, written back with &lt; and &amp;.)
check(re.search(r'<h2>Packs</h2>\n<table><tbody><tr><th>pack</th><th>author</th><th>levels</th><th>date</th></tr>\n'
                r'<tr><td><a href="/pack/demo">Demo &lt;i&gt;"pack"&lt;/i&gt; X{20}</a></td><td>O\'Brien &amp; co</td>'
                r'<td>1</td><td class="date">\d{4}-\d\d-\d\d</td></tr>\n</tbody></table>\n</section>', page),
      "the pack listed with its title, author, levels and date, and no more")
check(page.count('class="swatch"') == 7 and "<h2>Tile kinds</h2>" in page, "the legend of the tile kinds")
for img in re.findall(r"<img [^>]*>", page):
    check(re.search(r'alt="map of [^"]+, \d+ by \d+ tiles"', img), f"alt text on {img}")

# The level's page: its name, its time with a run link, links back.
page = open(f"{work}/level.html", encoding="utf-8").read()
check(f"<h1>{listed[0]}</h1>" in page, "the level's page is headed with its name")
check('<a href="/">tilerun board</a>' in page, "the level's page links to the front page")
check(re.search(r'class="player">Ada &lt;b&gt;&amp; W{23}</td>', page), "the player's name shows as text")
check(re.search(r'class="time">\d\d:\d\d\.\d\d\d<', page), "the time shows")
link = re.search(r'<a class="run" href="([^"]+)"', page)
check(link, "a run link")
run = urllib.request.urlopen(url + link.group(1).replace("&amp;", "&")).read()
open(f"{work}/downloaded.run", "wb").write(run)

# The pack's page: its title, its level with its author time and record.
page = open(f"{work}/pack.html", encoding="utf-8").read()
check(re.search(r'<h1>Demo &lt;i&gt;"pack"&lt;/i&gt; X{20}</h1>', page), "the pack's page is headed with its title")
check(re.search(r'<p class="by">author time <span class="time">\d\d:\d\d\.\d\d\d</span></p><p>Record <span class="time">'
                r'\d\d:\d\d\.\d\d\d</span> by <span class="player">Ada &lt;b&gt;&amp; W{23}</span> \(<a class="run"', page),
      "the pack's level with its author time and its record, its player and run")

def pixels(path):
    data = open(path, "rb").read()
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
    return w, lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])

# The game's fill colour of each kind, from its own table, and the level's tiles from its text grid.
fill = {m[0]: tuple(int(v) for v in m[1:]) for m in
        re.findall(r"\{'(.)',\s*\"\w+\",\s*\d+,\s*\d+,\s*\d+,\s*(\d+),\s*(\d+),\s*(\d+)\}", open(kinds_h).read())}
check(len(fill) == 7, f"the seven kinds' fill colours read from the game ({len(fill)})")
def tiles(path):
    return [line.rstrip("\n") for line in open(path) if not line.startswith(";") and line.strip()]
shown = {}
for width in (400, 1280):
    for name in ("front", "level", "pack"):
        grid = tiles(pack_level_txt if name == "pack" else level_txt)
        page = open(f"{work}/{name}-{width}.html", encoding="utf-8").read()
        layout = re.search(r"<title>layout (\d+) (\d+) (-?\d+) (-?\d+) (\d+) (\d+)</title>", page)
        check(layout, f"the {name} page at {width} px measured itself")
        scroll, window, left, top, w, h = map(int, layout.groups())
        check(window == width, f"a window {width} px wide, not {window}")
        check(scroll <= window, f"the {name} page at {width} px scrolls sideways: {scroll} px wide")
        # The first picture on the page is of the first level: each tile a square of a whole number of
        # pixels, the centre of each in the game's colour for its kind.
        scale = w // len(grid[0])
        check(scale >= 1 and w == scale * len(grid[0]) and h == scale * len(grid), f"whole pixels a tile: {w}x{h}")
        shot_w, pixel = pixels(f"{work}/{name}-{width}.png")
        check(shot_w >= width, f"a screenshot at least {width} px wide, not {shot_w}")
        for y, row in enumerate(grid):
            for x, symbol in enumerate(row):
                got = pixel(left + x * scale + scale // 2, top + y * scale + scale // 2)
                check(got == fill[symbol], f"tile ({x}, {y}) '{symbol}' on the {name} page at {width} px: {got}, not {fill[symbol]}")
                shown[symbol] = fill[symbol]
        print(f"browser test: {name} page at {width} px: {scroll} px wide, {len(grid[0])}x{len(grid)} tiles of {scale} px")
check(set(shown) >= {".", "#", "o", "x"}, f"the levels show empty, wall, pickup and hazard tiles ({sorted(shown)})")
print(f"browser test: pages, pictures, run link {link.group(1)}")
PY
(cd "$work/player" && rm -rf data/user && ./tilerun --verify "$work/downloaded.run" 1)
