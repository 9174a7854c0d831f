#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The send-later service as systemd reads it: its time bound and the sandboxing it asks for.

    unit_sandbox_test.py SERVICE.in HOST

Makes the unit from SERVICE.in with HOST as the program, then has `systemd-analyze verify --user`
check it and `systemd-analyze security --offline=true --user` say, setting by setting, what the
service may not do. Exits 77 (skipped) with the reason where systemd-analyze cannot run that.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

# What the unit must set, as systemd-analyze security names it in its JSON.
REQUIRED = [
    "NoNewPrivileges", "LockPersonality", "RestrictRealtime", "RestrictSUIDSGID",
    "SystemCallArchitectures", "UMask", "KeyringMode", "MemoryDenyWriteExecute",
    "RestrictNamespaces_user", "RestrictNamespaces_mnt", "RestrictNamespaces_net",
    "RestrictNamespaces_pid", "RestrictNamespaces_ipc", "RestrictNamespaces_uts",
    "RestrictNamespaces_cgroup",
    "RestrictAddressFamilies_AF_PACKET", "RestrictAddressFamilies_OTHER",
    "SystemCallFilter_privileged", "SystemCallFilter_resources", "SystemCallFilter_mount",
    "SystemCallFilter_module", "SystemCallFilter_reboot", "SystemCallFilter_swap",
    "SystemCallFilter_clock", "SystemCallFilter_debug", "SystemCallFilter_raw_io",
    "SystemCallFilter_obsolete", "SystemCallFilter_cpu_emulation",
]


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIPPED)


def main():
    source, host = sys.argv[1], sys.argv[2]
    analyze = shutil.which("systemd-analyze")
    if analyze is None:
        skip("systemd-analyze is not installed")
    with open(source, encoding="utf-8") as unit:
        text = unit.read().replace("@QRVSYS_UNIT_HOST@", host)
    lines = [line.strip() for line in text.splitlines()]
    assert "TimeoutStartSec=30min" in lines, text
    assert f"ExecStart={host} --send-pending" in lines, text
    assert "MemoryDenyWriteExecute=yes" in lines, text

    with tempfile.TemporaryDirectory() as work:
        service = os.path.join(work, "qrvsys-send-pending.service")
        with open(service, "w", encoding="utf-8") as out:
            out.write(text)
        # Offline, systemd-analyze still wants a runtime folder of the user's manager.
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        verify = subprocess.run([analyze, "verify", "--user", service], env=env,
                                capture_output=True, text=True)
        assert verify.returncode == 0, verify.stderr
        run = subprocess.run([analyze, "security", "--offline=true", "--user", "--json=short",
                              service], env=env, capture_output=True, text=True)
        if run.returncode != 0 and ("offline" in run.stderr or "json" in run.stderr):
            skip(f"this systemd-analyze cannot analyse a unit file offline: {run.stderr.strip()}")
        assert run.returncode == 0, run.stderr
        checks = {check["json_field"]: check for check in json.loads(run.stdout)}
        missing = [name for name in REQUIRED if not checks.get(name, {}).get("set")]
        assert not missing, f"not restricted: {missing}"
        summary = subprocess.run([analyze, "security", "--offline=true", "--user", service],
                                 env=env, capture_output=True, text=True).stdout.strip()
        print(summary.splitlines()[-1] if summary else "")
    print(f"{len(REQUIRED)} restrictions set, TimeoutStartSec=30min: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
