#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows release, as a user gets it: makes the zip with cpack, checks that it holds what
runs and nothing else (every DLL that a binary of it imports is in its bin folder or is Windows'
own), unpacks it into a folder whose name holds a space and non-ASCII letters, and runs the
unpacked host under Wine from another current directory (where decoy DLLs lie that must never be
loaded) on a real report sent to the project's receiver.

usage: tools/windows_release_test.py BUILD_DIR SOURCE_DIR WINE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

build, source, wine = (os.path.abspath(a) for a in sys.argv[1:4])
OBJDUMP = "x86_64-w64-mingw32-objdump"


def fail(message):
    sys.exit(f"FAIL: {message}")


def windows_path(path):
    """A Linux path as a program under Wine names it: drive Z: is /."""
    return "Z:" + path.replace("/", "\\")


def imports(pe):
    out = subprocess.run([OBJDUMP, "-p", pe], capture_output=True, text=True, check=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def system_dlls():
    """The DLLs of Wine's Windows installation in this build's prefix (the system's own)."""
    system32 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
    if not os.path.isdir(system32):
        subprocess.run([wine, "cmd", "/c", "exit"], capture_output=True, timeout=300)
    return {name.lower() for name in os.listdir(system32)}


with tempfile.TemporaryDirectory(prefix="qrvsys-release-") as work:
    packed = os.path.join(work, "packed")
    run = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"),
                          "-B", packed], capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"cpack: {run.stdout}{run.stderr}")
    zips = [f for f in os.listdir(packed) if f.endswith(".zip")]
    if len(zips) != 1:
        fail(f"cpack made {zips}, not one zip")
    top = zips[0][:-4]

    # What it holds: the programs and libraries in bin\, the catalogs in share\, nothing else.
    with zipfile.ZipFile(os.path.join(packed, zips[0])) as archive:
        names = [n for n in archive.namelist() if not n.endswith("/")]
        outside = [n for n in names if not n.startswith(top + "/")]
        if outside:
            fail(f"entries outside the folder {top}: {outside}")
        inside = sorted(n[len(top) + 1:] for n in names)
        unpacked = os.path.join(work, "Program Files", "Démo QRVSys")
        archive.extractall(unpacked)
    root = os.path.join(unpacked, top)

    bin_files = sorted(n[4:] for n in inside if n.startswith("bin/"))
    # Exactly these: the host and its dialog part, the dialog library, the framework's libraries,
    # the reference plug-ins and the MinGW runtime.
    expected = sorted(["QRVSysWatchDogHost.exe", "QRVSysWatchDogHostDialog.dll",
                       "QRVSysIRSendReportUI.dll", "ZINCore.dll",
                       "ZINArchive.dll", "ZINUrl.dll", "ZINFramework.dll",
                       "QRVSysIRSendReportHttp.dll",
                       "QRVSysIRSendReport00.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll",
                       "libwinpthread-1.dll"])
    if bin_files != expected:
        missing = [n for n in expected if n not in bin_files]
        unexpected = [n for n in bin_files if n not in expected]
        fail(f"bin holds {bin_files}: missing {missing}, not expected {unexpected}")
    languages = sorted(d for d in os.listdir(os.path.join(source, "resources", "msg"))
                       if os.path.isdir(os.path.join(source, "resources", "msg", d)))
    catalogs = [f"share/QRVSysIRSendReportUI/msg/{lang}/QRVSysIRSendReportUI.json"
                for lang in languages]
    for catalog in catalogs:
        if catalog not in inside:
            fail(f"{catalog} is missing")
    extra = [n for n in inside
             if not (n.startswith("bin/") and n.lower().endswith((".exe", ".dll")))
             and n not in catalogs]
    if extra:
        fail(f"the release holds more than it needs: {extra}")
    test_only = [n for n in bin_files if "Test" in n or "Probe" in n]
    if test_only:
        fail(f"test libraries in the release: {test_only}")

    # Every import is satisfied by the folder itself or by Windows.
    system = system_dlls()
    present = {n.lower() for n in bin_files}
    for name in bin_files:
        for dll in imports(os.path.join(root, "bin", name)):
            low = dll.lower()
            if low not in present and low not in system and not low.startswith("api-ms-win-"):
                fail(f"bin\\{name} imports {dll}, which is neither in bin nor Windows' own")

    # The unpacked folder runs: from another current directory, holding decoys of every DLL name
    # the host and dialog look for, with no variable of ours set.
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    for name in bin_files:
        if name.lower().endswith(".dll"):
            with open(os.path.join(elsewhere, name), "wb") as decoy:
                decoy.write(b"not a library")
    report = os.path.join(work, "report.zip")
    with zipfile.ZipFile(report, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("crash/minidump.dmp", b"MDMP" + bytes(200))
        z.writestr("logs/session.log", "started\nfinished\n")
    with open(report, "rb") as f:
        report_bytes = f.read()
    store = os.path.join(work, "received")
    os.makedirs(store)
    receiver = subprocess.Popen([sys.executable, os.path.join(source, "tools", "receiver",
                                                             "receiver.py"), "--store", store],
                                stdout=subprocess.PIPE, text=True)
    try:
        line = receiver.stdout.readline().split()
        if len(line) != 2 or line[0] != "listening":
            fail(f"the receiver did not start: {line}")
        url = f"http://127.0.0.1:{line[1]}/upload"
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QRVSYS_", "ZIN_", "PLX_"))}
        env["QRVSYS_TRACE_FILE"] = windows_path(os.path.join(work, "trace.log"))
        dump = os.path.join(work, "tree.json")
        host = os.path.join(root, "bin", "QRVSysWatchDogHost.exe")
        run = subprocess.run([wine, host, "--detailed", "--crash", "--uuid", "release-1",
                              "--report", windows_path(report), "--comm-plugin",
                              "QRVSysIRSendReportHttp", "--server", url,
                              "--dump", windows_path(dump) + "@1000",
                              "--act", "SendReportYES@1500"],
                             cwd=elsewhere, env=env, capture_output=True, text=True, timeout=180)
    finally:
        receiver.terminate()
        receiver.wait(timeout=10)
    trace = open(os.path.join(work, "trace.log"), encoding="utf-8", errors="replace").read() \
        if os.path.exists(os.path.join(work, "trace.log")) else "(no trace)"
    if run.returncode != 0 or "status 4\n" not in run.stdout:
        fail(f"the host: exit {run.returncode}\n{run.stdout}{run.stderr}\n{trace}")
    archive_copy = os.path.join(store, "1", "archive")
    if not os.path.exists(archive_copy) or open(archive_copy, "rb").read() != report_bytes:
        fail(f"the receiver did not get the report\n{trace}")
    if not os.path.exists(report + ".analysis.json"):
        fail(f"the analysis plug-in wrote no summary\n{trace}")
    tree = open(dump, encoding="utf-8").read() if os.path.exists(dump) else ""
    if "SendReportYES" not in tree or "(Default)" in tree:
        fail(f"the dialog did not show its catalog texts:\n{tree}")
    print(f"{zips[0]}: {len(inside)} files; the unpacked host sent the report from another "
          "current directory")
