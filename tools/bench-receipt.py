#!/usr/bin/python3
"""Render speed and memory of whole runs of the program: receipts of 0.25, 1 and 3 m written
as a PNG, as a job file and as a --screen PNG; `version`, `--help` and `validate` of a small
note against an empty C++ program linked to the C++ run time as the program is
(empty_program), and `validate` of 200 small files; and `preview docs/example.yaml` against
tools/pillow-example.py (Python, PyYAML and Pillow drawing the same page), also repeated to a
metre; and each 1 m case against the memory floor, a tiny program (page_floor) that only
writes a fresh page of the same width and height.

Usage: tools/bench-receipt.py BUILD_DIR [--against OTHER_SCRIVLET] [--runs N]

Each figure is the CPU time (user + system) of the whole process, the least of N runs (20 N
for start-up, each row in turns with the empty program and set against its least in that row;
4 N for the 1 m table, where each ratio's two sides take turns), and its peak
resident memory, read from the kernel's accounting of the finished child (wait4), so time spent
waiting for other work on the machine does not count; a busy machine still slows each run
somewhat (shared caches), hence the least. With --against, the other program runs the same
cases in the same run, alternately with this one, in a column of its own.
The parent stays small (no PIL or numpy here): a child's peak memory can't be less than the
parent's at the spawn, shown as the "floor" row (/bin/true).
"""
import argparse
import os
import struct
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
UNIT = """\
  - {{type: header, title: Order {i}, kicker: Corner shop, meta: Sat 20 Dec}}
  - {{type: heading, text: Morning round {i}}}
  - {{type: text, text: "Pick up **fresh bread** at the bakery, and *ripe* tomatoes from the market before {h} pm."}}
  - {{type: fit, text: Back by {h} pm, lines: 1}}
  - {{type: kicker, text: Week {i}, icon: calendar}}
  - {{type: list, items: [Oat milk, Eggs, "Long items wrap beside their marker and keep its edge"]}}
  - {{type: checklist, items: [Apples, {{text: Pears, done: true}}, {{text: Coffee beans, qty: 1 kg}}]}}
  - {{type: kv, rows: {{Table: "{i}", Guests: "4", Server: Sam}}}}
  - {{type: table, columns: [Item, Qty, Price], rows: [[Tea, "2", "3.00"], [Scone, "1", "2.50"]]}}
  - {{type: line-items, currency: $, items: [{{name: Paper rolls, price: 24.99}}, {{name: Sleeves, qty: {h}, price: 1.25}}]}}
  - {{type: divider}}
  - {{type: section, text: Notes}}
  - {{type: chips, items: [Paid, Takeaway]}}
"""


NOTE = """\
version: 1
title: Errands
blocks:
  - {{type: heading, text: Saturday {i}}}
  - Pick up the parcel before noon.
  - {{type: checklist, items: [Milk, Eggs, {{text: Bread, done: true}}]}}
"""


def receipt(n):
    """A receipt of n units: the text kinds first, then the lists, tables and line items."""
    units = "".join(UNIT.format(i=i + 1, h=i % 11 + 1) for i in range(n))
    return "version: 1\ntitle: Receipt\nblocks:\n" + units


def example_metre(path, rows_per_copy):
    """docs/example.yaml's blocks repeated to a metre of paper (8000 rows)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    head, blocks = text.split("blocks:\n", 1)
    return head + "blocks:\n" + blocks * max(1, round(8000 / rows_per_copy))


def run(argv, cwd, env):
    """(CPU seconds, peak resident bytes, exit status) of one run, output thrown away. Spawned
    without copying this process first, so the child's figures hold little of the launch."""
    os.chdir(cwd)
    null = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    pid = os.posix_spawn(argv[0], argv, env, file_actions=null)
    _, status, ru = os.wait4(pid, 0)
    return ru.ru_utime + ru.ru_stime, ru.ru_maxrss * 1024, os.waitstatus_to_exitcode(status)


def measure(argv, cwd, env, runs):
    best, peak = None, 0
    for _ in range(runs):
        cpu, rss, code = run(argv, cwd, env)
        if code != 0:
            sys.exit("bench-receipt: %s exited with %d" % (" ".join(argv), code))
        best = cpu if best is None else min(best, cpu)
        peak = max(peak, rss)
    return best, peak


def png_height(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">I", head[20:24])[0]


def programs(name, runs):
    """The command line of a benchmark (BUILD_DIR [--against OTHER] [--runs N]) and the programs
    it names, labelled "this" and "other"."""
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--against", help="another scrivlet program to run side by side")
    ap.add_argument("--runs", type=int, default=runs)
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    progs = [("this", os.path.abspath(os.path.join(a.build, "scrivlet")))]
    if a.against:
        progs.append(("other", os.path.abspath(a.against)))
    for _, p in progs:
        if not os.access(p, os.X_OK):
            sys.exit("%s: %s is missing" % (name, p))
    return a, progs


def main():
    a, progs = programs("bench-receipt", 5)
    tmp = tempfile.TemporaryDirectory(prefix="bench-receipt-")
    d = tmp.name
    env = {"PATH": "/usr/bin:/bin", "HOME": d, "XDG_CONFIG_HOME": os.path.join(d, "config"),
           "XDG_CACHE_HOME": os.path.join(d, "cache"), "SCRIVLET_NO_UPDATE_CHECK": "1", "LANG": "C.UTF-8"}

    # Rows per unit from two short receipts, then as many units as each length needs.
    rows = []
    for n in (1, 3):
        with open(os.path.join(d, "cal.yaml"), "w") as f:
            f.write(receipt(n))
        measure([progs[0][1], "preview", "cal.yaml", "-o", "cal.png"], d, env, 1)
        rows.append(png_height(os.path.join(d, "cal.png")))
    per, fixed = (rows[1] - rows[0]) / 2, rows[0] - (rows[1] - rows[0]) / 2
    docs = {}
    for metres in (0.25, 1, 3):
        n = max(1, round((metres * 8000 - fixed) / per))
        name = "r%g.yaml" % metres
        with open(os.path.join(d, name), "w") as f:
            f.write(receipt(n))
        docs[metres] = name

    outputs = [("PNG", ["preview", "{doc}", "-o", "out.png"]),
               ("job", ["print", "{doc}", "-o", "out.bin"]),
               ("--screen", ["preview", "{doc}", "--screen", "-o", "out.png"])]
    head = "%-22s" % "case"
    for label, _ in progs:
        head += " %12s %10s" % (label + " CPU ms", "peak MB")
    if len(progs) == 2:
        head += " %9s" % "CPU ratio"
    print(head)

    def row(name, argvs, runs, target=None):
        results = [None] * len(progs)
        # Alternating runs, so that both programs meet the same load.
        for _ in range(runs):
            for i, (_, p) in enumerate(progs):
                cpu, rss = measure([p] + argvs, d, env, 1)
                old = results[i]
                results[i] = (cpu, rss) if old is None else (min(old[0], cpu), max(old[1], rss))
        line = "%-22s" % name
        for cpu, rss in results:
            line += " %12.1f %10.1f" % (cpu * 1000, rss / 2**20)
        if len(progs) == 2:
            line += " %8.2fx" % (results[1][0] / results[0][0])
        if target:
            ms, mb = target
            over = [w for w, bad in (("CPU", ms and results[0][0] * 1000 > ms), ("memory", mb and results[0][1] / 2**20 > mb)) if bad]
            line += "   target %s: %s" % (" / ".join(t for t in ("%g ms" % ms if ms else "", "%g MB" % mb if mb else "") if t),
                                          "over in " + " and ".join(over) if over else "met")
        print(line, flush=True)
        return results

    floor = measure(["/bin/true"], d, env, 20 * a.runs)
    print("%-22s %12.1f %10.1f" % ("floor (/bin/true)", floor[0] * 1000, floor[1] / 2**20))
    # The targets: 100 ms of CPU a metre (PNG and job), peak memory for 3 m.
    targets = {(1, "PNG"): (100, None), (1, "job"): (100, None), (3, "PNG"): (300, 40), (3, "job"): (300, 40),
               (3, "--screen"): (None, 150)}
    for metres in (0.25, 1, 3):
        for label, argv in outputs:
            argvs = [x.format(doc=docs[metres]) for x in argv]
            row("%g m %s" % (metres, label), argvs, a.runs if metres < 3 else max(2, a.runs // 2),
                targets.get((metres, label)))
    # Start-up is a few milliseconds: many runs, so that one finds the machine quiet, taking
    # turns with the empty program so that both meet the same load. Each ratio is against the
    # empty program's best of its own row: the speed of a virtual machine drifts by a fifth
    # within a run, and a best taken in another stretch would make the ratio that of two
    # machines.
    empty_exe = os.path.abspath(os.path.join(a.build, "tests", "cli", "empty_program"))
    if not os.access(empty_exe, os.X_OK):
        sys.exit("bench-receipt: %s is missing (make bench builds it)" % empty_exe)
    with open(os.path.join(d, "small.yaml"), "w") as f:
        f.write(NOTE.format(i=0))
    for i in range(200):
        with open(os.path.join(d, "many%03d.yaml" % i), "w") as f:
            f.write(NOTE.format(i=i))
    many = sorted(n for n in os.listdir(d) if n.startswith("many"))
    least = None
    for name, argv, goal in (("version", ["version"], 2), ("--help", ["--help"], 2),
                             ("validate small", ["validate", "small.yaml"], 3),
                             ("validate example", ["validate", os.path.join(ROOT, "docs", "example.yaml")], None)):
        best = [None] * len(progs)
        empty = None
        for _ in range(20 * a.runs):
            cpu = measure([empty_exe], d, env, 1)[0]
            empty = cpu if empty is None else min(empty, cpu)
            for i, (_, p) in enumerate(progs):
                cpu = measure([p] + argv, d, env, 1)[0]
                best[i] = cpu if best[i] is None else min(best[i], cpu)
        line = "%-22s" % name
        for cpu in best:
            line += " %12.1f %10s" % (cpu * 1000, "")
        line += "   %.1fx the empty program (%.1f ms)" % (best[0] / empty, empty * 1000)
        if goal:
            line += ", target %gx: %s" % (goal, "met" if best[0] / empty <= goal else "missed")
        print(line, flush=True)
        least = empty if least is None else min(least, empty)
    print("%-22s %12.1f" % ("empty C++ program", least * 1000))
    row("validate 200 files", ["validate"] + many, a.runs, (400, None))

    example = os.path.join(ROOT, "docs", "example.yaml")
    ours = row("preview example.yaml", ["preview", example, "-o", "ex.png"], 4 * a.runs)
    script = os.path.join(ROOT, "tools", "pillow-example.py")
    pil = measure(["/usr/bin/python3", script, example, os.path.join(d, "pil.png")], d, env, 4 * a.runs)
    print("%-22s %12.1f %10.1f" % ("Python + Pillow", pil[0] * 1000, pil[1] / 2**20))
    for (label, _), r in zip(progs, ours):
        ratio = pil[0] / r[0]
        print("Pillow / %s: %.1f times the CPU time%s" % (label, ratio, "" if label != "this" else
                                                          "   target 5: " + ("met" if ratio >= 5 else "missed")))

    # The example's blocks repeated to a metre, drawn by both.
    measure([progs[0][1], "preview", example, "-o", "one.png"], d, env, 1)
    with open(os.path.join(d, "e1.yaml"), "w", encoding="utf-8") as f:
        f.write(example_metre(example, png_height(os.path.join(d, "one.png"))))
    for label, argv in outputs[:2]:
        argvs = [x.format(doc="e1.yaml") for x in argv]
        row("1 m example " + label, argvs, a.runs)
    pil1 = measure(["/usr/bin/python3", script, os.path.join(d, "e1.yaml"), os.path.join(d, "pil1.png")], d, env,
                   4 * a.runs)
    print("%-22s %12.1f %10.1f" % ("Python + Pillow 1 m", pil1[0] * 1000, pil1[1] / 2**20))

    # The floor: only writing a fresh page of each 1 m page's size, in a process of its own.
    floor_exe = os.path.abspath(os.path.join(a.build, "tests", "render", "page_floor"))
    if not os.access(floor_exe, os.X_OK):
        sys.exit("bench-receipt: %s is missing (make bench builds it)" % floor_exe)
    print()
    print("%-22s %10s %10s %12s %14s" % ("1 m case", "CPU ms", "floor ms", "x the floor", "Pillow / this"))
    for doc, name in ((docs[1], "receipt"), ("e1.yaml", "example")):
        measure([progs[0][1], "preview", doc, "-o", "h.png"], d, env, 1)
        rows_ = png_height(os.path.join(d, "h.png"))
        argvss = [[progs[0][1]] + [x.format(doc=doc) for x in argv] for _, argv in outputs[:2]]
        # The floor and this program in turns, as many runs of each as of the Pillow script: the
        # least of each ratio's two sides is drawn from as many tries at the same load.
        floor_, cpus = None, [None] * len(argvss)
        for _ in range(4 * a.runs):
            f = measure([floor_exe, str(rows_)], d, env, 1)[0]
            floor_ = f if floor_ is None else min(floor_, f)
            for i, argvs in enumerate(argvss):
                c = measure(argvs, d, env, 1)[0]
                cpus[i] = c if cpus[i] is None else min(cpus[i], c)
        for (label, _), cpu in zip(outputs[:2], cpus):
            times = cpu / floor_
            line = "%-22s %10.1f %10.1f %11.1fx" % ("%s %s" % (name, label), cpu * 1000, floor_ * 1000, times)
            line += " %13.1fx" % (pil1[0] / cpu) if name == "example" else " %14s" % ""
            line += "   targets: floor 3x %s" % ("met" if times <= 3 else "missed")
            if name == "example":
                line += ", Pillow 12x %s" % ("met" if pil1[0] / cpu >= 12 else "missed")
            print(line, flush=True)


if __name__ == "__main__":
    main()
