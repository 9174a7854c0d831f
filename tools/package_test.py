#!/usr/bin/env python3
"""The Debian packages as a user gets them: builds them from the build tree with CPack, checks
their fields and files (dependencies from dpkg-shlibdeps, sonames and links, copyright files),
unpacks both into a fresh root with dpkg-deb -x, runs the unpacked host with no variable of ours
on a sample report with a scripted close, and builds the out-of-tree embedding host against the
unpacked -dev package (CMake and pkg-config). Exits 77 (skipped) without dpkg-deb.

usage: package_test.py BUILD_DIR SOURCE_DIR"""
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

build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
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
    assert sorted(debs) == [RUNTIME, DEV], sorted(debs)
    runtime, dev = debs[RUNTIME], debs[DEV]

    # Dependencies: computed from the binaries for the runtime, the exact runtime for -dev.
    depends = field(runtime, "Depends")
    for library_package in ("libc6", "libqt6widgets6", "libarchive13", "libcurl4"):
        assert library_package in depends, depends
    assert f"{RUNTIME} (= " in field(dev, "Depends"), field(dev, "Depends")
    control = run(["dpkg-deb", "-I", runtime]).stdout
    assert "shlibs" in control and "triggers" in control, control

    files, dev_files = contents(runtime), contents(dev)
    for package, entries in ((RUNTIME, files), (DEV, dev_files)):
        assert f"usr/share/doc/{package}/copyright" in entries, package
        assert f"usr/share/doc/{package}/changelog.gz" in entries, package
    libdir = os.path.dirname(next(p for p in files if p.endswith("/libZINFramework.so.1")))
    for library in ("libQRVSysIRSendReportUI", "libZINFramework"):
        # The runtime has the real file and its soname link, -dev the link for the linker.
        assert files[f"{libdir}/{library}.so.1"] == f"{library}.so.1.0.0", files
        assert f"{libdir}/{library}.so.1.0.0" in files and files[f"{libdir}/{library}.so.1.0.0"] == ""
        assert f"{libdir}/{library}.so" not in files
        assert dev_files[f"{libdir}/{library}.so"] == f"{library}.so.1", dev_files
    for plugin in ("libQRVSysIRSendReportHttp.so", "libQRVSysIRSendReport00.so"):
        assert f"{libdir}/{plugin}" in files, plugin
    assert "usr/bin/QRVSysWatchDogHost" in files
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
    for deb in (runtime, dev):
        run(["dpkg-deb", "-x", deb, root])
    for library in ("libQRVSysIRSendReportUI", "libZINFramework"):
        assert soname(os.path.join(root, libdir, f"{library}.so.1.0.0")) == f"{library}.so.1"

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
