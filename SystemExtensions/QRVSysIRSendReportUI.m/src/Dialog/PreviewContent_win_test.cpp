// SPDX-License-Identifier: MIT
// Preview Content where Windows shows: report paths with characters Windows keeps out of file
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "PreviewDialogFixture.h"

namespace {

// A double quote or a line break is in no Windows file name (POSIX hands such folders to the
// opener whole: PreviewContent_posix_test.cpp). Given in a report path, it names nothing: the
// preview is stuck as for a missing archive, and the string never reaches the shell.
TEST_F(PreviewDialogTest, AReportPathWithQuotesOrALineBreakNamesNothingAndIsNeverOpened) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"quotes", tmp_.Join("it's \"here\"")},
      {"newline", tmp_.Join("two\nlines")},
  };
  for (const auto& [name, report] : cases) {
    SCOPED_TRACE(name);
    std::error_code error;
    EXPECT_FALSE(std::filesystem::create_directory(
        std::filesystem::path(std::u8string(report.begin(), report.end())), error));
    EXPECT_TRUE(error) << "the system made a folder of that name";

    countdownCancelled.store(0);
    events_.clear();
    Start(report);
    PressPreview();
    PressPreview();
    EXPECT_EQ(countdownCancelled.load(), 1);
    const std::vector<std::string> dirs = PreviewDirs(tmp_.path());
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(CountUnpacked(dirs[0]), 0u);
    EXPECT_EQ(recorder_.CallsBeforeControl(), OpenerCalls{});
    End();
    EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  }
}

}  // namespace

namespace {

// What the preview tests' NoChildProcesses rests on: a child of this process is seen while it
// runs and no longer once it has ended. (Processes that only name this process's id as their
// parent, made before it, are not counted; that case cannot be made on purpose.)
TEST(ChildProcesses, aChildIsSeenWhileItRunsAndNotOnceItHasEnded) {
  std::wstring command = L"cmd.exe /c exit";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &child));
  const std::vector<DWORD> running = ChildProcesses();
  EXPECT_NE(std::find(running.begin(), running.end(), child.dwProcessId), running.end());
  ASSERT_TRUE(TerminateProcess(child.hProcess, 1));
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  const std::vector<DWORD> after = ChildProcesses();
  EXPECT_EQ(std::find(after.begin(), after.end(), child.dwProcessId), after.end());
}

}  // namespace
