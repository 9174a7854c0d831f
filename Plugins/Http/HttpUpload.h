// SPDX-License-Identifier: MIT
// One upload of a report by the plug-in, for its send-later entry point: the same request,
// traces and result as a send from the dialog, without a progress callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HttpConfig.h"
#include "ReportFields.h"
#include "ServerAnswer.h"

// What the uploads of one run share: libcurl's connections, so that a server that keeps a
// connection open gets every report of the run over it (one reopened, as libcurl does, when the
// server has closed it). Each upload keeps its own request, result and traces.
class UploadSession {
 public:
  UploadSession();
  ~UploadSession();
  UploadSession(const UploadSession&) = delete;
  UploadSession& operator=(const UploadSession&) = delete;

  struct Shared;
  Shared* shared() const { return shared_.get(); }

 private:
  std::unique_ptr<Shared> shared_;  // null when libcurl could not share: each upload connects
};

// The archive is the one open at `archive` (`size` bytes, read from offset 0, never closed here);
// `path` names it in traces and, for the archive form, gives the part's file name. With a
// `session`, the connection of an earlier upload of the session is used again.
int32_t UploadReport(const HttpConfig& config, const std::string& address, const std::string& uuid,
                     int archive, long long size, const std::string& path, int32_t flags,
                     const ReportFields& fields, UploadOutcome& outcome,
                     UploadSession* session = nullptr);
