// SPDX-License-Identifier: MIT
// Remember Me: the dialog starts with the choice a dialog of this user kept, and keeps its own.
// The file and its safety are the choice store's; here is what the dialog makes of them.
#include <cstddef>
#include <optional>

#include "ChoiceStore.h"
#include "Countdown.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "SharedDirectory.h"
#include "WideText.h"
#include "ZINFramework/QRVSysPath.h"

namespace {

constexpr char kAskFileName[] = "QRVSysIRSendReportNoAsk";
constexpr int kStateFlags = 1;

}  // namespace

void QRVSysWatchDogSendReportCmd::LoadRememberedChoice() {
  QRVSysPath path;
  if (QRVSysPathTemporary(path) < 0 || path.IsDirectory(0) == 0) {
    return;
  }
  // In a directory where another user may rename or replace our files, or swap the directory
  // itself through a folder above it, a kept "Send" could be replayed to send by itself: the store
  // stays disabled there.
  const bool safeDirectory = IsSafeSharedDirectory(path.GetNative());
  const std::string directory = path.GetNative();
  if (path.Append(kAskFileName) < 0) {
    return;
  }
  ZINUnicodeString text;
  if (path.GetAsString(text) < 0) {
    return;
  }
  const char16_t* units = text.ConvertToUCChar();
  const std::size_t length = WideLength(units);
  if (length == 0 || length >= static_cast<std::size_t>(kAskFilePathCapacity)) {
    return;  // the store stays disabled: no file is ever touched
  }
  if (!safeDirectory) {
    if (trace != nullptr) {
      trace->Warning(
          "Temporary directory '%s' or a folder above it is writable by others without the sticky "
          "bit or not owned by the user: the remembered choice is neither read nor kept",
          directory.c_str());
    }
    return;
  }
  askFilePath = new char16_t[kAskFilePathCapacity]();
  CopyWide(askFilePath, kAskFilePathCapacity, units);
  if (trace != nullptr) {
    trace->Info("Send report ask file path set to '%s'", text.ConvertToChar());
  }

  // Without the Remember Me box a stored choice could neither be seen nor unticked: it is not
  // applied.
  if (rememberCheck == nullptr) {
    return;
  }
  const std::optional<Choice> choice = ChoiceStore::Load(askFilePath);
  if (!choice.has_value()) {
    return;  // no file yet, or none to trust; it can still be saved at the end
  }
  if (choice->sendReport.has_value()) {
    rememberCheck->SetState(ZINDlg::kChecked, kStateFlags);
    if (*choice->sendReport) {
      if (trace != nullptr) {
        trace->Info("Send report ask file path found (YES)!");
      }
      // Sending by itself needs a plug-in to send with.
      if (commPluginEntry != nullptr && yesButton != nullptr) {
        defaultButton = yesButton;
      }
    } else {
      if (trace != nullptr) {
        trace->Info("Send report ask file path found (No)!");
      }
      defaultButton = noButton;
    }
  }
  if (autoAnalyzeCheck != nullptr && choice->fullReport.has_value()) {
    rememberCheck->SetState(ZINDlg::kChecked, kStateFlags);
    if (trace != nullptr) {
      trace->Info(*choice->fullReport ? "Send report ask file path found (YES)!"
                                      : "Send report ask file path found (No)!");
    }
    autoAnalyzeCheck->SetState(*choice->fullReport ? ZINDlg::kChecked : ZINDlg::kUnchecked,
                               kStateFlags);
  }
}

void QRVSysWatchDogSendReportCmd::SaveRememberedChoice() {
  if (askFilePath == nullptr || rememberCheck == nullptr) {
    return;
  }
  if (!IsChecked(rememberCheck)) {
    RaiseCountdownCancelled();
    ChoiceStore::Forget(askFilePath);
    return;
  }
  if (chosenButton == nullptr) {
    return;  // no decision to keep: the file stays as it was
  }
  ChoiceStore::Save(askFilePath, Choice{chosenButton == yesButton, IsChecked(autoAnalyzeCheck)});
}
