// SPDX-License-Identifier: MIT
// The state folder, and the refusal of a folder others may write to, as Windows shows them.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <utility>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysStateFolder.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

TEST(QRVSysStateFolderWindowsTest, theStateFolderIsInTheLocalApplicationData) {
  {
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\alice\\AppData\\Local");
    EXPECT_EQ(QRVSysStateFolder(), "C:\\Users\\alice\\AppData\\Local\\QRVSysIRSendReport");
  }
  {
    // Not absolute: the known folder instead, which is.
    ScopedEnv local("LOCALAPPDATA", "relative\\Local");
    const std::string folder = QRVSysStateFolder();
    ASSERT_GT(folder.size(), 3u);
    EXPECT_EQ(folder[1], ':') << folder;
    EXPECT_EQ(folder.substr(folder.size() - 19), "\\QRVSysIRSendReport") << folder;
  }
}

TEST(QRVSysStateFolderWindowsTest, aFolderFromADriveOrAShareIsAbsolute) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Users", true},    {"c:/Users", true}, {"\\\\server\\share", true},
      {"\\\\?\\C:\\x", true}, {"C:Users", false}, {"\\Users", false},
      {"Users", false},       {"", false}};
  for (const auto& [folder, absolute] : cases) {
    EXPECT_EQ(QRVSysIsAbsoluteFolder(folder), absolute) << folder;
  }
}

TEST(QRVSysStateFolderWindowsTest, aPrivateFolderIsMadeWithItsParentsAndHeldOpen) {
  ScopedTempDir dir;
  const std::string nested = dir.Join("a\\b\\c");
  std::intptr_t folder = -1;
  std::string why;
  ASSERT_TRUE(QRVSysOpenPrivateFolder(nested, folder, why)) << why;
  // Held without the sharing that would let it be removed meanwhile.
  EXPECT_FALSE(RemoveDirectoryW(Wide(nested).c_str()));
  CloseHandle(reinterpret_cast<HANDLE>(folder));
  EXPECT_EQ(GetFileAttributesW(Wide(dir.Join("a\\b")).c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(QRVSysOpenPrivateFolder("relative\\state", folder, why));
  EXPECT_EQ(why, "no absolute folder");
}

TEST(QRVSysStateFolderWindowsTest, aFolderOthersMayWriteToIsRefused) {
  ScopedTempDir dir;
  const std::string shared = dir.Join("shared");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Everyone may do everything.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const bool made = CreateDirectoryW(Wide(shared).c_str(), &attributes) != 0;
  ASSERT_TRUE(made);
  // Set once more on the folder itself: Wine makes a folder with the mode its umask allows,
  // whatever access list it is made with, and a handle shows the list of that mode.
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  const HANDLE handle = CreateFileW(Wide(shared).c_str(), READ_CONTROL | WRITE_DAC,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetSecurityInfo(handle, SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(handle);
  LocalFree(descriptor);
  std::intptr_t folder = -1;
  std::string why;
  EXPECT_FALSE(QRVSysOpenPrivateFolder(shared, folder, why));
  EXPECT_EQ(why, "writable by others");
}

}  // namespace
