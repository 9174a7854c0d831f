// SPDX-License-Identifier: MIT
// The documented example plug-in, loaded by name as the dialog loads plug-ins, does what its
// documentation says; and the documentation shows exactly this plug-in.
#include <QRVSysIRSendReportPlugin.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#endif
#include <string>
#include <utility>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

std::u16string U16(const std::string& utf8) {
  return ZINUtf8ToUtf16(utf8);
}

// A test's UTF-8 name as the file system takes it, without the Windows code page in between.
std::filesystem::path Native(const std::string& utf8) {
  return std::filesystem::path(U16(utf8));
}

// A symbolic link at `link` to `target`; libstdc++ has none for MinGW, so Windows' own call.
void MakeSymlink(const std::string& target, const std::string& link, std::error_code& error) {
#ifdef _WIN32
  if (CreateSymbolicLinkW(Native(link).c_str(), Native(target).c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0) {
    // GetLastError() is read before another system call can overwrite it.
    error.assign(static_cast<int>(GetLastError()), std::system_category());
    return;
  }
  // Wine answers success and makes nothing: a link is only made when the name is one.
  const DWORD attributes = GetFileAttributesW(Native(link).c_str());
  // The attributes are those of the link itself, not of its target, so a dangling link passes this
  // check too.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    error = std::make_error_code(std::errc::function_not_supported);
  }
#else
  std::filesystem::create_symlink(Native(target), Native(link), error);
#endif
}

// Loads the plug-in and gives each test its own spool folder and archive. Members are initialised
// in declaration order: dir_ must precede the paths built from it, and both environment variables
// are set before SetUp looks up the plug-in. Destruction runs in reverse, so the variables are
// restored before dir_ goes.
class ExamplePluginTest : public testing::Test {
 protected:
  void SetUp() override {
    entry_ = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportExample",
                                                 QRVSYS_COM_PLUGIN_ENTRY)
            .functionAddress);
    ASSERT_NE(entry_, nullptr);
    ASSERT_TRUE(std::filesystem::create_directory(Native(spool_)));
    // Writes whatever archiveBytes_ holds at this moment, so a derived fixture that wants other
    // contents must assign them before calling this SetUp.
    ASSERT_TRUE(WriteFile(archive_, archiveBytes_));
  }

  // Returns the plug-in's own result code. The server address and the flags merely fill the
  // signature, as the plug-in ignores both.
  int32_t Send(const std::string& uuid, const std::string& path) {
    const std::u16string server = u"https://reports.example/upload", uuid16 = U16(uuid),
                         path16 = U16(path);
    int32_t flags = QRVSYS_SEND_FLAG_CRASH;
    return entry_(server.c_str(), uuid16.c_str(), path16.c_str(), &flags);
  }

  ScopedTempDir dir_;
  ScopedEnv pluginPath_{"QRVSYS_PLUGIN_PATH", QRVSYS_EXAMPLE_PLUGIN_DIR};
  std::string spool_ = dir_.Join("spool");
  ScopedEnv spoolEnv_{"QRVSYS_EXAMPLE_SPOOL", spool_};
  // The accented letter takes the report path through the UTF-16 conversion with a non-ASCII
  // character.
  std::string archive_ = dir_.Join("r\xC3\xA9port.zip");
  // An empty ZIP archive: the four-byte end-of-central-directory signature and 18 zero bytes, 22
  // in total.
  std::string archiveBytes_ = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  QRVSysIRSendReportComPluginW_t entry_ = nullptr;
};

// The copy takes its name from the identifier, not from the archive, and the source must remain
// untouched.
TEST_F(ExamplePluginTest, copiesArchiveIntoSpoolAndReturnsZero) {
  ASSERT_EQ(Send("3f2a9c1e-0b7d-4e55", archive_), 0);
  EXPECT_EQ(ReadFile(spool_ + "/3f2a9c1e-0b7d-4e55.zip"), archiveBytes_);
  EXPECT_EQ(ReadFile(archive_), archiveBytes_) << "deleting is the dialog's business";
}

// Result 1 comes before a file is opened, result 2 from opening the archive or creating the copy.
// "taken" gives 2 because the copy is created exclusively, so the earlier report keeps its
// contents.
TEST_F(ExamplePluginTest, refusesWhatTheDocumentationSays) {
  ASSERT_TRUE(WriteFile(spool_ + "/taken.zip", "earlier report"));
  struct Case {
    const char* name;
    std::string uuid;
    std::string path;
    int32_t expected;
  };
  const Case cases[] = {
      {"parent_folder_in_identifier", "../escaped", archive_, 1},
      {"slash_in_identifier", "a/b", archive_, 1},
      {"backslash_in_identifier", "a\\b", archive_, 1},
      {"empty_identifier", "", archive_, 1},
      {"missing_archive", "fresh", dir_.Join("missing.zip"), 2},
      {"name_already_taken", "taken", archive_, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.uuid, c.path), c.expected);
  }
  EXPECT_EQ(ReadFile(spool_ + "/taken.zip"), "earlier report");
  // Where "../escaped" would have landed: spool/../escaped.zip is escaped.zip in dir_.
  EXPECT_FALSE(PathExists(dir_.Join("escaped.zip")));
  // The archive is opened before the target is created, so a missing one leaves no empty file in
  // the spool.
  EXPECT_FALSE(PathExists(spool_ + "/fresh.zip"));

  const std::u16string text = u"x";
  int32_t flags = 0;
  // Called directly because Send cannot pass null. The other strings are valid, so the null
  // pointer alone accounts for each 1.
  EXPECT_EQ(entry_(text.c_str(), nullptr, text.c_str(), &flags), 1);
  EXPECT_EQ(entry_(text.c_str(), text.c_str(), nullptr, &flags), 1);
  // Hides the fixture's value until the test ends. The plug-in reads the variable on each call, so
  // the one already loaded sees the change.
  ScopedEnv unconfigured("QRVSYS_EXAMPLE_SPOOL", std::nullopt);
  EXPECT_EQ(Send("unconfigured", archive_), 1);
}

// Covers both kinds of link: writing through "linked" would overwrite the victim, and through
// "dangling" would create a new file outside the spool. Exclusive creation refuses both names with
// 2, even where the link's target does not exist.
TEST_F(ExamplePluginTest, neverWritesThroughALinkAtTheName) {
  const std::string victim = dir_.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  std::error_code dangling, linked;
  MakeSymlink(dir_.Join("created-through-link"), spool_ + "/dangling.zip", dangling);
  MakeSymlink(victim, spool_ + "/linked.zip", linked);
#ifdef _WIN32
  if (dangling || linked) {
    GTEST_SKIP() << "no symbolic link can be made here (Windows makes them for administrators "
                    "and in developer mode; Wine 8 reports success and makes none): "
                 << (dangling ? dangling : linked).message();
  }
#endif
  ASSERT_FALSE(dangling) << dangling.message();
  ASSERT_FALSE(linked) << linked.message();
  EXPECT_EQ(Send("dangling", archive_), 2);
  EXPECT_EQ(Send("linked", archive_), 2);
  EXPECT_EQ(ReadFile(victim), "unmodified");
  EXPECT_FALSE(PathExists(dir_.Join("created-through-link")));
}

// Records the progress calls and gives them one fixed answer. The plug-in hands its context
// pointer back unchanged, which is how the static callback finds its object.
struct Reports {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  int answer = QRVSYS_PROGRESS_GO_ON;
  static int Callback(void* context, std::uint64_t done, std::uint64_t total) {
    auto* reports = static_cast<Reports*>(context);
    reports->calls.emplace_back(done, total);
    return reports->answer;
  }
};

class ExampleProgressTest : public ExamplePluginTest {
 protected:
  void SetUp() override {
    // Three blocks of 1 MiB, as the plug-in copies 1 << 20 bytes at a time. Set before the base
    // SetUp, which writes the archive.
    archiveBytes_ = std::string(3 << 20, 'z');  // more than one block
    ExamplePluginTest::SetUp();
    progressEntry_ = reinterpret_cast<QRVSysIRSendReportComPluginProgressW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportExample",
                                                 QRVSYS_COM_PLUGIN_PROGRESS_ENTRY)
            .functionAddress);
    ASSERT_NE(progressEntry_, nullptr);
  }

  // Hides the base class's Send; the archive is the fixture's own, and reports must outlive the
  // call.
  int Send(const std::string& uuid, Reports& reports) {
    const std::u16string server = u"-", uuid16 = U16(uuid), path16 = U16(archive_);
    int flags = 0;
    return progressEntry_(server.c_str(), uuid16.c_str(), path16.c_str(), &flags,
                          &Reports::Callback, &reports);
  }

  QRVSysIRSendReportComPluginProgressW_t progressEntry_ = nullptr;
};

TEST_F(ExampleProgressTest, reportsTheCopyAndEndsWithEverythingCopied) {
  Reports reports;
  ASSERT_EQ(Send("with-progress", reports), 0);
  EXPECT_EQ(ReadFile(spool_ + "/with-progress.zip"), archiveBytes_);
  // The first block and the end are certain to be reported. Reports between them depend on speed,
  // being at least 100 ms apart, so the exact number is not checked.
  ASSERT_GE(reports.calls.size(), 2u);
  using Figures = std::pair<std::uint64_t, std::uint64_t>;
  // After the first block 1048576 of 3145728 bytes are done; the closing report has both figures
  // equal.
  EXPECT_EQ(reports.calls.front(), Figures(1 << 20, 3 << 20));
  EXPECT_EQ(reports.calls.back(), Figures(3 << 20, 3 << 20));
}

TEST_F(ExampleProgressTest, stopsWhenAskedAndLeavesNoPartialCopy) {
  // Both answers differ from QRVSYS_PROGRESS_GO_ON, which is all the plug-in compares with. The
  // second round also needs the first one's partial file gone: a leftover stopped.zip would make
  // it return 2.
  for (const int answer : {QRVSYS_PROGRESS_STOP, QRVSYS_PROGRESS_KEEP}) {
    SCOPED_TRACE(answer);
    Reports reports;
    reports.answer = answer;
    EXPECT_EQ(Send("stopped", reports), QRVSYS_SEND_CANCELLED);
    // The first block's report gets the answer that ends the copy, and a cancelled copy sends no
    // closing report.
    EXPECT_EQ(reports.calls.size(), 1u);
    EXPECT_FALSE(PathExists(spool_ + "/stopped.zip"));
    EXPECT_EQ(ReadFile(archive_), archiveBytes_);
  }
}

struct Outcome {
  int calls = 0;
  bool idIsNull = false, viewIsNull = false;
  std::optional<std::u16string> message;
  static void Callback(void* context, const QRVSysChar16* serverId, const QRVSysChar16* viewUrl,
                       const QRVSysChar16* message) {
    auto* outcome = static_cast<Outcome*>(context);
    ++outcome->calls;
    outcome->idIsNull = serverId == nullptr;
    outcome->viewIsNull = viewUrl == nullptr;
    outcome->message =
        message == nullptr ? std::optional<std::u16string>() : std::u16string(message);
  }
};

class ExampleExtensibleTest : public ExamplePluginTest {
 protected:
  void SetUp() override {
    ExamplePluginTest::SetUp();
    exEntry_ = reinterpret_cast<QRVSysIRSendReportComPluginExW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportExample",
                                                 QRVSYS_COM_PLUGIN_EX_ENTRY)
            .functionAddress);
    ASSERT_NE(exEntry_, nullptr);
  }

  // A call with structures of `requestSize` and `callbacksSize` bytes, as a dialog that knows
  // only that much of them sets them.
  int Send(const std::string& uuid, Outcome& outcome, std::uint32_t requestSize,
           std::uint32_t callbacksSize) {
    const std::u16string server = u"-", uuid16 = U16(uuid), path16 = U16(archive_);
    int32_t flags = 0;
    QRVSysSendRequest request{};
    request.size = requestSize;
    request.serverUrl = server.c_str();
    request.uuid = uuid16.c_str();
    request.reportPath = path16.c_str();
    request.flags = &flags;
    QRVSysSendCallbacks callbacks{};
    callbacks.size = callbacksSize;
    callbacks.context = &outcome;
    callbacks.result = &Outcome::Callback;
    return exEntry_(&request, &callbacks);
  }

  QRVSysIRSendReportComPluginExW_t exEntry_ = nullptr;
};

TEST_F(ExampleExtensibleTest, copiesAndReportsTheOutcomeOnce) {
  Outcome sent;
  ASSERT_EQ(Send("extensible", sent, sizeof(QRVSysSendRequest), sizeof(QRVSysSendCallbacks)), 0);
  EXPECT_EQ(ReadFile(spool_ + "/extensible.zip"), archiveBytes_);
  EXPECT_EQ(sent.calls, 1);
  EXPECT_TRUE(sent.idIsNull && sent.viewIsNull);
  EXPECT_EQ(sent.message, std::nullopt);

  Outcome failed;
  ASSERT_EQ(Send("extensible", failed, sizeof(QRVSysSendRequest), sizeof(QRVSysSendCallbacks)), 2)
      << "the name is taken now";
  EXPECT_EQ(failed.calls, 1);
  EXPECT_EQ(failed.message,
            std::u16string(u"the report could not be copied into the spool folder"));
}

// Only what each size covers is read: structures that end before the fields and the result
// callback, as an earlier dialog's, still copy, and no callback is called; a request too short
// for the four arguments is refused.
TEST_F(ExampleExtensibleTest, readsOnlyWhatTheSizesCover) {
  Outcome earlier;
  ASSERT_EQ(Send("earlier", earlier, offsetof(QRVSysSendRequest, fields),
                 offsetof(QRVSysSendCallbacks, result)),
            0);
  EXPECT_EQ(ReadFile(spool_ + "/earlier.zip"), archiveBytes_);
  EXPECT_EQ(earlier.calls, 0);
  Outcome shortRequest;
  EXPECT_EQ(
      Send("short", shortRequest, offsetof(QRVSysSendRequest, flags), sizeof(QRVSysSendCallbacks)),
      1);
  EXPECT_FALSE(PathExists(spool_ + "/short.zip"));
}

TEST(ExamplePluginDocumentation, showsThePluginSourceVerbatim) {
  const std::string source = ReadFile(QRVSYS_EXAMPLE_SOURCE);
  // An empty string is found in any text, so an unreadable source would otherwise pass the search
  // below.
  ASSERT_FALSE(source.empty());
  const std::string readme = ReadFile(std::string(QRVSYS_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find(source), std::string::npos)
      << "README.md must show Plugins/Example/ExamplePlugin.cpp as it is";
}

}  // namespace
