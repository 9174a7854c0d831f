// SPDX-License-Identifier: MIT
// Uploads through the HTTP plug-in side by side with curl, to one loopback sink that reads and
// drops (UploadSink.h), each contestant a process of its own pinned to the same two cores and the
// sink to a third, taking turns; medians of the runs, and their ratio (ours over curl's).
//
//   upload_bench [--dump-mib N] [--gzip-dump-mib N] [--reports N] [--report-mib N] [--runs N]
//                [--only minidump|gzip|pending] [--candidates]
//
//   minidump  a report of a 200 MiB dump-like entry and 20 logs, in the minidump form; curl sends
//             the same body (captured from the plug-in's own request) with --data-binary and the
//             same headers.
//   gzip      a report of about 50 MB (a dump-like entry and logs) in the archive form with
//             "gzip": true; curl sends the same gzip body, compressed beforehand.
//   pending   50 reports of 5 MB kept for later, sent by one send-later run of the plug-in; curl
//             sends the same 50 forms (-F, the archive from its file) in one run with --next.
// With --candidates, the gzip encoders weighed for the gzip body, in this process, on the plain
// bodies of both forms: time and size against the uncompressed body.
// The load of the machine before and after is printed as figures; the ratio is what counts.
//
// The bench runs itself for the sink and for the plug-in's side of a run:
//   --sink FD FOLDER BODIES, --send CONFIG ARCHIVE URL, --pending COUNT
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CollectorForm.h"
#include "HttpConfig.h"
#include "PluginFiles.h"
#include "QRVSysIRSendReportPlugin.h"
#include "ScopedTempDir.h"
#include "UploadSink.h"
#include "ZINFramework/ZINString.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStreamGoal = 1.2;   // minidump form: ours over curl
constexpr double kGzipGoal = 1.2;     // gzip body: ours over curl
constexpr double kPendingGoal = 1.1;  // send later: ours over curl --next
constexpr const char* kUuid = "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa";
const std::string kPlugin = std::string(QRVSYS_BENCH_PLUGIN_DIR) + "/libQRVSysIRSendReportHttp.so";

// A memory dump's kind of data: runs of small counters, pointers and zero pages, with some noise
// (as extract_bench makes it).
void FillDumpBlock(std::vector<unsigned char>& block, std::mt19937_64& random,
                   std::uint64_t index) {
  auto* words = reinterpret_cast<std::uint64_t*>(block.data());
  const std::size_t count = block.size() / sizeof(std::uint64_t);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t kind = (i / 512 + index) % 8;
    if (kind < 3) {
      words[i] = 0;
    } else if (kind < 6) {
      words[i] = 0x00007f0000000000ull + ((index * count + i) & 0xffff) * 16;
    } else if (kind == 6) {
      words[i] = i & 0xff;
    } else {
      words[i] = random();
    }
  }
}

std::string LogText(int i, std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "2027-01-%02d 12:%02d:%02d [thread %4d] event %d\n",
                  1 + i % 28, line % 60, (line * 7) % 60, i % 97, line);
    text += buffer;
  }
  text.resize(size);
  return text;
}

// Writes a ZIP with libarchive's writer, entries given in blocks.
class ZipWriter {
 public:
  explicit ZipWriter(const std::string& path) : a_(archive_write_new(), &archive_write_free) {
    ok_ = archive_write_set_format_zip(a_.get()) == ARCHIVE_OK &&
          archive_write_open_filename(a_.get(), path.c_str()) == ARCHIVE_OK;
  }
  bool Header(const std::string& name, std::uint64_t size, bool deflate) {
    ok_ = ok_ && (deflate ? archive_write_zip_set_compression_deflate(a_.get())
                          : archive_write_zip_set_compression_store(a_.get())) == ARCHIVE_OK;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    &archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    ok_ = ok_ && archive_write_header(a_.get(), e.get()) == ARCHIVE_OK;
    return ok_;
  }
  bool Data(const void* data, std::size_t size) {
    ok_ = ok_ && archive_write_data(a_.get(), data, size) == static_cast<la_ssize_t>(size);
    return ok_;
  }
  bool File(const std::string& name, const std::string& data, bool deflate = true) {
    return Header(name, data.size(), deflate) && Data(data.data(), data.size());
  }
  bool Close() { return ok_ && archive_write_close(a_.get()) == ARCHIVE_OK; }

 private:
  std::unique_ptr<archive, decltype(&archive_write_free)> a_;
  bool ok_ = false;
};

// A report: a dump-like entry of `dumpMiB` (signed MDMP) and `logs` logs of 16 KiB.
bool WriteReport(const std::string& path, std::size_t dumpMiB, int logs) {
  ZipWriter zip(path);
  std::mt19937_64 random(42);
  std::vector<unsigned char> block(1 << 20);
  if (!zip.Header("crash/minidump.dmp", static_cast<std::uint64_t>(dumpMiB) << 20, true)) {
    return false;
  }
  for (std::size_t i = 0; i < dumpMiB; ++i) {
    FillDumpBlock(block, random, i);
    if (i == 0) {
      std::memcpy(block.data(), "MDMP", 4);
    }
    if (!zip.Data(block.data(), block.size())) {
      return false;
    }
  }
  for (int i = 0; i < logs; ++i) {
    if (!zip.File("logs/session-" + std::to_string(i) + ".log", LogText(i, 16384))) {
      return false;
    }
  }
  return zip.Close();
}

// A report of `mib` bytes of noise in one stored entry, as a report that is all dump.
bool WriteNoiseReport(const std::string& path, std::size_t mib, unsigned seed) {
  ZipWriter zip(path);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block((1 << 20) / 8);
  if (!zip.Header("crash/minidump.dmp", static_cast<std::uint64_t>(mib) << 20, false)) {
    return false;
  }
  for (std::size_t i = 0; i < mib; ++i) {
    for (auto& word : block) {
      word = random();
    }
    std::memcpy(block.data(), "MDMP", 4);
    if (!zip.Data(block.data(), 1 << 20)) {
      return false;
    }
  }
  return zip.Close();
}

// The cores the contestants share and the one the sink has: the last three this process may use.
struct Cores {
  std::string contestants;
  std::string sink;
};

Cores PickCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> allowed;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &set)) {
        allowed.push_back(i);
      }
    }
  }
  if (allowed.size() < 3) {
    return {};  // not pinned
  }
  const std::size_t n = allowed.size();
  return {std::to_string(allowed[n - 3]) + "," + std::to_string(allowed[n - 2]),
          std::to_string(allowed[n - 1])};
}

// Starts `args`, under taskset on `cores` when given, with `env` added to the environment.
pid_t Spawn(std::vector<std::string> args, const std::string& cores,
            const std::map<std::string, std::string>& env = {}) {
  if (!cores.empty()) {
    args.insert(args.begin(), {"taskset", "-c", cores});
  }
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) {
      environment.push_back(entry);
    }
  }
  for (const auto& [name, value] : env) {
    environment.push_back(name + "=" + value);
  }
  std::vector<char*> argv, envp;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return -1;
  }
  return pid;
}

bool Wait(pid_t pid) {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Seconds the command took, start to exit; negative when it failed.
double Timed(const std::vector<std::string>& args, const std::string& cores,
             const std::map<std::string, std::string>& env = {}) {
  const Clock::time_point start = Clock::now();
  const bool ok = Wait(Spawn(args, cores, env));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds : -1;
}

// Sinks still running when the bench exits early are ended with it.
std::vector<pid_t> sinks;

void EndSinks() {
  for (const pid_t pid : sinks) {
    ::kill(pid, SIGKILL);
  }
}

// The sink, in a process of its own on the sink's core, on a fresh loopback port.
class Sink {
 public:
  Sink(const std::string& self, const std::string& core, const std::string& capture = "",
       bool bodies = false) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    pid_ = Spawn({self, "--sink", std::to_string(listener_), capture.empty() ? "-" : capture,
                  bodies ? "1" : "0"},
                 core);
    sinks.push_back(pid_);
  }
  ~Sink() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      sinks.erase(std::remove(sinks.begin(), sinks.end(), pid_), sinks.end());
    }
    ::close(listener_);
  }
  bool ok() const { return pid_ > 0; }
  std::string Url(const std::string& path = "/upload") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  pid_t pid_ = -1;
};

double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) {
      load = -1;
    }
    std::fclose(f);
  }
  return load;
}

std::string HeaderValue(const std::string& headers, const std::string& name) {
  std::size_t at = 0;
  while ((at = headers.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (strncasecmp(headers.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
      std::size_t start = at + name.size() + 1;
      while (headers[start] == ' ') {
        ++start;
      }
      return headers.substr(start, headers.find("\r\n", start) - start);
    }
  }
  return {};
}

// One run of each contestant in turn, `runs` times; reports both and the ratio. Gives the peer's
// times.
std::vector<double> SideBySide(const std::string& figure, int runs, double goal,
                               const std::function<double()>& ours, const std::string& peerName,
                               const std::function<double()>& peer) {
  std::vector<double> mine, theirs, ratios;
  for (int run = 0; run < runs; ++run) {
    // Who goes first changes from run to run.
    double a = 0, b = 0;
    if (run % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "%s: run %d failed (ours %.3f, %s %.3f)\n", figure.c_str(), run, a,
                   peerName.c_str(), b);
      std::exit(1);
    }
    mine.push_back(a);
    theirs.push_back(b);
    ratios.push_back(a / b);
  }
  const Summary ourSummary = Summarise(mine);
  const Summary peerSummary = Summarise(theirs);
  Report("upload", figure + ": plug-in seconds", "s", ourSummary, -1, "max", peerName,
         peerSummary.median / ourSummary.median);
  Report("upload", figure + ": " + peerName + " seconds", "s", peerSummary);
  Report("upload", figure + ": plug-in time / " + peerName + " time", "x", Summarise(ratios), goal);
  return theirs;
}

std::string WriteConfig(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  WriteFile(path, text);
  return path;
}

// The plug-in's request for `archive` as the sink received it: body file and headers.
bool Capture(const std::string& self, const Cores& cores, const std::string& dir,
             const std::string& config, const std::string& archive, std::string& body,
             std::string& headers) {
  const std::string folder = dir + "/capture-" + fs::path(config).stem().string();
  fs::remove_all(folder);
  fs::create_directories(folder);
  Sink sink(self, cores.sink, folder, true);
  if (!sink.ok() || Timed({self, "--send", config, archive, sink.Url()}, cores.contestants,
                          {{"XDG_STATE_HOME", dir + "/state"}, {"TMPDIR", dir}}) < 0) {
    return false;
  }
  body = folder + "/1.body";
  headers = ReadFile(folder + "/1.headers");
  return !headers.empty();
}

std::vector<std::string> CurlData(const std::string& body, const std::string& headers,
                                  const std::string& url) {
  std::vector<std::string> args = {
      "curl",    "-s",        "-S",
      "-o",      "/dev/null", "-H",
      "Expect:", "-H",        "Content-Type: " + HeaderValue(headers, "Content-Type")};
  const std::string encoding = HeaderValue(headers, "Content-Encoding");
  if (!encoding.empty()) {
    args.insert(args.end(), {"-H", "Content-Encoding: " + encoding});
  }
  args.insert(args.end(), {"--data-binary", "@" + body, url});
  return args;
}

void MinidumpCase(const std::string& self, const Cores& cores, const std::string& dir, int dumpMiB,
                  int runs) {
  const std::string archive = dir + "/minidump-report.zip";
  if (!WriteReport(archive, static_cast<std::size_t>(dumpMiB), 20)) {
    std::fprintf(stderr, "minidump: the report cannot be written\n");
    std::exit(1);
  }
  const std::string config =
      WriteConfig(dir, "minidump.json", R"({"protocol": "minidump", "product": "Bench"})");
  std::string body, headers;
  if (!Capture(self, cores, dir, config, archive, body, headers)) {
    std::fprintf(stderr, "minidump: no request captured\n");
    std::exit(1);
  }
  Sink sink(self, cores.sink);
  const std::string name = "minidump form, " + std::to_string(dumpMiB) + " MiB dump";
  SideBySide(
      name, runs, kStreamGoal,
      [&] {
        return Timed({self, "--send", config, archive, sink.Url()}, cores.contestants,
                     {{"XDG_STATE_HOME", dir + "/state"}, {"TMPDIR", dir}});
      },
      "curl --data-binary",
      [&] { return Timed(CurlData(body, headers, sink.Url()), cores.contestants); });
}

// `state`: where the plug-in keeps its temporary body (and its records); `label` names it.
void GzipCase(const std::string& self, const Cores& cores, const std::string& dir,
              const std::string& state, const std::string& label, int dumpMiB, int runs) {
  const std::string archive = dir + "/gzip-report.zip";
  if (!fs::exists(archive) && !WriteReport(archive, static_cast<std::size_t>(dumpMiB), 200)) {
    std::fprintf(stderr, "gzip: the report cannot be written\n");
    std::exit(1);
  }
  const std::string config = WriteConfig(dir, "gzip.json", R"({"gzip": true})");
  std::string body, headers;
  if (!Capture(self, cores, dir, config, archive, body, headers)) {
    std::fprintf(stderr, "gzip: no request captured\n");
    std::exit(1);
  }
  Sink sink(self, cores.sink);
  const long long size = static_cast<long long>(fs::file_size(archive));
  const std::string name =
      "gzip archive form, " + std::to_string((size + 500000) / 1000000) + " MB report" + label;
  SideBySide(
      name, runs, label.empty() ? kGzipGoal : -1,
      [&] {
        return Timed({self, "--send", config, archive, sink.Url()}, cores.contestants,
                     {{"XDG_STATE_HOME", state + "/state"}, {"TMPDIR", state}});
      },
      "curl --data-binary",
      [&] { return Timed(CurlData(body, headers, sink.Url()), cores.contestants); });
}

// The plug-in loaded here, for the parent's own calls (keeping reports for later).
QRVSysIRSendReportComPluginW_t LoadPlugin() {
  void* library = ::dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  return library == nullptr ? nullptr
                            : reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
                                  ::dlsym(library, QRVSYS_COM_PLUGIN_ENTRY));
}

// `state`: where the spool of each run is; `label` names it.
void PendingCase(const std::string& self, const Cores& cores, const std::string& dir,
                 const std::string& state, const std::string& label, int reports, int reportMiB,
                 int runs) {
  const std::string config = WriteConfig(
      dir, "pending.json",
      R"({"connectTimeoutMs": 2000, "spool": {"firstRetrySeconds": 0, "maxReports": 1000,
          "maxBytes": 4294967296}})");
  std::vector<std::string> archives;
  for (int i = 0; i < reports; ++i) {
    archives.push_back(dir + "/pending-" + std::to_string(i) + ".zip");
    if (!fs::exists(archives.back()) &&
        !WriteNoiseReport(archives.back(), static_cast<std::size_t>(reportMiB),
                          static_cast<unsigned>(i))) {
      std::fprintf(stderr, "pending: a report cannot be written\n");
      std::exit(1);
    }
  }
  Sink sink(self, cores.sink);
  // The spool every run starts from: the reports kept after the sink refused them (it is not
  // started yet on the port they name).
  const std::string url = sink.Url();
  const std::string templateState = state + "/pending-template";
  {
    fs::remove_all(templateState);
    setenv("XDG_STATE_HOME", templateState.c_str(), 1);
    setenv("QRVSYS_HTTP_CONFIG", config.c_str(), 1);
    const QRVSysIRSendReportComPluginW_t entry = LoadPlugin();
    if (entry == nullptr) {
      std::fprintf(stderr, "pending: the plug-in cannot be loaded\n");
      std::exit(1);
    }
    const std::string closed = "http://127.0.0.1:9/upload";  // discard: nothing listens
    for (int i = 0; i < reports; ++i) {
      const std::u16string address = ZINUtf8ToUtf16(closed);
      const std::u16string uuid = ZINUtf8ToUtf16("pending-" + std::to_string(i));
      const std::u16string path = ZINUtf8ToUtf16(archives[static_cast<std::size_t>(i)]);
      std::int32_t flags = 0x100;
      if (entry(address.c_str(), uuid.c_str(), path.c_str(), &flags) != 4) {
        std::fprintf(stderr, "pending: report %d was not refused as expected\n", i);
        std::exit(1);
      }
    }
    // Each kept report names the address it was tried at: the sink's, from now on.
    int addresses = 0;
    for (const auto& file : fs::recursive_directory_iterator(templateState)) {
      if (file.path().filename() == "address" && ReadFile(file.path().string()) == closed) {
        WriteFile(file.path().string(), url);
        ++addresses;
      }
    }
    if (addresses != reports) {
      std::fprintf(stderr, "pending: %d kept reports name the address\n", addresses);
      std::exit(1);
    }
  }
  std::vector<std::string> curl = {"curl", "-s", "-S"};
  for (int i = 0; i < reports; ++i) {
    if (i > 0) {
      curl.push_back("--next");
    }
    curl.insert(
        curl.end(),
        {"-o", "/dev/null", "-H", "Expect:", "-F", "uuid=pending-" + std::to_string(i), "-F",
         "flags=256", "-F",
         "report=@" + archives[static_cast<std::size_t>(i)] + ";type=application/zip", url});
  }
  int run = 0;
  std::string previous;
  std::vector<double> entryAlone;
  const std::string timing = state + "/entry-seconds";
  const std::string name = std::to_string(reports) + " pending reports of " +
                           std::to_string(reportMiB) + " MB, one run" + label;
  const std::vector<double> curlSeconds = SideBySide(
      name, runs, label.empty() ? kPendingGoal : -1,
      [&] {
        // A copy of the spool as it was kept, modes and all; the last run's goes.
        if (!previous.empty()) {
          fs::remove_all(previous);
        }
        const std::string spool = state + "/pending-state-" + std::to_string(run++);
        previous = spool;
        if (Timed({"cp", "-a", templateState, spool}, "") < 0) {
          return -1.0;
        }
        const double seconds =
            Timed({self, "--pending", std::to_string(reports), timing}, cores.contestants,
                  {{"XDG_STATE_HOME", spool}, {"QRVSYS_HTTP_CONFIG", config}, {"TMPDIR", state}});
        entryAlone.push_back(std::atof(ReadFile(timing).c_str()));
        return seconds;
      },
      "curl --next", [&] { return Timed(curl, cores.contestants); });
  // The send-later entry point alone, its process started and the plug-in loaded, against the
  // whole of curl's run: what the reuse of one connection gives, whatever the start-up costs.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < entryAlone.size() && i < curlSeconds.size(); ++i) {
    ratios.push_back(entryAlone[i] / curlSeconds[i]);
  }
  Report("upload", name + ": entry point alone seconds", "s", Summarise(entryAlone));
  Report("upload", name + ": entry point alone / curl --next time", "x", Summarise(ratios));
}

// A report of this machine's own libraries, about `mib` of them: deflate data of real programs,
// beside the dump-like data, whose deflate streams are regular enough to compress again.
bool WriteLibraryReport(const std::string& path, std::size_t mib) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu", error)) {
    if (entry.is_regular_file(error) && entry.path().string().find(".so") != std::string::npos) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ZipWriter zip(path);
  std::size_t total = 0;
  for (const fs::path& file : files) {
    if (total >= (mib << 20)) {
      break;
    }
    const std::string bytes = ReadFile(file.string());
    if (bytes.empty() || !zip.File("libs/" + file.filename().string(), bytes)) {
      continue;
    }
    total += bytes.size();
  }
  return total > 0 && zip.Close();
}

// The gzip encoders weighed: seconds and size for each plain body.
void Candidates(const std::string& dir) {
  HttpConfig config;
  struct Body {
    const char* name;
    CollectorProtocol protocol;
    std::string archive;
  };
  const std::string libraries = dir + "/library-report.zip";
  WriteLibraryReport(libraries, 200);
  const Body bodies[] = {
      {"archive form", CollectorProtocol::kArchive, dir + "/gzip-report.zip"},
      {"archive form of real libraries", CollectorProtocol::kArchive, libraries},
      {"minidump form", CollectorProtocol::kMinidump, dir + "/minidump-report.zip"}};
  for (const Body& body : bodies) {
    if (!fs::exists(body.archive)) {
      continue;
    }
    long long size = 0;
    const int fd = OpenRegularFileForRead(body.archive, size);
    config.protocol = body.protocol;
    std::string plain;
    {
      config.gzip = false;
      CollectorBody built;
      std::string why;
      if (BuildCollectorBody(config, kUuid, 0x100, {}, fd, size, "report.zip", built, why) !=
          FormResult::kBuilt) {
        std::exit(1);
      }
      plain.resize(static_cast<std::size_t>(built.size));
      ReadAt(built.file, plain.data(), plain.size(), 0);
    }
    const auto measure = [&](const std::string& what, const std::function<long long()>& run) {
      std::vector<double> seconds;
      long long out = 0;
      for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        out = run();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      }
      Report("upload", std::string("gzip candidates, ") + body.name + ": " + what + " seconds", "s",
             Summarise(seconds));
      Report("upload", std::string("gzip candidates, ") + body.name + ": " + what + " size",
             "x plain", Summarise({static_cast<double>(out) / static_cast<double>(plain.size())}));
    };
    measure("zlib level 6 over every byte (before)", [&] {
      z_stream z{};
      deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
      std::vector<Bytef> out(1 << 16);
      long long total = 0;
      z.next_in = reinterpret_cast<Bytef*>(plain.data());
      z.avail_in = static_cast<uInt>(plain.size());
      int result = Z_OK;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = deflate(&z, Z_FINISH);
        total += static_cast<long long>(out.size() - z.avail_out);
      } while (result == Z_OK);
      deflateEnd(&z);
      return total;
    });
    measure("ISA-L level 1 over every byte", [&] {
      isal_zstream z;
      isal_deflate_init(&z);
      std::vector<std::uint8_t> level(ISAL_DEF_LVL1_DEFAULT), out(1 << 16);
      z.level = 1;
      z.level_buf = level.data();
      z.level_buf_size = static_cast<std::uint32_t>(level.size());
      z.gzip_flag = IGZIP_GZIP;
      z.end_of_stream = 1;
      z.next_in = reinterpret_cast<std::uint8_t*>(plain.data());
      z.avail_in = static_cast<std::uint32_t>(plain.size());
      long long total = 0;
      while (z.internal_state.state != ZSTATE_END) {
        z.next_out = out.data();
        z.avail_out = static_cast<std::uint32_t>(out.size());
        isal_deflate(&z);
        total += static_cast<long long>(out.size() - z.avail_out);
      }
      return total;
    });
    measure("the plug-in's body (ISA-L level 1, deflated data stored)", [&] {
      config.gzip = true;
      CollectorBody built;
      std::string why;
      BuildCollectorBody(config, kUuid, 0x100, {}, fd, size, "report.zip", built, why);
      config.gzip = false;
      return built.size;
    });
    CloseFile(fd);
  }
}

// The plug-in's side of a run, in this process.
int SendOnce(const std::string& config, const std::string& archive, const std::string& url) {
  setenv("QRVSYS_HTTP_CONFIG", config.c_str(), 1);
  const QRVSysIRSendReportComPluginW_t entry = LoadPlugin();
  if (entry == nullptr) {
    return 2;
  }
  const std::u16string address = ZINUtf8ToUtf16(url), uuid = ZINUtf8ToUtf16(kUuid),
                       path = ZINUtf8ToUtf16(archive);
  std::int32_t flags = 0x100;
  return entry(address.c_str(), uuid.c_str(), path.c_str(), &flags) == 0 ? 0 : 1;
}

// One send-later run; the seconds its entry point took (the process started and the plug-in
// loaded) go to `timing`.
int SendPendingOnce(int expected, const std::string& timing) {
  void* library = ::dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto entry = library == nullptr ? nullptr
                                        : reinterpret_cast<QRVSysIRSendReportSendPending_t>(
                                              ::dlsym(library, QRVSYS_SEND_PENDING_ENTRY));
  if (entry == nullptr) {
    return 2;
  }
  int sent = 0;
  const Clock::time_point start = Clock::now();
  entry(
      [](void* context, const char* text) {
        if (std::strncmp(text, "sent ", 5) == 0) {
          ++*static_cast<int*>(context);
        }
      },
      &sent);
  WriteFile(timing, std::to_string(std::chrono::duration<double>(Clock::now() - start).count()));
  return sent == expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc == 5 && std::strcmp(argv[1], "--sink") == 0) {
    ServeUploadSink(std::atoi(argv[2]), std::strcmp(argv[3], "-") == 0 ? "" : argv[3],
                    std::strcmp(argv[4], "1") == 0);
  }
  if (argc == 5 && std::strcmp(argv[1], "--send") == 0) {
    return SendOnce(argv[2], argv[3], argv[4]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--pending") == 0) {
    return SendPendingOnce(std::atoi(argv[2]), argv[3]);
  }
  int dumpMiB = 200, gzipDumpMiB = 230, reports = 50, reportMiB = 5, runs = 7;
  std::string only;
  bool candidates = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (arg == "--dump-mib") {
      dumpMiB = next();
    } else if (arg == "--gzip-dump-mib") {
      gzipDumpMiB = next();
    } else if (arg == "--reports") {
      reports = next();
    } else if (arg == "--report-mib") {
      reportMiB = next();
    } else if (arg == "--runs") {
      runs = next();
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--candidates") {
      candidates = true;
    }
  }
  std::atexit(EndSinks);
  // The reports, the captured bodies, the plug-in's temporary body and spools: a few hundred
  // megabytes, in memory where the machine has a tmpfs, so that what is measured is the upload
  // and not this machine's disk, shared with other builds. The gzip body and the spool are
  // measured on the disk too (the temporary body and the spool's files are synced to it).
  ScopedTempDir disk;
  const bool shm = access("/dev/shm", W_OK) == 0;
  if (shm) {
    setenv("QRVSYS_TEST_TMP_BASE", "/dev/shm", 1);
  }
  ScopedTempDir dir;
  const Cores cores = PickCores();
  Report("upload", "load average (1 min) before the runs", "", Summarise({LoadAverage()}));
  Report("upload", "cores of the machine", "",
         Summarise({static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN))}));
  if (only.empty() || only == "minidump") {
    MinidumpCase(self, cores, dir.path(), dumpMiB, runs);
  }
  const std::string onDisk = ", its files on the disk";
  if (only.empty() || only == "gzip") {
    GzipCase(self, cores, dir.path(), dir.path(), shm ? "" : onDisk, gzipDumpMiB, runs);
    if (shm) {
      GzipCase(self, cores, dir.path(), disk.path(), onDisk, gzipDumpMiB, (runs + 1) / 2);
    }
  }
  if (only.empty() || only == "pending") {
    PendingCase(self, cores, dir.path(), dir.path(), shm ? "" : onDisk, reports, reportMiB, runs);
    if (shm) {
      PendingCase(self, cores, dir.path(), disk.path(), onDisk, reports, reportMiB, (runs + 1) / 2);
    }
  }
  if (candidates) {
    Candidates(dir.path());
  }
  Report("upload", "load average (1 min) after the runs", "", Summarise({LoadAverage()}));
  return 0;
}
