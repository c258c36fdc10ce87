#!/usr/bin/env python3
# board_seeds.py -- writes the seed corpus of the board_request fuzz target: requests as a client sends them
import io
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
image = open(os.path.join(here, "corpus/level_image/first-steps.png"), "rb").read()
events = open(os.path.join(here, "corpus/run_verify/route"), "rb").read()


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
    return "%016x" % h


SUM = fnv1a(image)
RUN = b"# tilerun run 1\n# level first-steps\n# image " + SUM.encode() + b"\n" + events


def request(method, path, body=b"", headers=()):
    lines = [f"{method} {path} HTTP/1.1", "Host: board"] + list(headers)
    if method == "POST":
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def form(fields, boundary="b0", path="/api/runs"):
    body = b""
    for name, value, filename in fields:
        body += f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"".encode()
        if filename:
            body += f"; filename=\"{filename}\"\r\nContent-Type: application/octet-stream".encode()
        body += b"\r\n\r\n" + value + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return request("POST", path, body, [f"Content-Type: multipart/form-data; boundary={boundary}"])


def submission(player=b"alice", run=RUN, image=image, level=None):
    fields = [("player", player, None), ("token", b"alice-token-0123456789", None), ("run", run, "a.run")]
    if image is not None:
        fields.append(("image", image, "first-steps.png"))
    if level is not None:
        fields.append(("level", level, None))
    return form(fields)


def pack_zip():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("p/level-list", "first-steps\n")
        z.writestr("p/pack.txt", "title First\nauthor Ada\n")
        z.writestr("p/first-steps.png", image)
    return out.getvalue()


def pack_submission(run=RUN):
    return form([("player", b"alice", None), ("token", b"alice-token-0123456789", None), ("pack", pack_zip(), "p.zip"),
                 ("run", run, "first-steps.run")], path="/api/packs")


reads = b"".join(request("GET", path) for path in [
    f"/api/levels/{SUM}", "/api/levels?page=0", "/api/players/alice", f"/api/levels/{SUM}/run?player=alice",
    f"/levels/{SUM}.png", "/?page=0"])
seeds = {
    # A run stored with its level's image, then every read of what was stored.
    "stored-then-read": submission() + reads,
    # The same run sent again by the level's checksum alone, then by another player: slower, then a copy.
    "by-level-key": submission() + submission(image=None, level=SUM.encode()) +
                    submission(player=b"bob", image=None, level=SUM.encode()),
    "lists-paged": b"".join(request("GET", path) for path in [
        "/api/levels?page=1", "/api/levels/0123456789abcdef?page=2", "/api/players/bob?page=3", "/?page=1000001",
        "/api/players/%E2%80%AEx", "/levels/0123456789abcdef.bmp"]),
    "run-refused": submission(run=RUN.replace(b"# time 1900", b"# time 1800")),
    "name-refused": submission(player=b"al\xe2\x80\x8bice"),
    "no-length": b"POST /api/runs HTTP/1.1\r\nHost: board\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    "form-cut-short": submission()[:400],
    "not-http": b"GET /\r\n\x00\xff\r\n\r\n",
    # A pack published with its level's run, then its reads.
    "pack-then-read": pack_submission() + b"".join(request("GET", path) for path in [
        "/api/packs", "/api/packs/p", "/api/packs/p/zip", "/api/packs?page=1"]),
    "pack-unfinished": pack_submission(run=RUN.replace(b"# time 1900", b"# time 1800")),
}
for name, data in seeds.items():
    assert len(data) < 10 << 10, name
    with open(os.path.join(here, "corpus/board_request", name), "wb") as f:
        f.write(data)
