// SPDX-License-Identifier: MIT
// A privacy link whose opener cannot be started says so, and the notice carries on.
#include <gtest/gtest.h>

#include "VendorDialogFixture.h"

namespace {

TEST_F(VendorDialogTest, aLinkWhoseOpenerCannotStartIsWarnedAndTheNoticeStays) {
  ScopedEnv missing("QRVSYS_OPEN_COMMAND", tmp_.Join("no-such-opener"));
  UseConfig(R"({"privacyUrl": "https://acme.example/privacy?key=k"})");
  SendReportRecord record = DetailedCrash();
  Open(&record);
  bool upAfterwards = false;
  ZINScript::Post(50, [&] {
    EXPECT_TRUE(ZINScript::ActivateLink("DoPrivacyPolicyMessage"));
    upAfterwards = ZINScript::Inspect("DoPrivacyPolicyMessage").visible;
    ZINScript::Dismiss("DoPrivacyPolicyMessage");
  });
  ASSERT_TRUE(ZINScript::Press("PrivacyPolicy"));
  EXPECT_TRUE(upAfterwards);
  EXPECT_EQ(trace_.Messages("Warning"),
            std::vector<std::string>{"Privacy policy 'https://acme.example/privacy?***' not "
                                     "opened: the opener could not be started"});
}

}  // namespace
