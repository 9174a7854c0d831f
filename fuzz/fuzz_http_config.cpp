// SPDX-License-Identifier: MIT
// A configuration file's bytes -> the HTTP plug-in's configuration reader. Whatever the bytes, the
// reader gives the same verdict each time; a refusal names the file and says why; an accepted
// configuration holds only values in their documented ranges (a protocol and an attachment mode
// it knows, annotations by name with none the protocol keeps for itself, positive timeouts, an
// absolute spool folder or none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpConfig.h"

namespace {

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool Positive(const std::optional<long>& value) {
  return !value || *value > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = "/etc/acme/QRVSysIRSendReportHttp.json";
  HttpConfig config;
  ConfigRefusal refusal;
  const bool accepted = ParseHttpConfig(text, file, config, refusal);
  HttpConfig again;
  ConfigRefusal againRefusal;
  Require(ParseHttpConfig(text, file, again, againRefusal) == accepted);
  Require(againRefusal.why == refusal.why);
  if (!accepted) {
    Require(refusal.file == file && !refusal.why.empty());
    return 0;
  }
  Require(config.file == file);
  Require(std::string(ProtocolName(config.protocol)) == ProtocolName(again.protocol));
  Require(config.attachments == AttachmentMode::kEntries ||
          config.attachments == AttachmentMode::kArchive ||
          config.attachments == AttachmentMode::kNone);
  Require(config.product == again.product && config.version == again.version &&
          config.clientId == again.clientId && config.annotations == again.annotations);
  Require(!config.clientId || !config.clientId->empty());
  Require(!config.caFile || !config.caFile->empty());
  for (std::size_t i = 0; i < config.annotations.size(); ++i) {
    const std::string& name = config.annotations[i].first;
    Require(!name.empty() && !ReservedField(config.protocol, name));
    Require(i == 0 || config.annotations[i - 1].first < name);
  }
  Require(Positive(config.connectTimeoutMs) && Positive(config.timeoutMs) &&
          Positive(config.lowSpeedBytesPerSecond) && Positive(config.lowSpeedSeconds));
  const SpoolSettings& spool = config.spool;
  Require(spool.dir.empty() || spool.dir[0] == '/');
  Require(spool.maxReports >= 0 && spool.maxBytes >= 0 && spool.maxAgeDays >= 0 &&
          spool.maxAttempts >= 1 && spool.firstRetrySeconds >= 0);
  return 0;
}
