#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Report receiver: a small loopback HTTP server that accepts the uploads of the reference
communication plug-in and stores each one under a folder.

    receiver.py --store DIR [--port N] [--max-bytes N] [--max-uploads N] [--timeout S]
                [--request-timeout S] [--tls-cert FILE --tls-key FILE]

It listens on 127.0.0.1 only (port 0, the default, takes a free port) and prints
"listening <port>" on standard output once it accepts connections. A POST to any path with a
multipart/form-data body holding the fields "uuid" and "flags" and the file part "report" is
stored as DIR/<n>/archive (the part's bytes exactly as received), DIR/<n>/uuid and DIR/<n>/flags,
n = 1, 2, ... the first free number; each folder appears whole (it is renamed into place). The
answer is 200 "stored <n>". A Breakpad/Crashpad upload (the plug-in's "minidump" protocol: a part
"upload_file_minidump" holding a valid minidump) is stored as DIR/<n>/minidump.dmp, its text
fields as DIR/<n>/fields.json and the report ID it is given as DIR/<n>/report-id; the answer is
200 with that ID alone on its line, as Breakpad-style collectors answer. A body sent with
Content-Encoding: gzip is inflated first, within the same bound as a plain one. Everything is bounded: the body size (413 beyond it), the number of
uploads (507 beyond it), the free space of the store (507 when the upload would not fit), the
bytes of the request's headers (431 beyond 64 KiB) and of its parts' headers (400 beyond 16 KiB
for one part or 64 KiB for all), the time a connection may stay idle, the time a whole request
may take, and the number of connections served at once. When every connection slot is taken, the
connection that has received the fewest bytes per second over its last 10 seconds is dropped for
the new one, whether it is sending its headers or its body (one younger than a second only when
every one is; one whose upload is being stored never), so that slow clients cannot shut out an
upload. SIGTERM or SIGINT stops it; it then exits with status 0.
"""
import argparse
import collections
import email.message
import email.parser
import errno
import http.client
import http.server
import io
import json
import mmap
import os
import shutil
import signal
import socket
import ssl
import struct
import sys
import tempfile
import threading
import time
import uuid
import zlib

CHUNK = 1 << 16
MAX_CONNECTIONS = 16
# After a refusal the rest of the body is read (up to this much) before closing, so that the client
# sees the answer instead of a connection reset.
MAX_DRAIN = 1 << 20
# Headers are parsed in memory, so their size is bounded before they are read: a real upload's
# request headers take a few hundred bytes and each part's about a hundred.
MAX_REQUEST_HEADER_BYTES = 64 << 10
MAX_PART_HEADER_BYTES = 16 << 10
MAX_PART_HEADERS_TOTAL = 64 << 10
# Free space the store keeps after an upload; an upload needs room for its body and its archive.
FREE_SPACE_RESERVE = 64 << 20
# When every slot is taken, the connection that received least over this many seconds makes room;
# one younger than RATE_MIN_AGE has not had the time to show its rate, and is measured over that.
RATE_WINDOW = 10.0
RATE_MIN_AGE = 1.0


class BadUpload(Exception):
    pass


def header_param(header_value, name, param):
    message = email.message.Message()
    message[name] = header_value
    return message.get_param(param, header=name)


def parse_multipart(body, boundary):
    """The parts of a multipart body as {name: (start, end)} offsets into `body`."""
    delimiter = b"--" + boundary
    position = body.find(delimiter)
    if position < 0 or (position > 0 and body[position - 2:position] != b"\r\n"):
        raise BadUpload("no opening boundary")
    parts = {}
    header_bytes = 0
    position += len(delimiter)
    while True:
        if body[position:position + 2] == b"--":
            return parts
        if body[position:position + 2] != b"\r\n":
            raise BadUpload("malformed boundary line")
        # The header block is looked for only as far as it may reach.
        search_end = position + 2 + MAX_PART_HEADER_BYTES + 2
        header_end = body.find(b"\r\n\r\n", position + 2, search_end)
        if header_end < 0:
            if len(body) >= search_end:
                raise BadUpload(f"part headers over {MAX_PART_HEADER_BYTES} bytes")
            raise BadUpload("unterminated part headers")
        header_bytes += header_end + 2 - (position + 2)
        if header_bytes > MAX_PART_HEADERS_TOTAL:
            raise BadUpload(f"part headers over {MAX_PART_HEADERS_TOTAL} bytes in all")
        headers = email.parser.HeaderParser().parsestr(
            body[position + 2:header_end + 2].decode("latin-1"))
        disposition = headers.get("Content-Disposition")
        if disposition is None:
            raise BadUpload("part without Content-Disposition")
        name = header_param(disposition, "Content-Disposition", "name")
        start = header_end + 4
        end = body.find(b"\r\n" + delimiter, start)
        if end < 0:
            raise BadUpload("unterminated part")
        if name is not None and name not in parts:
            parts[name] = (start, end)
        position = end + 2 + len(delimiter)


class HeaderBudget:
    """The request's input stream, counting the bytes of the request line and headers: past the
    budget a header line is refused as too long, which the request handler answers with 431."""

    def __init__(self, stream):
        self.stream = stream
        self.left = None
        self.enforcing = False

    def start(self, budget):
        self.left = budget
        self.enforcing = False

    def readline(self, size=-1):
        if self.left is None:
            return self.stream.readline(size)
        cap = self.left + 1
        line = self.stream.readline(cap if size < 0 else min(size, cap))
        self.left -= len(line)
        if self.left < 0 and self.enforcing:
            self.left = None
            raise http.client.LineTooLong(f"request headers over {MAX_REQUEST_HEADER_BYTES} bytes")
        return line

    def headers_done(self):
        self.left = None

    def __getattr__(self, name):
        return getattr(self.stream, name)


class RateMeter:
    """The bytes a connection received, in one-second buckets over the last RATE_WINDOW seconds
    of `clock`; threads may add while another reads the rate."""

    def __init__(self, clock):
        self.clock = clock
        self.started = clock()
        self.buckets = collections.deque()  # [whole second, bytes]
        self.lock = threading.Lock()

    def add(self, count):
        second = int(self.clock())
        with self.lock:
            if self.buckets and self.buckets[-1][0] == second:
                self.buckets[-1][1] += count
            else:
                self.buckets.append([second, count])
                while self.buckets[0][0] <= second - RATE_WINDOW:
                    self.buckets.popleft()

    def age(self):
        return self.clock() - self.started

    def rate(self):
        """Bytes per second over the last RATE_WINDOW seconds, or over the connection's life when
        it is younger (at least RATE_MIN_AGE)."""
        now = self.clock()
        first = int(now) - int(RATE_WINDOW) + 1  # the oldest bucket that counts
        with self.lock:
            received = sum(count for second, count in self.buckets if second >= first)
        span = max(now - max(self.started, first), RATE_MIN_AGE)
        return received / span


class CountingReader(io.RawIOBase):
    """A connection's raw input, counting every byte as it arrives."""

    def __init__(self, raw, count):
        super().__init__()
        self.raw = raw
        self.count = count

    def readable(self):
        return True

    def readinto(self, buffer):
        got = self.raw.readinto(buffer)
        if got:
            self.count(got)
        return got

    def close(self):
        self.raw.close()
        super().close()


class Connection:
    """A connection being served: when it must be done, how fast it has sent lately, and a
    duplicate of its socket through which another thread can cut it off (shutting a socket down
    wakes its blocked reads and writes, whether or not TLS has wrapped the original since)."""

    def __init__(self, request, deadline, clock=time.monotonic):
        self.control = request.dup()
        self.deadline = deadline
        self.meter = RateMeter(clock)
        self.storing = False  # its upload is whole and being stored: the receiver's own work
        self.cut = False

    def received(self, count):
        self.meter.add(count)

    def cut_off(self):
        if not self.cut:
            self.cut = True
            try:
                self.control.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def slowest(connections):
    """The connection to drop to make room: of those older than RATE_MIN_AGE (of all, when none
    is), the one with the lowest rate over its last RATE_WINDOW seconds, whatever it is reading;
    never one that is cut already or storing its upload. None when there is no such connection."""
    candidates = [c for c in connections if not c.cut and not c.storing]
    if not candidates:
        return None
    return min(candidates, key=lambda c: (c.meter.age() < RATE_MIN_AGE, c.meter.rate(),
                                          -c.meter.age()))


class Receiver(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, options, clock=time.monotonic):
        self.options = options
        self.clock = clock
        self.store = os.path.abspath(options.store)
        self.lock = threading.Lock()
        self.stored = 0
        self.next_number = 1
        self.reserved = 0  # free space promised to uploads being received
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)
        self.connections = {}
        self.watch = threading.Condition()
        self.closing = False
        self.tls = None
        if options.tls_cert:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(options.tls_cert, options.tls_key)
        super().__init__(("127.0.0.1", options.port), Handler)
        threading.Thread(target=self.enforce_deadlines, daemon=True).start()

    def enforce_deadlines(self):
        """Cuts off every connection whose request outlives its deadline, idle or not."""
        with self.watch:
            while not self.closing:
                now = self.clock()
                waits = []
                for connection in self.connections.values():
                    if connection.cut:
                        continue
                    if connection.deadline <= now:
                        connection.cut_off()
                    else:
                        waits.append(connection.deadline - now)
                self.watch.wait(min(waits) if waits else None)

    def make_room(self):
        """Takes a connection slot, dropping the slowest connection when every slot is taken.
        False when no slot can be had."""
        if self.slots.acquire(blocking=False):
            return True
        with self.watch:
            victim = slowest(self.connections.values())
            if victim is None:
                return False
            victim.cut_off()
        return self.slots.acquire(timeout=5.0)

    def process_request(self, request, client_address):
        if not self.make_room():
            self.shutdown_request(request)
            return
        connection = Connection(request, self.clock() + self.options.request_timeout, self.clock)
        with self.watch:
            self.connections[request] = connection
            self.watch.notify()
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.forget(request)
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.forget(request)

    def forget(self, request):
        with self.watch:
            connection = self.connections.pop(request, None)
        if connection is not None:
            connection.control.close()
            self.slots.release()

    def connection(self, request):
        with self.watch:
            return self.connections.get(request)

    def server_close(self):
        with self.watch:
            self.closing = True
            for connection in self.connections.values():
                connection.cut_off()
            self.watch.notify()
        super().server_close()

    def reserve_space(self, length):
        """Promises room for an upload of `length` body bytes (its body and its archive); False
        when the store's free space, less what other uploads were promised, is too small."""
        needed = 2 * length + FREE_SPACE_RESERVE
        status = os.statvfs(self.store)
        free = status.f_bavail * status.f_frsize
        with self.lock:
            if free - self.reserved < needed:
                return False
            self.reserved += needed
            return True

    def release_space(self, length):
        with self.lock:
            self.reserved -= 2 * length + FREE_SPACE_RESERVE

    def handle_error(self, request, client_address):
        with self.watch:
            connection = self.connections.get(request)
        if connection is not None and connection.cut:
            return  # cut off here, at its deadline or to make room: its failure is no news
        print(f"receiver: connection failed: {sys.exc_info()[1]!r}", file=sys.stderr)

    def publish(self, incoming):
        """Renames the finished folder `incoming` to the next free number; None when full."""
        with self.lock:
            if self.stored >= self.options.max_uploads:
                return None
            number = self.next_number
            while os.path.lexists(os.path.join(self.store, str(number))):
                number += 1
            os.rename(incoming, os.path.join(self.store, str(number)))
            self.next_number = number + 1
            self.stored += 1
            return number


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QRVSysReportReceiver/1.0"

    def setup(self):
        self.raw_request = self.request
        self.refused_early = False
        self.timeout = self.server.options.timeout
        if self.server.tls is not None:
            self.request.settimeout(self.timeout)
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()
        # Counted as the bytes arrive, whatever reads them: the rate decides who makes room.
        self.tracked = self.server.connection(self.raw_request)
        if self.tracked is not None:
            # Nothing is buffered yet; detached, the first reader no longer closes the stream.
            raw = self.rfile.detach()
            self.rfile = io.BufferedReader(CountingReader(raw, self.tracked.received), CHUNK)
        self.rfile = HeaderBudget(self.rfile)

    def handle_one_request(self):
        self.rfile.start(MAX_REQUEST_HEADER_BYTES)
        super().handle_one_request()

    def parse_request(self):
        self.rfile.enforcing = True
        parsed = super().parse_request()
        self.rfile.headers_done()
        if not parsed:
            self.refused_early = True
        return parsed

    def finish(self):
        if self.refused_early:
            # What the client still sends is read (a little of it, for a second at most) before
            # the close, which would otherwise reset the connection before the client has read
            # the refusal.
            try:
                self.connection.settimeout(1.0)
            except OSError:
                pass
            self.drain(MAX_DRAIN)
        super().finish()

    def log_message(self, format, *args):
        pass

    def drain(self, unread):
        left = min(unread, MAX_DRAIN)
        try:
            self.wfile.flush()
            while left > 0:
                chunk = self.rfile.read1(min(CHUNK, left))
                if not chunk:
                    break
                left -= len(chunk)
        except (OSError, ValueError):
            pass

    def answer(self, status, text, unread=0):
        payload = (text + "\n").encode()
        self.close_connection = True
        try:
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(payload)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(payload)
            self.wfile.flush()
        except OSError:
            return  # the connection is gone, cut off at its deadline or by the client
        self.drain(unread)

    def do_POST(self):
        if self.headers.get("Transfer-Encoding") is not None:
            return self.answer(411, "a Content-Length is required")
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            return self.answer(411, "a Content-Length is required")
        if length < 0:
            return self.answer(400, "bad Content-Length")
        if length > self.server.options.max_bytes:
            return self.answer(413, "report too large", unread=length)
        content_type = self.headers.get("Content-Type", "")
        boundary = header_param(content_type, "Content-Type", "boundary")
        if not content_type.lower().startswith("multipart/form-data") or not boundary:
            return self.answer(400, "multipart/form-data expected", unread=length)
        if self.server.stored >= self.server.options.max_uploads:
            return self.answer(507, "no room for more reports", unread=length)
        if not self.server.reserve_space(length):
            return self.answer(507, "not enough free space for the report", unread=length)
        try:
            return self.receive(length, boundary)
        finally:
            self.server.release_space(length)

    def publish_answer(self, incoming, body_path, report_id=None):
        """Publishes the finished folder and answers; gives None once it is published."""
        os.unlink(body_path)
        number = self.server.publish(incoming)
        if number is None:
            self.answer(507, "no room for more reports")
            return incoming
        print(f"receiver: stored {number}", file=sys.stderr)
        self.answer(200, report_id if report_id is not None else f"stored {number}")
        return None

    def receive(self, length, boundary):
        incoming = tempfile.mkdtemp(prefix=".incoming-", dir=self.server.store)
        try:
            body_path = os.path.join(incoming, "body")
            gzipped = self.headers.get("Content-Encoding", "").strip().lower() == "gzip"
            inflater = zlib.decompressobj(16 + zlib.MAX_WBITS) if gzipped else None
            with open(body_path, "w+b") as body_file:
                left = length
                while left > 0:
                    chunk = self.rfile.read(min(CHUNK, left))
                    if not chunk:
                        raise BadUpload("the body ended early")
                    left -= len(chunk)
                    if inflater is not None:
                        # Inflated within the same bound as a plain body: no bomb fills the store.
                        room = self.server.options.max_bytes - body_file.tell()
                        chunk = inflater.decompress(chunk, room + 1)
                        if len(chunk) > room or inflater.unconsumed_tail:
                            raise BadUpload("the gzip body inflates beyond the largest body")
                    body_file.write(chunk)
                if inflater is not None and not inflater.eof:
                    raise BadUpload("the gzip body is cut short")
                body_file.flush()
                if body_file.tell() == 0:
                    raise BadUpload("empty body")
                # Whole: what is left is this receiver's own work, which no newcomer cuts short.
                if self.tracked is not None:
                    self.tracked.storing = True
                with mmap.mmap(body_file.fileno(), 0, access=mmap.ACCESS_READ) as body:
                    parts = parse_multipart(body, boundary.encode("latin-1"))
                    if "upload_file_minidump" in parts:
                        report_id = store_minidump_form(body, parts, incoming)
                    else:
                        report_id = None
                        store_archive_form(body, parts, incoming)
            incoming = self.publish_answer(incoming, body_path, report_id)
        except BadUpload as error:
            return self.answer(400, str(error))
        except OSError as error:
            if error.errno == errno.ENOSPC:
                return self.answer(507, "not enough free space for the report")
            self.close_connection = True
        finally:
            if self.tracked is not None:
                self.tracked.storing = False
            if incoming is not None:
                shutil.rmtree(incoming, ignore_errors=True)


MINIDUMP_VERSION = 0xA793
MAX_STREAMS = 4096
MAX_TEXT_FIELD = 4096


def check_minidump(dump):
    """Raises BadUpload unless `dump` is a minidump whose header and stream directory hold."""
    if len(dump) < 32 or dump[:4] != b"MDMP":
        raise BadUpload("upload_file_minidump is not a minidump")
    version, streams, directory = struct.unpack_from("<III", dump, 4)
    if version & 0xFFFF != MINIDUMP_VERSION or streams > MAX_STREAMS or \
            directory + 12 * streams > len(dump):
        raise BadUpload("upload_file_minidump has a damaged header")
    for index in range(streams):
        _, size, offset = struct.unpack_from("<III", dump, directory + 12 * index)
        if offset + size > len(dump):
            raise BadUpload("upload_file_minidump has a stream outside the file")


def store_archive_form(body, parts, incoming):
    """Stores an upload of the plug-in's own form in `incoming`."""
    for field in ("uuid", "flags", "report"):
        if field not in parts:
            raise BadUpload(f"missing field {field}")
    for field, file_name in (("uuid", "uuid"), ("flags", "flags"), ("report", "archive")):
        start, end = parts[field]
        with open(os.path.join(incoming, file_name), "wb") as out:
            for offset in range(start, end, CHUNK):
                out.write(body[offset:min(offset + CHUNK, end)])


def store_minidump_form(body, parts, incoming):
    """Stores a Breakpad/Crashpad upload in `incoming`; gives the report ID it is given."""
    start, end = parts["upload_file_minidump"]
    dump = bytes(body[start:end])
    check_minidump(dump)
    with open(os.path.join(incoming, "minidump.dmp"), "wb") as out:
        out.write(dump)
    fields = {}
    for name, (start, end) in parts.items():
        if name != "upload_file_minidump" and end - start <= MAX_TEXT_FIELD:
            try:
                fields[name] = bytes(body[start:end]).decode("utf-8")
            except UnicodeDecodeError:
                pass
    with open(os.path.join(incoming, "fields.json"), "w", encoding="utf-8") as out:
        json.dump(fields, out, indent=1, sort_keys=True)
    report_id = str(uuid.uuid4())
    with open(os.path.join(incoming, "report-id"), "w", encoding="utf-8") as out:
        out.write(report_id)
    return report_id


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--store", required=True, help="folder that receives the uploads")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--max-bytes", type=int, default=512 << 20,
                        help="largest request body accepted, in bytes")
    parser.add_argument("--max-uploads", type=int, default=10000,
                        help="uploads stored before the receiver refuses more")
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="seconds a connection may stay idle")
    parser.add_argument("--request-timeout", type=float, default=300.0,
                        help="seconds a whole request may take, however busy the connection")
    parser.add_argument("--tls-cert", help="PEM certificate: serve HTTPS")
    parser.add_argument("--tls-key", help="PEM private key of --tls-cert")
    options = parser.parse_args()
    if bool(options.tls_cert) != bool(options.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if not os.path.isdir(options.store):
        parser.error(f"--store {options.store}: not a folder")

    server = Receiver(options)

    def stop(signum, frame):
        # shutdown() waits for serve_forever() to return, so it cannot run on this thread.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"listening {server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
