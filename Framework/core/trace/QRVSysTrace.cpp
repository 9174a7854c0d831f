// SPDX-License-Identifier: MIT
// The trace line and the trace's entry points; where a line goes is the platform's
// (QRVSysTraceSink.h).
#include "ZINFramework/QRVSysTrace.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "QRVSysTraceSink.h"
#include "ZINFramework/QRVSysControlEscape.h"
#include "ZINFramework/ZINFormat.h"

namespace {

// Lines of any trace of the process that a destination had no room for, not yet told of.
std::atomic<unsigned long long> droppedLines{0};

std::string LineStart(const char* name, const char* level) {
  return QRVSysTraceTimestamp() + ' ' + name + ' ' + level + ": ";
}

// Once the destination takes lines again, one Warning says how many it did not take, ahead of
// the next line. A destination still full keeps the count for a later line.
void TellOfDroppedLines(const char* name) {
  const unsigned long long dropped = droppedLines.exchange(0);
  if (dropped == 0) {
    return;
  }
  const std::string text = LineStart(name, "Warning") + std::to_string(dropped) +
                           (dropped == 1 ? " trace line was" : " trace lines were") +
                           " dropped: their destination had no room for them\n";
  if (QRVSysTraceEmit(text) == QRVSysTraceEmitted::kDropped) {
    droppedLines += dropped;
  }
}

}  // namespace

QRVSysTrace::QRVSysTrace(const char* name) {
  std::snprintf(name_, sizeof name_, "%s", name == nullptr ? "" : name);
}

// Lines dropped while this trace was in use are told of when it ends, if the destination has
// room by then: the last lines of a dialog need no later line to carry their count.
QRVSysTrace::~QRVSysTrace() {
  TellOfDroppedLines(name_);
}

const char* QRVSysTrace::GetName() const {
  return name_;
}

int QRVSysTrace::Write(const char* level, const char* file, int line, const char* format,
                       va_list args) {
  std::string text = LineStart(name_, level == nullptr ? "Info" : level);
  // One line of plain text: nothing in it may drive the terminal that shows it.
  text += QRVSysEscapeControls(ZINFormatNarrowV(format, args));
  if (file != nullptr) {
    text += " (";
    text += QRVSysEscapeControls(file);
    text += ':';
    text += std::to_string(line);
    text += ')';
  }
  text += '\n';
  TellOfDroppedLines(name_);
  switch (QRVSysTraceEmit(text)) {
    case QRVSysTraceEmitted::kWritten:
      return 0;
    case QRVSysTraceEmitted::kDropped:
      ++droppedLines;
      return -1;
    case QRVSysTraceEmitted::kFailed:
      break;
  }
  return -1;
}

int QRVSysTrace::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = Write("Info", nullptr, 0, format, args);
  va_end(args);
  return rc;
}

int QRVSysTrace::Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = Write("Warning", nullptr, 0, format, args);
  va_end(args);
  return rc;
}

int QRVSysTrace::Error(const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // An Error always names its place, even when the caller gave no file.
  const int rc = Write("Error", file == nullptr ? "?" : file, line, format, args);
  va_end(args);
  return rc;
}

int QRVSysTraceCreate__(QRVSysTrace** trace, const char* name) {
  if (trace == nullptr) {
    return -1;
  }
  *trace = nullptr;
  if (name == nullptr) {
    return -1;
  }
  *trace = new (std::nothrow) QRVSysTrace(name);
  return *trace == nullptr ? -1 : 0;
}

int QRVSysTraceDestroy__(QRVSysTrace** trace) {
  if (trace == nullptr || *trace == nullptr) {
    return -1;
  }
  delete *trace;
  *trace = nullptr;
  return 0;
}
