// SPDX-License-Identifier: MIT
// View Privacy Policy: a modal notice with the privacy text; looking at it stops the countdown.
#include "Countdown.h"
#include "DialogTexts.h"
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
    notice->DisplayBlocked(text, title);
    notice->RequestDelayedDestruction();
  }
  privacyButton->SetSensitivity(ZINDlg::kSensitive);
}
