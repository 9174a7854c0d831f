#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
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

// A close that reaches the dialog while the notice is up (the host's scripted close, another
// program's request) never leaves the process waiting on the notice: the notice is dismissed, and
// then the close does what a close does: it sends when Send Report is the default and declines
// otherwise.
struct CloseCase {
  const char* name;
  bool rememberedSend;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class CloseDuringNoticeTest : public DialogTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringNoticeTest, aCloseDismissesTheNoticeThenDecidesAsACloseDoes) {
  const CloseCase& c = GetParam();
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  if (c.rememberedSend) {
    PlantRememberedSend();
  }
  SendReportRecord record = RecordBuilder()
                                .ReportPath(archive)
                                .CommPlugin(kRecordingPlugin)
                                .ServerUrl("https://reports.example.test/upload")
                                .Build();
  Open(&record);
  bool acted = false;
  ZINScript::Post(100, [&acted] { acted = ZINScript::Act("close"); });
  // A safety net that a close left unanswered cannot hang the test on; it ends this display only.
  auto displaying = std::make_shared<bool>(true);
  auto netUsed = std::make_shared<bool>(false);
  ZINScript::Post(3000, [displaying, netUsed] {
    if (*displaying && ZINScript::Inspect(kNotice).visible) {
      *netUsed = true;
      ZINScript::Dismiss(kNotice);
    }
  });
  ASSERT_TRUE(ZINScript::Press("PrivacyPolicy"));  // returns once the notice is gone
  *displaying = false;
  EXPECT_TRUE(acted);
  EXPECT_FALSE(*netUsed) << "the close left the notice up";
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
  EXPECT_EQ(CallsOf("com").size(), c.rememberedSend ? 1u : 0u);
  EXPECT_EQ(PathExists(archive), !c.rememberedSend) << "a sent archive is erased";
  // The notice went first, then the decision.
  std::ptrdiff_t dismissedAt = -1, decidedAt = -1;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].kind == ZINScript::EventKind::kNoticeDismissed && dismissedAt < 0) {
      dismissedAt = static_cast<std::ptrdiff_t>(i);
    }
    if (events_[i].kind == ZINScript::EventKind::kDestructionRequested &&
        events_[i].name == kDialogName && decidedAt < 0) {
      decidedAt = static_cast<std::ptrdiff_t>(i);
    }
  }
  EXPECT_GE(dismissedAt, 0);
  EXPECT_GT(decidedAt, dismissedAt);
  EXPECT_EQ(DestructionRequests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Defaults, CloseDuringNoticeTest,
                         testing::Values(CloseCase{"doNotSendTheDefaultDeclines", false},
                                         CloseCase{"sendReportTheDefaultSends", true}),
                         [](const testing::TestParamInfo<CloseCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
