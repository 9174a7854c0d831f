// SPDX-License-Identifier: MIT
// The folder opener on Windows: the shell gets the folder as the file to open, never a command
// line, whatever the folder's name holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FolderOpener.h"
#include "FolderOpener_win.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"

namespace {

struct ShellCall {
  ULONG mask;
  std::wstring verb;
  std::wstring file;
  bool parameters;
  bool directory;
  int show;
};

std::vector<ShellCall>* gCalls = nullptr;
BOOL gAnswer = TRUE;

BOOL WINAPI RecordingLauncher(SHELLEXECUTEINFOW* info) {
  gCalls->push_back({info->fMask, info->lpVerb != nullptr ? info->lpVerb : L"",
                     info->lpFile != nullptr ? info->lpFile : L"", info->lpParameters != nullptr,
                     info->lpDirectory != nullptr, info->nShow});
  info->hProcess = nullptr;  // as when a running browser took the folder
  return gAnswer;
}

class FolderOpenerWindows : public testing::Test {
 protected:
  FolderOpenerWindows() : previous_(SetShellLauncherForTesting(&RecordingLauncher)) {
    gCalls = &calls_;
    gAnswer = TRUE;
  }
  ~FolderOpenerWindows() override {
    SetShellLauncherForTesting(previous_);
    gCalls = nullptr;
  }
  ShellLauncher previous_;
  std::vector<ShellCall> calls_;
};

TEST_F(FolderOpenerWindows, TheFolderIsTheFileToOpenWhateverItHolds) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"plain", "C:\\Users\\me\\AppData\\Local\\Temp\\apprp_abc123"},
      {"space", "C:\\with space\\report dir"},
      {"quotes", "C:\\it's \"quoted\""},
      {"leading_dash", "-rf"},
      {"command_syntax", "C:\\a & calc.exe | more ^ %PATH% > x"},
      {"forward_slashes", "C:/Temp/apprp_fwd"},
      {"non_ascii_and_non_bmp", "C:\\r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5 \xF0\x9F\x98\x80"},
      {"beyond_max_path", "C:\\" + std::string(300, 'p')},
  };
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE(name);
    calls_.clear();
    pid_t pid = -1;
    ASSERT_EQ(OpenFolder(Units(folder).c_str(), &pid), kOpenFolderOk);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].file, WideOf(folder));
    EXPECT_EQ(calls_[0].verb, L"open");
    EXPECT_FALSE(calls_[0].parameters);
    EXPECT_FALSE(calls_[0].directory);
    EXPECT_EQ(calls_[0].show, SW_SHOWNORMAL);
    EXPECT_NE(calls_[0].mask & SEE_MASK_FLAG_NO_UI, 0u);
    EXPECT_NE(calls_[0].mask & SEE_MASK_NOASYNC, 0u);
    EXPECT_EQ(pid, 0);  // no process of its own
  }
}

TEST_F(FolderOpenerWindows, NothingToOpenOrAShellFailureIsAFailure) {
  EXPECT_EQ(OpenFolder(nullptr), kOpenFolderFailed);
  EXPECT_EQ(OpenFolder(u""), kOpenFolderFailed);
  std::u16string lone = u"C:\\Temp\\apprp_";
  lone += char16_t(0xDC00);
  EXPECT_EQ(OpenFolder(lone.c_str()), kOpenFolderFailed);
  EXPECT_EQ(OpenFolder(u"C:\\Temp\\apprp_x:stream"), kOpenFolderFailed);
  EXPECT_TRUE(calls_.empty());
  gAnswer = FALSE;
  EXPECT_EQ(OpenFolder(u"C:\\Temp\\apprp_refused"), kOpenFolderFailed);
  EXPECT_EQ(calls_.size(), 1u);
}

// The real shell, on a folder that is not there: it fails, and says so to nobody but the caller.
TEST(FolderOpenerWindowsShell, AMissingFolderIsAFailure) {
  ScopedTempDir dir;
  EXPECT_EQ(OpenFolder(Units(dir.Join("missing")).c_str()), kOpenFolderFailed);
}

}  // namespace
