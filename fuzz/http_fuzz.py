#!/usr/bin/python3
"""HTTP-level fuzzing of the sorvo binary.

A raw HTTP server on 127.0.0.1 answers every request of a run with a
mutated response: status lines, header blocks, Content-Length,
chunking, compression, redirects, the way the connection ends, and
bodies built from valid answers of the service and then damaged. Each
run starts the binary (ideally the ASan+UBSan build) on one command and
checks how it ended:

  - status 0, 1, 2 or 3 and no sanitizer report;
  - on failure, standard error is exactly one line "sorvo: ..." with no
    control character in it; on success there is no "sorvo:" line;
  - the run ends by itself (a stalled reply never lasts long).

Usage:
  fuzz/http_fuzz.py --sorvo build-asan/sorvo [--runs 2000] [--seed 1]
                    [--jobs 2] [--findings DIR] [--replay FILE]

Every finding is written to the findings directory as a JSON file that
--replay runs again. Bounded: a fixed number of runs, each with a time
limit; the servers stop with the script.
"""

import argparse
import base64
import gzip
import json
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

# ---------------------------------------------------------------- seeds

WORKSPACES = json.dumps([
    {"id": "w1", "name": "Larkspur Labs", "role": "owner", "member_count": 2},
    {"id": "w2", "name": "Harbor & Finch", "role": "member", "member_count": 1},
])
PROJECTS = json.dumps([
    {"id": "P1", "name": "Field App", "workspace_id": "w1"},
    {"id": "P2", "name": "Dispatch", "workspace_id": "w1"},
])
SPEC = {"id": "S1", "request_id": "R1", "title": "Dark mode", "content": "# Dark mode\n\nBody.\n",
        "locked": False, "created_at": "2024-05-01T10:00:00Z"}
SPECS = json.dumps([SPEC, dict(SPEC, id="S2", title="Offline photos", locked=True)])
REQUEST = {"id": "R1", "name": "Dark mode", "type": "feature", "status": "open", "score": 7.25,
           "description": "Users want it.", "analysis": "Strong signal.",
           "reach": 9, "impact": 3, "goal_alignment": 1.2, "effort": 4,
           "captures": [{"id": "c1", "content": "please", "created_at": "2024-05-01T10:00:00Z"}],
           "solution_paths": [{"id": "p1", "question": "When?",
                               "options": [{"label": "A", "description": "Now"}]}],
           "created_at": "2024-05-01T10:00:00Z"}
REQUESTS = json.dumps([REQUEST, dict(REQUEST, id="R2", name="Export", score=3)])
SOURCES = json.dumps([{"id": "src1", "name": "Zendesk", "type": "zendesk", "status": "ready",
                       "last_indexed_at": "2024-05-01T10:00:00Z"}])
USER = json.dumps({"id": "u1", "name": "Robin Ashby", "email": "robin@example.com"})
CAPTURE = json.dumps({"id": "c1", "name": "", "status": "pending"})
ERROR = json.dumps({"code": "not_found", "error": "not found", "meta": {"id": "S1"}})

ANSWERS = json.dumps([{"solution_path_id": "p1", "selections": [{"label": "A", "custom": False}]}])

# (arguments, the body a healthy service answers with)
COMMANDS = [
    (["workspace", "list"], WORKSPACES),
    (["workspace", "list", "--json"], WORKSPACES),
    (["workspace", "switch", "w1"], WORKSPACES),
    (["project", "list", "-q"], PROJECTS),
    (["project", "switch", "P1"], PROJECTS),
    (["spec", "list"], SPECS),
    (["spec", "list", "--json"], SPECS),
    (["spec", "view", "S1"], json.dumps(SPEC)),
    (["spec", "info", "S1"], json.dumps(SPEC)),
    (["spec", "download", "S1", "-o", "out.md"], json.dumps(SPEC)),
    (["spec", "lock", "S1"], json.dumps(SPEC)),
    (["request", "list"], REQUESTS),
    (["request", "list", "-q"], REQUESTS),
    (["request", "list", "--json"], REQUESTS),
    (["request", "view", "R1"], json.dumps(REQUEST)),
    (["request", "regenerate", "R1", "-e", "faster"], json.dumps(REQUEST)),
    (["request", "draft", "R1", "-f", "answers.json"], json.dumps(REQUEST)),
    (["capture", "create", "-m", "Photos vanish offline"], CAPTURE),
    (["source", "list"], SOURCES),
    (["source", "index", "src1"], "{}"),
    (["auth", "status"], USER),
]

JSON_TOKENS = ["{", "}", "[", "]", ",", ":", '"', "\\", "\\u0000", "\\ud800", "\\u001b[2J",
               "\\n", "\\r", "null", "true", "false", "-0", "1e999", "-1e400", "0.5e-400",
               "9223372036854775808", "-9223372036854775809", "1.7976931348623157e309", "\"\"",
               "{}", "[]", "\x00", "\x1b", "\xff", "\xc3", "\xed\xa0\x80", "\"id\":", "\"score\":",
               "\"title\":", "\"content\":", "\"created_at\":\"2024-02-30T25:61:00Z\"",
               "\"created_at\":\"\"", "\"locked\":1", "\"score\":\"x\""]

# ---------------------------------------------------------------- mutation

MAX_BODY = 4 << 20  # keeps one run's reply, and the time to build it, small


def mutate_json(rng, text):
    data = bytearray(text.encode("utf-8", "surrogatepass"))
    for _ in range(rng.choice([1, 1, 1, 2, 3, 5])):
        if not data:
            data = bytearray(b"[")
        op = rng.randrange(9)
        at = rng.randrange(len(data) + 1)
        if op == 0:  # flip a byte
            at = min(at, len(data) - 1)
            data[at] = rng.randrange(256)
        elif op == 1:  # cut
            del data[at:]
        elif op == 2:  # insert a token
            data[at:at] = rng.choice(JSON_TOKENS).encode("latin-1", "ignore")
        elif op == 3:  # delete a span
            del data[at:at + rng.randrange(1, 16)]
        elif op == 4:  # duplicate a span
            span = data[at:at + rng.randrange(1, 64)]
            data[at:at] = span * rng.randrange(1, 4)
        elif op == 5:  # nest (shallow enough to stay off the known deep-nesting fault)
            depth = rng.choice([1, 10, 100, 500])
            data[at:at] = b"[" * depth + b"1" + b"]" * depth
        elif op == 6:  # a string full of controls and escapes
            data[at:at] = rng.choice([b'"a\\nb\\u001b]0;x\\u0007c"', b'"\xe6\x97\xa5\xe6\x9c\xac"',
                                      b'"\\ud83d\\ude00"', b'"\\udc00"', b'"' + b"x" * 70000 + b'"'])
        elif op == 7:  # swap quotes / brackets
            data = bytearray(bytes(data).replace(rng.choice([b"}", b"]", b'"', b","]),
                                                 rng.choice([b"]", b"}", b"'", b""]), 1))
        else:  # repeat the list's elements many times
            if data[:1] == b"[" and data[-1:] == b"]" and 2 < len(data) < 20000:
                inner = data[1:-1]
                data = bytearray(b"[" + b",".join([bytes(inner)] * rng.randrange(2, 200)) + b"]")
    return bytes(data[:MAX_BODY])


def body_for(rng, healthy, status):
    if status >= 400 and rng.random() < 0.7:
        base = rng.choice([ERROR, json.dumps({"error": "bad\r\nthing\x1b[31m"}),
                           json.dumps({"code": "x" * rng.choice([1, 300, 5000]), "meta": {}}),
                           json.dumps({"code": 5}), "<html>oops</html>", ""])
    else:
        base = healthy
    choice = rng.random()
    if choice < 0.25:
        return base.encode()
    if choice < 0.9:
        return mutate_json(rng, base)
    return rng.choice([b"", b" ", b"\x00" * 10, os.urandom(rng.randrange(1, 200)), b"[" * 2000])


def compress(rng, body):
    """(Content-Encoding value or None, encoded body)."""
    kind = rng.random()
    if kind < 0.6:
        return None, body
    if kind < 0.75:
        enc, data = "gzip", gzip.compress(body)
    elif kind < 0.85:
        enc, data = "deflate", zlib.compress(body)
    elif kind < 0.9:
        co = zlib.compressobj(wbits=-15)
        enc, data = "deflate", co.compress(body) + co.flush()
    else:
        enc = rng.choice(["br", "gzip, gzip", "x-gzip", "identity", "compress", "GZIP", "gzip\x1b"])
        data = gzip.compress(body) if "gzip" in enc.lower() else body
    damage = rng.random()
    if damage < 0.15 and data:
        data = data[:rng.randrange(len(data))]  # cut
    elif damage < 0.25 and data:
        b = bytearray(data)
        b[rng.randrange(len(b))] ^= 1 << rng.randrange(8)
        data = bytes(b)
    elif damage < 0.3:
        data = data + rng.choice([b"junk", gzip.compress(b"[]"), b"\x00"])
    return enc, data


def chunk(rng, data):
    out = []
    at = 0
    while at < len(data):
        n = rng.choice([1, 3, 64, 1000, 70000] if len(data) < 100000 else [1000, 70000])
        piece = data[at:at + n]
        size = b"%x" % len(piece)
        if rng.random() < 0.05:
            size = rng.choice([b"zz", b"-1", b"ffffffffffffffffff", b"%x" % (len(piece) + 5), b""])
        ext = b";ext=1" if rng.random() < 0.05 else b""
        out.append(size + ext + b"\r\n" + piece + b"\r\n")
        at += n
    ending = rng.random()
    if ending < 0.85:
        out.append(b"0\r\n\r\n")
    elif ending < 0.9:
        out.append(b"0\r\nX-Trailer: 1\r\n\r\n")
    # else: no final chunk
    return b"".join(out)


STATUSES = [200] * 12 + [201, 202, 204, 206, 299, 300, 301, 302, 303, 304, 305, 307, 308, 399,
                         400, 401, 403, 404, 409, 422, 429, 499, 500, 502, 503, 599]


def status_line(rng, status):
    r = rng.random()
    if r < 0.85:
        return b"HTTP/1.1 %d Reason\r\n" % status
    return rng.choice([b"HTTP/1.0 %d OK\r\n" % status, b"HTTP/1.1 %d\r\n" % status,
                       b"HTTP/1.1 %d \r\n" % status, b"HTTP/2 %d OK\r\n" % status,
                       b"HTTP/1.1 2x0 OK\r\n", b"HTTP/1.1 -200 OK\r\n", b"HTTP/1.1 99999 OK\r\n",
                       b"garbage\r\n", b"\r\n", b"HTTP/1.1 200 OK\n", b"HTTP/9.9 200 OK\r\n",
                       b"HTTP/1.1 200 " + b"R" * 20000 + b"\r\n",
                       b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 %d OK\r\n" % status,
                       b"HTTP/1.1 103 Early\r\nLink: x\r\n\r\nHTTP/1.1 %d OK\r\n" % status])


def location(rng, ctx):
    return rng.choice([
        b"/next", b"next", b"../up", b"?page=2", b"", b" ", b"//127.0.0.1:1/x",
        ctx["self"] + b"/other", ctx["other"] + b"/steal", b"http://127.0.0.1:1/closed",
        b"https://127.0.0.1:" + str(ctx["port"]).encode() + b"/tls", b"ftp://127.0.0.1/x",
        b"file:///etc/passwd", b"http://[::1", b"http://a b/", b"/x\x00y", b"/" + b"a" * 9000,
        b"http://user:pw@127.0.0.1:" + str(ctx["port"]).encode() + b"/x"])


def make_reply(rng, healthy, ctx):
    """One raw response and how the connection ends: (bytes, end)."""
    status = rng.choice(STATUSES)
    body = body_for(rng, healthy, status)
    headers = [b"Content-Type: application/json"]
    enc, data = compress(rng, body)
    if enc is not None:
        headers.append(b"Content-Encoding: " + enc.encode("latin-1"))
    if 300 <= status < 400 and rng.random() < 0.8:
        headers.append(b"Location: " + location(rng, ctx))
    framing = rng.random()
    if framing < 0.55:
        length = len(data)
        lr = rng.random()
        if lr < 0.1:
            length = max(0, length - rng.randrange(1, 50))
        elif lr < 0.2:
            length += rng.randrange(1, 50)
        if lr < 0.25 and rng.random() < 0.3:
            headers.append(rng.choice([b"Content-Length: -1", b"Content-Length: abc",
                                       b"Content-Length: 99999999999999999999",
                                       b"Content-Length: 1, 2", b"Content-Length: 0x10",
                                       b"Content-Length: " + str(length + 1).encode()]))
        headers.append(b"Content-Length: " + str(length).encode())
        payload = data
    elif framing < 0.85:
        headers.append(b"Transfer-Encoding: chunked")
        if rng.random() < 0.05:
            headers.append(b"Content-Length: 3")
        payload = chunk(rng, data)
    else:
        headers.append(b"Connection: close")  # the body runs until the close
        payload = data
    extra = rng.random()
    if extra < 0.05:
        headers.append(b"X-Long: " + b"v" * rng.choice([1000, 50000, 200000]))
    elif extra < 0.1:
        headers.append(rng.choice([b"no colon here", b": empty name", b" folded: line",
                                   b"X-Ctl: a\x1b[2Jb", b"X-Nul: a\x00b", b"Content-Type:"]))
    elif extra < 0.13:
        headers.extend(b"X-Many-%d: v" % i for i in range(rng.choice([100, 3000])))
    rng.shuffle(headers)
    raw = status_line(rng, status) + b"\r\n".join(headers) + b"\r\n\r\n" + payload
    end = rng.choices(["close", "keep", "reset", "stall"], [60, 25, 10, 5])[0]
    if framing >= 0.85 and end == "keep":
        # A body that runs until the close would only end when the server's
        # wait for the next request times out: sorvo has no overall time-out.
        end = "close"
    return raw, end


def make_plan(rng, healthy, ctx):
    # A few replies: the first ones may redirect or 401, the last repeats.
    n = rng.choice([1, 1, 1, 2, 3])
    return [make_reply(rng, healthy, ctx) for _ in range(n)]

# ---------------------------------------------------------------- server


class Server:
    """Answers the requests of run N (paths under /rN) with its plan."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.plans = {}
        self.served = {}
        self.lock = threading.Lock()
        self.stopping = False
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def set_plan(self, run, plan):
        with self.lock:
            self.plans[run] = plan
            self.served[run] = 0

    def drop_plan(self, run):
        with self.lock:
            self.plans.pop(run, None)
            self.served.pop(run, None)

    def next_reply(self, target):
        m = re.match(rb"/r(\d+)(/|\?|$)", target)
        with self.lock:
            if not m or int(m.group(1)) not in self.plans:
                return b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "close"
            run = int(m.group(1))
            plan = self.plans[run]
            i = min(self.served[run], len(plan) - 1)
            self.served[run] += 1
            return plan[i]

    def accept_loop(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        conn.settimeout(5)
        buf = b""
        try:
            while True:
                while b"\r\n\r\n" not in buf:
                    more = conn.recv(65536)
                    if not more:
                        return
                    buf += more
                head, buf = buf.split(b"\r\n\r\n", 1)
                m = re.search(rb"(?i)\r\ncontent-length:\s*(\d+)", head)
                need = int(m.group(1)) if m else 0
                while len(buf) < need:
                    more = conn.recv(65536)
                    if not more:
                        return
                    buf += more
                buf = buf[need:]
                target = head.split(b" ")[1] if b" " in head else b"/"
                raw, end = self.next_reply(target)
                conn.sendall(raw)
                if end == "keep":
                    continue
                if end == "reset":
                    time.sleep(0.01)
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                elif end == "stall":
                    time.sleep(0.5)
                return
        except OSError:
            return
        finally:
            conn.close()

    def stop(self):
        self.stopping = True
        self.sock.close()

# ---------------------------------------------------------------- runs


SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:|"
                       r"SUMMARY: ")


def check(proc_status, out, err, timed_out):
    """A list of what is wrong with one run's outcome."""
    problems = []
    text = err.decode("utf-8", "replace")
    if timed_out:
        problems.append("did not end in time")
    if SANITIZER.search(text):
        problems.append("sanitizer report")
    if proc_status < 0:
        problems.append("ended by signal %d" % -proc_status)
    elif proc_status not in (0, 1, 2, 3):
        problems.append("exit status %d" % proc_status)
    lines = err.split(b"\n")
    failure_lines = [l for l in lines if l.startswith(b"sorvo:")]
    if proc_status in (1, 2, 3) and not timed_out:
        if not (err.endswith(b"\n") and err.count(b"\n") == 1 and err.startswith(b"sorvo: ")):
            problems.append("standard error is not exactly one failure line")
        elif re.search(rb"[\x00-\x1f\x7f]", err[:-1]):
            problems.append("control character in the failure line")
    elif proc_status == 0 and failure_lines:
        problems.append("failure line on success")
    return problems


def run_one(args, server, other, run, rng, workdir):
    cmd, healthy = rng.choice(COMMANDS)
    ctx = {"self": b"http://127.0.0.1:%d/r%d" % (server.port, run),
           "other": b"http://127.0.0.1:%d/r%d" % (other.port, run), "port": server.port}
    plan = make_plan(rng, healthy, ctx)
    return execute(args, server, other, run, cmd, plan, workdir)


def execute(args, server, other, run, cmd, plan, workdir):
    server.set_plan(run, plan)
    other.set_plan(run, plan)
    home = os.path.join(workdir, "run%d" % run)
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, "answers.json"), "w") as f:
        f.write(ANSWERS)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "SORVO_TOKEN": "tok",
           "SORVO_API_BASE": "http://127.0.0.1:%d/r%d" % (server.port, run),
           "SORVO_PROJECT": "P1", "SORVO_CONFIG": os.path.join(home, "config.toml"),
           "TZ": "UTC0", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus",
           "ASAN_OPTIONS": "exitcode=86:detect_leaks=1:abort_on_error=0",
           "UBSAN_OPTIONS": "exitcode=87:print_stacktrace=1:halt_on_error=1"}
    timed_out = False
    try:
        p = subprocess.run([args.sorvo] + cmd, env=env, cwd=home, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=args.timeout)
        status, out, err = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        status, out, err, timed_out = -9, e.stdout or b"", e.stderr or b"", True
    server.drop_plan(run)
    other.drop_plan(run)
    shutil.rmtree(home, ignore_errors=True)
    return cmd, plan, status, out, err, timed_out


def save_finding(args, run, cmd, plan, status, err, problems):
    os.makedirs(args.findings, exist_ok=True)
    path = os.path.join(args.findings, "finding-%d-%d.json" % (args.seed, run))
    with open(path, "w") as f:
        json.dump({"command": cmd, "status": status, "problems": problems,
                   "stderr": err.decode("utf-8", "replace")[-4000:],
                   "plan": [[base64.b64encode(raw).decode(), end] for raw, end in plan]}, f)
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sorvo", required=True, help="the sorvo binary (ASan+UBSan build)")
    ap.add_argument("--runs", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=30, help="seconds one run may take")
    ap.add_argument("--findings", default="fuzz-findings")
    ap.add_argument("--replay", help="a finding's JSON file to run once more")
    args = ap.parse_args()
    # Each run starts in a home directory of its own.
    args.sorvo = os.path.abspath(args.sorvo)

    server, other = Server(), Server()
    workdir = tempfile.mkdtemp(prefix="sorvo-http-fuzz-")
    try:
        if args.replay:
            with open(args.replay) as f:
                finding = json.load(f)
            plan = [(base64.b64decode(raw), end) for raw, end in finding["plan"]]
            cmd, _, status, out, err, timed_out = execute(args, server, other, 0,
                                                          finding["command"], plan, workdir)
            print("status", status, "problems", check(status, out, err, timed_out))
            sys.stdout.write(err.decode("utf-8", "replace"))
            return 0
        return fuzz(args, server, other, workdir)
    finally:
        server.stop()
        other.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def fuzz(args, server, other, workdir):
    counts = {"runs": 0, "findings": 0}
    statuses = {}
    lock = threading.Lock()
    next_run = [0]
    started = time.time()

    def worker():
        while True:
            with lock:
                if next_run[0] >= args.runs:
                    return
                run = next_run[0]
                next_run[0] += 1
            rng = random.Random(args.seed * 1000003 + run)
            cmd, plan, status, out, err, timed_out = run_one(args, server, other, run, rng,
                                                             workdir)
            problems = check(status, out, err, timed_out)
            with lock:
                counts["runs"] += 1
                statuses[status] = statuses.get(status, 0) + 1
                if problems:
                    counts["findings"] += 1
                    path = save_finding(args, run, cmd, plan, status, err, problems)
                    print("FINDING run %d %s: %s (%s)" % (run, " ".join(cmd), ", ".join(problems),
                                                          path), flush=True)
                if counts["runs"] % 100 == 0:
                    print("%d runs, %d findings, %.0f s" % (counts["runs"], counts["findings"],
                                                            time.time() - started), flush=True)

    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("done: %d runs, %d findings, exit statuses %s, %.0f s" % (
        counts["runs"], counts["findings"],
        ", ".join("%d: %d" % kv for kv in sorted(statuses.items())), time.time() - started))
    return 1 if counts["findings"] else 0


if __name__ == "__main__":
    sys.exit(main())
