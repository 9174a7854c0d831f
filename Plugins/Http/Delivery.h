// SPDX-License-Identifier: MIT
// What the plug-in does once an upload has ended, the same for a report the dialog hands over and
// for a pending one sent later: the trace and the record of an accepted report.
#pragma once

#include <string>

#include "HttpConfig.h"
#include "ServerAnswer.h"
#include "StateFiles.h"

// Traces Info "Report '<uuid>' accepted by the server as '<report ID>'" (or that the server gave
// no report ID) and writes the sent record <state>/sent/<uuid>.json: the identifier, the server's
// report ID and view address, the time, the protocol and the server address with its secrets
// masked. A record that cannot be written is a Warning; the report was sent all the same.
// <state>/sent; empty without a state folder.
std::string SentRecordFolder();

void RecordAcceptance(const HttpConfig& config, const std::string& address, const std::string& uuid,
                      const UploadOutcome& outcome);

// The same for the many reports of one run: the sent folder is opened once and held, and each
// record's own file is flushed as it is written, the folder (the records' names) once when this
// goes.
class SentRecords {
 public:
  SentRecords() = default;
  ~SentRecords();
  SentRecords(const SentRecords&) = delete;
  SentRecords& operator=(const SentRecords&) = delete;
  void Record(const HttpConfig& config, const std::string& address, const std::string& uuid,
              const UploadOutcome& outcome);

 private:
  PrivateFolder folder_;
  bool written_ = false;  // a record whose name is not yet durable
};
