#include "Delivery.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "HttpConfigFile.h"
#include "QRVSysUrlRedaction.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysStateFolder.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINString.h"

namespace {

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

}  // namespace

std::string SentRecordFolder() {
  const std::string state = QRVSysStateFolder();
  return state.empty() ? std::string() : state + kFolderSeparator + "sent";
}

void RecordAcceptance(const HttpConfig& config, const std::string& address, const std::string& uuid,
                      const UploadOutcome& outcome) {
  SentRecords records;
  records.Record(config, address, uuid, outcome);
}

SentRecords::~SentRecords() {
  if (written_) {
    folder_.Flush();
  }
}

void SentRecords::Record(const HttpConfig& config, const std::string& address,
                         const std::string& uuid, const UploadOutcome& outcome) {
  QRVSysTrace trace("WATCHDOG");
  const std::u16string uuid16 = ZINUtf8ToUtf16(uuid);
  if (outcome.answer.reportId.empty()) {
    trace.Info("Report '%ls' accepted by the server, which gave no report ID", uuid16.c_str());
  } else {
    const std::u16string id16 = ZINUtf8ToUtf16(outcome.answer.reportId);
    trace.Info("Report '%ls' accepted by the server as '%ls'", uuid16.c_str(), id16.c_str());
  }
  // Its outcome only, never what the user wrote.
  if (outcome.userReport == UploadOutcome::UserReport::kDelivered) {
    trace.Info("User report of '%ls' accepted by the server", uuid16.c_str());
  } else if (outcome.userReport == UploadOutcome::UserReport::kFailed) {
    trace.Warning("User report of '%ls' not delivered: %s", uuid16.c_str(),
                  outcome.userReportReason.c_str());
  }

  // The record support staff look for later; it never holds a secret of the address.
  const nlohmann::json record = {
      {"uuid", uuid},
      {"serverId", TextOrNull(outcome.answer.reportId)},
      {"viewUrl", TextOrNull(outcome.answer.viewUrl)},
      {"sentAt", IsoTime(std::time(nullptr))},
      {"protocol", ProtocolName(config.protocol)},
      {"server", QRVSysRedactUrlUtf8(address)},
  };
  // What is not UTF-8 in a server's answer is written with U+FFFD in its place.
  const std::string json =
      record.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  std::string why;
  const std::string folderPath = SentRecordFolder();
  if ((!folder_.valid() && !folder_.Open(folderPath, why)) ||
      !folder_.WriteAtomically(FileNameOf(uuid) + ".json", json, why,
                               PrivateFolder::MoveSync::kByFlush)) {
    trace.Warning("Report '%ls' was sent, but its record in '%s' could not be written: %s",
                  uuid16.c_str(), folderPath.c_str(), why.c_str());
    return;
  }
  written_ = true;
}
