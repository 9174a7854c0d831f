#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""./run fuzz [SECONDS] [--keep-corpus] [TARGET...]: runs each libFuzzer target (or those named)
for SECONDS on its seed corpus (fuzz/corpus/<target>, and build/fuzz/seeds/<target> where the
build generates seeds), keeping new inputs in build/fuzz/corpus/<target>, and prints each target's
throughput (also written to build/fuzz/throughput.md). Fails when a target finds a crash (the
input is in build/fuzz/artifacts/<target>/).

--keep-corpus: after a clean run, fuzz/corpus/<target> becomes its named seeds plus the smallest
set of inputs, of those it held and those the run grew, that covers what they all cover
(libFuzzer's -merge=1): the corpus to commit."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Each target, the largest input it is given (None: libFuzzer's choice from its seeds; a
# configuration or a metadata file may be long, and nesting deep enough to matter takes room) and
# its dictionary in fuzz/dict/, if any.
TARGETS = {
    "fuzz_keyed_line_reader": (None, None),
    "fuzz_record": (None, None),
    "fuzz_extract_archive": (None, None),
    "fuzz_url_redaction": (None, None),
    "fuzz_server_answer": (None, None),
    "fuzz_vendor_config": (None, None),
    "fuzz_http_config": (65536, "json.dict"),
    "fuzz_spool_metadata": (65536, "json.dict"),
    "fuzz_collector_form": (65536, "collector_form.dict"),
    "fuzz_analysis_summary": (None, None),
}
SEED_NAME = re.compile(r"[0-9a-f]{40}")  # the names libFuzzer gives the inputs it keeps

build, seconds = os.path.abspath(sys.argv[1]), sys.argv[2]
arguments = sys.argv[3:]
keep = "--keep-corpus" in arguments
chosen = [a for a in arguments if a != "--keep-corpus"] or list(TARGETS)
unknown = [t for t in chosen if t not in TARGETS]
if unknown:
    sys.exit(f"no such target: {', '.join(unknown)} (targets: {', '.join(TARGETS)})")
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")


def keep_corpus(binary, target, grown):
    """Makes fuzz/corpus/<target> its named seeds plus a minimal covering set of the rest."""
    kept = os.path.join(root, "fuzz", "corpus", target)
    os.makedirs(kept, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=f"{target}-") as work:
        merged, earlier = os.path.join(work, "merged"), os.path.join(work, "earlier")
        os.makedirs(merged)
        os.makedirs(earlier)
        for name in os.listdir(kept):
            shutil.copy(os.path.join(kept, name),
                        os.path.join(earlier if SEED_NAME.fullmatch(name) else merged, name))
        limit = [f"-max_len={TARGETS[target][0]}"] if TARGETS[target][0] else []
        run = subprocess.run([binary, "-merge=1"] + limit + [merged, earlier] + grown, env=env,
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"{target}: the merge failed:\n{run.stderr[-2000:]}")
        for name in os.listdir(kept):
            if SEED_NAME.fullmatch(name) and not os.path.exists(os.path.join(merged, name)):
                os.remove(os.path.join(kept, name))
        added = 0
        for name in os.listdir(merged):
            if not os.path.exists(os.path.join(kept, name)):
                shutil.copy(os.path.join(merged, name), os.path.join(kept, name))
                added += 1
    print(f"{target}: fuzz/corpus/{target} holds {len(os.listdir(kept))} inputs ({added} new)",
          flush=True)


failed = []
rows = []
for target in chosen:
    max_len, dictionary = TARGETS[target]
    binary = os.path.join(build, "bin", target)
    seeds = [os.path.join(root, "fuzz", "corpus", target)]
    generated = os.path.join(build, "seeds", target)
    if os.path.isdir(generated):
        seeds.append(generated)
    work = os.path.join(build, "corpus", target)
    os.makedirs(work, exist_ok=True)
    artifacts = os.path.join(build, "artifacts", target) + "/"
    os.makedirs(artifacts, exist_ok=True)
    options = [f"-max_total_time={seconds}", "-timeout=25", "-rss_limit_mb=4096",
               f"-artifact_prefix={artifacts}", "-print_final_stats=1"]
    if max_len:
        options.append(f"-max_len={max_len}")
    if dictionary:
        options.append("-dict=" + os.path.join(root, "fuzz", "dict", dictionary))
    print(f"fuzzing {target} for {seconds} s", flush=True)
    stats = {}
    process = subprocess.Popen([binary] + options + [work] + seeds, env=env,
                               stderr=subprocess.PIPE, text=True, errors="replace")
    for line in process.stderr:
        sys.stderr.write(line)
        found = re.match(r"stat::(\w+):\s+(\d+)", line)
        if found:
            stats[found.group(1)] = int(found.group(2))
    clean = process.wait() == 0
    if not clean:
        failed.append(target)
    rows.append((target, stats.get("number_of_executed_units", 0),
                 stats.get("average_exec_per_sec", 0), len(os.listdir(work)), clean))
    if keep and clean:
        keep_corpus(binary, target, [work] + seeds[1:])

lines = [f"Fuzzing, {seconds} s per target (`./run fuzz {seconds}`):", "",
         "| Target | Inputs run | Inputs per second | Inputs in build/fuzz/corpus | Result |",
         "|---|---|---|---|---|"]
for target, runs, rate, corpus, clean in rows:
    lines.append(f"| {target} | {runs} | {rate} | {corpus} | {'clean' if clean else 'FAILED'} |")
summary = "\n".join(lines) + "\n"
print("\n" + summary)
with open(os.path.join(build, "throughput.md"), "w") as out:
    out.write(summary)
if failed:
    sys.exit("failed: " + ", ".join(failed) + " (a crash's input is in build/fuzz/artifacts)")
print("fuzzing: no crash")
