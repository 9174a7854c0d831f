#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""./run demo: the send-report dialog on a generated sample crash report.

Makes a real ZIP report archive holding a small valid minidump, starts the project's report
receiver on a free loopback port, and runs the watchdog host on a detailed crash record whose
server address points at it. The HTTP plug-in is configured for the minidump (Breakpad/Crashpad)
protocol, so the receiver answers with a report ID, which the demo prints. The dialog's vendor
configuration gives it the demo's own names, the comment and address rows and the outcome. With a
display the dialog opens in a window and the user decides; without one it runs offscreen, types a
comment, writes a screenshot, and then presses Send Report."""
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import uuid
import zipfile

build = os.path.abspath(sys.argv[1])
windows = "--windows" in sys.argv[2:]
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
work = os.path.join(build, "demo")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)



def native(path):
    """A path as the host names it: under Wine, drive Z: is /."""
    return "Z:" + path.replace("/", "\\") if windows else path


def small_minidump():
    """A minidump as a crash handler writes it, in small: header, stream directory, an empty
    thread and module list, and system information (x86-64, Linux)."""
    header, directory = 32, 3 * 12
    threads = header + directory
    modules = threads + 4
    system = modules + 4
    csd_version = system + 56
    dump = bytearray(csd_version + 6)
    struct.pack_into("<4sIIIII", dump, 0, b"MDMP", 0xA793, 3, header, 0, int(time.time()))
    for index, (kind, size, offset) in enumerate(((3, 4, threads), (4, 4, modules),
                                                  (7, 56, system))):
        struct.pack_into("<III", dump, header + 12 * index, kind, size, offset)
    struct.pack_into("<HHHBB", dump, system, 9, 6, 0x9E0A, 4, 1)   # AMD64, 4 processors
    struct.pack_into("<IIIII", dump, system + 8, 6, 1, 0, 0x8201, csd_version)  # Linux
    return bytes(dump)


report_id = str(uuid.uuid4())
archive = os.path.join(work, f"crash-{report_id[:8]}.zip")
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("crash/minidump.dmp", small_minidump())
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

# The vendor's configuration of the HTTP plug-in; its state (sent records, pending reports) stays
# in the demo's folder.
config = os.path.join(work, "QRVSysIRSendReportHttp.json")
with open(config, "w", encoding="utf-8") as out:
    json.dump({"protocol": "minidump", "product": "QRVSysDemo", "version": "1.0.0",
               "annotations": {"Channel": "demo"}}, out, indent=1)
state = os.path.join(work, "state")
# The vendor's configuration of the dialog: the demo's own names in every text that says them,
# the person's comment and address, and what became of the report once it was sent.
display = bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
ui = {"vendorName": "QRVSys Demo", "applicationName": "QRVSys Demo Draw",
      "privacyUrl": "https://example.com/privacy", "comment": True, "email": True,
      "outcome": True}
if windows or not display:
    ui["outcomeSeconds"] = 3  # nobody is there to close it
ui_config = os.path.join(work, "QRVSysIRSendReportUI.json")
with open(ui_config, "w", encoding="utf-8") as out:
    json.dump(ui, out, indent=1)

trace = os.path.join(work, "trace.log")
env = dict(os.environ, QRVSYS_TRACE_FILE=native(trace), TMPDIR=work,
           QRVSYS_HTTP_CONFIG=native(config), QRVSYS_UI_CONFIG=native(ui_config),
           XDG_STATE_HOME=state)
screenshot = os.path.join(work, "dialog.png")
if windows:
    wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
    env.setdefault("WINEPREFIX", os.path.join(build, "wine"))
    env.setdefault("WINEDEBUG", "-all")
    host = [wine, os.path.join(build, "bin", "QRVSysWatchDogHost.exe")]
else:
    host = [os.path.join(build, "bin", "QRVSysWatchDogHost")]
args = host + ["--detailed", "--crash", "--uuid", report_id, "--report", native(archive),
               "--comm-plugin", "QRVSysIRSendReportHttp", "--server", server, "--timings"]
# What a person would write before sending, typed key by key.
typed = ["--type", "CommentEditor@1000=I was exporting the drawing as PDF when it froze.\n"
         "Then the window closed.", "--type", "EmailEditor@1200=ana@example.com"]
if windows:
    args += typed + ["--screenshot", f"{native(screenshot)}@1500", "--act", "SendReportYES@2000"]
elif not display:
    env["QT_QPA_PLATFORM"] = "offscreen"
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env.setdefault("XDG_RUNTIME_DIR", runtime)
    # Nobody is there to decide: the demo types a comment, takes the screenshot and presses Send
    # Report itself; the outcome closes after its seconds.
    args += typed + ["--screenshot", f"{screenshot}@1500", "--act", "SendReportYES@2000"]

print(f"report archive: {archive}")
print(f"report server:  {server or '(no receiver available)'}")
print("protocol:       minidump (Breakpad/Crashpad upload form)")
print(f"vendor config:  {ui_config}")
print("the dialog is " + ("running under Wine; after its screenshot it presses Send Report"
                          if windows else "open in a window; you decide" if display else
                          "running offscreen; it types a comment, and after its screenshot it "
                          "presses Send Report"))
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
if windows or not display:
    print(f"screenshot:     {screenshot}")
print(f"trace:          {trace}")
uploads = sorted(os.listdir(received)) if os.path.isdir(received) else []
print(f"reports delivered to the receiver: {len(uploads)} (in {received})")
sent_record = os.path.join(state, "QRVSysIRSendReport", "sent", f"{report_id}.json")
if os.path.exists(sent_record):
    with open(sent_record, encoding="utf-8") as record:
        server_id = json.load(record).get("serverId")
    print(f"report ID given by the receiver: {server_id} (recorded in {sent_record})")
elif windows and uploads and os.path.exists(os.path.join(received, uploads[0], "report-id")):
    # The plug-in keeps its state where Windows keeps a user's application data; the receiver
    # has the ID it gave.
    with open(os.path.join(received, uploads[0], "report-id"), encoding="utf-8") as given:
        print(f"report ID given by the receiver: {given.read().strip()} (recorded in "
              f"{os.path.join(received, uploads[0])})")
else:
    print("report ID given by the receiver: none, the report was not sent")
if windows and not uploads:
    sys.exit(1)  # nobody watches this run: a report that did not arrive fails it
sys.exit(result.returncode)
