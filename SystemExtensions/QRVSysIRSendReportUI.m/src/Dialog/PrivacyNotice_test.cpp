#include <gtest/gtest.h>

#include <thread>

#include "DialogTestFixture.h"

namespace {

constexpr const char* kNotice = "DoPrivacyPolicyMessage";

TEST_F(DialogTest, privacyNoticeShowsTheTextStopsTheCountAndComesBackEachPress) {
  SetCountdownStep(std::chrono::milliseconds(100));
  SendReportRecord record = RecordBuilder().Detailed(true).Build();
  Open(&record);

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    // The press blocks while the notice is up: look at it and dismiss it from inside its loop.
    ZINScript::WidgetInfo notice;
    bool buttonGreyed = false;
    ZINScript::Post(200, [&] {
      notice = ZINScript::Inspect(kNotice);
      buttonGreyed = !ZINScript::Inspect("PrivacyPolicy").sensitive;
      ZINScript::Dismiss(kNotice);
    });
    ASSERT_TRUE(ZINScript::Press("PrivacyPolicy"));
    EXPECT_TRUE(notice.exists);
    EXPECT_TRUE(notice.visible);
    EXPECT_EQ(notice.title, u"(Default) View Privacy Policy");
    EXPECT_TRUE(buttonGreyed);
    EXPECT_TRUE(ZINScript::Inspect("PrivacyPolicy").sensitive);
  }
  int shown = 0;
  for (const auto& e : events_)
    shown += e.kind == ZINScript::EventKind::kNoticeShown;
  EXPECT_EQ(shown, 2);

  // The count stopped for good: the plain label comes back and no timeout follows.
  ZINScript::RunFor(1200);
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(Titles("SendReportNO").back(), u"(Default) Do Not Send");
  EXPECT_EQ(record.status, 2u);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
}

// A timeout that arrives while the notice is up decides, but the dialog goes only after the
// privacy handler has returned.
TEST_F(DialogTest, timeoutDuringTheNoticeDecidesAndTheDialogWaitsForTheHandler) {
  SendReportRecord record = RecordBuilder().Detailed(true).Build();
  Open(&record);
  bool destroyedWhileNoticeUp = true;
  std::uint32_t statusWhileNoticeUp = 0;
  ZINScript::Post(0, [&] {
    // Hold the loop until the count has expired and its timeout message is queued; the press
    // that follows then meets the timeout inside the notice's own loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ZINScript::Post(300, [&] {
      statusWhileNoticeUp = record.status;
      destroyedWhileNoticeUp = Destroyed();
      ZINScript::Dismiss(kNotice);
    });
    ZINScript::Press("PrivacyPolicy");
  });
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(statusWhileNoticeUp, 4u) << "the timeout decided while the notice was up";
  EXPECT_FALSE(destroyedWhileNoticeUp) << "deleted under a running handler";
}

}  // namespace
