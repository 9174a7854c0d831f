// SPDX-License-Identifier: MIT
// The end of the Windows session as the system gives it to the dialog's window: asked first
// (WM_QUERYENDSESSION), then told (WM_ENDSESSION), after which the system may end the process at
// any moment. The dialog must be gone, undecided and its preview removed, by the time it answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTestFixture.h"
#include "HostileArchives.h"
#include "ZipBuilder.h"

namespace {

// The top-level dialog windows of this thread that are on screen.
std::vector<HWND> ShownDialogWindows() {
  std::vector<HWND> windows;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (IsWindowVisible(window) && std::wstring(name) == L"#32770") {
          reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

TEST_F(DialogTest, theEndOfTheSessionEndsTheDialogUndecidedBeforeItIsAnswered) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("secret.txt", "the report's contents").WriteTo(archive));
  PlantRememberedSend();  // Send Report the default: a close would send
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .ReportPath(archive)
                                .CommPlugin(kRecordingPlugin)
                                .ServerUrl("https://reports.example.test/upload")
                                .Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("PreviewContent"));
  ASSERT_TRUE(ZINScript::RunUntil(
      [&] {
        const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
        return dirs.size() == 1 && PathExists(dirs[0] + "/secret.txt") &&
               ZINScript::Inspect("PreviewContent").sensitive;
      },
      kEventWaitMs));
  const std::vector<HWND> windows = ShownDialogWindows();
  ASSERT_EQ(windows.size(), 1u);

  // Asked: the session may end. Nothing ends yet: another program may still keep it going.
  EXPECT_EQ(SendMessageW(windows[0], WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_FALSE(Destroyed());
  // Told: by the time the window has answered, the dialog has gone.
  SendMessageW(windows[0], WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(Destroyed());
  EXPECT_FALSE(IsWindow(windows[0]));
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  EXPECT_EQ(record.status, 2u);
  EXPECT_TRUE(Calls().empty()) << "a plug-in was called";
  EXPECT_TRUE(PathExists(archive));
}

}  // namespace
