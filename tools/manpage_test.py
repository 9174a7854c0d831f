#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The host's manual page against its --help: the same options and the same exit codes, the
settings and files a vendor needs (the HTTP plug-in's configuration, the send-later timer), and a
page that man renders without a warning.

usage: manpage_test.py HOST MANUAL_PAGE"""
import re
import shutil
import subprocess
import sys

host, page = sys.argv[1], sys.argv[2]
usage = subprocess.run([host, "--help"], text=True, capture_output=True, check=True).stdout
source = open(page, encoding="utf-8").read()
# The page's words: "\-" is a hyphen, "\%" and "\:" mark where words may break, "\fB" and the
# like change the font.
text = re.sub(r"\\f[BIRP]", "", source.replace("\\-", "-").replace("\\%", "").replace("\\:", ""))


def sections(words, names):
    """The text of the page's sections `names`."""
    parts = re.split(r"^\.SH ", words, flags=re.M)
    return "\n".join(part for part in parts if part.split("\n", 1)[0].strip('"') in names)


problems = []


def options(words):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*[a-z]", words))


def usage_exit_codes(words):
    block = words.split("Exit codes:", 1)
    if len(block) < 2:
        return set()
    return set(re.findall(r"^(?:\s*|Exit codes:\s*)(\d+) ", "Exit codes:" + block[1], re.M))


def page_exit_codes(words):
    section = re.split(r"^\.SH ", words.split("\n.SH EXIT STATUS\n", 1)[-1], flags=re.M)[0]
    return set(re.findall(r"^\.TP\n\.B (\d+)$", section, re.M))


host_options = options(sections(text, ("SYNOPSIS", "RECORD", "OPTIONS")))
for kind, in_usage, in_page in (("options", options(usage), host_options),
                                ("exit codes", usage_exit_codes(usage), page_exit_codes(source))):
    # Options are the host's in its synopsis and the sections that describe them; other pages'
    # options (systemctl's) may stand elsewhere.
    if not in_usage:
        problems.append(f"--help lists no {kind}")
    if in_usage - in_page:
        problems.append(f"{kind} in --help, not in the page: {sorted(in_usage - in_page)}")
    if in_page - in_usage:
        problems.append(f"{kind} in the page, not in --help: {sorted(in_page - in_usage)}")
for needed in ("QRVSYS_HTTP_CONFIG", "QRVSYS_PLUGIN_PATH", "QRVSYS_TRACE_FILE",
               "QRVSysIRSendReportHttp.json", "qrvsys-send-pending.timer",
               "qrvsys-send-pending.service", "QRVSysIRSendReportUI/plugins/", ".SH EXIT STATUS"):
    if needed not in text:
        problems.append(f"the page does not mention {needed}")
if shutil.which("man"):
    rendered = subprocess.run(["man", "--warnings", "-l", page], text=True, capture_output=True,
                              env={"MANWIDTH": "80", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    if rendered.returncode != 0 or rendered.stderr:
        problems.append("man warns: " + rendered.stderr)
if problems:
    sys.exit("\n".join(problems))
print(f"{page}: {len(options(usage))} options and {len(usage_exit_codes(usage))} exit codes as "
      "--help has them")
