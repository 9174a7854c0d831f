// SPDX-License-Identifier: MIT
// Preview Content through the real dialog: presses, the opener it starts, the directory it makes
// and what teardown leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "BackgroundTask.h"
#include "DialogTestFixture.h"
#include "ExtractArchive.h"
#include "HostileArchives.h"
#include "PreviewDialogFixture.h"
#include "PreviewMark.h"
#include "PreviewRelease.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINThrPendingWork.h"
#include "ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

TEST_F(PreviewDialogTest, FirstPressUnpacksOpensAndStopsTheCountdown) {
  Start(Archive(ZipBuilder().File("logs/app.log", "started\n").File("summary.txt", "crash")));
  ASSERT_EQ(countdownCancelled.load(), 0);
  PressPreview();
  EXPECT_EQ(countdownCancelled.load(), 1);

  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(ReadFile(dirs[0] + "/logs/app.log"), "started\n");
  EXPECT_EQ(ReadFile(dirs[0] + "/summary.txt"), "crash");
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  EXPECT_EQ(recorder_.Calls(), (OpenerCalls{{dirs[0]}}));

  // Well past the whole countdown (15 steps): no decision is taken by itself.
  ZINScript::RunFor(static_cast<int>(GetCountdownStep().count()) * 30);
  EXPECT_EQ(DestructionRequests(), 0);
  EXPECT_TRUE(NoChildProcesses());

  End();
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  EXPECT_TRUE(PathExists(tmp_.Join("report.zip")));
}

TEST_F(PreviewDialogTest, LaterPressesOpenTheSameDirectoryWithoutUnpacking) {
  Start(Archive(ZipBuilder().File("a.log", "a").File("b.log", "b")));
  PressPreview();
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);
  // What the user did inside stays: nothing is unpacked again.
  ASSERT_TRUE(fs::remove(dirs[0] + "/a.log"));
  ASSERT_TRUE(WriteFile(dirs[0] + "/notes.txt", "mine"));

  PressPreview();
  PressPreview();
  ASSERT_TRUE(recorder_.WaitForCalls(3));
  EXPECT_EQ(recorder_.Calls(), (OpenerCalls{{dirs[0]}, {dirs[0]}, {dirs[0]}}));
  EXPECT_EQ(PreviewDirs(tmp_.path()), dirs);
  EXPECT_FALSE(PathExists(dirs[0] + "/a.log"));
  EXPECT_EQ(ReadFile(dirs[0] + "/notes.txt"), "mine");

  End();
  EXPECT_FALSE(PathExists(dirs[0]));
}

TEST_F(PreviewDialogTest, ADirectoryReportPathIsOpenedAsItIsAndKept) {
  const std::string report = tmp_.Join("report folder");
  fs::create_directory(report);
  ASSERT_TRUE(WriteFile(report + "/app.log", "kept"));
  Start(report);
  PressPreview();
  PressPreview();
  EXPECT_EQ(countdownCancelled.load(), 1);
  ASSERT_TRUE(recorder_.WaitForCalls(2));
  EXPECT_EQ(recorder_.Calls(), (OpenerCalls{{report}, {report}}));
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());

  End();
  EXPECT_EQ(ReadFile(report + "/app.log"), "kept");
  EXPECT_EQ(CountEntries(report), 1u);
}

TEST_F(PreviewDialogTest, AMissingArchiveIsStuckAndItsEmptyDirectoryGoesAtTeardown) {
  Start(tmp_.Join("no-such-report.zip"));
  PressPreview();
  EXPECT_EQ(countdownCancelled.load(), 1);
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(CountUnpacked(dirs[0]), 0u);

  // Stuck: later presses neither unpack nor open.
  PressPreview();
  PressPreview();
  EXPECT_EQ(PreviewDirs(tmp_.path()), dirs);
  EXPECT_EQ(recorder_.CallsBeforeControl(), OpenerCalls{});

  End();
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

// Anything that fails before the archive is touched leaves no workspace: the next press starts
// again from the beginning.
TEST_F(PreviewDialogTest, AFailureBeforeUnpackingLetsTheNextPressTryAgain) {
  Start(Archive(ZipBuilder().File("a.log", "a")));
  {
    ScopedTempDir deep;
    std::string tmp = deep.path();
    while (tmp.size() < 520) {
      tmp += "/" + std::string(100, 'd');
      fs::create_directory(tmp);
    }
    ScopedEnv tmpEnv(kTemporaryDirectoryVariable, tmp);
    PressPreview();
    EXPECT_EQ(countdownCancelled.load(), 1);
    EXPECT_EQ(recorder_.CallsBeforeControl(), OpenerCalls{});
  }
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());

  PressPreview();
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(ReadFile(dirs[0] + "/a.log"), "a");
  ASSERT_TRUE(recorder_.WaitForCalls(2));  // the control call and this one
  const OpenerCalls calls = recorder_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{dirs[0]}), 1);
  End();
}

// Each of the three variables, even empty, keeps every press from opening a window; the preview
// is still prepared and the countdown still stopped.
class PreviewTestEnvironmentTest : public PreviewDialogTest,
                                   public testing::WithParamInterface<const char*> {};

TEST_P(PreviewTestEnvironmentTest, PreparedButNeverOpened) {
  const std::string archive = Archive(ZipBuilder().File("a.log", "a"));
  {
    ScopedEnv variable(GetParam(), kEmptiestValue);
    Start(archive);
    PressPreview();
    PressPreview();
    EXPECT_EQ(countdownCancelled.load(), 1);
    const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(ReadFile(dirs[0] + "/a.log"), "a");
    EXPECT_EQ(recorder_.CallsBeforeControl(), OpenerCalls{});
  }
  // Read at every press: without the variable the same, ready directory opens.
  PressPreview();
  ASSERT_TRUE(recorder_.WaitForCalls(2));
  EXPECT_EQ(recorder_.Calls().size(), 2u);
  End();
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Variables, PreviewTestEnvironmentTest,
                         testing::Values("PLX_ODT_IN", "PLX_ODT_OUT", "PLX_ODT_TMP"));

// Through the dialog, each hostile archive leaves the preview Ready (opened) or Stuck (never
// opened) as its status says, touches nothing outside, and teardown removes what was written.
class PreviewHostileArchiveTest : public PreviewDialogTest,
                                  public testing::WithParamInterface<HostileCase> {
 protected:
  ScopedEnv limit_{"QRVSYS_EXTRACT_LIMIT", kBombLimit};
};

TEST_P(PreviewHostileArchiveTest, ReadyOrStuckAndNothingOutsideIsTouched) {
  const HostileCase& c = GetParam();
  const std::string victim = tmp_.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, kVictimText));
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(c.make(archive, victim));
  const std::size_t before = CountEntries(tmp_.path());

  Start(archive);
  PressPreview();
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);
  if (c.status >= 0) {
    ASSERT_TRUE(recorder_.WaitForCalls(1));
    EXPECT_EQ(recorder_.Calls(), (OpenerCalls{{dirs[0]}}));
  } else {
    PressPreview();
    EXPECT_EQ(recorder_.CallsBeforeControl(), OpenerCalls{});
  }
  for (const auto& file : c.expectedFiles) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dirs[0] + "/" + file))) << file;
  }
  EXPECT_EQ(ReadFile(victim), kVictimText);
  EXPECT_EQ(CountEntries(tmp_.path()), before + 1);  // only the preview directory is new

  End();
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  EXPECT_EQ(ReadFile(victim), kVictimText);
  EXPECT_TRUE(NoChildProcesses());
}

INSTANTIATE_TEST_SUITE_P(Corpus, PreviewHostileArchiveTest, testing::ValuesIn(HostileCorpus()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// Changes the working directory for a relative report path, and back.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~ScopedWorkingDirectory() { fs::current_path(saved_); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  fs::path saved_;
};

TEST_F(PreviewDialogTest, AReportPathReachesTheOpenerAsOnePlainArgument) {
  ScopedWorkingDirectory cwd(tmp_.path());
  ExpectEachFolderReachesTheOpenerWhole({
      {"space", tmp_.Join("my report")},
      {"leading_dash", "-report"},
      {"shell_syntax", tmp_.Join("$(touch pwned);`touch pwned2`")},
      {"command_prompt_syntax", tmp_.Join("a & b ^ %PATH% !x!")},
  });
  EXPECT_FALSE(PathExists(tmp_.Join("pwned")));
  EXPECT_FALSE(PathExists(tmp_.Join("pwned2")));
}

}  // namespace

namespace {

// Unpacking on a worker: a report big enough that its extraction spans many blocks.
// Holds the unpacking worker at each progress report until released (a minute at most), so that
// what the test does next surely happens while the unpacking is under way.
class UnpackingHold {
 public:
  UnpackingHold() {
    released_.store(false);
    SetBackgroundProgressHook(&Wait);
  }
  ~UnpackingHold() {
    Release();
    SetBackgroundProgressHook(nullptr);
  }
  UnpackingHold(const UnpackingHold&) = delete;
  UnpackingHold& operator=(const UnpackingHold&) = delete;
  void Release() { released_.store(true); }

 private:
  static void Wait(std::uint64_t /*done*/, std::uint64_t /*total*/) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!released_.load() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  static inline std::atomic<bool> released_{false};
};

class PreviewWorkTest : public PreviewDialogTest {
 protected:
  static constexpr int kParts = 8;
  // A plain record, or a detailed crash record with every row.
  void StartWithBigReport(bool detailed = false) {
    ZipBuilder zip;
    for (int i = 0; i < kParts; ++i) {
      zip.File("part" + std::to_string(i) + ".bin",
               std::string(8 << 20, static_cast<char>('a' + i)), false);
    }
    const std::string archive = Archive(zip);
    if (!detailed) {
      Start(archive);
      return;
    }
    record_ = RecordBuilder()
                  .Detailed(true)
                  .Crash(true)
                  .Uuid("3f6e0c5a-9b1d-4c2e-8f7a-5d2b1c0e9a47")
                  .ReportPath(archive)
                  .Build();
    Open(&record_);
  }
};

TEST_F(PreviewWorkTest, theRowShowsTheShareUnpackedUntilTheFolderOpens) {
  StartWithBigReport();
  ASSERT_TRUE(ZINScript::Press(kPreviewButton));
  EXPECT_FALSE(ZINScript::Inspect(kPreviewButton).sensitive) << "greyed until unpacked";
  EXPECT_TRUE(ZINScript::Inspect("SendProgress").visible);
  EXPECT_TRUE(ZINScript::Inspect("SendCancel").visible);
  ASSERT_TRUE(ZINScript::RunUntil([] { return ZINScript::Inspect(kPreviewButton).sensitive; },
                                  kEventWaitMs));
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(CountUnpacked(dirs[0]), static_cast<std::size_t>(kParts));
  // Each text the row showed, in order: the share read of the archive, never going back.
  const std::vector<std::u16string> titles = Titles("SendStatus");
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.front(), u"Unpacking the report... 0%");
  int last = -1;
  for (const std::u16string& title : titles) {
    const std::u16string prefix = u"Unpacking the report... ";
    ASSERT_EQ(title.rfind(prefix, 0), 0u);
    const int percent = std::stoi(ZINUtf16ToUtf8(title.substr(prefix.size())));
    EXPECT_GE(percent, last);
    EXPECT_LE(percent, 100);
    last = percent;
  }
  // Once the folder is open, the row goes.
  EXPECT_FALSE(ZINScript::Inspect("SendProgress").visible);
  EXPECT_FALSE(ZINScript::Inspect("SendStatus").visible);
  End();
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

// Cancel stops the unpacking: the preview is then Stuck, as after any failed extraction, and what
// was written goes at teardown.
TEST_F(PreviewWorkTest, cancelStopsTheUnpackingAndLeavesThePreviewStuck) {
  UnpackingHold hold;  // the worker waits at its first report until the Cancel is in
  StartWithBigReport();
  ASSERT_TRUE(ZINScript::Press(kPreviewButton));
  ASSERT_TRUE(ZINScript::Press("SendCancel"));
  EXPECT_FALSE(ZINScript::Inspect("SendCancel").sensitive);
  hold.Release();
  ASSERT_TRUE(ZINScript::RunUntil([] { return ZINScript::Inspect(kPreviewButton).sensitive; },
                                  kEventWaitMs));
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_LT(CountUnpacked(dirs[0]), static_cast<std::size_t>(kParts)) << "stopped part way";
  PressPreview();  // Stuck: nothing is unpacked or opened again
  EXPECT_EQ(recorder_.CallsBeforeControl(), OpenerCalls{});
  EXPECT_EQ(countdownCancelled.load(), 1);
  End();
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

// Where each widget of the dialog as first shown stands, and the window's size.
struct Place {
  int x, y, width, height;
  bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << p.width << "x" << p.height << "@" << p.x << "," << p.y;
}
Place PlaceOf(const char* name) {
  const ZINScript::WidgetInfo info = ZINScript::Inspect(name);
  return Place{info.x, info.y, info.width, info.height};
}
constexpr const char* kFirstShownWidgets[] = {
    kDialogName,
    "QRVSysWatchDogSendReportCmdPanelInfoLabel",
    "QRVSysWatchDogSendReportCmdPanelInfoEditor",
    "QRVSysWatchDogSendReportCmdUuidLabel",  // these three for a detailed record only
    "QRVSysWatchDogSendReportCmdUuidEditor",
    "AutoAnalyze",
    "QRVSysWatchDogSendReportCmdVoid00Label",
    "QRVSysWatchDogSendReportCmdVoid01Label",
    kPreviewButton,
    "PrivacyPolicy",
    "DoNotAskAgain",
    "QRVSysWatchDogSendReportCmdVoid04Label",
    "SendReportNO",
    "SendReportYES",
};
std::vector<Place> Places() {
  std::vector<Place> places;
  for (const char* name : kFirstShownWidgets) {
    places.push_back(PlaceOf(name));
  }
  return places;
}
constexpr const char* kWorkRowWidgets[] = {"SendStatus", "SendProgress", "SendCancel"};

// The window has its size, and the widgets shown in it lie inside it and not over each other:
// the layout has given them their places, which can then be compared.
bool LaidOut() {
  const Place window = PlaceOf(kDialogName);
  if (window.width <= 0 || window.height <= 0) {
    return false;
  }
  std::vector<Place> shown;
  for (const char* name : kFirstShownWidgets) {
    if (std::string(name) != kDialogName && ZINScript::Inspect(name).visible) {
      shown.push_back(PlaceOf(name));
    }
  }
  for (const char* name : kWorkRowWidgets) {
    if (ZINScript::Inspect(name).visible) {
      shown.push_back(PlaceOf(name));
    }
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Place& a = shown[i];
    if (a.x < 0 || a.y < 0 || a.x + a.width > window.width || a.y + a.height > window.height) {
      return false;
    }
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      const Place& b = shown[j];
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
          b.y < a.y + a.height) {
        return false;
      }
    }
  }
  return true;
}

// The row takes room only while it is shown: the window grows by it, below the decision row,
// with every other widget where it stood; once the unpacking has ended the window and every
// widget are as before. For a plain report and for one with every row.
TEST_F(PreviewWorkTest, theRowTakesRoomOnlyWhileTheUnpackingRuns) {
  // The count does not decide before the press: at the fixture's step it would, a few hundred
  // milliseconds after the show, on a loaded machine, and take the window away before it is
  // measured.
  SetCountdownStep(std::chrono::milliseconds(60000));
  for (const bool detailed : {false, true}) {
    SCOPED_TRACE(detailed ? "detailed crash report" : "plain report");
    UnpackingHold hold;  // the worker waits at its first report until the row has been measured
    StartWithBigReport(detailed);
    ASSERT_TRUE(ZINScript::RunUntil(LaidOut, kEventWaitMs)) << "the window as first laid out";
    const std::vector<Place> before = Places();
    ASSERT_GT(before[0].height, 0);

    ASSERT_TRUE(ZINScript::Press(kPreviewButton));
    const Place yes = PlaceOf("SendReportYES");
    ASSERT_TRUE(ZINScript::RunUntil([&] { return PlaceOf(kDialogName).height > before[0].height; },
                                    kEventWaitMs))
        << "the window grows by the row";
    ASSERT_TRUE(ZINScript::RunUntil(LaidOut, kEventWaitMs)) << "the row laid out";
    const Place window = PlaceOf(kDialogName);
    EXPECT_EQ(window.width, before[0].width);
    for (const char* name : kWorkRowWidgets) {
      SCOPED_TRACE(name);
      const Place row = PlaceOf(name);
      EXPECT_GE(row.y, yes.y + yes.height) << "below the decision row";
      EXPECT_LE(row.y + row.height, window.height);
    }
    std::vector<Place> during = Places();
    during[0] = before[0];
    EXPECT_EQ(during, before) << "the widgets above the row stay where they were";

    hold.Release();
    ASSERT_TRUE(ZINScript::RunUntil([] { return ZINScript::Inspect(kPreviewButton).sensitive; },
                                    kEventWaitMs));
    ASSERT_TRUE(recorder_.WaitForCalls(detailed ? 2 : 1));
    EXPECT_FALSE(ZINScript::Inspect("SendProgress").visible);
    // Laid out again once the row has gone.
    ZINScript::RunUntil([&] { return Places() == before; }, kEventWaitMs);
    EXPECT_EQ(Places(), before) << "the window and its widgets as before the unpacking";
    End();
    events_.clear();
  }
}

// A decision during the unpacking stops it; the dialog goes, and the partial folder with it.
TEST_F(PreviewWorkTest, aDecisionDuringTheUnpackingStopsItAndTheFolderGoesAtTeardown) {
  StartWithBigReport();
  ASSERT_TRUE(ZINScript::Press(kPreviewButton));
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record_.status, 4u);
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  EXPECT_EQ(recorder_.CallsBeforeControl(), OpenerCalls{});
}

// Holds the release of a preview at teardown on its worker until let go (a minute at most), so
// that what the test does next surely happens while the folder is still to be removed.
class ReleaseHold {
 public:
  ReleaseHold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = released_ = false;
    SetPreviewReleaseHook(&Wait);
  }
  ~ReleaseHold() {
    Release();
    SetPreviewReleaseHook(nullptr);
  }
  ReleaseHold(const ReleaseHold&) = delete;
  ReleaseHold& operator=(const ReleaseHold&) = delete;
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // A release is waiting here.
  bool Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  static void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.wait_for(lock, std::chrono::minutes(1), [] { return released_; });
  }
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline bool held_ = false;
  static inline bool released_ = false;
};

// The teardown's removal of the unpacked report runs on a worker: the interface thread goes on
// while it is held, the folder's mark stays locked meanwhile (another dialog's look takes
// nothing), and once let go the folder goes.
TEST_F(PreviewDialogTest, thePreviewIsRemovedOffTheInterfaceThreadItsMarkLockedMeanwhile) {
  Start(Archive(ZipBuilder().File("logs/app.log", "started\n").File("summary.txt", "crash")));
  PressPreview();
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);

  ReleaseHold hold;
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Destroyed() && hold.Held(); }, kEventWaitMs));
  bool ran = false;
  ZINScript::Post(0, [&ran] { ran = true; });
  EXPECT_TRUE(ZINScript::RunUntil([&] { return ran; }, kEventWaitMs));
  EXPECT_TRUE(hold.Held());
  EXPECT_TRUE(ZINThrPendingWork::IsPending());
  EXPECT_EQ(ReadFile(dirs[0] + "/logs/app.log"), "started\n");
  EXPECT_TRUE(RemoveAbandonedPreviews(tmp_.path()).empty());
  EXPECT_EQ(PreviewDirs(tmp_.path()), dirs);

  hold.Release();
  EXPECT_TRUE(ZINScript::RunUntil([] { return !ZINThrPendingWork::IsPending(); }, kEventWaitMs));
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

// The dialog ended the host's application; the host's Run() then returns only once the folder is
// gone, and its loop serves the interface thread meanwhile.
TEST_F(PreviewDialogTest, theApplicationsLoopReturnsOnlyOnceThePreviewFolderIsGone) {
  Start(Archive(ZipBuilder().File("a.log", "a")));
  PressPreview();
  const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
  ASSERT_EQ(dirs.size(), 1u);

  ReleaseHold hold;
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Destroyed() && hold.Held(); }, kEventWaitMs));
  auto* application = dynamic_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
  ASSERT_NE(application, nullptr);
  ASSERT_GT(application->GetDestroyCount(), 0) << "the dialog ends the application";
  bool thereWhileRunWaited = false;
  ZINScript::Post(20, [&] {
    thereWhileRunWaited = PathExists(dirs[0] + "/a.log");
    hold.Release();
  });
  application->Run();
  EXPECT_TRUE(thereWhileRunWaited);
  EXPECT_FALSE(ZINThrPendingWork::IsPending());
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

}  // namespace
