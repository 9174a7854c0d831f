#include "HostOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Takes digits alone, so signs, blanks and an empty text are refused. The limit of nine digits
// keeps the largest value, 999999999, within a 32-bit int, so atoi cannot overflow.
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

// N is the size of the record field, and the longest value is N - 1 bytes, which leaves room for
// the terminating zero. A zero inside the value is refused because the field would read back
// shorter than what was given.
template <std::size_t N>
bool SetField(char (&field)[N], const std::string& value) {
  if (value.size() >= N || value.find('\0') != std::string::npos) {
    return false;
  }
  // Clears the whole field, so that a repeated option with a shorter value leaves nothing of the
  // longer one behind.
  std::memset(field, 0, N);
  std::memcpy(field, value.data(), value.size());
  return true;
}

}  // namespace

const char kHostUsage[] =
    R"(Usage: QRVSysWatchDogHost [RECORD] [--library PATH] [--act NAME@MS]... [--type NAME@MS=TEXT]... [--screenshot FILE.png@MS]... [--dump FILE@MS]... [--timings]
       QRVSysWatchDogHost --send-pending [--comm-plugin NAME]
       QRVSysWatchDogHost --help
RECORD: --record FILE           a 3264-byte SendReportRecord; written back (with its status) at the end
      | --null-record           the factory gets null (the dialog's fallback record)
      | [--detailed] [--crash] [--uuid ID] [--report PATH] [--comm-plugin NAME] [--server URL] [--status N]
        one RECORD at most: --record, --null-record and the record flags do not combine

  --library PATH             the dialog library (default: the one installed or built beside this program)
  --act NAME@MS              MS milliseconds after the factory returned, press, toggle or dismiss the
                             widget of toolkit name NAME ("close" closes the window)
  --type NAME@MS=TEXT        at MS, type TEXT (UTF-8) into the editor NAME as key presses would;
                             a line feed in TEXT is the Enter key
  --screenshot FILE.png@MS   at MS, grab the dialog into a PNG file
  --dump FILE@MS             at MS, write the dialog's widget tree to FILE as JSON
  --timings                  print "timing <event> <ms since the factory call>" lines: shown,
                             act:NAME when an act starts, act-done:NAME when a blocking act returns,
                             type:NAME when typing starts,
                             destroy-requested, destroyed
  --send-pending             send the reports the communication plug-in NAME (default
                             QRVSysIRSendReportHttp) kept for a later attempt, one line each:
                             "sent <uuid> <server id>", "kept <uuid> <reason> next <time>" or
                             "dropped <uuid> <reason>"; no dialog
  --help                     print this usage and exit
Scripted steps run at their times, those due at the same time in command-line order. The host ends
with "status N" ("status none" for --null-record) on standard output.
Exit codes: 0 the dialog ran to its end (--send-pending: the pending reports were gone through)
            1 --send-pending: the pending reports could not be read
            2 a malformed command line, or a record file that cannot be read
            3 no dialog library, or a plug-in without the entry point needed
            4 the dialog could not be created
            5 the dialog ran to its end, but a --dump or --screenshot file could not be written
SIGTERM, SIGINT and SIGHUP (on Windows the end of the session or a console's close) end the dialog
without a decision (a send on its way is kept for later, the preview removed); the record is
written back, "status N" printed, and the host then ends by that signal.
)";

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
  options = HostOptions();
  std::memset(&options.record, 0, sizeof options.record);
  options.record.status = QRVSYS_REPORT_STATUS_AWAITING_DECISION;
  bool sawRecordFlag = false;
  bool sawRecordFile = false;
  bool sawNullRecord = false;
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
      sawRecordFile = true;
    } else if (arg == "--null-record") {
      options.source = HostOptions::RecordSource::kNull;
      sawNullRecord = true;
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
    } else if (arg == "--type") {
      TimedText typed;
      typed.position = position++;
      if (!value(text)) {
        return false;
      }
      // NAME@MS before the first '=': the text may hold '@' and '=' of its own.
      const std::size_t split = text.find('=');
      if (split == std::string::npos || !ParseAt(text.substr(0, split), typed.target, typed.atMs)) {
        error = "option --type takes NAME@MS=TEXT, not '" + text + "'";
        return false;
      }
      typed.text = text.substr(split + 1);
      options.typing.push_back(typed);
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
  // Either would silently win over the other: a record file that is never read nor written back.
  if (sawRecordFile && sawNullRecord) {
    error = "--record and --null-record cannot be combined";
    return false;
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
