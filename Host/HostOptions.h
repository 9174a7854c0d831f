// SPDX-License-Identifier: MIT
// The host's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QRVSysIRSendReportUI/SendReportRecord.h"
#include "RecordFile.h"

// `position` is the place among the scripted options (--act, --type, --dump, --screenshot) on the
// command line: steps due at the same time run in that order.
struct TimedAction {
  std::string target;  // a toolkit name, or "close"
  int atMs = 0;
  int position = 0;
};

// --type NAME@MS=TEXT: TEXT typed into the editor NAME.
struct TimedText {
  std::string target;
  std::string text;  // UTF-8; a line feed is the Enter key
  int atMs = 0;
  int position = 0;
};

struct TimedFile {
  std::string path;
  int atMs = 0;
  int position = 0;
};

struct HostOptions {
  enum class RecordSource { kFlags, kFile, kNull } source = RecordSource::kFlags;
  std::string recordPath;     // kFile
  RecordFile recordFile;      // kFile: read, and written back at the end
  SendReportRecord record{};  // kFlags and kFile
  std::string library;        // empty: the installed or built dialog library
  std::vector<TimedAction> actions;
  std::vector<TimedText> typing;
  std::vector<TimedFile> screenshots;
  std::vector<TimedFile> dumps;
  bool timings = false;
  bool help = false;  // --help: nothing else was parsed or read
  // --send-pending: the pending reports of the communication plug-in `pendingPlugin` are sent,
  // no dialog is shown.
  bool sendPending = false;
  std::string pendingPlugin = "QRVSysIRSendReportHttp";
};

// The exit code when the dialog ran to its end but a file of --dump or --screenshot could not be
// written (--help lists every code).
inline constexpr int kHostExitOutputNotWritten = 5;

// What --help prints.
extern const char kHostUsage[];

// Parses argv (without argv[0]). Gives true, or false with `error` holding one line naming the
// problem. A record file must hold exactly one record. Parsing stops at --help.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);
