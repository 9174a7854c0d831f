// The host's command line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QRVSysIRSendReportUI/SendReportRecord.h"

// `position` is the place among the scripted options (--act, --dump, --screenshot) on the command
// line: steps due at the same time run in that order.
struct TimedAction {
  std::string target;  // a toolkit name, or "close"
  int atMs = 0;
  int position = 0;
};

struct TimedFile {
  std::string path;
  int atMs = 0;
  int position = 0;
};

// The record file named by --record. Every open of its name is made without waiting (a FIFO or a
// device never holds it) and goes on only for a regular file; the status goes back only to the
// file that was read, whatever the name points at by then.
class RecordFile {
 public:
  // Reads one record from `path`. Gives false, with `error` holding one line, unless `path` is a
  // regular file of exactly one record.
  bool Read(const std::string& path, SendReportRecord& record, std::string& error);
  // Writes `record` over the file that was read. False when the name no longer leads to that file,
  // the file may not be written, or the write fails.
  bool WriteBack(const SendReportRecord& record) const;

 private:
  std::string path_;
  bool read_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

struct HostOptions {
  enum class RecordSource { kFlags, kFile, kNull } source = RecordSource::kFlags;
  std::string recordPath;     // kFile
  RecordFile recordFile;      // kFile: read, and written back at the end
  SendReportRecord record{};  // kFlags and kFile
  std::string library;        // empty: the installed or built dialog library
  std::vector<TimedAction> actions;
  std::vector<TimedFile> screenshots;
  std::vector<TimedFile> dumps;
  bool timings = false;
  bool help = false;  // --help: nothing else was parsed or read
  // --send-pending: the pending reports of the communication plug-in `pendingPlugin` are sent,
  // no dialog is shown.
  bool sendPending = false;
  std::string pendingPlugin = "QRVSysIRSendReportHttp";
};

// What --help prints.
extern const char kHostUsage[];

// Parses argv (without argv[0]). Gives true, or false with `error` holding one line naming the
// problem. A record file must hold exactly one record. Parsing stops at --help.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);
