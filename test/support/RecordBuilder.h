// SPDX-License-Identifier: MIT
// SendReportRecord values for tests, built field by field.
#pragma once

#include <cstring>
#include <string>

#include "QRVSysIRSendReportUI/SendReportRecord.h"

class RecordBuilder {
 public:
  RecordBuilder();
  RecordBuilder& Detailed(bool on);
  RecordBuilder& Crash(bool on);
  RecordBuilder& Status(std::uint32_t status);
  RecordBuilder& Uuid(const std::string& text);
  RecordBuilder& ReportPath(const std::string& text);
  RecordBuilder& CommPlugin(const std::string& text);
  RecordBuilder& ServerUrl(const std::string& text);
  SendReportRecord Build() const { return record_; }

 private:
  SendReportRecord record_;
};

// Copies `text` into a field, NUL-terminated and cut to fit.
template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}
