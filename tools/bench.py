#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""./run bench: runs every benchmark of the release build and writes BENCHMARKS.md.

    tools/bench.py BUILD [--only NAME,...] [--cpus LIST] [ARGUMENTS...]

Each benchmark prints one JSON object per figure (see bench/BenchSupport.h). The report gives the
machine, the load it carried while each benchmark ran (the machine is shared: the ratios, measured
side by side in one run, are what counts), each figure as its median with the spread (1st to 99th
percentile, min to max), the goal, and the ratio against its peer where there is one.
--only runs the named benchmarks (analysis for analysis_bench) and keeps the other benchmarks'
rows as BENCHMARKS.md has them; --cpus runs each benchmark under `taskset -c LIST`, pinned to a
few cores; the other arguments go to every benchmark run. A Windows build's benchmarks
(BUILD/bin/*_bench.exe, the preset windows-bench) run under Wine, in the prefix WINEPREFIX names
(BUILD/../windows/wine by default), with one Wine server kept up for each."""
import datetime
import glob
import json
import os
import platform
import subprocess
import sys

build = os.path.abspath(sys.argv[1])
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
only, cpus, extra = None, None, []
arguments = iter(sys.argv[2:])
for argument in arguments:
    if argument == "--only":
        only = set(next(arguments).split(","))
    elif argument == "--cpus":
        cpus = next(arguments)
    else:
        extra.append(argument)


def machine():
    model = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = ""
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                mem = f"{int(line.split()[1]) // (1024 * 1024)} GiB"
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, {mem} memory, Linux {platform.release()}"


def load():
    """The load averages over 1, 5 and 15 minutes, as uptime shows them."""
    try:
        return " / ".join(open("/proc/loadavg").read().split()[:3])
    except OSError:
        return "unknown"


def name_of(bench):
    name = os.path.basename(bench)
    return name[:-len(".exe")][:-len("_bench")] if name.endswith(".exe") else name[:-len("_bench")]


figures = []
loads = []
benches = sorted(glob.glob(os.path.join(build, "bin", "*_bench")) +
                 glob.glob(os.path.join(build, "bin", "*_bench.exe")))
if only is not None:
    benches = [b for b in benches if name_of(b) in only]
if not benches:
    sys.exit("no benchmark found in " + os.path.join(build, "bin"))
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(build), "windows", "wine"))
env.setdefault("WINEDEBUG", "-all")
env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
# Debian keeps wine64 out of PATH.
wine64 = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64"
pin = ["taskset", "-c", cpus] if cpus else []
for bench in benches:
    print(f"running {os.path.basename(bench)} ...", flush=True)
    before = load()
    wine = [os.path.join(root, "tools", "wine-session.sh")] + pin + [wine64]
    command = (wine if bench.endswith(".exe") else pin) + [bench] + extra
    run = subprocess.run(command, env=env, text=True, capture_output=True)
    if run.returncode != 0:
        print(run.stdout, run.stderr, file=sys.stderr)
        sys.exit(f"{bench} failed")
    loads.append({"bench": name_of(bench), "date": datetime.date.today().isoformat(),
                  "cores": f"{cpus} of {os.cpu_count()}" if cpus else f"all {os.cpu_count()}",
                  "before": before, "after": load()})
    for line in run.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            figures.append(json.loads(line))
            print("  " + line)


def fmt(v):
    return f"{v:.3g}" if abs(v) < 1000 else f"{v:.0f}"


def verdict(f):
    if f["goal"] < 0:
        return ""
    ok = f["median"] <= f["goal"] if f["goal_kind"] == "max" else f["median"] >= f["goal"]
    if "p99" in f["figure"] or "decision" in f["figure"]:
        ok = f["p99"] <= f["goal"] if f["goal_kind"] == "max" else f["p99"] >= f["goal"]
    # A goal held "every run" is met only by the worst of them.
    if "every run" in f["figure"]:
        ok = f["max"] <= f["goal"] if f["goal_kind"] == "max" else f["min"] >= f["goal"]
    return ("met" if ok else "NOT met")


# With --only, the rows of the benchmarks that did not run stay as they were.
kept_figures, kept_loads = [], []
output = os.path.join(root, "BENCHMARKS.md")
if only is not None and os.path.exists(output):
    table = None
    for line in open(output).read().splitlines():
        if line.startswith("| Benchmark | Figure |"):
            table = kept_figures
        elif line.startswith("| Benchmark | Run on |"):
            table = kept_loads
        elif not line.startswith("|"):
            table = None
        elif table is not None and not line.startswith("|---"):
            if line.split("|")[1].strip() not in only:
                table.append(line)
ran = {load_row["bench"] for load_row in loads}

lines = ["# Benchmarks", "",
         f"Written by `./run bench` on {datetime.date.today().isoformat()}"
         + (f" (this time only: {', '.join(sorted(ran))})" if only is not None else "") + ".", "",
         f"Machine: {machine()}.", "",
         "The machine is shared with other builds; the load each benchmark ran under (load "
         "averages over 1, 5 and 15 minutes before and after it, as `uptime` gives them) and the "
         "cores it was pinned to:", "",
         "| Benchmark | Run on | Cores | Load before | Load after |",
         "|---|---|---|---|---|"]
lines += kept_loads
for l in loads:
    lines.append(f"| {l['bench']} | {l['date']} | {l['cores']} | {l['before']} | {l['after']} |")
lines += ["",
          "Each figure is the median of its runs, with the spread as 1st-99th percentile and "
          "min-max. Goals are upper bounds unless marked otherwise; a ratio is the peer's "
          "figure divided by ours, measured in the same run (above 1: ours is faster).", "",
          "| Benchmark | Figure | Median | p1-p99 | min-max | Runs | Goal | Peer | Ratio |",
          "|---|---|---|---|---|---|---|---|---|"]
rows = {}
for f in figures:
    goal = "" if f["goal"] < 0 else (("<= " if f["goal_kind"] == "max" else ">= ") +
                                      f"{fmt(f['goal'])} {f['unit']} ({verdict(f)})")
    ratio = "" if not f["peer"] else f"{f['ratio']:.3f}"
    rows.setdefault(f["bench"], []).append(
        f"| {f['bench']} | {f['figure']} | {fmt(f['median'])} {f['unit']} | "
        f"{fmt(f['p1'])}-{fmt(f['p99'])} | {fmt(f['min'])}-{fmt(f['max'])} | "
        f"{f['count']} | {goal} | {f['peer']} | {ratio} |")
for line in kept_figures:
    rows.setdefault(line.split("|")[1].strip(), []).append(line)
for bench in sorted(rows):
    lines += rows[bench]
# Hand-written notes (how a figure was reached, where the time goes) follow the table.
notes = os.path.join(root, "bench", "NOTES.md")
if os.path.exists(notes):
    lines += ["", open(notes).read().rstrip("\n")]
with open(output, "w") as out:
    out.write("\n".join(lines) + "\n")
print("wrote BENCHMARKS.md")
