#!/usr/bin/env python3
"""./run demo: the send-report dialog on a generated sample crash report.

Makes a real ZIP report archive, starts the project's report receiver on a free loopback port,
and runs the watchdog host on a detailed crash record whose server address points at it. With a
display the dialog opens in a window; without one it runs offscreen, writes a screenshot, and the
countdown takes its default decision."""
import os
import shutil
import subprocess
import sys
import time
import uuid
import zipfile

build = os.path.abspath(sys.argv[1])
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
work = os.path.join(build, "demo")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

report_id = str(uuid.uuid4())
archive = os.path.join(work, f"crash-{report_id[:8]}.zip")
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("crash/minidump.dmp", bytes(range(256)) * 4096)
    z.writestr("crash/stack.txt", "Thread 0 (crashed)\n #0 0x00007f3a in render_frame ()\n"
                                  " #1 0x00007f3b in main_loop ()\n")
    for i in range(20):
        z.writestr(f"logs/session-{i:02d}.log", f"session {i}: started\nsession {i}: ok\n" * 50)

received = os.path.join(work, "received")
os.makedirs(received)
receiver = None
server = ""
receiver_script = os.path.join(root, "tools", "receiver", "receiver.py")
if os.path.exists(receiver_script):
    receiver = subprocess.Popen([sys.executable, receiver_script, "--store", received],
                                stdout=subprocess.PIPE, text=True)
    line = receiver.stdout.readline().split()
    if len(line) == 2 and line[0] == "listening":
        server = f"http://127.0.0.1:{line[1]}/upload"

trace = os.path.join(work, "trace.log")
env = dict(os.environ, QRVSYS_TRACE_FILE=trace, TMPDIR=work)
display = bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
screenshot = os.path.join(work, "dialog.png")
host = os.path.join(build, "bin", "QRVSysWatchDogHost")
args = [host, "--detailed", "--crash", "--uuid", report_id, "--report", archive,
        "--comm-plugin", "QRVSysIRSendReportHttp", "--server", server, "--timings"]
if not display:
    env["QT_QPA_PLATFORM"] = "offscreen"
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env.setdefault("XDG_RUNTIME_DIR", runtime)
    args += ["--screenshot", f"{screenshot}@1500"]

print(f"report archive: {archive}")
print(f"report server:  {server or '(no receiver available)'}")
print("the dialog is " + ("open in a window" if display else
                          "running offscreen; its countdown takes the default decision"))
try:
    result = subprocess.run(args, env=env, text=True, capture_output=True)
finally:
    if receiver:
        receiver.terminate()
        receiver.wait(timeout=10)
sys.stdout.write(result.stdout)
# The offscreen platform notes that it has no use for window size hints; nothing to act on.
sys.stderr.write("".join(line for line in result.stderr.splitlines(keepends=True)
                         if "propagateSizeHints" not in line))
if not display:
    print(f"screenshot:     {screenshot}")
print(f"trace:          {trace}")
uploads = sorted(os.listdir(received)) if os.path.isdir(received) else []
print(f"reports delivered to the receiver: {len(uploads)} (in {received})")
sys.exit(result.returncode)
