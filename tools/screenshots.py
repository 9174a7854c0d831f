#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's pictures of the dialog: English as first shown, English at a scale factor of 2
(a high-resolution screen), Arabic (right to left), a vendor's dialog (its names and its
restart row, from a vendor configuration), a vendor's dialog with the person's comment and
address typed in, and the outcome of that report sent to the project's receiver. Each is the host's own --screenshot of a detailed crash
record, taken offscreen while the count shows (05).

With --windows, the native Windows dialog instead: the Windows build's host under Wine (on the
display xvfb-run gives), English, as dialog-windows.png. That picture is taken from the X
server's screen, as Wine drew it there: under Wine the host's own --screenshot (PrintWindow)
gives the window without its controls.

usage: tools/screenshots.py BUILD_DIR [OUTPUT_DIR] [--windows]   (OUTPUT_DIR defaults to docs/)"""
import ctypes
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

windows = "--windows" in sys.argv[2:]
positional = [a for a in sys.argv[1:] if a != "--windows"]
build = os.path.abspath(positional[0])
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = os.path.abspath(positional[1]) if len(positional) > 1 else os.path.join(root, "docs")
if windows:
    host = [shutil.which("wine64") or "/usr/lib/wine/wine64",
            os.path.join(build, "bin", "QRVSysWatchDogHost.exe")]
    shots = [("dialog-windows.png", "en_US.UTF-8", "1", None)]
else:
    host = [os.path.join(build, "bin", "QRVSysWatchDogHost")]
    # The vendor's configuration of the README's Rebranding section, in short.
    vendor = {"vendorName": "Acme", "applicationName": "Acme Draw",
              "privacyUrl": "https://acme.example/privacy",
              "restart": ["/opt/acme/bin/draw", "--reopen-last"]}
    # The person's comment and address, typed before the picture; and what became of the report,
    # sent to the project's receiver, once it answered.
    voice = {"vendorName": "Acme", "comment": True, "email": True, "outcome": True,
             "outcomeSeconds": 600}
    typed = ["--type", "CommentEditor@300=I was exporting the drawing as PDF when it froze.\n"
             "Then the window closed.", "--type", "EmailEditor@400=ana@example.com"]
    shots = [("dialog.png", "en_US.UTF-8", "1", None),
             ("dialog@2x.png", "en_US.UTF-8", "2", None),
             ("dialog-ar.png", "ar_EG.UTF-8", "1", None),
             ("dialog-vendor.png", "en_US.UTF-8", "1", vendor),
             ("dialog-comment.png", "en_US.UTF-8", "1", dict(voice, steps=typed)),
             ("dialog-outcome.png", "en_US.UTF-8", "1",
              dict(voice, steps=typed + ["--act", "AutoAnalyze@500", "--act", "SendReportYES@1000"],
                   shotAt=3000, closeAt="OutcomeClose@3200", send=True))]


def minidump():
    """A small valid minidump: header, stream directory, empty thread and module lists, and the
    system information of an x86-64 Linux machine."""
    header, directory = 32, 3 * 12
    threads = header + directory
    modules, system = threads + 4, threads + 8
    dump = bytearray(system + 56 + 6)
    struct.pack_into("<4sIIIII", dump, 0, b"MDMP", 0xA793, 3, header, 0, 0)
    for index, (kind, size, offset) in enumerate(((3, 4, threads), (4, 4, modules),
                                                  (7, 56, system))):
        struct.pack_into("<III", dump, header + 12 * index, kind, size, offset)
    struct.pack_into("<HHHBB", dump, system, 9, 6, 0x9E0A, 4, 1)
    struct.pack_into("<IIIII", dump, system + 8, 6, 1, 0, 0x8201, system + 56)
    return bytes(dump)


def native(path):
    """A path as the host names it: under Wine, drive Z: is /."""
    return "Z:" + path.replace("/", "\\") if windows else path


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def grab_screen(target):
    """The part of the X screen that is not its black background (the dialog Wine drew there),
    as a PNG file. The screen is Xvfb's: 24 bits in 32-bit little-endian pixels."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display to take the picture from (run under xvfb-run)")
    width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, width, height,
                          0xFFFFFFFF, 2).contents  # all planes, ZPixmap
    if image.bits_per_pixel != 32:
        sys.exit(f"a screen of {image.bits_per_pixel} bits per pixel")
    raw = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows = [raw[y * image.bytes_per_line:y * image.bytes_per_line + width * 4]
            for y in range(height)]
    used = [y for y in range(height) if rows[y].strip(b"\0")]
    if not used:
        sys.exit("nothing on the screen")
    left = min((len(r) - len(r.lstrip(b"\0"))) // 4 for r in (rows[y] for y in used))
    right = max((len(r.rstrip(b"\0")) + 3) // 4 for r in (rows[y] for y in used))
    png_rows = b""
    for y in range(used[0], used[-1] + 1):
        line = rows[y][left * 4:right * 4]
        rgb = bytearray()
        for i in range(0, len(line), 4):
            rgb += bytes((line[i + 2], line[i + 1], line[i]))
        png_rows += b"\0" + bytes(rgb)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", right - left, used[-1] + 1 - used[0], 8, 2, 0, 0, 0)
    with open(target, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(png_rows, 9)) + chunk(b"IEND", b""))


with tempfile.TemporaryDirectory(prefix="qrvsys-shots-") as work:
    os.chmod(work, 0o700)
    for name, locale, scale, config in shots:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QRVSYS_", "ZIN_", "PLX_", "LC_", "LANG", "QT_"))}
        env.update(QT_QPA_PLATFORM="offscreen", QT_SCALE_FACTOR=scale, LC_ALL=locale,
                   TMPDIR=work, XDG_RUNTIME_DIR=work,
                   QRVSYS_TRACE_FILE=native(os.path.join(work, "trace")))
        if windows:
            env.update(WINEPREFIX=os.environ.get("WINEPREFIX", os.path.join(build, "wine")),
                       WINEDEBUG="-all")
        config = dict(config) if config is not None else None
        steps = config.pop("steps", []) if config else []
        shot_at = config.pop("shotAt", 1300) if config else 1300
        close_at = config.pop("closeAt", "close@1500") if config else "close@1500"
        send = config.pop("send", False) if config else False
        if config is not None:
            config_file = os.path.join(work, "QRVSysIRSendReportUI.json")
            with open(config_file, "w", encoding="utf-8") as written:
                json.dump(config, written)
            env["QRVSYS_UI_CONFIG"] = native(config_file)
        target = os.path.join(out, name)
        server, receiver = "https://reports.example.com/upload", None
        report = os.path.join(work, "report.zip")
        if send:
            # A real report to a real server: the project's receiver, for the minidump form.
            with zipfile.ZipFile(report, "w") as archive:
                archive.writestr("crash/minidump.dmp", minidump())
            http_config = os.path.join(work, "QRVSysIRSendReportHttp.json")
            with open(http_config, "w", encoding="utf-8") as written:
                json.dump({"protocol": "minidump", "product": "AcmeDraw", "version": "1.0"},
                          written)
            env.update(QRVSYS_HTTP_CONFIG=http_config, XDG_STATE_HOME=os.path.join(work, "state"))
            os.makedirs(os.path.join(work, "received"), exist_ok=True)
            receiver = subprocess.Popen(
                [sys.executable, os.path.join(root, "tools", "receiver", "receiver.py"),
                 "--store", os.path.join(work, "received")], stdout=subprocess.PIPE, text=True)
            server = f"http://127.0.0.1:{receiver.stdout.readline().split()[1]}/upload"
        record = ["--detailed", "--crash", "--uuid", "3f6e0c5a-9b1d-4c2e-8f7a-5d2b1e9c0a47",
                  "--report", native(report), "--comm-plugin", "QRVSysIRSendReportHttp",
                  "--server", server] + steps
        if windows:
            # Taken while the count shows 05, as the host's own picture is on Linux.
            host_run = subprocess.Popen(host + record + ["--timings", "--act", "close@2500"],
                                        env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
            for line in host_run.stdout:
                if line.startswith("timing shown"):
                    break
            time.sleep(1.3)
            grab_screen(target)
            out_text, err_text = host_run.communicate(timeout=120)
            returncode = host_run.returncode
        else:
            run = subprocess.run(host + record + ["--screenshot", f"{target}@{shot_at}",
                                                  "--act", close_at],
                                 env=env, capture_output=True, text=True, timeout=60)
            returncode, err_text = run.returncode, run.stderr
            if receiver is not None:
                receiver.terminate()
                receiver.wait(timeout=10)
        if returncode != 0 or not os.path.exists(target):
            sys.exit(f"{name}: {err_text.strip()}")
        print(target)
