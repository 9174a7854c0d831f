// SPDX-License-Identifier: MIT
// Points the trace at a private file (QRVSYS_TRACE_FILE) for the life of the object and reads back
// its lines.
#pragma once

#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"

class TraceCapture {
 public:
  TraceCapture();
  // Every line written so far.
  std::vector<std::string> Lines() const;
  // Lines of `level` ("Info", "Warning", "Error") with the timestamp and trace name cut off:
  // "Info: File ... sent" becomes "File ... sent"; an Error keeps its " (file:line)" tail.
  std::vector<std::string> Messages(const std::string& level) const;
  bool Contains(const std::string& text) const;
  const std::string& path() const { return path_; }

 private:
  ScopedTempDir dir_;
  std::string path_;
  ScopedEnv env_;
};
