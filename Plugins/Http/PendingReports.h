// SPDX-License-Identifier: MIT
// What the plug-in does with reports that could not be sent for now: keeps them in the spool
// after a temporary failure and sends them later, within the spool's bounds.
//
// Bounds: attempts back off from spool.firstRetrySeconds, doubling; a report is dropped (one
// Warning, its copy removed) after spool.maxAttempts attempts (the dialog's included), when older
// than spool.maxAgeDays, or on a final answer; beyond spool.maxReports reports or spool.maxBytes
// bytes the oldest go first. So a server that is down costs at most maxAttempts requests per
// report.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "HttpConfig.h"
#include "ReportFields.h"
#include "ServerAnswer.h"

// One upload in the form `config` gives of the archive open at `archive` (`size` bytes, read from
// offset 0; `path` names it in traces) as the report `uuid`; the plug-in's result and what became
// of it.
// `fields` are the user's texts kept with the report.
using UploadFunction = std::function<int32_t(const HttpConfig& config, const std::string& address,
                                             const std::string& uuid, int archive, long long size,
                                             const std::string& path, int32_t flags,
                                             const ReportFields& fields, UploadOutcome& outcome)>;
// One line for the caller of the send-later entry point.
using LineFunction = std::function<void(const std::string& line)>;

// The clocks the spool goes by: the calendar, for the reports' times, and the seconds since the
// run began, for its bound. The system's (the calendar and a steady clock), unless a test gives
// its own.
struct SpoolClock {
  std::function<std::time_t()> now;
  std::function<long long()> elapsedSeconds;
};
SpoolClock SystemSpoolClock();

// When this product was built: a clock that shows an earlier time is wrong.
std::time_t ProductBuildTime();

// How long a run of SendPendingReports starts new attempts (an attempt under way is let end):
// well within the hourly period of the timer that starts it.
inline constexpr long long kRunSeconds = 20 * 60;

// After a temporary failure of the report `uuid` (archive `path`) to `address`: keeps a copy in
// the spool, traces Warning "Report '<uuid>' kept for a later attempt: <reason>" and gives true.
// When it cannot be kept (the bounds, a refused spool, an unreadable archive) it traces why and
// gives false.
// The user's `fields` are kept with it, in its own private folder.
bool KeepForLater(const HttpConfig& config, const std::string& address, const std::string& uuid,
                  const std::string& path, int32_t flags, const ReportFields& fields,
                  const UploadOutcome& outcome, const SpoolClock& clock = SystemSpoolClock());

// Sends every pending report whose time has come, with `upload`; hands one line per report to
// `line`: "sent <uuid> <server id>", "kept <uuid> <reason> next <ISO time>" or
// "dropped <uuid> <reason>", each field with its spaces, '%' and controls percent-encoded (a
// server ID "-" as "%2D", "-" standing for none). Removes what the spool set aside long ago or
// beyond its bound. Gives how many remain pending, or -1 when the spool cannot be read.
//
// Times a wrong clock wrote are not taken for facts: a first failure still to come or before
// this product was built counts from this run (and is recorded so), a next attempt further ahead
// than the longest back-off is made now. A run whose own clock is before the product was built
// drops no report for its age. After kRunSeconds no new attempt is started: the reports still
// due wait for the next run.
int SendPendingReports(const HttpConfig& config, const UploadFunction& upload,
                       const LineFunction& line, const SpoolClock& clock = SystemSpoolClock());
