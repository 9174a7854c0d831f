// SPDX-License-Identifier: MIT
// One call into the communication plug-in: the best entry point its library has, with exactly the
// dialog's arguments, and what the plug-in said of the outcome through its result callback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QRVSysIRSendReportPlugin.h"

// The entry points found in the plug-in's library; `plain` is always there when a send is made.
struct CommPluginEntries {
  QRVSysIRSendReportComPluginW_t plain = nullptr;
  QRVSysIRSendReportComPluginProgressW_t progress = nullptr;
  QRVSysIRSendReportComPluginExW_t extended = nullptr;

  // Whether the call reports progress and can be asked to stop.
  bool Reports() const { return extended != nullptr || progress != nullptr; }
};

// The text fields sent with the report, in the order they were added. Only the extensible entry
// point takes them; the others never see them.
struct SendFields {
  std::vector<std::pair<std::u16string, std::u16string>> items;  // name, value

  void Add(std::u16string name, std::u16string value) {
    items.emplace_back(std::move(name), std::move(value));
  }
};

// What the plug-in's result callback gave, copied; empty when it did not call it.
struct SendResult {
  bool reported = false;
  std::optional<std::u16string> serverId;
  std::optional<std::u16string> viewUrl;
  std::optional<std::u16string> message;
};

// Made on the interface thread with the dialog's strings (which outlive the call), run once on a
// worker or on the interface thread, read back once Run has returned.
class CommPluginCall {
 public:
  CommPluginCall(const CommPluginEntries& entries, const char16_t* serverUrl, const char16_t* uuid,
                 const char16_t* reportPath, std::int32_t flags, SendFields fields);

  // Calls the plug-in and gives its result. `progress` (with `context`) hears of the progress when
  // the entry point reports it; null answers "go on" to every report.
  std::int32_t Run(QRVSysIRSendReportProgress_t progress, void* context);

  const SendResult& result() const { return result_; }

 private:
  static int ForwardProgress(void* context, std::uint64_t done, std::uint64_t total);
  static void KeepResult(void* context, const QRVSysChar16* serverId, const QRVSysChar16* viewUrl,
                         const QRVSysChar16* message);

  CommPluginEntries entries_;
  const char16_t* serverUrl_;
  const char16_t* uuid_;
  const char16_t* reportPath_;
  std::int32_t flags_;
  SendFields fields_;
  QRVSysIRSendReportProgress_t progress_ = nullptr;
  void* progressContext_ = nullptr;
  SendResult result_;
};
