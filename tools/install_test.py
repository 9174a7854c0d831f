#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Installs the build into a fresh prefix, builds a small out-of-tree host against it with
find_package, runs it, and runs the installed watchdog host with no environment variable of ours:
it must find its library, its catalogs and its plug-ins by itself."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_runpath  # noqa: E402
import readme_blocks  # noqa: E402

build, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="qrvsys-install-")
try:
    prefix = os.path.join(work, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    # No installed binary searches an empty or relative folder for its libraries.
    with_paths, problems = check_runpath.check([prefix])
    assert with_paths > 0 and not problems, (with_paths, problems)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QRVSYS_", "ZIN_", "PLX_", "LC_", "LANG"))}
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["TMPDIR"] = work

    embed = os.path.join(work, "embed")
    subprocess.run(["cmake", "-S", os.path.join(source, "test", "embed"), "-B", embed, "-G",
                    "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_BUILD_TYPE=Debug"],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run(["cmake", "--build", embed], check=True, stdout=subprocess.DEVNULL, env=env)
    run = subprocess.run([os.path.join(embed, "embedding_host")], env=env, text=True,
                         capture_output=True, timeout=60)
    assert run.returncode == 0 and "status 4" in run.stdout, (run.stdout, run.stderr)

    dump = os.path.join(work, "tree.json")
    host = os.path.join(prefix, "bin", "QRVSysWatchDogHost")
    run = subprocess.run([host, "--comm-plugin", "QRVSysIRSendReportHttp", "--server",
                          "http://127.0.0.1:9/", "--dump", f"{dump}@300", "--act",
                          "SendReportNO@500"], env=env, text=True, capture_output=True, timeout=60)
    assert run.returncode == 0 and "status 4" in run.stdout, (run.stdout, run.stderr)
    tree = open(dump, encoding="utf-8").read()
    assert "(Default)" not in tree, "the installed catalogs were not found:\n" + tree
    widgets = {w["name"]: w for w in json.loads(tree)["widgets"]}
    assert widgets["SendReportYES"]["sensitive"], "the installed plug-in was not found"
    # The README's plug-in, built as a project of its own against the prefix, used by the host.
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    plugin_cmake = readme.split("Its `CMakeLists.txt`, for a project of its own")[1]
    plugin_cmake = plugin_cmake.split("```cmake\n", 1)[1].split("```", 1)[0]
    plugin = os.path.join(work, "plugin")
    os.makedirs(plugin)
    open(os.path.join(plugin, "CMakeLists.txt"), "w").write(plugin_cmake)
    shutil.copy(os.path.join(source, "Plugins", "Example", "ExamplePlugin.cpp"), plugin)
    subprocess.run(["cmake", "-S", plugin, "-B", os.path.join(plugin, "build"), "-G", "Ninja",
                    f"-DCMAKE_PREFIX_PATH={prefix}"], check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run(["cmake", "--build", os.path.join(plugin, "build")], check=True,
                   stdout=subprocess.DEVNULL, env=env)
    spool = os.path.join(work, "spool")
    os.makedirs(spool)
    report = os.path.join(work, "report.zip")
    open(report, "wb").write(b"PK\x05\x06" + bytes(18))
    run = subprocess.run([host, "--detailed", "--uuid", "3f2a9c1e-0b7d-4e55", "--report", report,
                          "--comm-plugin", "QRVSysIRSendReportExample", "--server",
                          "https://unused.example/", "--act", "SendReportYES@300"],
                         env=dict(env, QRVSYS_PLUGIN_PATH=os.path.join(plugin, "build"),
                                  QRVSYS_EXAMPLE_SPOOL=spool),
                         text=True, capture_output=True, timeout=60)
    assert run.returncode == 0 and "status 4" in run.stdout, (run.stdout, run.stderr)
    assert os.path.exists(os.path.join(spool, "3f2a9c1e-0b7d-4e55.zip")), os.listdir(spool)

    # Every C and C++ block of the README, each a project of its own against the prefix.
    failures = readme_blocks.build_against_prefix(os.path.join(source, "README.md"), prefix, work,
                                                  env)
    assert not failures, "\n".join(failures)

    # The pkg-config file builds the embedding host as well.
    pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "QRVSysIRSendReportUI"],
                           env=pc_env, text=True, capture_output=True, check=True).stdout.split()
    binary = os.path.join(work, "embedding_host_pc")
    subprocess.run(["g++", "-std=c++17", os.path.join(source, "test", "embed", "embedding_host.cpp"),
                    "-o", binary, f"-Wl,-rpath,{os.path.join(prefix, 'lib')}"] + flags,
                   check=True, env=env)
    run = subprocess.run([binary], env=env, text=True, capture_output=True, timeout=60)
    assert run.returncode == 0 and "status 4" in run.stdout, (run.stdout, run.stderr)

    # The systemd user units: an hourly, persistent timer and a service that runs the installed
    # host's --send-pending, which works from a plain environment without a display.
    units = os.path.join(prefix, "lib", "systemd", "user")
    service = open(os.path.join(units, "qrvsys-send-pending.service"), encoding="utf-8").read()
    timer = open(os.path.join(units, "qrvsys-send-pending.timer"), encoding="utf-8").read()
    for setting in ("OnCalendar=hourly", "Persistent=true", "WantedBy=timers.target"):
        assert setting in timer.splitlines(), (setting, timer)
    exec_start = [line.split("=", 1)[1].split() for line in service.splitlines()
                  if line.startswith("ExecStart=")]
    assert exec_start == [[host, "--send-pending"]], exec_start
    state = os.path.join(work, "state")
    unit_env = {"HOME": work, "XDG_STATE_HOME": state, "PATH": os.environ.get("PATH", "")}
    run = subprocess.run(exec_start[0], env=unit_env, text=True, capture_output=True, timeout=60)
    assert run.returncode == 0 and run.stdout == "", (run.returncode, run.stdout, run.stderr)
    if shutil.which("systemd-analyze"):
        verify = subprocess.run(["systemd-analyze", "verify", os.path.join(units,
                                 "qrvsys-send-pending.service"), os.path.join(units,
                                 "qrvsys-send-pending.timer")], text=True, capture_output=True)
        assert verify.returncode == 0, verify.stderr
    print("install, embed (CMake and pkg-config), README blocks and plug-in, installed host and "
          "its systemd units: ok")
finally:
    shutil.rmtree(work, ignore_errors=True)
