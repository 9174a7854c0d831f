#!/usr/bin/env python3
"""./run fuzz [SECONDS]: runs each libFuzzer target for SECONDS on its seed corpus (fuzz/corpus/<target>,
and build/fuzz/seeds/<target> where the build generates seeds), keeping new inputs in
build/fuzz/corpus/<target>. Fails when a target finds a crash."""
import os
import shutil
import subprocess
import sys

build, seconds = os.path.abspath(sys.argv[1]), sys.argv[2]
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
failed = []
for target in ("fuzz_keyed_line_reader", "fuzz_record", "fuzz_extract_archive",
               "fuzz_url_redaction", "fuzz_server_answer", "fuzz_vendor_config"):
    binary = os.path.join(build, "bin", target)
    seeds = [os.path.join(root, "fuzz", "corpus", target)]
    generated = os.path.join(build, "seeds", target)
    if os.path.isdir(generated):
        seeds.append(generated)
    work = os.path.join(build, "corpus", target)
    os.makedirs(work, exist_ok=True)
    artifacts = os.path.join(build, "artifacts", target) + "/"
    os.makedirs(artifacts, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    print(f"fuzzing {target} for {seconds} s", flush=True)
    run = subprocess.run([binary, f"-max_total_time={seconds}", "-timeout=25", "-rss_limit_mb=4096",
                          f"-artifact_prefix={artifacts}", "-print_final_stats=1", work] + seeds,
                         env=env)
    if run.returncode != 0:
        failed.append(target)
if failed:
    sys.exit("crashes found by: " + ", ".join(failed) + " (inputs in build/fuzz/artifacts)")
print("fuzzing: no crash")
