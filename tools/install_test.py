#!/usr/bin/env python3
"""Installs the build into a fresh prefix, builds a small out-of-tree host against it with
find_package, runs it, and runs the installed watchdog host with no environment variable of ours:
it must find its library, its catalogs and its plug-ins by itself."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

build, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="qrvsys-install-")
try:
    prefix = os.path.join(work, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QRVSYS_", "ZIN_", "PLX_", "LC_", "LANG"))}
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["TMPDIR"] = work

    embed = os.path.join(work, "embed")
    subprocess.run(["cmake", "-S", os.path.join(source, "test", "embed"), "-B", embed, "-G",
                    "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_BUILD_TYPE=Debug"],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run(["cmake", "--build", embed], check=True, stdout=subprocess.DEVNULL, env=env)
    run = subprocess.run([os.path.join(embed, "embedding_host")], env=env, text=True,
                         capture_output=True, timeout=60)
    assert run.returncode == 0 and "status 4" in run.stdout, (run.stdout, run.stderr)

    dump = os.path.join(work, "tree.json")
    host = os.path.join(prefix, "bin", "QRVSysWatchDogHost")
    run = subprocess.run([host, "--comm-plugin", "QRVSysIRSendReportHttp", "--server",
                          "http://127.0.0.1:9/", "--dump", f"{dump}@300", "--act",
                          "SendReportNO@500"], env=env, text=True, capture_output=True, timeout=60)
    assert run.returncode == 0 and "status 4" in run.stdout, (run.stdout, run.stderr)
    tree = open(dump, encoding="utf-8").read()
    assert "(Default)" not in tree, "the installed catalogs were not found:\n" + tree
    widgets = {w["name"]: w for w in json.loads(tree)["widgets"]}
    assert widgets["SendReportYES"]["sensitive"], "the installed plug-in was not found"
    print("install, embed and installed host: ok")
finally:
    shutil.rmtree(work, ignore_errors=True)
