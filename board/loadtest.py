#!/usr/bin/env python3
# loadtest.py GAME_DIR [SECONDS] [CLIENTS] [--url URL] -- many clients on the loopback address send valid and hostile
# runs to a fresh board (or to a running one) for a bounded time; then every accepted run is read back and every
# refusal's reason checked
import argparse, http.client, json, os, random, re, resource, shutil, subprocess, sys, tempfile, threading, time
import urllib.parse

parser = argparse.ArgumentParser(description="Load test of the records board.")
parser.add_argument("game", help="the staged game folder (build/game)")
parser.add_argument("seconds", nargs="?", type=float, default=20)
parser.add_argument("clients", nargs="?", type=int, default=32)
parser.add_argument("--url", help="a running board, or the proxy in front of several, on 127.0.0.1: sent to "
                    "instead of a board of its own; its database must hold no runs yet")
parser.add_argument("--db", help="the database of the board it starts (an SQLite file or a postgresql:// URL; "
                    "default a fresh SQLite file)")
parser.add_argument("--read", action="append", default=[], metavar="URL",
                    help="read every accepted run back from this board too (may repeat; default the board sent to)")
parser.add_argument("--board-pid", action="append", type=int, default=[], metavar="PID",
                    help="with --url: a board process whose CPU time, with its workers', is the board's (may repeat)")
parser.add_argument("--side-pid", action="append", default=[], metavar="NAME=PID",
                    help="a process whose CPU time, with its children's, is printed beside (a proxy, the database)")
parser.add_argument("--flood-rate", type=float, default=1000, metavar="N",
                    help="requests a second the flooding client sends, 50 times what an address may (default 1000; "
                    "0: as fast as it can, which makes the board's work depend on how fast it refuses)")
parser.add_argument("--board-cpus", metavar="LIST",
                    help="the cores the board it starts and its workers run on, as taskset's list (0,1 or 0-1): "
                    "a machine of that many cores, while the clients run on the others")
args = parser.parse_args()
game = os.path.abspath(args.game)
seconds, clients = args.seconds, args.clients
here = os.path.dirname(os.path.abspath(__file__))
env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", TILERUN_FAST="1")
work = tempfile.mkdtemp()

# Valid runs: the first levels of the list played from their committed replays.
player = os.path.join(work, "player")
shutil.copytree(game, player)
shutil.rmtree(os.path.join(player, "data/user"), ignore_errors=True)
os.makedirs(os.path.join(player, "data/user"))
names = open(os.path.join(game, "data/levels/level-list")).read().split()
levels = []  # (name, key, run bytes, image bytes)
for number, name in enumerate(names[:4], 1):
    replay = os.path.join(here, "../tests/replays", name + ".txt")
    if not os.path.exists(replay):
        continue
    subprocess.run(["./tilerun", str(number)], cwd=player, env=dict(env, TILERUN_INPUT=replay),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    run = open(os.path.join(player, "data/user/runs", name + ".run"), "rb").read()
    key = re.search(rb"# image ([0-9a-f]{16})", run).group(1).decode()
    image = open(os.path.join(game, "data/levels", name + ".png"), "rb").read()
    levels.append((name, key, run, image))
assert len(levels) >= 2, "need runs of two levels"

def tree_cpu(pids):
    """CPU seconds of these processes and of all their descendants, the ones they have waited for included."""
    stats = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue  # not a process, or one that has just ended
        stats[int(entry)] = (int(fields[1]), sum(int(f) for f in fields[11:15]))  # ppid; utime stime cutime cstime
    tree, grown = set(pids) & set(stats), True
    while grown:
        more = {pid for pid, (ppid, _) in stats.items() if ppid in tree} - tree
        tree |= more
        grown = bool(more)
    return sum(stats[pid][1] for pid in tree) / os.sysconf("SC_CLK_TCK")

cores = os.cpu_count()  # the board's: all of the machine's unless it is pinned
sides = [(label, int(pid)) for label, pid in (side.split("=", 1) for side in args.side_pid)]
before, before_sides = resource.getrusage(resource.RUSAGE_CHILDREN), [tree_cpu([pid]) for _, pid in sides]
if args.url:
    target = urllib.parse.urlsplit(args.url)
    assert target.hostname == "127.0.0.1", "the clients send from loopback addresses: the board must be on 127.0.0.1"
    port, board = target.port or 80, None
    before_boards = tree_cpu(args.board_pid)
else:
    def pin():
        cpus = set()
        for part in args.board_cpus.split(","):
            first, _, last = part.partition("-")
            cpus |= set(range(int(first), int(last or first) + 1))
        os.sched_setaffinity(0, cpus)
    board = subprocess.Popen([os.path.join(game, "tilerun-board"), "--db", args.db or os.path.join(work, "board.sqlite"),
                              "--host", "127.0.0.1", "--port", "0", "--queue", "64", "--submit-rate", "600"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             preexec_fn=pin if args.board_cpus else None)
    if args.board_cpus:  # the clients keep off the board's cores
        cores = len(os.sched_getaffinity(board.pid))
        os.sched_setaffinity(0, os.sched_getaffinity(0) - os.sched_getaffinity(board.pid) or os.sched_getaffinity(0))
    port = int(re.search(r":(\d+)/", board.stdout.readline()).group(1))
readers = [urllib.parse.urlsplit(url).port or 80 for url in args.read] or [port]
# Every level's image goes up once before the clock starts; clients then send runs by key, as the game does.
def form(fields):
    boundary = "loadtest%016x" % random.getrandbits(64)
    body = b""
    for name, value, filename in fields:
        body += b"--" + boundary.encode() + b"\r\nContent-Disposition: form-data; name=\"" + name.encode() + b"\""
        if filename:
            body += b"; filename=\"" + filename.encode() + b"\""
        body += b"\r\n\r\n" + value + b"\r\n"
    return body + b"--" + boundary.encode() + b"--\r\n", "multipart/form-data; boundary=" + boundary

def post(address, body, content_type):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(address, 0))
    start = time.monotonic()
    try:
        connection.request("POST", "/api/runs", body, {"Content-Type": content_type})
        response = connection.getresponse()
        text = response.read()
        status = response.status
    except (ConnectionError, OSError) as e:  # a huge body may be cut off once the board has refused it
        status, text = 0, str(e).encode()
    connection.close()
    return status, text, time.monotonic() - start

def get(path, port=port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=("127.0.0.250", 0))
    connection.request("GET", path)
    response = connection.getresponse()
    return response.status, response.read()

for i, (name, key, run, image) in enumerate(levels):
    status, text, _ = post("127.0.0.250", *form([("player", b"seed", None), ("token", b"seed-token-0123456789", None),
                                                  ("run", run, "a.run"), ("image", image, "level.png")]))
    assert status == 201, (status, text)

def forged(run):
    time_line = re.search(rb"# time (\d+)", run)
    return run.replace(time_line.group(0), b"# time %d" % (int(time_line.group(1)) - 25))

# What each kind of client sends, and the statuses it may get. Every client plays the seed's runs: the board
# checks them and refuses them as copies (409), as it would a stolen run.
KINDS = {
    "valid": ({409, 429, 503}, lambda c, l: [("player", c["name"], None), ("token", c["token"], None),
                                                 ("run", l[2], "a.run"), ("level", l[1].encode(), None)]),
    "sql name": ({409, 429, 503}, lambda c, l: [("player", b"x'); DROP TABLE runs;--" + c["n"], None),
                                                     ("token", c["token"], None), ("run", l[2], "a.run"),
                                                     ("level", l[1].encode(), None)]),
    "forged": ({422, 429, 503}, lambda c, l: [("player", c["name"], None), ("token", c["token"], None),
                                              ("run", forged(l[2]), "a.run"), ("level", l[1].encode(), None)]),
    "other image": ({422, 429, 503}, lambda c, l: [("player", c["name"], None), ("token", c["token"], None),
                                                   ("run", l[2], "a.run"), ("image", other_image(l), "level.png")]),
    "control name": ({400, 429}, lambda c, l: [("player", b"evil\x1b[2J" + c["n"], None), ("token", c["token"], None),
                                               ("run", l[2], "a.run"), ("level", l[1].encode(), None)]),
    "huge": ({413, 429, 0}, None),
    "malformed": ({400, 429}, None),
    "flood": ({400, 429}, None),
}
def other_image(level):
    return next(l[3] for l in levels if l[1] != level[1])

results, lock = [], threading.Lock()
deadline = time.monotonic() + seconds
def client(i):
    kind = ["valid"] * 6 + ["sql name", "forged", "other image", "control name", "huge", "malformed"]
    kind = "flood" if i == 0 else kind[i % len(kind)]
    c = {"name": b"player%d" % i, "n": b"%d" % i, "token": b"token-of-player-%06d" % i}
    address = "127.0.0.%d" % (10 + i)  # Linux routes all of 127/8 to the loopback device: one address a client
    # The flood keeps a pace of its own: sent as fast as the board refuses it, the flood would grow with every
    # speed-up of the refusal and take the CPU saved, and two runs would ask different work of the board.
    next_at = time.monotonic()
    while time.monotonic() < deadline:
        if kind == "flood" and args.flood_rate > 0:
            next_at = max(next_at + 1 / args.flood_rate, time.monotonic() - 1)
            time.sleep(max(0, next_at - time.monotonic()))
        level = random.choice(levels)
        if kind == "huge":
            body, content_type = form([("run", b"#" * (2 << 20), "a.run")])
        elif kind in ("malformed", "flood"):
            body, content_type = b"--zz\r\nnot a form", "multipart/form-data; boundary=zz"
        else:
            body, content_type = form(KINDS[kind][1](c, level))
        status, text, latency = post(address, body, content_type)
        with lock:
            results.append((kind, c, level[1], status, text, latency))
        if status in (429, 503) and kind != "flood":
            time.sleep(0.5)

threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
load_before = os.getloadavg()[0]
start = time.monotonic()
for t in threads:
    t.start()
for t in threads:
    t.join()
elapsed = time.monotonic() - start
load_after = os.getloadavg()[0]

# Read back: every accepted run is the board's run for its player and level; no refused player is on it.
problems = []
accepted = {}
for kind, c, key, status, text, latency in results:
    if status in (200, 201):
        name = (b"x'); DROP TABLE runs;--" + c["n"] if kind == "sql name" else c["name"]).decode()
        accepted[(name, key)] = True
    if kind not in KINDS or status not in KINDS[kind][0]:
        problems.append(f"{kind}: unexpected status {status}: {text[:200]!r}")
    if status not in (0, 200, 201):
        try:
            reason = json.loads(text).get("error", "")
        except ValueError:
            reason = ""
        if not reason:
            problems.append(f"{kind}: status {status} without a reason: {text[:200]!r}")
runs_of = {l[1]: l[2] for l in levels}
for reader in readers:
    for (name, key) in accepted:
        status, body = get(f"/api/levels/{key}/run?player=" + urllib.parse.quote(name, safe=""), reader)
        if status != 200 or body != runs_of[key]:
            problems.append(f"accepted run of {name!r} on {key} reads back from port {reader} as {status}")
    stored = 0
    for l in levels:
        status, body = get(f"/api/levels/{l[1]}", reader)
        if status != 200:
            problems.append(f"level {l[1]} reads back from port {reader} as {status}")
            continue
        entries = json.loads(body)["times"]
        stored += len(entries)
        for entry in entries:
            if entry["player"] != "seed" and (entry["player"], l[1]) not in accepted:
                problems.append(f"stored without an accepted submission: {entry['player']!r} on {l[1]}")
with open(os.path.join(work, "best.run"), "wb") as f:
    f.write(get(f"/api/levels/{levels[0][1]}/run")[1])

# The board's CPU is taken before the game below runs: the children's time would count that too.
if board:
    board.terminate()
    board.wait()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
else:
    cpu = tree_cpu(args.board_pid) - before_boards if args.board_pid else None
side_cpu = [(label, tree_cpu([pid]) - b) for (label, pid), b in zip(sides, before_sides)]

# A stored run, downloaded, verifies in the game itself.
shutil.rmtree(os.path.join(player, "data/user"))
verify = subprocess.run(["./tilerun", "--verify", os.path.join(work, "best.run"), "1"], cwd=player, env=env,
                        capture_output=True, text=True)
if verify.returncode != 0:
    problems.append("the downloaded best run does not verify: " + verify.stdout)
shutil.rmtree(work)

verified = [r for r in results if r[3] in (200, 201, 409) or (r[3] == 422 and b"does not verify" in r[4])]
checked_ok = [r for r in results if r[3] in (200, 201, 409)]
latencies = sorted(r[5] for r in results if r[0] in ("valid", "sql name") and r[3] in (200, 201, 409))
def pct(p):
    return latencies[min(len(latencies) - 1, int(p / 100 * len(latencies)))] * 1000 if latencies else float("nan")
by = {}
for r in results:
    by.setdefault((r[0], r[3]), 0)
    by[(r[0], r[3])] += 1
print(f"load test: {clients} clients, {elapsed:.1f} s, {len(results)} requests, {os.cpu_count()} cores"
      + (f", the board on cores {args.board_cpus}" if args.board_cpus else "")
      + f"; load average {load_before:.1f} at the start, {load_after:.1f} at the end")
for (kind, status), n in sorted(by.items()):
    print(f"  {kind:13} HTTP {status}: {n}")
print(f"runs checked by workers: {len(verified)} ({len(checked_ok)} verified), "
      f"{len(verified) / elapsed:.1f} checks/s, {len(verified) / elapsed / cores:.1f} checks/s per core of the board")
if cpu is not None:
    print(f"board CPU time (server and workers): {cpu:.1f} s, {len(verified) / cpu:.1f} checks per CPU second")
for label, seconds_used in side_cpu:
    print(f"{label} CPU time: {seconds_used:.1f} s")
print(f"latency of verified runs: p50 {pct(50):.0f} ms, p90 {pct(90):.0f} ms, p99 {pct(99):.0f} ms, max {pct(100):.0f} ms")
print(f"accepted (player, level) pairs: {len(accepted)}, stored times read back: {stored - len(levels)} besides the seeds")
for p in problems[:20]:
    print("PROBLEM:", p)
print("nothing lost, nothing stored unverified, every refusal with its reason" if not problems else
      f"{len(problems)} problems")
sys.exit(1 if problems else 0)
