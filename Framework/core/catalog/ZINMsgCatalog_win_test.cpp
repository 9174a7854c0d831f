// SPDX-License-Identifier: MIT
// Message catalogs on Windows: the folder beside the libraries, the user's display language,
// names Windows would read as another place, and paths beyond MAX_PATH or outside the BMP.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TraceCapture.h"
#include "WindowsTestPaths.h"
#include "ZINMsgCatalogTestFixture.h"

namespace {

std::string FolderOfFramework() {
  HMODULE module = GetModuleHandleW(L"ZINFramework.dll");
  wchar_t file[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(module, file, MAX_PATH * 4);
  std::wstring path(file, n);
  return NarrowOf(path.substr(0, path.find_last_of(L"\\/")));
}

TEST_F(ServicesCatalog, WithoutTheVariableTheCatalogsBesideTheLibrariesAreRead) {
  ScopedEnv path("ZIN_MSGCATALOG_PATH", std::nullopt);
  ScopedEnv lang("LANG", "en");
  const std::string file =
      FolderOfFramework() + "\\..\\share\\QRVSysIRSendReportUI\\msg\\en\\QRVSysIRSendReportUI.json";
  const std::string bytes = ReadFile(file);
  ASSERT_FALSE(bytes.empty()) << file;
  const std::string title = Message("MainTitle", "(Default) title", {}, "QRVSysIRSendReportUI");
  EXPECT_NE(title, "(Default) title");
  EXPECT_NE(bytes.find("\"MainTitle\": \"" + title + "\""), std::string::npos) << title;
}

// The language the user reads Windows in, when no POSIX variable names one: "fr-FR" is looked
// for as fr_FR, then fr, then en.
TEST_F(ServicesCatalog, WithoutAVariableTheUsersDisplayLanguageIsUsed) {
  ULONG count = 0;
  ULONG size = 0;
  ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size));
  std::wstring languages(size, L'\0');
  ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, languages.data(), &size));
  const std::string first = NarrowOf(languages.c_str());  // "en-US"
  const std::size_t dash = first.find('-');
  ASSERT_NE(dash, std::string::npos) << first;
  const std::string region = first.substr(0, dash) + "_" + first.substr(dash + 1);
  const std::string language = first.substr(0, dash);
  Put("m", region, R"({"K":"region text"})");
  if (language == "en") {
    Put("m", "en", R"({"K":"language text","OnlyLanguage":"language only","OnlyEn":"en only"})");
  } else {
    Put("m", language, R"({"K":"language text","OnlyLanguage":"language only"})");
    Put("m", "en", R"({"K":"en text","OnlyEn":"en only"})");
  }
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  EXPECT_EQ(Message("K"), "region text");
  EXPECT_EQ(Message("OnlyLanguage"), "language only");
  EXPECT_EQ(Message("OnlyEn"), "en only");
  // A POSIX variable still wins over the system's choice.
  Put("m", "de", R"({"K":"de text"})");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(Message("K"), "de text");
}

TEST_F(ServicesCatalog, NamesThatWindowsReadsAsAnotherPlaceAreNoCatalog) {
  Put("m", "en", R"({"K":"inside"})", "Inner");
  Put("m", "de", R"({"K":"german"})", "Inner");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  for (const char* name :
       {"..\\de\\Inner", "..\\de/Inner", "sub\\Inner", "C:Inner", "Inner:stream", "Inner::$DATA"}) {
    SCOPED_TRACE(name);
    TraceCapture trace;
    EXPECT_EQ(Message("K", "dflt", {}, name), "dflt");
    EXPECT_TRUE(trace.Lines().empty());
  }
}

// Names are taken as written: a catalog named like a device is that file, never the device, and
// a device name with nothing at it is simply no catalog.
TEST_F(ServicesCatalog, DeviceNamesAreFilesAndNeverTheDevice) {
  Put("m", "en", R"({"K":"x"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  for (const char* name : {"CON", "NUL", "COM1", "LPT1", "AUX", "PRN", "CONIN$"}) {
    SCOPED_TRACE(name);
    TraceCapture trace;
    EXPECT_EQ(Message("K", "dflt", {}, name), "dflt");
    ASSERT_TRUE(
        WriteLiteral(CatalogFile("m", "en", name), std::string(R"({"K":")") + name + "\"}"));
    EXPECT_EQ(Message("K", "dflt", {}, name), name);
    EXPECT_TRUE(trace.Lines().empty());
  }
}

TEST_F(ServicesCatalog, FoldersBeyondMaxPathAndOutsideTheBmpAreRead) {
  const std::string component = std::string(60, 'c') + "\xF0\x9F\x93\x81";  // U+1F4C1
  std::string folder = root_.Join("deep");
  for (int i = 0; i < 5; ++i) {
    folder += "\\" + component;
  }
  ASSERT_GT(WideOf(folder).size(), static_cast<std::size_t>(MAX_PATH));
  std::string made;
  for (std::size_t at = folder.find('\\', 3); at != std::string::npos;
       at = folder.find('\\', at + 1)) {
    CreateDirectoryW(LiteralPath(folder.substr(0, at)).c_str(), nullptr);
  }
  CreateDirectoryW(LiteralPath(folder).c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryW(LiteralPath(folder + "\\en").c_str(), nullptr));
  ASSERT_TRUE(
      WriteLiteral(folder + "\\en\\" + kCatalog + ".json", "{\"K\":\"deep \xF0\x9F\x98\x80\"}"));
  ScopedEnv path("ZIN_MSGCATALOG_PATH", folder);
  EXPECT_EQ(Message("K"), "deep \xF0\x9F\x98\x80");
}

}  // namespace
