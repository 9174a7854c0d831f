// SPDX-License-Identifier: MIT
// View Privacy Policy: a modal notice with the privacy text; looking at it stops the countdown. A
// vendor's dialog shows the address of the full policy as a link under the text.
#include "Countdown.h"
#include "DialogTexts.h"
#include "FolderOpener.h"
#include "QRVSysUrlRedactionOnDemand.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "ZINFramework/ZINDlgNotify.h"

namespace {
constexpr std::uint64_t kNoticeStyle = 0x100200;
}  // namespace

void QRVSysWatchDogSendReportCmd::OnPrivacyPolicy(ZINCommand*, ZINNotification*, void* data) {
  if (privacyButton == nullptr) {
    return;
  }
  privacyButton->SetSensitivity(ZINDlg::kInsensitive);
  RaiseCountdownCancelled();

  auto* notice = new ZINDlgNotify(static_cast<ZINDialog*>(data),
                                  ZINString("DoPrivacyPolicyMessage"), kNoticeStyle);
  if (notice != nullptr) {
    const ZINUnicodeString text = Text(kPrivacyContent);
    const ZINUnicodeString title = Text(kPrivacyLabel);
    if (vendor != nullptr && vendor->privacyUrl) {
      notice->SetLink(ZINUnicodeString(vendor->privacyUrl->c_str()));
      // Once for every notice: each press makes a new one, perhaps where the last one was.
      if (!privacyLinkRegistered) {
        AddAnalyseNotificationCB(nullptr, ZINDlgNotify::LinkActivateClassName(),
                                 &QRVSysWatchDogSendReportCmd::OnPrivacyLink, nullptr);
        privacyLinkRegistered = true;
      }
    }
    notice->DisplayBlocked(text, title);
    notice->RequestDelayedDestruction();
  }
  privacyButton->SetSensitivity(ZINDlg::kSensitive);
}

// The notice stays up; its link is opened the way the preview's folder is.
void QRVSysWatchDogSendReportCmd::OnPrivacyLink(ZINCommand*, ZINNotification*, void*) {
  if (vendor == nullptr || !vendor->privacyUrl) {
    return;
  }
  const std::u16string address = ZINUtf8ToUtf16(*vendor->privacyUrl);
  const bool opened = OpenAddress(address.c_str()) == kOpenFolderOk;
  if (trace == nullptr) {
    return;
  }
  // Whatever the address holds that is secret stays out of the trace.
  const std::u16string shown = QRVSysRedactUrlUtf16OnDemand(address);
  if (opened) {
    trace->Info("Privacy policy '%ls' opened", shown.c_str());
  } else {
    trace->Warning("Privacy policy '%ls' not opened: the opener could not be started",
                   shown.c_str());
  }
}
