#!/usr/bin/env python3
"""The README's pictures of the dialog: English as first shown, English at a scale factor of 2
(a high-resolution screen), and Arabic (right to left). Each is the host's own --screenshot of a
detailed crash record, taken offscreen while the count shows (05).

With --windows, the native Windows dialog instead: the Windows build's host under Wine (on the
display xvfb-run gives), English, as dialog-windows.png.

usage: tools/screenshots.py BUILD_DIR [OUTPUT_DIR] [--windows]   (OUTPUT_DIR defaults to docs/)"""
import os
import shutil
import subprocess
import sys
import tempfile

windows = "--windows" in sys.argv[2:]
positional = [a for a in sys.argv[1:] if a != "--windows"]
build = os.path.abspath(positional[0])
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = os.path.abspath(positional[1]) if len(positional) > 1 else os.path.join(root, "docs")
if windows:
    host = [shutil.which("wine64") or "/usr/lib/wine/wine64",
            os.path.join(build, "bin", "QRVSysWatchDogHost.exe")]
    shots = [("dialog-windows.png", "en_US.UTF-8", "1")]
else:
    host = [os.path.join(build, "bin", "QRVSysWatchDogHost")]
    shots = [("dialog.png", "en_US.UTF-8", "1"),
             ("dialog@2x.png", "en_US.UTF-8", "2"),
             ("dialog-ar.png", "ar_EG.UTF-8", "1")]


def native(path):
    """A path as the host names it: under Wine, drive Z: is /."""
    return "Z:" + path.replace("/", "\\") if windows else path


with tempfile.TemporaryDirectory(prefix="qrvsys-shots-") as work:
    os.chmod(work, 0o700)
    for name, locale, scale in shots:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QRVSYS_", "ZIN_", "PLX_", "LC_", "LANG", "QT_"))}
        env.update(QT_QPA_PLATFORM="offscreen", QT_SCALE_FACTOR=scale, LC_ALL=locale,
                   TMPDIR=work, XDG_RUNTIME_DIR=work,
                   QRVSYS_TRACE_FILE=native(os.path.join(work, "trace")))
        if windows:
            env.update(WINEPREFIX=os.environ.get("WINEPREFIX", os.path.join(build, "wine")),
                       WINEDEBUG="-all")
        target = os.path.join(out, name)
        run = subprocess.run(host + ["--detailed", "--crash", "--uuid",
                                     "3f6e0c5a-9b1d-4c2e-8f7a-5d2b1e9c0a47", "--report",
                                     native(os.path.join(work, "report.zip")), "--comm-plugin",
                                     "QRVSysIRSendReportHttp", "--server",
                                     "https://reports.example.com/upload",
                                     "--screenshot", f"{native(target)}@1300",
                                     "--act", "close@1500"],
                             env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0 or not os.path.exists(target):
            sys.exit(f"{name}: {run.stderr.strip()}")
        print(target)
