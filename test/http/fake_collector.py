#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A fake crash collector on the loopback interface, for the HTTP plug-in's tests.

    fake_collector.py --protocol archive|minidump|socorro|sentry --store DIR
                      [--answers TOKEN,...] [--style plain[:ID]|keyvalue|json[:KEY]]
                      [--retry-after VALUE] [--sentry-key KEY] [--ignore-content-encoding]
                      [--comment-field NAME] [--email-field NAME] [--port N] [--keep-alive]

No real collector server can be installed on the test machines, so this one emulates the
acceptance rules of the public collectors, as their sources read the upload forms:
  archive   the plug-in's own form: fields uuid and flags, file part report
  minidump  a Breakpad/Crashpad upload (BugSplat, Backtrace, Electron-style servers): a file part
            upload_file_minidump whose bytes start with "MDMP", else 400
  socorro   as minidump, and a field "uuid" is refused outright (401 "Discarded=unauthorized_uuid");
            without ProductName the report is discarded with a 200 ("Discarded=no_productname").
            As Antenna does, a part with a file name (or that is not text/plain) is a dump filed
            under the letters, digits and '_' of its name cut to 30 characters, a later dump
            replacing an earlier one of the same key; a dump filed as dump_names, processed_crash
            or raw_crash refuses the report (400 "Discarded=malformed_invalid_dump_name"). The
            dumps kept are recorded as "dumps": {key: SHA-256}
  sentry    as minidump, posted to /api/<project>/minidump/?sentry_key=<key>; another path or
            key gets 401. As relay does, a part with a file name is an attachment whose kind
            comes from its name (upload_file_minidump, __sentry-event, __sentry-breadcrumb1/2,
            view-hierarchy.json), and the other fields make the event: its ID from the first
            field "sentry" (JSON) or "sentry[event_id]" (a UUID), "sentry[a][b]" as nested keys,
            any other field under "extra". Recorded as "event" and "attachments"; the answer
            is {"id": <event ID>}, and an event ID seen before is recorded as "duplicate": true
            (Sentry keeps one event per ID)
The user's comment and contact address, where the collector reads them, are recorded as
"userFields" {name: text}: the archive form's "comment" and "email", a minidump collector's
configured names (--comment-field, --email-field; "comments" and "email" by default), Socorro's
"Comments" and "Email". Sentry takes them as a user report of the event: an envelope posted to
/api/<project>/envelope/ with the same key (401 otherwise). As relay reads an envelope: a line of
JSON headers, then items, each a line of JSON headers ("type", "length") and its payload (of
"length" bytes, else up to the next new line). A "user_report" item is a JSON object whose
"event_id" (a UUID, either form) is required and whose "name", "email" and "comments" are texts,
null or absent (taken as ""); anything else drops the item, as relay does. Relay files it under
the envelope's own "event_id", without which it is not stored. Recorded as "envelope": the
headers, the items' types and "userReport" (what would be stored, or null) with "eventKnown"
(whether a minidump of that event ID came before); the answer is {"id": <event ID>}.

With --ignore-content-encoding the body is parsed as it comes whatever its Content-Encoding, as
Electron's mini-breakpad-server does (a gzip body then fails with 500); otherwise gzip is
understood. The body is split with Python's standard e-mail/MIME parser; a part's name and file
name are the text between the quotes of its Content-Disposition, taken literally as browsers
write them and as relay's and mini-breakpad-server's parsers read them. Each request is
recorded as DIR/requests/<n>.json (written whole, then renamed): path, query, the headers that
matter, every part with its name, filename, content type, size, SHA-256 and, for a small part,
its text, and what the protocol's collector made of them.

Answers, one token per request in order, the last one repeated: "accept" (the protocol's rules and
its usual answer, or the --style given), a status number N (answered with "error N"), "discard"
(200 "Discarded=rejected"), "stall" (reads half of the body, writes DIR/stalled-<n>, then waits
for the client to go) or "vanish" (reads the whole body, keeps the report as "accept" would, and
closes the connection without an answer, as a server whose answer is lost). A file DIR/answers,
when present, replaces the list whenever its text changes. --retry-after adds that Retry-After
header to every answer that is not a success. Every answer closes its connection unless
--keep-alive is given; then "accept-drop" answers as "accept" and closes the connection without
saying so, and "accept-drop-late" does so 0.3 s later, without reading what came meanwhile. Each
request records the client's port ("clientPort"), which tells one connection from another. A
body that ends before its Content-Length (the
client gave up half-way) is recorded with "truncated": true and never taken, as a server's request
reader refuses it.
"""
import argparse
import email.parser
import email.policy
import gzip
import hashlib
import http.server
import json
import os
import re
import select
import sys
import threading
import time
import urllib.parse
import uuid as uuidlib

MAX_BODY = 256 << 20
SMALL_PART = 4096


class Collector(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.count = 0
        self.tokens = options.answers.split(",")
        self.answers_text = None
        self.event_ids = set()
        os.makedirs(os.path.join(options.store, "requests"), exist_ok=True)
        super().__init__(("127.0.0.1", options.port), Handler)

    def next_request(self):
        """The number of the request that starts now and the answer it gets."""
        with self.lock:
            path = os.path.join(self.options.store, "answers")
            try:
                with open(path, encoding="utf-8") as answers:
                    text = answers.read().strip()
            except FileNotFoundError:
                text = None
            if text is not None and text != self.answers_text:
                self.answers_text = text
                self.tokens = [t.strip() for t in re.split(r"[,\s]+", text) if t.strip()]
            self.count += 1
            token = self.tokens[0] if self.tokens else "accept"
            if len(self.tokens) > 1:
                self.tokens.pop(0)
            return self.count, token

    def record(self, number, description):
        folder = os.path.join(self.options.store, "requests")
        temporary = os.path.join(folder, f".{number}.json")
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(description, out, indent=1)
        os.rename(temporary, os.path.join(folder, f"{number}.json"))


def literal_param(disposition, key):
    """The text between the quotes of `key`="..." in a Content-Disposition, without escapes."""
    match = re.search(r'(?:^|;)\s*' + key + r'="([^"]*)"', disposition)
    return match.group(1) if match else None


def antenna_key(name):
    """The key Antenna files a dump under (antenna.util.sanitize_key_name)."""
    return "".join(c for c in name if c.isascii() and (c.isalnum() or c == "_"))[:30]


def antenna_dumps(parts):
    """Antenna's dumps of a form: {key: SHA-256}, or None when it refuses the report."""
    dumps = {}
    for part in parts:
        if not part["name"]:
            continue
        content_type = part["type"] or "text/plain"
        if content_type.startswith("application/json"):
            continue
        if content_type.startswith("text/plain") and not part["filename"]:
            continue
        key = antenna_key(part["name"])
        if key in ("dump_names", "processed_crash", "raw_crash"):
            return None
        dumps[key] = part["sha256"]
    return dumps


def relay_event(parts):
    """The event relay makes of a minidump form's fields, and its attachments."""
    event = {"event_id": None, "extra": {}}
    attachments = []
    kinds = {"upload_file_minidump": "event.minidump", "__sentry-event": "event.payload",
             "__sentry-breadcrumb1": "event.breadcrumbs",
             "__sentry-breadcrumb2": "event.breadcrumbs",
             "view-hierarchy.json": "event.view_hierarchy"}
    id_found = False
    for part in parts:
        name, text = part["name"] or "", part.get("text", "")
        if part["filename"] is not None:
            attachments.append({"name": name, "filename": part["filename"], "type": part["type"],
                                "kind": kinds.get(name, "event.attachment")})
            continue
        if name == "sentry" or name.startswith("sentry___"):
            if not id_found and name == "sentry":
                id_found = True
                try:
                    event["event_id"] = uuidlib.UUID(json.loads(text).get("event_id")).hex
                except (ValueError, TypeError, AttributeError):
                    pass
            continue
        keys = re.fullmatch(r"sentry((?:\[[^\[\]]*\])+)", name)
        if keys:
            path = re.findall(r"\[([^\[\]]*)\]", keys.group(1))
            if path == ["event_id"]:
                if not id_found:
                    id_found = True
                    try:
                        event["event_id"] = uuidlib.UUID(text).hex
                    except ValueError:
                        pass
                continue
            target = event
            for key in path[:-1]:
                target = target.setdefault(key, {})
            target[path[-1]] = text
        else:
            event["extra"][name] = text
    return event, attachments


def relay_envelope(body):
    """What relay makes of an envelope: its headers, its items' types and the user report it
    would store (None when there is none or it is dropped)."""
    lines = body.split(b"\n", 1)
    try:
        headers = json.loads(lines[0].decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return None
    rest = lines[1] if len(lines) > 1 else b""
    items, report = [], None
    while rest.strip():
        header_line, _, rest = rest.partition(b"\n")
        try:
            item = json.loads(header_line.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return None
        length = item.get("length")
        if isinstance(length, int):
            payload, rest = rest[:length], rest[length:]
            if rest.startswith(b"\n"):
                rest = rest[1:]
        else:
            payload, _, rest = rest.partition(b"\n")
        items.append(item.get("type"))
        if item.get("type") != "user_report":
            continue
        try:
            # Relay trims the white space an old SDK left behind.
            fields = json.loads(payload.decode("utf-8").strip())
            event_id = uuidlib.UUID(fields["event_id"]).hex
            texts = {key: fields.get(key) or "" for key in ("name", "email", "comments")}
            if not all(isinstance(value, str) for value in texts.values()):
                continue
        except (ValueError, UnicodeDecodeError, KeyError, TypeError, AttributeError):
            continue
        try:
            stored_under = uuidlib.UUID(headers.get("event_id")).hex
        except (ValueError, TypeError, AttributeError):
            stored_under = None
        if stored_under is not None:
            report = dict(texts, event_id=event_id, storedUnder=stored_under)
    return {"headers": headers, "items": items, "userReport": report}


def parse_form(content_type, body):
    """The parts of a multipart/form-data body, by Python's own MIME parser; None if it is not
    one."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart() or message.get_content_type() != "multipart/form-data":
        return None
    parts = []
    for part in message.iter_parts():
        data = part.get_payload(decode=True) or b""
        disposition = ""
        for key, value in part.raw_items():
            if key.lower() == "content-disposition":
                disposition = value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
        entry = {
            "name": literal_param(disposition, "name"),
            "filename": literal_param(disposition, "filename"),
            "type": part.get("Content-Type"),
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
        }
        # A text field whole, whatever its size: the user's comment is one.
        if len(data) <= SMALL_PART or entry["filename"] is None:
            entry["text"] = data.decode("utf-8", "replace")
        entry["head"] = data[:4].decode("latin-1")
        parts.append(entry)
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeCollector/1.0"

    def log_message(self, format, *args):
        pass

    def reply(self, status, text, content_type="text/plain", success=False):
        """The answer to give; sent by send() once the request is recorded, so that a client
        that has its answer always finds the request recorded."""
        return [status, text, content_type, success]

    def send(self, answer):
        status, text, content_type, success = answer
        payload = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        if not self.server.options.keep_alive:
            self.send_header("Connection", "close")
        if self.server.options.retry_after and not success:
            self.send_header("Retry-After", self.server.options.retry_after)
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()
        self.close_connection = not self.server.options.keep_alive

    def finish_request(self, number, description, answer):
        description["answer"] = answer[:2]
        self.server.record(number, description)
        self.send(answer)

    def stall(self, number, length):
        half = length // 2
        self.rfile.read(half)
        open(os.path.join(self.server.options.store, f"stalled-{number}"), "w").close()
        # Until the client goes: it is killed, or gives up.
        while True:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable and not self.connection.recv(65536):
                break
        self.close_connection = True

    def do_POST(self):
        number, token = self.server.next_request()
        drop = None
        if token in ("accept-drop", "accept-drop-late"):
            token, drop = "accept", token[len("accept-"):]
        split = urllib.parse.urlsplit(self.path)
        description = {
            "number": number,
            "clientPort": self.client_address[1],
            "path": split.path,
            "query": urllib.parse.parse_qs(split.query),
            "contentType": self.headers.get("Content-Type"),
            "contentEncoding": self.headers.get("Content-Encoding"),
            "expect": self.headers.get("Expect"),
            "contentLength": self.headers.get("Content-Length"),
            "transferEncoding": self.headers.get("Transfer-Encoding"),
        }
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            return self.finish_request(number, description,
                                       self.reply(411, "a Content-Length is required"))
        if token == "stall":
            description["answer"] = ["stalled"]
            self.server.record(number, description)
            return self.stall(number, length)
        try:
            body = self.rfile.read(length)
        except ConnectionError:
            body = b""
        description["bodySize"] = len(body)
        if len(body) < length:
            description["truncated"] = True
            description["answer"] = ["truncated"]
            self.server.record(number, description)
            self.close_connection = True
            return None
        if description["contentEncoding"] == "gzip" and \
                not self.server.options.ignore_content_encoding:
            try:
                body = gzip.decompress(body)
            except (OSError, EOFError):
                return self.finish_request(number, description, self.reply(400, "bad gzip body"))
        if self.server.options.protocol == "sentry" and \
                re.fullmatch(r"/api/\d+/envelope/?", split.path):
            return self.envelope(number, token, split, description, body)
        parts = parse_form(description["contentType"] or "", body)
        description["parts"] = parts
        if token == "vanish":
            description["vanished"] = self.accept(parts, split, description)[:2]
            self.server.record(number, description)
            self.close_connection = True
            return None
        if token == "accept":
            answer = self.accept(parts, split, description)
        elif token == "discard":
            answer = self.reply(200, "Discarded=rejected\n")
        else:
            answer = self.reply(int(token), f"error {token}\n")
        self.finish_request(number, description, answer)
        if drop == "drop-late":
            # The next request may be on its way: it finds the connection closed under it.
            time.sleep(0.3)
        if drop is not None:
            self.close_connection = True

    def envelope(self, number, token, split, description, body):
        """An envelope to the project's envelope endpoint, with the minidump endpoint's key."""
        key = urllib.parse.parse_qs(split.query).get("sentry_key", [""])[0]
        if key != self.server.options.sentry_key:
            return self.finish_request(number, description, self.reply(
                401, '{"detail":"missing or invalid authentication"}', "application/json"))
        envelope = relay_envelope(body)
        description["envelope"] = envelope
        if token != "accept":
            return self.finish_request(number, description,
                                       self.reply(int(token), f"error {token}\n"))
        if envelope is None:
            return self.finish_request(number, description,
                                       self.reply(400, '{"detail":"invalid envelope"}'))
        report = envelope["userReport"]
        if report is not None:
            with self.server.lock:
                report["eventKnown"] = report["event_id"] in self.server.event_ids
        event_id = envelope["headers"].get("event_id")
        return self.finish_request(number, description, self.reply(
            200, json.dumps({"id": event_id}), "application/json", success=True))

    def user_fields(self, names):
        protocol = self.server.options.protocol
        wanted = {"archive": ("comment", "email"), "socorro": ("Comments", "Email"),
                  "minidump": (self.server.options.comment_field,
                               self.server.options.email_field)}.get(protocol, ())
        return {name: names[name].get("text") for name in wanted if name in names}

    def accept(self, parts, split, description):
        protocol = self.server.options.protocol
        if parts is None:
            if self.server.options.ignore_content_encoding:
                # mini-breakpad-server: "Invalid breakpad request", through express' handler.
                return self.reply(500, "Bad things happened:<br/> Invalid breakpad request")
            return self.reply(400, "multipart/form-data expected\n")
        names = {part["name"]: part for part in parts}
        description["userFields"] = self.user_fields(names)
        if protocol == "archive":
            if not all(name in names for name in ("uuid", "flags", "report")):
                return self.reply(400, "missing field\n")
        else:
            if protocol == "socorro" and "uuid" in names:
                return self.reply(401, "Discarded=unauthorized_uuid\n")
            if protocol == "sentry":
                key = urllib.parse.parse_qs(split.query).get("sentry_key", [""])[0]
                if not re.fullmatch(r"/api/\d+/minidump/?", split.path) or \
                        key != self.server.options.sentry_key:
                    return self.reply(401, '{"detail":"missing or invalid authentication"}',
                                      "application/json")
            dump = names.get("upload_file_minidump")
            if dump is None or dump["head"] != "MDMP":
                return self.reply(400, "missing or invalid upload_file_minidump\n")
            if protocol == "socorro":
                dumps = antenna_dumps(parts)
                if dumps is None:
                    return self.reply(400, "Discarded=malformed_invalid_dump_name")
                description["dumps"] = dumps
            if protocol == "socorro" and not names.get("ProductName", {}).get("text"):
                return self.reply(200, "Discarded=no_productname\n")
            if protocol == "sentry":
                event, attachments = relay_event(parts)
                event_id = event["event_id"] or uuidlib.uuid4().hex
                with self.server.lock:
                    description["duplicate"] = event_id in self.server.event_ids
                    self.server.event_ids.add(event_id)
                event["event_id"] = event_id
                description["event"] = event
                description["attachments"] = attachments
                if not self.server.options.style:
                    return self.reply(200, json.dumps({"id": event_id}), "application/json",
                                      success=True)
        report_id = str(uuidlib.uuid4())
        style = self.server.options.style or {"archive": "plain", "minidump": "plain",
                                              "socorro": "keyvalue", "sentry": "json:id"}[protocol]
        if style == "plain":
            return self.reply(200, report_id + "\n", success=True)
        if style.startswith("plain:"):
            return self.reply(200, style[len("plain:"):] + "\n", success=True)
        if style == "keyvalue":
            report_id = "bp-" + report_id
            return self.reply(200, f"CrashID={report_id}\nViewURL=http://127.0.0.1/report/"
                                   f"{report_id}\n", success=True)
        key = style.split(":", 1)[1] if ":" in style else "id"
        if protocol == "sentry":
            report_id = report_id.replace("-", "")
        return self.reply(200, json.dumps({key: report_id, "status": "ok"}), "application/json",
                          success=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--protocol", required=True,
                        choices=["archive", "minidump", "socorro", "sentry"])
    parser.add_argument("--store", required=True)
    parser.add_argument("--answers", default="accept")
    parser.add_argument("--style", default="")
    parser.add_argument("--retry-after", default="")
    parser.add_argument("--sentry-key", default="")
    parser.add_argument("--ignore-content-encoding", action="store_true")
    parser.add_argument("--comment-field", default="comments")
    parser.add_argument("--email-field", default="email")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--keep-alive", action="store_true")
    options = parser.parse_args()
    server = Collector(options)
    print(f"listening {server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
