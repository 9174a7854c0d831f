// SPDX-License-Identifier: MIT
// A vendor's privacy notice: the address of the full policy as a link under the text, opened
// with the preview's opener and traced with its secrets masked; the notice stays what it was.
#include <gtest/gtest.h>

#include "VendorDialogFixture.h"
#ifdef _WIN32
#include "OpenerRecorder_win.h"
#else
#include "OpenerRecorder.h"
#endif

namespace {

constexpr const char* kNotice = "DoPrivacyPolicyMessage";
constexpr const char* kAddress =
    "https://reader:s3cret@acme.example/privacy?token=abc&lang=en#data";

class VendorPrivacyLinkTest : public VendorDialogTest {
 protected:
  VendorPrivacyLinkTest() : recorder_(tmp_) {}
  OpenerRecorder recorder_;
};

TEST_F(VendorPrivacyLinkTest, theLinkIsOpenedFromTheKeyboardWhileTheNoticeStaysModal) {
  UseConfig(std::string(R"({"privacyUrl": ")") + kAddress + "\"}");
  SetCountdownStep(std::chrono::milliseconds(100));
  SendReportRecord record = DetailedCrash();
  Open(&record);

  ZINScript::WidgetInfo notice;
  bool activated = false;
  bool upAfterwards = false;
  bool buttonGreyed = false;
  ZINScript::Post(50, [&] {
    notice = ZINScript::Inspect(kNotice);
    activated = ZINScript::ActivateLink(kNotice);
    // The opener's call leaves the notice up and modal until it is dismissed.
    ZINScript::Post(200, [&] {
      upAfterwards = ZINScript::Inspect(kNotice).visible;
      buttonGreyed = !ZINScript::Inspect("PrivacyPolicy").sensitive;
      ZINScript::Dismiss(kNotice);
    });
  });
  ASSERT_TRUE(ZINScript::Press("PrivacyPolicy"));
  EXPECT_EQ(notice.link, ZINUtf8ToUtf16(kAddress));
  EXPECT_TRUE(activated);
  EXPECT_TRUE(upAfterwards);
  EXPECT_TRUE(buttonGreyed);
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  EXPECT_EQ(recorder_.Calls(), (OpenerCalls{{kAddress}}));
  EXPECT_EQ(trace_.Messages("Info").back(),
            "Privacy policy 'https://***@acme.example/privacy?***#***' opened");
  EXPECT_FALSE(trace_.Contains("s3cret"));

  // The count stopped for good, as the notice always makes it; the dialog waits for the user.
  ZINScript::RunFor(700);
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(record.status, 2u);
  EXPECT_TRUE(ZINScript::Inspect("PrivacyPolicy").sensitive);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
  EXPECT_EQ(recorder_.Calls().size(), 1u);
}

TEST_F(VendorPrivacyLinkTest, withoutAnAddressTheNoticeHasNoLink) {
  for (const char* json : {static_cast<const char*>(nullptr), R"({"vendorName": "Acme"})"}) {
    SCOPED_TRACE(json != nullptr ? json : "no configuration");
    UseConfig(json != nullptr ? std::optional<std::string>(json) : std::nullopt);
    SendReportRecord record = DetailedCrash();
    Open(&record);
    ZINScript::WidgetInfo notice;
    bool activated = true;
    ZINScript::Post(50, [&] {
      notice = ZINScript::Inspect(kNotice);
      activated = ZINScript::ActivateLink(kNotice);
      ZINScript::Dismiss(kNotice);
    });
    ASSERT_TRUE(ZINScript::Press("PrivacyPolicy"));
    EXPECT_TRUE(notice.exists);
    EXPECT_TRUE(notice.link.empty());
    EXPECT_FALSE(activated);
    ASSERT_TRUE(ZINScript::Close(kDialogName));
    ASSERT_TRUE(WaitDestroyed());
    events_.clear();
    countdownCancelled.store(0);
  }
  EXPECT_TRUE(recorder_.CallsBeforeControl().empty());
}

}  // namespace
