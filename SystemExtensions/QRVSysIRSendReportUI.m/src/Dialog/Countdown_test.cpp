#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "DialogTestFixture.h"

namespace {

std::vector<std::u16string> Numbered(const std::u16string& base, int from, int to) {
  std::vector<std::u16string> labels;
  for (int n = from; n >= to; --n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    labels.push_back(base + u" (" + ZINUtf8ToUtf16(text) + u")");
  }
  return labels;
}

// The whole count with an injected step: every label from the start value down to -1, then the
// default decision, once.
TEST_F(DialogTest, countRunsFromItsStartDownToMinusOneThenDeclines) {
  struct CountCase {
    const char* label;
    bool detailed;
    bool testEnvironment;
    int start;
  };
  for (const CountCase& c :
       {CountCase{"plain", false, false, 15}, CountCase{"detailed", true, false, 5},
        CountCase{"test_environment", false, true, 5}}) {
    SCOPED_TRACE(c.label);
    events_.clear();
    countdownCancelled.store(0);
    std::optional<ScopedEnv> plx;
    if (c.testEnvironment) {
      plx.emplace("PLX_ODT_OUT", kEmptiestValue);  // an empty value counts as defined
    }
    SendReportRecord record = RecordBuilder().Detailed(c.detailed).Build();
    Open(&record);
    ASSERT_TRUE(WaitDestroyed());
    std::vector<std::u16string> expected = {u"(Default) Do Not Send"};
    for (const auto& l : Numbered(u"(Default) Do Not Send", c.start, -1))
      expected.push_back(l);
    EXPECT_EQ(Titles("SendReportNO"), expected);
    EXPECT_EQ(record.status, 4u);
    EXPECT_EQ(DestructionRequests(), 1);
  }
}

// A decision in the middle of the count: one more numbered label, then the plain label, and no
// timeout afterwards. The decision does not wait for the rest of the step.
TEST_F(DialogTest, decisionDuringTheCountRestoresThePlainLabelWithoutWaiting) {
  SetCountdownStep(std::chrono::milliseconds(400));
  SendReportRecord record = RecordBuilder().Detailed(true).Build();
  Open(&record);
  ASSERT_TRUE(
      ZINScript::RunUntil([&] { return Titles("SendReportNO").size() >= 3; }, kEventWaitMs));
  ZINScript::RunFor(150);  // well inside the next step's wait, as a user's press would be
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  const auto decisionMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - before)
                              .count();
  EXPECT_LT(decisionMs, 300) << "Finish waited for the countdown's sleep";
  ASSERT_TRUE(WaitDestroyed());
  ZINScript::RunFor(50);
  const auto titles = Titles("SendReportNO");
  ASSERT_EQ(titles.size(), 5u);  // initial, 05, 04, one more (03), base
  EXPECT_EQ(titles[3], u"(Default) Do Not Send (03)");
  EXPECT_EQ(titles[4], u"(Default) Do Not Send");
  EXPECT_EQ(record.status, 4u);
}

TEST_F(DialogTest, secondDialogInTheProcessDoesNotCountAfterTheFirstFinished) {
  SendReportRecord first = RecordBuilder().Build();
  Open(&first);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
  events_.clear();
  SendReportRecord second = RecordBuilder().Detailed(true).Build();
  Open(&second);
  ZINScript::RunFor(400);  // 20 steps of the injected 20 ms
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(second.status, 2u);
  // Its default button shows its plain label: no number at all.
  EXPECT_EQ(Titles("SendReportNO").back(), u"(Default) Do Not Send");
  for (const auto& t : Titles("SendReportNO")) {
    EXPECT_EQ(t.find(u" ("), std::u16string::npos) << "never numbered";
  }
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
}

TEST_F(DialogTest, rememberedSendIsTakenByTheCountdown) {
  PlantRememberedSend();
  SendReportRecord record =
      RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  EXPECT_TRUE(ZINScript::Inspect("SendReportYES").isDefault);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  const auto titles = Titles("SendReportYES");
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), u"(Default) Send Report (-1)");
}

// One real-time run: the 5-second count takes its decision about 7 seconds after start-up. The
// decision is the dialog's request to be destroyed; how long the window system then takes to take
// the window away is not the count's (Wine without a window manager waits 2 s for one).
TEST_F(DialogTest, realTimeFiveSecondCountDecidesAfterSevenSeconds) {
  SetCountdownStep(std::chrono::milliseconds(1000));
  SendReportRecord record = RecordBuilder().Detailed(true).Build();
  std::optional<std::chrono::steady_clock::time_point> decided;
  const int observer = ZINScript::AddObserver([&decided](const ZINScript::Event& event) {
    if (event.kind == ZINScript::EventKind::kDestructionRequested && event.name == kDialogName &&
        !decided) {
      decided = std::chrono::steady_clock::now();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  Open(&record);
  const bool destroyed = WaitDestroyed(12000);
  ZINScript::RemoveObserver(observer);
  ASSERT_TRUE(destroyed);
  ASSERT_TRUE(decided.has_value());
  const double seconds = std::chrono::duration<double>(*decided - start).count();
  EXPECT_GE(seconds, 6.9);
  EXPECT_LT(seconds, 9.0);
  EXPECT_EQ(Titles("SendReportNO").size(), 8u);  // initial + 05..00 + -1
}

TEST(CountdownThread, nullArgumentGivesMinusOne) {
  EXPECT_EQ(CountdownThreadMain(nullptr), -1);
}

}  // namespace
