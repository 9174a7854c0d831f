// SPDX-License-Identifier: MIT
// One upload of a report by the plug-in, for its send-later entry point: the same request,
// traces and result as a send from the dialog, without a progress callback.
#pragma once

#include <cstdint>
#include <string>

#include "HttpConfig.h"
#include "ReportFields.h"
#include "ServerAnswer.h"

// The archive is the one open at `archive` (`size` bytes, read from offset 0, never closed here);
// `path` names it in traces and, for the archive form, gives the part's file name.
int32_t UploadReport(const HttpConfig& config, const std::string& address, const std::string& uuid,
                     int archive, long long size, const std::string& path, int32_t flags,
                     const ReportFields& fields, UploadOutcome& outcome);
