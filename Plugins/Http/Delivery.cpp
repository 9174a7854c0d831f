#include "Delivery.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <ctime>

#include "QRVSysUrlRedaction.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINString.h"

namespace {

QJsonValue TextOrNull(const std::string& text) {
  return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

}  // namespace

std::string SentRecordFolder() {
  const std::string state = StateFolder();
  return state.empty() ? std::string() : state + "/sent";
}

void RecordAcceptance(const HttpConfig& config, const std::string& address, const std::string& uuid,
                      const UploadOutcome& outcome) {
  QRVSysTrace trace("WATCHDOG");
  const std::u16string uuid16 = ZINUtf8ToUtf16(uuid);
  if (outcome.answer.reportId.empty()) {
    trace.Info("Report '%ls' accepted by the server, which gave no report ID", uuid16.c_str());
  } else {
    const std::u16string id16 = ZINUtf8ToUtf16(outcome.answer.reportId);
    trace.Info("Report '%ls' accepted by the server as '%ls'", uuid16.c_str(), id16.c_str());
  }

  // The record support staff look for later; it never holds a secret of the address.
  QJsonObject record;
  record.insert("uuid", QString::fromStdString(uuid));
  record.insert("serverId", TextOrNull(outcome.answer.reportId));
  record.insert("viewUrl", TextOrNull(outcome.answer.viewUrl));
  record.insert("sentAt", QString::fromStdString(IsoTime(std::time(nullptr))));
  record.insert("protocol", QString::fromLatin1(ProtocolName(config.protocol)));
  record.insert("server", QString::fromStdString(QRVSysRedactUrlUtf8(address)));
  const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Indented);

  std::string why;
  const std::string folderPath = SentRecordFolder();
  const int folder = OpenPrivateFolder(folderPath, why);
  if (folder < 0 ||
      !WriteFileAtomically(folder, FileNameOf(uuid) + ".json", json.toStdString(), why)) {
    trace.Warning("Report '%ls' was sent, but its record in '%s' could not be written: %s",
                  uuid16.c_str(), folderPath.c_str(), why.c_str());
  }
  if (folder >= 0) {
    close(folder);
  }
}
