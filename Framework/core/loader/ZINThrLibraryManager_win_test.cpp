// SPDX-License-Identifier: MIT
// The loader on Windows: N.dll before libN.dll, the plug-in path's folders (';'-separated), the
// folder of the asking library, never the current directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZINThrLibraryManagerTestFixture.h"

namespace {

TEST(WindowsLoader, FoldersOfThePluginPathAreSearchedInOrder) {
  // Windows answers a bare name with a library of that name already loaded: the cases that find
  // nothing come before any is loaded.
  const std::vector<OrderCase> cases = {
      {"relative_folder_ignored", "services-loader/first", 0},
      {"nothing_there", kDir + "/none", 0},
      {"first_folder_wins", kDir + "/first;" + kDir + "/second", 1},
      {"bare_before_prefixed_in_one_folder", kDir + "/second;" + kDir + "/first", 3},
      {"prefixed_when_no_bare", kDir + "/first", 1},
      {"bare_name_alone", kDir + "/third", 4},
      {"empty_items_ignored", ";;;" + kDir + "/third;;", 4},
      {"trailing_separator", kDir + "\\third\\", 4},
      {"missing_folders_skipped", kDir + "/none;" + kDir + "/first", 1},
  };
  ExpectSearchOrder(cases);
}

TEST(WindowsLoader, LibraryBesideTheAskingLibraryIsFound) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", std::nullopt);
  HMODULE caller =
      LoadLibraryExW(WideOf(kDir + "\\caller\\ServicesLoaderCaller.dll").c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  ASSERT_NE(caller, nullptr) << GetLastError();
  auto call = reinterpret_cast<CallLoader>(
      reinterpret_cast<void*>(GetProcAddress(caller, "ServicesCallLoader")));
  ASSERT_NE(call, nullptr);
  // Asked from the test program, whose folder holds no such library, nothing is found (asked
  // before the library is loaded: Windows would then answer the bare name with it).
  EXPECT_EQ(ProbeValue("ServicesBeside"), 0);
  void* entry = call("ServicesBeside", "ServicesProbe");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<Probe>(entry)(), 7);

  ScopedEnv first("QRVSYS_PLUGIN_PATH", kDir + "/first");
  void* shadow = call("ServicesBeside", "ServicesProbe");
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(reinterpret_cast<Probe>(shadow)(), 8);
}

// What the search did, in the words the dialog and the host trace before their error line.
TEST(WindowsLoader, AccountOfTheSearchNamesTheFoldersAndTheBareName) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/first");
  struct Case {
    const char* name;
    const char* library;
    const char* entry;
    std::string begins;
    const char* holds;
  };
  const std::vector<Case> cases = {
      {"misspelt", "ServicesProbx", "ServicesProbe",
       "Plug-in library 'ServicesProbx' not found: no ServicesProbx.dll or libServicesProbx.dll "
       "in '" +
           kDir + "/first' or '",
       "nor in the program's folder or the system's"},
      {"file_name", "ServicesProbe.dll", "ServicesProbe",
       "Plug-in library 'ServicesProbe.dll' not found: no ServicesProbe.dll.dll or ",
       "looks like a file name: a plug-in is named without its folder, 'lib' and its ending, as "
       "'ServicesProbe'"},
      {"path", "C:\\Acme\\AcmeSend.dll", "ServicesProbe",
       "Plug-in library 'C:\\Acme\\AcmeSend.dll' not looked for: a name with '/', '\\' or ':' "
       "is never loaded",
       "as 'AcmeSend'"},
      {"without_the_entry", "ServicesProbe", "NoSuchEntry",
       "Plug-in library 'ServicesProbe' "
       "loaded from '",
       ", which has no entry point 'NoSuchEntry'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string account;
    EXPECT_EQ(
        ZINThrLibraryManager::GetFunctionAddress(c.library, c.entry, &account).functionAddress,
        nullptr);
    EXPECT_EQ(account.rfind(c.begins, 0), 0u) << account;
    EXPECT_NE(account.find(c.holds), std::string::npos) << account;
  }
}

TEST(WindowsLoader, TheCurrentDirectoryIsNeverSearched) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", std::nullopt);
  wchar_t saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(WideOf(kDir + "\\current").c_str()));
  const int value = ProbeValue("ServicesCurrent");
  ASSERT_TRUE(SetCurrentDirectoryW(saved));
  EXPECT_EQ(value, 0);
  // The same library is there to be found by its folder.
  ScopedEnv there("QRVSYS_PLUGIN_PATH", kDir + "/current");
  EXPECT_EQ(ProbeValue("ServicesCurrent"), 9);
}

TEST(WindowsLoader, NamesWithAPathOrADriveAndMissingEntriesGiveNothing) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/third");
  for (const char* name : {"third/ServicesProbe", "third\\ServicesProbe", "C:ServicesProbe", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ProbeValue(name), 0);
  }
  EXPECT_EQ(ProbeValue("ServicesProbe", "NoSuchEntry"), 0);
  EXPECT_EQ(ProbeValue(nullptr), 0);
  EXPECT_EQ(ProbeValue("ServicesProbe", nullptr), 0);
}

// The framework's own libraries come from the folder of ZINCore.dll alone: a DLL of the same name
// on the plug-in path is never asked.
TEST(WindowsLoader, FrameworkLibraryComesFromTheCoresFolderAlone) {
  HMODULE core = nullptr;
  const auto inCore = &ZINThrLibraryManager::GetFrameworkFunction;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(inCore), &core));
  wchar_t file[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(core, file, MAX_PATH), 0u);
  std::wstring folder = file;
  folder = folder.substr(0, folder.find_last_of(L"\\/"));
  // Another of the framework's DLLs under the redaction's name: it lacks the entry.
  const ScopedTempDir shadow;
  ASSERT_TRUE(CopyFileW((folder + L"\\ZINArchive.dll").c_str(),
                        WideOf(shadow.Join("ZINUrl.dll")).c_str(), TRUE));
  ScopedEnv path("QRVSYS_PLUGIN_PATH", shadow.path());

  std::string account;
  const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFrameworkFunction(
      "ZINUrl", "QRVSysUrlRedactionGetEntries", &account);
  EXPECT_NE(found.functionAddress, nullptr) << account;
  EXPECT_EQ(account,
            "Framework library 'ZINUrl' loaded from '" + NarrowOf(folder) + "\\ZINUrl.dll'");

  std::string said;
  EXPECT_EQ(ZINThrLibraryManager::GetFrameworkFunction("ZINNoSuchLibrary", "Entry", &said)
                .functionAddress,
            nullptr);
  EXPECT_EQ(said, "Framework library 'ZINNoSuchLibrary' not found: no ZINNoSuchLibrary.dll in '" +
                      NarrowOf(folder) + "'");
  for (const char* name : {"C:ZINUrl", "bin\\ZINUrl", "bin/ZINUrl", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(
        ZINThrLibraryManager::GetFrameworkFunction(name, "QRVSysUrlRedactionGetEntries", nullptr)
            .functionAddress,
        nullptr);
  }
}

}  // namespace
