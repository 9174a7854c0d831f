// SPDX-License-Identifier: MIT
// The analysis plug-in's cases that only Windows has: UTF-16 names, names beyond MAX_PATH, and
// things at the archive's name that are not files on disk.
#include <windows.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AnalysisPluginFixture.h"
#include "AnalysisTestFiles.h"
#include "ZipBuilder.h"

namespace {

std::wstring Wide(const std::u16string& units) {
  return std::wstring(units.begin(), units.end());
}
std::wstring Wide(const std::string& utf8) {
  return Wide(U16(utf8));
}

// The names in `folder`, as the system lists them (UTF-16, unconverted).
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(name);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

// The whole file at the wide name `path` (any form the system takes, \\?\ included).
std::string ReadWide(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::string all;
  char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) {
    all.append(block, got);
  }
  CloseHandle(file);
  return all;
}

Json ParseSummary(const std::string& text) {
  Json summary = Json::parse(text, nullptr, false);
  return summary.is_object() ? summary : Json::object();
}

// A name with a character beyond the Basic Multilingual Plane (U+1F600, a surrogate pair in
// UTF-16) reaches the system unchanged: the archive is read, and the summary is named after it
// exactly, never after a code page's "?" in its place.
TEST_F(AnalysisPluginTest, archiveNameBeyondTheBasicPlaneIsKeptExactly) {
  const std::string name = "crash-\xF0\x9F\x98\x80.zip";
  const std::string archive = dir_.Join(name);
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive));
  ASSERT_EQ(U16(name).size(), 12u) << "the character takes two UTF-16 units";

  EXPECT_EQ(Analyse(archive), QRVSYS_ANALYSIS_WRITTEN);

  const std::wstring summaryName = Wide(name) + L".analysis.json";
  EXPECT_EQ(NamesIn(Wide(dir_.path())), (std::vector<std::wstring>{Wide(name), summaryName}));
  const Json summary = Summary(archive);
  EXPECT_EQ(TextOf(summary, "archive"), name);
  EXPECT_TRUE(FlagOf(summary, "complete"));
  EXPECT_EQ(ArrayOf(summary, "entries").size(), 1u);
}

// A folder three levels below the temporary directory whose names take the whole path beyond
// MAX_PATH (260 units). Made and removed through \\?\, which the plain calls of the test helpers
// cannot reach on every Windows.
class LongFolder {
 public:
  explicit LongFolder(const std::string& base) {
    std::wstring path = L"\\\\?\\" + Wide(base);
    for (wchar_t& c : path) {
      c = c == L'/' ? L'\\' : c;
    }
    for (int level = 0; level < 3; ++level) {
      path += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + level));
      if (!CreateDirectoryW(path.c_str(), nullptr)) {
        return;
      }
      levels_.push_back(path);
    }
    made_ = true;
  }
  ~LongFolder() {
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
      for (const std::wstring& name : NamesIn(*level)) {
        DeleteFileW((*level + L"\\" + name).c_str());
      }
      RemoveDirectoryW(level->c_str());
    }
  }
  LongFolder(const LongFolder&) = delete;
  LongFolder& operator=(const LongFolder&) = delete;

  bool made() const { return made_; }
  // The folder in the \\?\ form.
  const std::wstring& extended() const { return levels_.back(); }

 private:
  std::vector<std::wstring> levels_;
  bool made_ = false;
};

// A name longer than MAX_PATH is read and its summary written beside it, whether the dialog gives
// it in the \\?\ form or as a plain drive path (which the plug-in opens through \\?\ itself).
TEST_F(AnalysisPluginTest, archiveNameLongerThanMaxPathIsRead) {
  const LongFolder folder(dir_.path());
  ASSERT_TRUE(folder.made());
  const std::wstring archive = folder.extended() + L"\\report.zip";
  ASSERT_GT(archive.size() - 4, static_cast<std::size_t>(MAX_PATH));
  const std::string staged = dir_.Join("staged.zip");
  ASSERT_TRUE(ZipBuilder().File("inside.txt", "inside").WriteTo(staged));
  const std::string stagedBytes = ReadFile(staged);
  ASSERT_TRUE(MoveFileW(Wide(staged).c_str(), archive.c_str()));

  struct Case {
    const char* name;
    std::u16string given;
  };
  const std::u16string extended(archive.begin(), archive.end());
  const Case cases[] = {{"extended_form", extended}, {"plain_drive_form", extended.substr(4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(DeleteFileW((archive + L".analysis.json").c_str()) ||
                GetLastError() == ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(Analyse16(c.given), QRVSYS_ANALYSIS_WRITTEN);

    const Json summary = ParseSummary(ReadWide(archive + L".analysis.json"));
    EXPECT_EQ(TextOf(summary, "archive"), "report.zip");
    EXPECT_EQ(NumberOf(summary, "archiveSize"), static_cast<std::int64_t>(stagedBytes.size()));
    const Json entries = ArrayOf(summary, "entries");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(TextOf(entries[0], "name"), "inside.txt");
    EXPECT_EQ(NamesIn(folder.extended()).size(), 2u) << "archive and summary, nothing else";
  }
}

// A plain drive path names the file in its folder exactly as written, as the \\?\ form does: a
// device's name there is a file, and a final dot is part of the name, where Windows' plain
// calls would open the device, or the file without the dot.
TEST_F(AnalysisPluginTest, plainDrivePathNamesTheFileAsWritten) {
  std::wstring folder = L"\\\\?\\" + Wide(dir_.path());
  for (wchar_t& c : folder) {
    c = c == L'/' ? L'\\' : c;
  }
  const std::string decoy = dir_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("decoy.txt", "decoy").WriteTo(decoy));
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {{"device_name", "NUL"}, {"final_dot", "report.zip."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string staged = dir_.Join("staged.zip");
    ASSERT_TRUE(ZipBuilder().File("wanted.txt", "wanted").WriteTo(staged));
    const std::wstring exact = folder + L"\\" + Wide(c.file);
    ASSERT_TRUE(MoveFileW(Wide(staged).c_str(), exact.c_str()));

    EXPECT_EQ(Analyse(dir_.Join(c.file)), QRVSYS_ANALYSIS_WRITTEN);

    const Json summary = ParseSummary(ReadWide(exact + L".analysis.json"));
    EXPECT_EQ(TextOf(summary, "archive"), c.file);
    const Json entries = ArrayOf(summary, "entries");
    EXPECT_EQ(entries.size() == 1 ? TextOf(entries[0], "name") : "", "wanted.txt");
    // Removed by their exact names: the temporary directory's plain calls cannot reach them.
    EXPECT_TRUE(DeleteFileW((exact + L".analysis.json").c_str()));
    EXPECT_TRUE(DeleteFileW(exact.c_str()));
  }
  EXPECT_FALSE(PathExists(decoy + ".analysis.json"));
}

// A folder or a device at the archive's name is not read. A folder's summary is written beside
// it; a device has no folder to write one in, so nothing is written.
TEST_F(AnalysisPluginTest, folderOrDeviceAsTheArchiveIsNotRead) {
  const std::string folder = dir_.Join("folder.zip");
  ASSERT_TRUE(MakeDirectory(folder));
  struct Case {
    const char* name;
    std::string archive;
    int32_t result;
  };
  const Case cases[] = {
      {"folder", folder, QRVSYS_ANALYSIS_ARCHIVE_DAMAGED},
      {"nul_device", "\\\\.\\NUL", QRVSYS_ANALYSIS_WRITE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Analyse(c.archive), c.result);
  }
  const Json summary = Summary(folder);
  EXPECT_FALSE(FlagOf(summary, "complete", true));
  EXPECT_EQ(TextOf(summary, "error"), "the archive cannot be opened");
  EXPECT_EQ(ArrayOf(summary, "entries").size(), 0u);
  EXPECT_EQ(NamesIn(Wide(dir_.path())),
            (std::vector<std::wstring>{L"folder.zip", L"folder.zip.analysis.json"}));
}

// A named pipe at the archive's name fails at once instead of waiting for data that never comes.
// The call runs on its own thread; should it block, the watchdog closes the pipe's server end so
// that the test fails instead of hanging.
TEST_F(AnalysisPluginTest, namedPipeAsTheArchiveFailsAtOnce) {
  std::random_device random;
  const std::wstring name =
      L"\\\\.\\pipe\\qrvsys-analysis-test-" + std::to_wstring(random()) + L".zip";
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::promise<int32_t> result;
  std::future<int32_t> done = result.get_future();
  const std::u16string name16(name.begin(), name.end());
  std::thread call([&] { result.set_value(Analyse16(name16)); });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the analysis waited on the pipe";
    CloseHandle(server);
    server = INVALID_HANDLE_VALUE;
  }
  call.join();
  if (server != INVALID_HANDLE_VALUE) {
    CloseHandle(server);
  }
  // Nothing can be written beside a pipe.
  EXPECT_EQ(done.get(), QRVSYS_ANALYSIS_WRITE_FAILED);
}

// A link at the archive's name is not followed, even to a real archive.
TEST_F(AnalysisPluginTest, linkAsTheArchiveIsNotFollowed) {
  const std::string target = dir_.Join("real.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(target));
  const std::string link = dir_.Join("link.zip");
  const LinkResult made = MakeFileSymlink(target, link);
  ASSERT_NE(made, LinkResult::kFailed);
  if (made == LinkResult::kUnsupported) {
    GTEST_SKIP() << "this system makes no symbolic links (Wine reports success and makes none)";
  }

  EXPECT_EQ(Analyse(link), QRVSYS_ANALYSIS_ARCHIVE_DAMAGED);

  const Json summary = Summary(link);
  EXPECT_EQ(TextOf(summary, "error"), "the archive cannot be opened");
  EXPECT_EQ(ArrayOf(summary, "entries").size(), 0u);
}

}  // namespace
