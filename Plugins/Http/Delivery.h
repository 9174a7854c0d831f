// What the plug-in does once an upload has ended, the same for a report the dialog hands over and
// for a pending one sent later: the trace of an accepted report.
#pragma once

#include <string>

#include "HttpConfig.h"
#include "ServerAnswer.h"

// Traces Info "Report '<uuid>' accepted by the server as '<report ID>'" (or that the server gave
// no report ID).
void RecordAcceptance(const HttpConfig& config, const std::string& address, const std::string& uuid,
                      const UploadOutcome& outcome);
