#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""./run bench: runs every benchmark of the release build and writes BENCHMARKS.md.

Each benchmark prints one JSON object per figure (see bench/BenchSupport.h). The report gives the
machine, each figure as its median with the spread (1st to 99th percentile, min to max), the goal,
and the ratio against its peer where there is one."""
import datetime
import glob
import json
import os
import platform
import subprocess
import sys

build = os.path.abspath(sys.argv[1])
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
extra = sys.argv[2:]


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


figures = []
benches = sorted(glob.glob(os.path.join(build, "bin", "*_bench")))
if not benches:
    sys.exit("no benchmark found in " + os.path.join(build, "bin"))
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
for bench in benches:
    print(f"running {os.path.basename(bench)} ...", flush=True)
    run = subprocess.run([bench] + extra, env=env, text=True, capture_output=True)
    if run.returncode != 0:
        print(run.stdout, run.stderr, file=sys.stderr)
        sys.exit(f"{bench} failed")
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
    return ("met" if ok else "NOT met")


lines = ["# Benchmarks", "",
         f"Written by `./run bench` on {datetime.date.today().isoformat()}.", "",
         f"Machine: {machine()}.", "",
         "Each figure is the median of its runs, with the spread as 1st-99th percentile and "
         "min-max. Goals are upper bounds unless marked otherwise; a ratio is the peer's "
         "figure divided by ours, measured in the same run (above 1: ours is faster).", "",
         "| Benchmark | Figure | Median | p1-p99 | min-max | Runs | Goal | Peer | Ratio |",
         "|---|---|---|---|---|---|---|---|---|"]
for f in figures:
    goal = "" if f["goal"] < 0 else (("<= " if f["goal_kind"] == "max" else ">= ") +
                                      f"{fmt(f['goal'])} {f['unit']} ({verdict(f)})")
    ratio = "" if not f["peer"] else f"{f['ratio']:.3f}"
    lines.append(f"| {f['bench']} | {f['figure']} | {fmt(f['median'])} {f['unit']} | "
                 f"{fmt(f['p1'])}-{fmt(f['p99'])} | {fmt(f['min'])}-{fmt(f['max'])} | "
                 f"{f['count']} | {goal} | {f['peer']} | {ratio} |")
# Hand-written notes (how a figure was reached, where the time goes) follow the table.
notes = os.path.join(root, "bench", "NOTES.md")
if os.path.exists(notes):
    lines += ["", open(notes).read().rstrip("\n")]
with open(os.path.join(root, "BENCHMARKS.md"), "w") as out:
    out.write("\n".join(lines) + "\n")
print("wrote BENCHMARKS.md")
