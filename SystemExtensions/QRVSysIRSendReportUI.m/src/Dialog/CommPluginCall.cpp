#include "CommPluginCall.h"

CommPluginCall::CommPluginCall(const CommPluginEntries& entries, const char16_t* serverUrl,
                               const char16_t* uuid, const char16_t* reportPath, std::int32_t flags,
                               SendFields fields)
    : entries_(entries),
      serverUrl_(serverUrl),
      uuid_(uuid),
      reportPath_(reportPath),
      flags_(flags),
      fields_(std::move(fields)) {}

int CommPluginCall::ForwardProgress(void* context, std::uint64_t done, std::uint64_t total) {
  auto* call = static_cast<CommPluginCall*>(context);
  if (call->progress_ == nullptr) {
    return QRVSYS_PROGRESS_GO_ON;
  }
  return call->progress_(call->progressContext_, done, total);
}

void CommPluginCall::KeepResult(void* context, const QRVSysChar16* serverId,
                                const QRVSysChar16* viewUrl, const QRVSysChar16* message) {
  auto* call = static_cast<CommPluginCall*>(context);
  if (call->result_.reported) {
    return;  // the plug-in calls it once; a second call cannot take back the first
  }
  call->result_.reported = true;
  const auto copy = [](const QRVSysChar16* text) {
    return text == nullptr ? std::optional<std::u16string>() : std::u16string(text);
  };
  call->result_.serverId = copy(serverId);
  call->result_.viewUrl = copy(viewUrl);
  call->result_.message = copy(message);
}

std::int32_t CommPluginCall::Run(QRVSysIRSendReportProgress_t progress, void* context) {
  progress_ = progress;
  progressContext_ = context;
  // The plug-in may write to the flags; the dialog never reads them back.
  std::int32_t flags = flags_;
  if (entries_.extended != nullptr) {
    std::vector<QRVSysSendField> fields;
    fields.reserve(fields_.items.size());
    for (const auto& [name, value] : fields_.items) {
      fields.push_back({name.c_str(), value.c_str()});
    }
    QRVSysSendRequest request{};
    request.size = sizeof request;
    request.serverUrl = serverUrl_;
    request.uuid = uuid_;
    request.reportPath = reportPath_;
    request.flags = &flags;
    request.fields = fields.empty() ? nullptr : fields.data();
    request.fieldCount = static_cast<std::uint32_t>(fields.size());
    QRVSysSendCallbacks callbacks{};
    callbacks.size = sizeof callbacks;
    callbacks.context = this;
    callbacks.progress = &ForwardProgress;
    callbacks.result = &KeepResult;
    return entries_.extended(&request, &callbacks);
  }
  if (entries_.progress != nullptr) {
    return entries_.progress(serverUrl_, uuid_, reportPath_, &flags, &ForwardProgress, this);
  }
  return entries_.plain(serverUrl_, uuid_, reportPath_, &flags);
}
