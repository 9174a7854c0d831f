// One upload of a report by the plug-in, for its send-later entry point: the same request,
// traces and result as a send from the dialog, without a progress callback.
#pragma once

#include <cstdint>
#include <string>

#include "HttpConfig.h"
#include "ServerAnswer.h"

int32_t UploadReport(const HttpConfig& config, const std::string& address, const std::string& uuid,
                     const std::string& path, int32_t flags, UploadOutcome& outcome);
