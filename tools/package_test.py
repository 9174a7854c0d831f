#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Debian packages as a user gets them: builds them from the build tree with CPack, checks
their fields and files (one package per public library, named after its soname, with its shlibs
file and the ldconfig trigger and no maintainer script; dependencies from dpkg-shlibdeps; the
plug-ins in their private folder; sonames and links; the MIT copyright files), unpacks them all
into a fresh root with dpkg-deb -x, runs the unpacked host with no variable of ours on a sample
report with a scripted close, traces a missing plug-in there (its source location relative to
the source tree), and builds the out-of-tree embedding host and the README's blocks against the
unpacked -dev package (CMake and pkg-config). Exits 77 (skipped) without dpkg-deb.

usage: package_test.py BUILD_DIR SOURCE_DIR [--lintian]"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_blocks  # noqa: E402

RUNTIME = "qrvsysirsendreportui"
DEV = "qrvsysirsendreportui-dev"
# Each public library's package, named as Debian names them after the soname.
LIBRARIES = {"libzincore1": "libZINCore", "libzinarchive1": "libZINArchive",
             "libzinurl1": "libZINUrl", "libzinframework1": "libZINFramework",
             "libqrvsysirsendreportui1": "libQRVSysIRSendReportUI"}
# The libraries whose headers -dev installs, and so the link for the linker; the others are
# loaded only.
DEVELOPMENT = {"libzincore1", "libzinarchive1", "libzinframework1", "libqrvsysirsendreportui1"}
PLUGIN_FOLDER = "QRVSysIRSendReportUI/plugins"

build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
lintian_wanted = "--lintian" in sys.argv[3:]
for tool in ("dpkg-deb", "dpkg-shlibdeps", "readelf"):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(77)


def run(args, **kwargs):
    kwargs.setdefault("check", True)
    return subprocess.run(args, text=True, capture_output=True, **kwargs)


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.strip()


def contents(deb):
    """path -> link target ('' for a file or folder), paths without the leading './'."""
    entries = {}
    for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines():
        path = line.split(None, 5)[5]
        target = ""
        if " -> " in path:
            path, target = path.split(" -> ", 1)
        entries[path[2:].rstrip("/")] = target
    return entries


def soname(library):
    for line in run(["readelf", "-d", library]).stdout.splitlines():
        if "(SONAME)" in line:
            return line.split("[", 1)[1].rstrip("]")
    return None


work = tempfile.mkdtemp(prefix="qrvsys-deb-")
try:
    out = os.path.join(work, "debs")
    packed = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                 check=False)
    assert packed.returncode == 0, packed.stdout + packed.stderr
    debs = {field(deb, "Package"): deb for deb in glob.glob(os.path.join(out, "*.deb"))}
    assert sorted(debs) == sorted([RUNTIME, DEV, *LIBRARIES]), sorted(debs)
    runtime, dev = debs[RUNTIME], debs[DEV]

    # Dependencies: computed from the binaries, our own libraries' packages included; the exact
    # dialog library for the host, which loads it by its path; the exact libraries for -dev.
    depends = {package: field(deb, "Depends") for package, deb in debs.items()}
    # The framework's core needs no GUI toolkit and no archive library, its ZIP service no toolkit.
    for package, needed, never in (
            (RUNTIME, ("libc6", "libzincore1 (>= 1.0.0)", "libzinarchive1 (>= 1.0.0)",
                       "libcurl4", "libarchive13", "libqrvsysirsendreportui1 (= 1.0.0)"), ()),
            ("libzincore1", ("libc6",), ("libqt6", "libarchive", "libcurl", "libisal")),
            ("libzinarchive1", ("libc6", "libarchive13", "libisal2"), ("libqt6", "libcurl")),
            ("libzinurl1", ("libc6", "libcurl4"), ("libqt6", "libarchive")),
            ("libzinframework1", ("libc6", "libqt6widgets6", "libzincore1 (>= 1.0.0)"),
             ("libarchive", "libcurl")),
            ("libqrvsysirsendreportui1", ("libzinframework1 (>= 1.0.0)",
                                          "libzinarchive1 (>= 1.0.0)", "libzinurl1 (>= 1.0.0)"),
             ("libcurl",)),
            (DEV, ("libzincore1 (= 1.0.0)", "libzinarchive1 (= 1.0.0)",
                   "libzinframework1 (= 1.0.0)", "libqrvsysirsendreportui1 (= 1.0.0)"),
             ("libzinurl1",))):
        for item in needed:
            assert item in depends[package], (package, item, depends[package])
        for item in never:
            assert item not in depends[package], (package, item, depends[package])
    for package, library in LIBRARIES.items():
        # What a package linking the library depends on, and ldconfig from dpkg's trigger: no
        # maintainer script calls it.
        control = run(["dpkg-deb", "-I", debs[package]]).stdout
        assert "shlibs" in control and "triggers" in control, control
        assert "postinst" not in control and "postrm" not in control, control
        shlibs = run(["dpkg-deb", "--info", debs[package], "shlibs"]).stdout
        assert shlibs == f"{library} 1 {package} (>= 1.0.0)\n", shlibs
        assert field(debs[package], "Section") == "libs"
    control = run(["dpkg-deb", "-I", runtime]).stdout
    assert "shlibs" not in control and "triggers" not in control, control

    # Debian's own checks: no error and no warning, without overrides (none are shipped), for a
    # build made for /usr as Debian lays it out (the package preset); another build's packages
    # keep its own library folder.
    if not lintian_wanted:
        print("not a build for /usr: lintian's checks are left to ./run package")
    elif shutil.which("lintian"):
        checked = run(["lintian", "--fail-on", "error,warning", *debs.values()], check=False)
        assert checked.returncode == 0, checked.stdout + checked.stderr
    else:
        print("lintian is not installed: its checks are left to ./run package")

    entries_of = {package: contents(deb) for package, deb in debs.items()}
    files, dev_files = entries_of[RUNTIME], entries_of[DEV]
    licence = open(os.path.join(source, "LICENSE"), encoding="utf-8").read()
    for package, entries in entries_of.items():
        assert f"usr/share/doc/{package}/copyright" in entries, package
        assert f"usr/share/doc/{package}/changelog.gz" in entries, package
    libdir = os.path.dirname(next(p for p in entries_of["libzinframework1"]
                                  if p.endswith("/libZINFramework.so.1")))
    for package, library in LIBRARIES.items():
        # The library's package has the real file and its soname link, -dev the link for the
        # linker where it installs the library's headers, and no other package any of them.
        entries = entries_of[package]
        assert entries[f"{libdir}/{library}.so.1"] == f"{library}.so.1.0.0", entries
        assert f"{libdir}/{library}.so.1.0.0" in entries
        assert entries[f"{libdir}/{library}.so.1.0.0"] == ""
        assert f"{libdir}/{library}.so" not in entries
        if package in DEVELOPMENT:
            assert dev_files[f"{libdir}/{library}.so"] == f"{library}.so.1", dev_files
        else:
            assert f"{libdir}/{library}.so" not in dev_files, dev_files
        assert not any(os.path.basename(p).startswith(library) for p in files), library
        assert not any(p.startswith("usr/bin") or p.startswith("usr/share/QRVSysIRSendReportUI")
                       for p in entries), entries
    for plugin in ("libQRVSysIRSendReportHttp.so", "libQRVSysIRSendReport00.so"):
        assert f"{libdir}/{PLUGIN_FOLDER}/{plugin}" in files, plugin
    # No shared object without a version in the public library folder.
    assert not any(os.path.dirname(p) == libdir and p.endswith(".so")
                   for package, entries in entries_of.items() if package != DEV
                   for p in entries), "an unversioned shared object in the library folder"
    assert "usr/bin/QRVSysWatchDogHost" in files
    # The host's dialog part, in the product's private folder beside the plug-ins' folder.
    assert f"{libdir}/QRVSysIRSendReportUI/libQRVSysWatchDogHostDialog.so" in files
    assert "usr/share/man/man1/QRVSysWatchDogHost.1.gz" in files
    assert f"usr/share/QRVSysIRSendReportUI/msg/ar/QRVSysIRSendReportUI.json" in files
    for header in ("usr/include/QRVSysIRSendReportUI/SendReportRecord.h",
                   "usr/include/ZINFramework/ZINApplication.h",
                   "usr/include/QRVSysIRSendReportPlugin.h",
                   f"{libdir}/cmake/QRVSysIRSendReportUI/QRVSysIRSendReportUIConfig.cmake",
                   f"{libdir}/pkgconfig/QRVSysIRSendReportUI.pc"):
        assert header in dev_files, header
    assert not any(p.startswith("usr/include") for p in files), "headers in the runtime package"

    root = os.path.join(work, "root")
    os.makedirs(root)
    for deb in debs.values():
        run(["dpkg-deb", "-x", deb, root])
    for library in LIBRARIES.values():
        assert soname(os.path.join(root, libdir, f"{library}.so.1.0.0")) == f"{library}.so.1"
    for package in debs:
        copyright_file = open(os.path.join(root, "usr/share/doc", package, "copyright"),
                              encoding="utf-8").read()
        assert "\nLicense: MIT\n" in copyright_file, copyright_file
        words = " ".join(licence.split("Copyright (c) 2026 Orbelune", 1)[1].split())
        assert words in " ".join(copyright_file.replace(" .\n", "\n").split()), package

    # The unpacked host on a sample report, with nothing of ours in the environment.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QRVSYS_", "ZIN_", "PLX_", "LC_", "LANG", "LD_LIBRARY_PATH"))}
    env.update(QT_QPA_PLATFORM="offscreen", TMPDIR=work, XDG_RUNTIME_DIR=work,
               LC_ALL="de_DE.UTF-8")
    report = os.path.join(work, "crash-report.zip")
    with zipfile.ZipFile(report, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("crash/minidump.dmp", bytes(range(256)) * 64)
        z.writestr("crash/stack.txt", "Thread 0 (crashed)\n #0 0x00007f3a in render_frame ()\n")
    host = os.path.join(root, "usr", "bin", "QRVSysWatchDogHost")
    dump = os.path.join(work, "tree.json")
    result = run([host, "--detailed", "--crash", "--uuid", "5b1c2d3e-package-test", "--report",
                  report, "--comm-plugin", "QRVSysIRSendReportHttp", "--server",
                  "http://127.0.0.1:9/upload", "--dump", f"{dump}@300", "--act", "close@600"],
                 env=env, check=False, timeout=60)
    assert result.returncode == 0 and "status 4" in result.stdout, (result.stdout, result.stderr)
    tree = json.load(open(dump, encoding="utf-8"))
    widgets = {w["name"]: w for w in tree["widgets"]}
    assert widgets["SendReportYES"]["title"] == "Bericht senden", "the unpacked catalogs were not found"
    assert widgets["SendReportYES"]["sensitive"], "the unpacked plug-in was not found"
    assert os.path.exists(report), "closing declines: the report stays"

    # A plug-in that is not there: a Warning says where the unpacked loader looked, and the
    # Error's source location names the file from the top of the source tree, never the folder
    # the packages were built in.
    trace_file = os.path.join(work, "trace.log")
    result = run([host, "--detailed", "--uuid", "5b1c2d3e-package-test", "--comm-plugin",
                  "QRVSysIRSendReportHtp", "--act", "close@300"],
                 env=dict(env, QRVSYS_TRACE_FILE=trace_file), check=False, timeout=60)
    assert result.returncode == 0, (result.stdout, result.stderr)
    trace = open(trace_file, encoding="utf-8").read()
    searched = [os.path.normpath(folder) for folder in trace.split("'")[3::2]]
    assert os.path.join(root, libdir, PLUGIN_FOLDER) in searched, trace
    error = next(line for line in trace.splitlines() if " Error: " in line)
    assert error.endswith(".cpp:" + error.rsplit(":", 1)[1]) and \
        " (SystemExtensions/QRVSysIRSendReportUI.m/src/Dialog/QRVSysWatchDogSendReportCmd.cpp:" \
        in error, error
    assert build not in trace and source not in trace, trace

    # The out-of-tree embedding host against the unpacked -dev package.
    embed = os.path.join(work, "embed")
    configured = run(["cmake", "-S", os.path.join(source, "test", "embed"), "-B", embed, "-G",
                      "Ninja", f"-DCMAKE_PREFIX_PATH={os.path.join(root, 'usr')}"],
                     env=env, check=False)
    assert configured.returncode == 0, configured.stdout + configured.stderr
    built = run(["cmake", "--build", embed], env=env, check=False)
    assert built.returncode == 0, built.stdout + built.stderr
    result = run([os.path.join(embed, "embedding_host")], env=env, check=False, timeout=60)
    assert result.returncode == 0 and "status 4" in result.stdout, (result.stdout, result.stderr)
    linked = run(["ldd", os.path.join(embed, "embedding_host")], env=env).stdout
    assert os.path.join(root, libdir, "libQRVSysIRSendReportUI.so.1") in linked, linked

    # Every C and C++ block of the README against the unpacked -dev package.
    failures = readme_blocks.build_against_prefix(os.path.join(source, "README.md"),
                                                  os.path.join(root, "usr"), work, env)
    assert not failures, "\n".join(failures)

    pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(root, libdir, "pkgconfig"))
    flags = run(["pkg-config", "--cflags", "--libs", "QRVSysIRSendReportUI"],
                env=pc_env).stdout.split()
    binary = os.path.join(work, "embedding_host_pc")
    run(["g++", "-std=c++17", os.path.join(source, "test", "embed", "embedding_host.cpp"), "-o",
         binary, f"-Wl,-rpath,{os.path.join(root, libdir)}"] + flags, env=env)
    result = run([binary], env=env, check=False, timeout=60)
    assert result.returncode == 0 and "status 4" in result.stdout, (result.stdout, result.stderr)
    print(f"packages {os.path.basename(runtime)} and {os.path.basename(dev)}: unpacked host, "
          "embedding with CMake and pkg-config: ok")
finally:
    shutil.rmtree(work, ignore_errors=True)
