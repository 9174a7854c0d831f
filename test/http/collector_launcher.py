#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs fake_collector.py and the report receiver for the HTTP plug-in's tests under Wine.

    collector_launcher.py --start STATEFILE [--idle SECONDS]
    collector_launcher.py --stop STATEFILE

A Windows program under Wine can start a Linux one, but gets no process handle, exit code or pipe
from it, so it cannot own a collector. CTest starts this launcher before those tests (--start
returns once it listens, its port and process ID in STATEFILE) and stops it after them.

A test connects to the port and sends one line, a JSON object {"program": NAME, "arguments":
[...]}: NAME "collector" (the default) for fake_collector.py or "receiver" for
tools/receiver/receiver.py, and the program's arguments. The launcher starts it and sends back its
first line ("listening PORT"). The program runs until the test closes its side of the connection;
then the launcher ends it with SIGTERM, sends "exited STATUS" (the exit status, negative for a
signal) and closes the connection, so the test knows that nothing writes to the store any more. Without a
connection for --idle seconds (600) the launcher ends by itself.
"""
import argparse
import json
import os
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = {
    "collector": os.path.join(HERE, "fake_collector.py"),
    "receiver": os.path.join(HERE, "..", "..", "tools", "receiver", "receiver.py"),
}


class Launcher(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        self.last_use = time.monotonic()
        self.active = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        with self.server.lock:
            self.server.active += 1
        try:
            self.run_one()
        finally:
            with self.server.lock:
                self.server.active -= 1
                self.server.last_use = time.monotonic()

    def run_one(self):
        try:
            request = json.loads(self.rfile.readline())
            arguments = request["arguments"]
            program = PROGRAMS[request.get("program", "collector")]
        except (ValueError, KeyError, TypeError, AttributeError):
            return
        if not isinstance(arguments, list) or not all(isinstance(a, str) for a in arguments):
            return
        child = subprocess.Popen([sys.executable, program] + arguments, stdout=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL)
        status = None
        try:
            self.wfile.write(child.stdout.readline())
            self.wfile.flush()
            # Until the test closes its side.
            while self.rfile.read(4096):
                pass
            child.terminate()
            try:
                status = child.wait(10)
            except subprocess.TimeoutExpired:
                pass
        finally:
            if status is None:
                child.kill()
                child.wait()
        self.wfile.write(f"exited {status}\n".encode())
        self.wfile.flush()


def start(state_file, idle):
    server = Launcher()
    reader, writer = os.pipe()
    if os.fork():
        # The caller (CTest) goes on once the launcher listens.
        os.close(writer)
        ok = os.read(reader, 1) == b"1"
        return 0 if ok else 1
    os.close(reader)
    os.setsid()
    if os.fork():
        os._exit(0)
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    temporary = state_file + ".new"
    with open(temporary, "w", encoding="utf-8") as state:
        json.dump({"port": server.server_address[1], "pid": os.getpid()}, state)
    os.rename(temporary, state_file)
    os.write(writer, b"1")
    os.close(writer)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                              daemon=True)
    thread.start()
    while True:
        time.sleep(1)
        with server.lock:
            if server.active == 0 and time.monotonic() - server.last_use > idle:
                break
    server.shutdown()
    try:
        os.remove(state_file)
    except FileNotFoundError:
        pass
    os._exit(0)


def stop(state_file):
    try:
        with open(state_file, encoding="utf-8") as state:
            pid = json.load(state)["pid"]
    except (FileNotFoundError, ValueError, KeyError):
        return 0
    try:
        # Its own session: the collectors still running go with it.
        os.killpg(os.getpgid(pid), signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        os.remove(state_file)
    except FileNotFoundError:
        pass
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--start", metavar="STATEFILE")
    group.add_argument("--stop", metavar="STATEFILE")
    parser.add_argument("--idle", type=float, default=600)
    options = parser.parse_args()
    if options.start:
        return start(options.start, options.idle)
    return stop(options.stop)


if __name__ == "__main__":
    sys.exit(main())
