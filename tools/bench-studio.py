#!/usr/bin/python3
"""Speed and memory of the studio as the editor page uses it: the built program started as
`scrivlet studio`, spoken to over one kept-alive HTTP connection on 127.0.0.1.

Usage: tools/bench-studio.py BUILD_DIR [--against OTHER_SCRIVLET] [--runs N]

With --against, a second studio of the other program answers the same requests, taking turns
with this one, in rows of its own.

Figures:
- small document round trip: docs/example.yaml sent to /api/render, wall time from the
  request to the last byte of the reply (median and best of the runs);
- warm render of a 1 m receipt: the studio's CPU time (user + system, all its threads, read
  from /proc/PID/stat around the runs) per render;
- an edit of a 2.3 m receipt of 186 blocks: /api/edit changing one text, wall and CPU per edit;
  and the same edit as the editor page sends it, holding the picture's strips (only those the
  edit changed come back);
- the studio's resident memory after warming up and after every phase, and over a last run of
  many renders: a long-running studio must not grow from one request to the next.

The CPU clock of /proc ticks 100 times a second, so CPU figures are totals over the runs
divided by their number.
"""
import http.client
import importlib.util
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
_spec = importlib.util.spec_from_file_location("bench_receipt", os.path.join(ROOT, "tools", "bench-receipt.py"))
_receipt = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_receipt)
TICK = os.sysconf("SC_CLK_TCK")


def blocks_of(doc, n):
    """The document cut to its first n blocks (one block a line below "blocks:")."""
    head, _, rest = doc.partition("blocks:\n")
    lines = [l for l in rest.splitlines(keepends=True) if l.startswith("  - ")]
    if len(lines) < n:
        sys.exit("bench-studio: the receipt has only %d blocks" % len(lines))
    return head + "blocks:\n" + "".join(lines[:n])


class Studio:
    def __init__(self, program, folder):
        env = {"PATH": "/usr/bin:/bin", "HOME": folder, "XDG_CONFIG_HOME": os.path.join(folder, "config"),
               "XDG_CACHE_HOME": os.path.join(folder, "cache"), "SCRIVLET_NO_UPDATE_CHECK": "1",
               "LANG": "C.UTF-8", "SCRIVLET_TEST_STUDIO_PORT": "0"}
        with open(os.path.join(folder, "doc.yaml"), "w") as f:
            f.write("version: 1\nblocks: []\n")
        self.proc = subprocess.Popen([program, "studio", "doc.yaml", "--no-open", "--new"], cwd=folder, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True)
        self.port, self.token = 0, ""
        for line in self.proc.stderr:
            line = line.strip()
            if line.startswith("open http://127.0.0.1:"):
                url = line.split()[1]
                self.port = int(url.split(":")[2].split("/")[0])
                self.token = url.split("token=")[1].split("&")[0]
                break
        if not self.port:
            self.proc.kill()
            sys.exit("bench-studio: the studio printed no link")
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port)

    def call(self, path, body):
        data = json.dumps(body).encode()
        self.conn.request("POST", path, data, {"X-Studio-Token": self.token, "Content-Type": "application/json"})
        r = self.conn.getresponse()
        reply = r.read()
        if r.status != 200:
            sys.exit("bench-studio: %s answered %d: %s" % (path, r.status, reply[:200]))
        out = json.loads(reply)
        if not out.get("ok"):
            sys.exit("bench-studio: %s failed: %s" % (path, out.get("errors")))
        return out

    def cpu(self):
        """User + system seconds of the studio so far."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK

    def rss(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def close(self):
        self.conn.close()
        self.proc.terminate()
        self.proc.wait()


def timed(studios, runs, send, rounds=4):
    """Per studio: the wall seconds of each run and the CPU seconds per run. The studios take
    turns, a few runs at a time, so that they meet the same load on the machine."""
    walls = [[] for _ in studios]
    cpus = [0.0 for _ in studios]
    for r in range(rounds):
        for k, st in enumerate(studios):
            cpu = st.cpu()
            for i in range(r * runs // rounds, (r + 1) * runs // rounds):
                t = time.perf_counter()
                send(st, i)
                walls[k].append(time.perf_counter() - t)
            cpus[k] += st.cpu() - cpu
    return [(w, c / runs) for w, c in zip(walls, cpus)]


def report(name, results, target=None, on_cpu=False):
    for label, (walls, cpu) in results:
        med = statistics.median(walls) * 1000
        line = "%-34s %-6s median %6.1f ms, best %6.1f ms, server CPU %5.1f ms" % (
            name, label, med, min(walls) * 1000, cpu * 1000)
        if target:
            value = cpu * 1000 if on_cpu else med
            line += "   target %g ms: %s" % (target, "met" if value < target else "missed")
        print(line, flush=True)


def main():
    a, progs = _receipt.programs("bench-studio", 40)
    tmp = tempfile.TemporaryDirectory(prefix="bench-studio-")
    studios = []
    try:
        for i, (_, p) in enumerate(progs):
            folder = os.path.join(tmp.name, str(i))
            os.mkdir(folder)
            studios.append(Studio(p, folder))
        labels = [label for label, _ in progs]
        s = studios[0]
        with open(os.path.join(ROOT, "docs", "example.yaml")) as f:
            small = f.read()
        # Units of the receipt benchmark, as many as one metre takes, and a long receipt of
        # 186 blocks.
        per = s.call("/api/render", {"yaml": _receipt.receipt(2)})["h"] - s.call("/api/render", {"yaml": _receipt.receipt(1)})["h"]
        metre = _receipt.receipt(max(1, round(8000 / per)))
        long_doc = blocks_of(_receipt.receipt(15), 186)
        heights = {name: s.call("/api/render", {"yaml": doc})["h"] for name, doc in (("small", small), ("metre", metre), ("long", long_doc))}
        for st in studios:
            for _ in range(5):
                st.call("/api/render", {"yaml": small})
                st.call("/api/render", {"yaml": metre})
        for label, st in zip(labels, studios):
            print("%-6s studio pid %d, resident %.1f MB after warming up" % (label, st.proc.pid, st.rss()))

        render = lambda doc: lambda st, i: st.call("/api/render", {"yaml": doc})
        report("small document round trip (%.0f mm)" % (heights["small"] / 8),
               zip(labels, timed(studios, 4 * a.runs, render(small))), 10)
        report("warm render, %.2f m" % (heights["metre"] / 8000), zip(labels, timed(studios, a.runs, render(metre))),
               35, on_cpu=True)

        words = ["Pick up fresh bread", "Pick up fresh bread at the bakery", "Pick up bread"]
        # The i-th edit: one text of one of the repeated blocks.
        ops = lambda i: [{"op": "set", "index": 2 + 13 * (i % 14), "key": "text", "value": words[i % len(words)]}]
        edit = lambda st, i: st.call("/api/edit", {"yaml": long_doc, "ops": ops(i)})
        report("edit, %.2f m of 186 blocks" % (heights["long"] / 8000),
               zip(labels, timed(studios, max(4, a.runs // 2), edit)))
        # As the editor page asks: the picture as strips, those it holds without their pictures
        # (a studio that knows no strips ignores the key and sends the one picture).
        held = {}
        for st in studios:
            got = st.call("/api/render", {"yaml": long_doc, "have": []})
            held[id(st)] = [x["id"] for x in got.get("strips") or []]
        strip_edit = lambda st, i: st.call("/api/edit", {"yaml": long_doc, "have": held[id(st)], "ops": ops(i)})
        report("edit as the page asks (strips held)", zip(labels, timed(studios, max(4, a.runs // 2), strip_edit)))

        # Many more renders of every size: the resident size levels off.
        for label, st in zip(labels, studios):
            marks = []
            for _ in range(5):
                for _ in range(a.runs):
                    st.call("/api/render", {"yaml": small})
                    st.call("/api/render", {"yaml": metre})
                st.call("/api/render", {"yaml": long_doc})
                marks.append(st.rss())
            print("%-6s resident after each of 5 rounds of %d renders: %s MB; %+.1f MB over the last four" % (
                label, 2 * a.runs + 1, ", ".join("%.1f" % m for m in marks), marks[-1] - marks[0]), flush=True)
    finally:
        for st in studios:
            st.close()


if __name__ == "__main__":
    main()
