#!/usr/bin/env python3
"""Report receiver: a small loopback HTTP server that accepts the uploads of the reference
communication plug-in and stores each one under a folder.

    receiver.py --store DIR [--port N] [--max-bytes N] [--max-uploads N] [--timeout S]
                [--tls-cert FILE --tls-key FILE]

It listens on 127.0.0.1 only (port 0, the default, takes a free port) and prints
"listening <port>" on standard output once it accepts connections. A POST to any path with a
multipart/form-data body holding the fields "uuid" and "flags" and the file part "report" is
stored as DIR/<n>/archive (the part's bytes exactly as received), DIR/<n>/uuid and DIR/<n>/flags,
n = 1, 2, ... the first free number; each folder appears whole (it is renamed into place). The
answer is 200 "stored <n>". Everything is bounded: the body size (413 beyond it), the number of
uploads (507 beyond it), the time a connection may stay idle, and the number of connections
served at once. SIGTERM or SIGINT stops it; it then exits with status 0.
"""
import argparse
import email.message
import email.parser
import http.server
import mmap
import os
import shutil
import signal
import ssl
import sys
import tempfile
import threading

CHUNK = 1 << 16
MAX_CONNECTIONS = 16
# After a refusal the rest of the body is read (up to this much) before closing, so that the client
# sees the answer instead of a connection reset.
MAX_DRAIN = 1 << 20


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
    position += len(delimiter)
    while True:
        if body[position:position + 2] == b"--":
            return parts
        if body[position:position + 2] != b"\r\n":
            raise BadUpload("malformed boundary line")
        header_end = body.find(b"\r\n\r\n", position + 2)
        if header_end < 0:
            raise BadUpload("unterminated part headers")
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


class Receiver(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, options):
        self.options = options
        self.store = os.path.abspath(options.store)
        self.lock = threading.Lock()
        self.stored = 0
        self.next_number = 1
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)
        self.tls = None
        if options.tls_cert:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(options.tls_cert, options.tls_key)
        super().__init__(("127.0.0.1", options.port), Handler)

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()

    def handle_error(self, request, client_address):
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
        self.timeout = self.server.options.timeout
        if self.server.tls is not None:
            self.request.settimeout(self.timeout)
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def answer(self, status, text, unread=0):
        payload = (text + "\n").encode()
        self.close_connection = True
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()
        left = min(unread, MAX_DRAIN)
        try:
            while left > 0:
                chunk = self.rfile.read(min(CHUNK, left))
                if not chunk:
                    break
                left -= len(chunk)
        except OSError:
            pass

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

        incoming = tempfile.mkdtemp(prefix=".incoming-", dir=self.server.store)
        try:
            body_path = os.path.join(incoming, "body")
            with open(body_path, "w+b") as body_file:
                left = length
                while left > 0:
                    chunk = self.rfile.read(min(CHUNK, left))
                    if not chunk:
                        raise BadUpload("the body ended early")
                    body_file.write(chunk)
                    left -= len(chunk)
                body_file.flush()
                if length == 0:
                    raise BadUpload("empty body")
                with mmap.mmap(body_file.fileno(), 0, access=mmap.ACCESS_READ) as body:
                    parts = parse_multipart(body, boundary.encode("latin-1"))
                    for field in ("uuid", "flags", "report"):
                        if field not in parts:
                            raise BadUpload(f"missing field {field}")
                    for field, file_name in (("uuid", "uuid"), ("flags", "flags"),
                                             ("report", "archive")):
                        start, end = parts[field]
                        with open(os.path.join(incoming, file_name), "wb") as out:
                            for offset in range(start, end, CHUNK):
                                out.write(body[offset:min(offset + CHUNK, end)])
            os.unlink(body_path)
            number = self.server.publish(incoming)
            if number is None:
                return self.answer(507, "no room for more reports")
            incoming = None
            print(f"receiver: stored {number}", file=sys.stderr)
            return self.answer(200, f"stored {number}")
        except BadUpload as error:
            return self.answer(400, str(error))
        except (OSError, ssl.SSLError):
            self.close_connection = True
        finally:
            if incoming is not None:
                shutil.rmtree(incoming, ignore_errors=True)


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
