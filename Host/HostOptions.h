// The host's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QRVSysIRSendReportUI/SendReportRecord.h"

struct TimedAction {
  std::string target;  // a toolkit name, or "close"
  int atMs = 0;
};

struct TimedFile {
  std::string path;
  int atMs = 0;
};

struct HostOptions {
  enum class RecordSource { kFlags, kFile, kNull } source = RecordSource::kFlags;
  std::string recordFile;     // kFile: read, and written back at the end
  SendReportRecord record{};  // kFlags and kFile
  std::string library;        // empty: the installed or built dialog library
  std::vector<TimedAction> actions;
  std::optional<TimedFile> screenshot;
  std::optional<TimedFile> dump;
  bool timings = false;
};

// Parses argv (without argv[0]). Gives true, or false with `error` holding one line naming the
// problem. A record file must hold exactly one record.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);
