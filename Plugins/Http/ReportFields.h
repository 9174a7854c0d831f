// SPDX-License-Identifier: MIT
// The user's own texts sent with a report: what they were doing when the problem happened, and an
// address at which they may be contacted. Both are personal: never traced (not even their length),
// never in the sent record, kept only in a pending report's own private folder.
#pragma once

#include <optional>
#include <string>

#include "QRVSysIRSendReportPlugin.h"

struct ReportFields {
  std::optional<std::string> comment;  // UTF-8, new lines as typed
  std::optional<std::string> email;    // UTF-8

  bool empty() const { return !comment && !email; }
};

// The fields of the dialog's request that its size covers, by name; a name this plug-in does not
// know, and an empty value, give nothing.
ReportFields FieldsOfRequest(const QRVSysSendRequest* request);

// The fields as a pending report keeps them (a JSON object of the fields there are), and back;
// false for anything else.
std::string FieldsJson(const ReportFields& fields);
bool ParseFieldsJson(const std::string& text, ReportFields& fields);
