#include "HostOptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {

bool ParseMs(const std::string& text, int& ms) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 9) {
    return false;
  }
  ms = std::atoi(text.c_str());
  return true;
}

// "NAME@MS", split at the last '@' so that a file name may hold one.
bool ParseAt(const std::string& text, std::string& name, int& ms) {
  const std::size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0) {
    return false;
  }
  name = text.substr(0, at);
  return ParseMs(text.substr(at + 1), ms);
}

template <std::size_t N>
bool SetField(char (&field)[N], const std::string& value) {
  if (value.size() >= N || value.find('\0') != std::string::npos) {
    return false;
  }
  std::memset(field, 0, N);
  std::memcpy(field, value.data(), value.size());
  return true;
}

std::string CannotRead(const std::string& path, const std::string& why) {
  return "cannot read the record file '" + path + "': " + why;
}

// Opens `path` with `access` (O_RDONLY, O_WRONLY) without waiting: a FIFO or a device at the name
// cannot hold the open. Gives the descriptor, in blocking mode again, of a regular file only; else
// none, with `why` saying what was wrong.
QRVSysFileDescriptor OpenRegularFile(const std::string& path, int access, struct stat& st,
                                     std::string& why) {
  QRVSysFileDescriptor fd(::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    why = std::strerror(errno);
    return QRVSysFileDescriptor();
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return QRVSysFileDescriptor();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
    return QRVSysFileDescriptor();
  }
  return fd;
}

}  // namespace

const char kHostUsage[] =
    R"(Usage: QRVSysWatchDogHost [RECORD] [--library PATH] [--act NAME@MS]... [--screenshot FILE.png@MS]... [--dump FILE@MS]... [--timings]
       QRVSysWatchDogHost --send-pending [--comm-plugin NAME]
       QRVSysWatchDogHost --help
RECORD: --record FILE           a 3264-byte SendReportRecord; written back (with its status) at the end
      | --null-record           the factory gets null (the dialog's fallback record)
      | [--detailed] [--crash] [--uuid ID] [--report PATH] [--comm-plugin NAME] [--server URL] [--status N]

  --library PATH             the dialog library (default: the one installed or built beside this program)
  --act NAME@MS              MS milliseconds after the factory returned, press, toggle or dismiss the
                             widget of toolkit name NAME ("close" closes the window)
  --screenshot FILE.png@MS   at MS, grab the dialog into a PNG file
  --dump FILE@MS             at MS, write the dialog's widget tree to FILE as JSON
  --timings                  print "timing <event> <ms since the factory call>" lines: shown,
                             act:NAME when an act starts, act-done:NAME when a blocking act returns,
                             destroy-requested, destroyed
  --send-pending             send the reports the communication plug-in NAME (default
                             QRVSysIRSendReportHttp) kept for a later attempt, one line each:
                             "sent <uuid> <server id>", "kept <uuid> <reason> next <time>" or
                             "dropped <uuid> <reason>"; no dialog
  --help                     print this usage and exit
Scripted steps run at their times, those due at the same time in command-line order. The host ends
with "status N" ("status none" for --null-record) on standard output.
)";

bool RecordFile::Read(const std::string& path, SendReportRecord& record, std::string& error) {
  read_ = false;
  path_ = path;
  struct stat st {};
  std::string why;
  const QRVSysFileDescriptor fd = OpenRegularFile(path, O_RDONLY, st, why);
  if (!fd.valid()) {
    error = CannotRead(path, why);
    return false;
  }
  auto wrongSize = [&](long long size) {
    error = "the record file '" + path + "' has " + std::to_string(size) + " bytes; a record has " +
            std::to_string(sizeof(SendReportRecord));
    return false;
  };
  if (st.st_size != static_cast<off_t>(sizeof(SendReportRecord))) {
    return wrongSize(static_cast<long long>(st.st_size));
  }
  // Exactly one record, and nothing after it (the file may have changed since fstat).
  char bytes[sizeof(SendReportRecord) + 1];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::pread(fd.get(), bytes + got, sizeof bytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = CannotRead(path, std::strerror(errno));
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got != sizeof(SendReportRecord)) {
    return wrongSize(static_cast<long long>(got));
  }
  std::memcpy(&record, bytes, sizeof record);
  read_ = true;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

bool RecordFile::WriteBack(const SendReportRecord& record) const {
  if (!read_) {
    return false;
  }
  struct stat st {};
  std::string why;
  QRVSysFileDescriptor fd = OpenRegularFile(path_, O_WRONLY, st, why);
  if (!fd.valid() || st.st_dev != device_ || st.st_ino != inode_) {
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(&record);
  std::size_t done = 0;
  while (done < sizeof record) {
    const ssize_t n =
        ::pwrite(fd.get(), bytes + done, sizeof record - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The file holds exactly the record, as when it was read; a failed close is a failed write.
  return ::ftruncate(fd.get(), static_cast<off_t>(sizeof record)) == 0 && fd.Close() == 0;
}

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
  options = HostOptions();
  std::memset(&options.record, 0, sizeof options.record);
  options.record.status = QRVSYS_REPORT_STATUS_AWAITING_DECISION;
  bool sawRecordFlag = false;
  bool sawOtherThanPlugin = false;  // anything --send-pending does not take
  int position = 0;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    sawOtherThanPlugin = sawOtherThanPlugin || (arg != "--comm-plugin" && arg != "--send-pending");
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--record") {
      if (!value(options.recordPath)) {
        return false;
      }
      options.source = HostOptions::RecordSource::kFile;
    } else if (arg == "--null-record") {
      options.source = HostOptions::RecordSource::kNull;
    } else if (arg == "--detailed") {
      options.record.detailed = 1;
      sawRecordFlag = true;
    } else if (arg == "--crash") {
      options.record.crash = 1;
      sawRecordFlag = true;
    } else if (arg == "--uuid" || arg == "--report" || arg == "--comm-plugin" ||
               arg == "--server") {
      if (!value(text)) {
        return false;
      }
      sawRecordFlag = true;
      const bool fits = arg == "--uuid"     ? SetField(options.record.uuid, text)
                        : arg == "--report" ? SetField(options.record.reportPath, text)
                        : arg == "--server" ? SetField(options.record.serverUrl, text)
                                            : SetField(options.record.commPluginLibrary, text);
      if (!fits) {
        error = "the value of " + arg + " does not fit its record field";
        return false;
      }
    } else if (arg == "--status") {
      if (!value(text)) {
        return false;
      }
      char* end = nullptr;
      errno = 0;
      const unsigned long status = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
          *end != '\0' || errno != 0 || status > 0xffffffffUL) {
        error = "the value of --status is not a 32-bit unsigned decimal number: '" + text + "'";
        return false;
      }
      options.record.status = static_cast<std::uint32_t>(status);
      sawRecordFlag = true;
    } else if (arg == "--library") {
      if (!value(options.library) || options.library.empty()) {
        error = "option --library needs a path";
        return false;
      }
    } else if (arg == "--act") {
      TimedAction action;
      action.position = position++;
      if (!value(text) || !ParseAt(text, action.target, action.atMs)) {
        error = error.empty() ? "option --act takes NAME@MS, not '" + text + "'" : error;
        return false;
      }
      options.actions.push_back(action);
    } else if (arg == "--screenshot" || arg == "--dump") {
      TimedFile file;
      file.position = position++;
      if (!value(text) || !ParseAt(text, file.path, file.atMs)) {
        error = error.empty() ? "option " + arg + " takes FILE@MS, not '" + text + "'" : error;
        return false;
      }
      (arg == "--dump" ? options.dumps : options.screenshots).push_back(file);
    } else if (arg == "--timings") {
      options.timings = true;
    } else if (arg == "--send-pending") {
      options.sendPending = true;
    } else if (arg == "--help") {
      options.help = true;
      return true;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }

  if (options.sendPending) {
    if (sawOtherThanPlugin) {
      error = "--send-pending takes no option but --comm-plugin NAME";
      return false;
    }
    if (options.record.commPluginLibrary[0] != '\0') {
      options.pendingPlugin = options.record.commPluginLibrary;
    }
    return true;
  }
  if (options.source != HostOptions::RecordSource::kFlags && sawRecordFlag) {
    error = "record flags cannot be combined with --record or --null-record";
    return false;
  }
  if (options.source == HostOptions::RecordSource::kFile &&
      !options.recordFile.Read(options.recordPath, options.record, error)) {
    return false;
  }
  return true;
}
