// SPDX-License-Identifier: MIT
// The process asked to end from outside while the dialog is up: what the application does for a
// termination signal, the end of the session or a console's close. It is no decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DialogTestFixture.h"
#include "HostileArchives.h"
#include "ZINFramework/ZINApplication.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kProgressPlugin = "QRVSysTestProgressComPlugin";
constexpr const char* kNotice = "DoPrivacyPolicyMessage";
constexpr const char* kUndecided = "The session ends: the dialog closes without a decision";

ZINInteractiveApplication* Application() {
  return dynamic_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
}

class SessionEndTest : public DialogTest {
 protected:
  SendReportRecord Record(const std::string& archive, const char* plugin) const {
    return RecordBuilder()
        .Detailed(true)
        .Crash(true)
        .Uuid("u-end")
        .ReportPath(archive)
        .CommPlugin(plugin)
        .ServerUrl("https://reports.example.test/upload")
        .Build();
  }

  std::string Archive() const {
    const std::string archive = tmp_.Join("report.zip");
    EXPECT_TRUE(ZipBuilder().File("secret.txt", "the report's contents").WriteTo(archive));
    return archive;
  }

  // Presses Preview Content and waits until the report is unpacked in its folder.
  std::string UnpackPreview() {
    EXPECT_TRUE(ZINScript::Press("PreviewContent"));
    std::vector<std::string> dirs;
    EXPECT_TRUE(ZINScript::RunUntil(
        [&] {
          dirs = PreviewDirs(tmp_.path());
          return dirs.size() == 1 && PathExists(dirs[0] + "/secret.txt") &&
                 ZINScript::Inspect("PreviewContent").sensitive;
        },
        kEventWaitMs));
    return dirs.empty() ? std::string() : dirs[0];
  }
};

struct UndecidedCase {
  const char* name;
  bool rememberedSend;  // Send Report the default, which the countdown would take
};
void PrintTo(const UndecidedCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionEndUndecidedTest : public SessionEndTest,
                                public testing::WithParamInterface<UndecidedCase> {};

// Nothing is sent, nothing is kept or forgotten, the analysis does not run, the status stays at
// "awaiting a decision", and the unpacked report goes with the dialog.
TEST_P(SessionEndUndecidedTest, nothingIsDecidedAndThePreviewGoesWithTheDialog) {
  const UndecidedCase& c = GetParam();
  const std::string ask = tmp_.Join("QRVSysIRSendReportNoAsk");
  if (c.rememberedSend) {
    PlantRememberedSend();
  }
  const std::string remembered = ReadFile(ask);
  const std::string archive = Archive();
  SendReportRecord record = Record(archive, kRecordingPlugin);
  Open(&record);
  EXPECT_EQ(ZINScript::Inspect("SendReportYES").isDefault, c.rememberedSend);
  const std::string preview = UnpackPreview();
  ASSERT_FALSE(preview.empty());

  Application()->EndSession();
  ASSERT_TRUE(WaitDestroyed());
  // A press or a timeout that would have come later finds nothing to decide.
  ZINScript::RunFor(200);

  EXPECT_FALSE(PathExists(preview));
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  EXPECT_EQ(record.status, 2u);
  EXPECT_TRUE(Calls().empty()) << "a plug-in was called";
  EXPECT_TRUE(PathExists(archive));
  EXPECT_EQ(ReadFile(ask), remembered);
  const auto infos = trace_.Messages("Info");
  EXPECT_EQ(std::count(infos.begin(), infos.end(), kUndecided), 1);
  EXPECT_EQ(DestructionRequests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Defaults, SessionEndUndecidedTest,
                         testing::Values(UndecidedCase{"doNotSendTheDefault", false},
                                         UndecidedCase{"sendReportTheDefault", true}),
                         [](const testing::TestParamInfo<UndecidedCase>& info) {
                           return std::string(info.param.name);
                         });

// The user did agree to send: the send on its way is asked to keep the report for a later
// attempt, as a close during a send does, and the dialog finishes as after that close.
TEST_F(SessionEndTest, aSendOnItsWayIsStoppedAndKeptForLater) {
  PluginGate gate(tmp_);  // the plug-in waits after its first step
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record = RecordBuilder().ReportPath(archive).CommPlugin(kProgressPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return !CallsOf("com-progress").empty(); }, kEventWaitMs));
  Application()->EndSession();
  gate.Pass(20);
  ASSERT_TRUE(WaitDestroyed());
  std::vector<int> answers;
  for (const PluginCall& call : CallsOf("progress-stop")) {
    answers.push_back(call.number);
  }
  EXPECT_EQ(answers, std::vector<int>{2});
  EXPECT_EQ(CallsOf("com-progress").size(), 1u) << "sent again";
  EXPECT_TRUE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
  const auto infos = trace_.Messages("Info");
  EXPECT_EQ(
      std::count(infos.begin(), infos.end(),
                 "The session ends: the send is stopped and the report kept for a later attempt"),
      1);
}

// With the privacy notice up, the notice goes first and nobody is left waiting on it.
TEST_F(SessionEndTest, theNoticeUpIsDismissedAndTheDialogEndsUndecided) {
  const std::string archive = Archive();
  PlantRememberedSend();
  SendReportRecord record = Record(archive, kRecordingPlugin);
  Open(&record);
  ZINScript::Post(100, [] { Application()->EndSession(); });
  // A safety net that an end left unanswered cannot hang the test on; it ends this display only.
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
  EXPECT_FALSE(*netUsed) << "the end of the session left the notice up";
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 2u);
  EXPECT_TRUE(Calls().empty()) << "a plug-in was called";
}

}  // namespace
