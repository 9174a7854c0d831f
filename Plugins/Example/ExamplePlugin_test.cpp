// The documented example plug-in, loaded by name as the dialog loads plug-ins, does what its
// documentation says; and the documentation shows exactly this plug-in.
#include <QRVSysIRSendReportPlugin.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <optional>
#include <string>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

std::u16string U16(const std::string& utf8) {
  return QString::fromStdString(utf8).toStdU16String();
}

class ExamplePluginTest : public testing::Test {
 protected:
  void SetUp() override {
    entry_ = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportExample",
                                                 QRVSYS_COM_PLUGIN_ENTRY)
            .functionAddress);
    ASSERT_NE(entry_, nullptr);
    ASSERT_EQ(mkdir(spool_.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(archive_, archiveBytes_));
  }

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
  std::string archive_ = dir_.Join("r\xC3\xA9port.zip");
  std::string archiveBytes_ = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  QRVSysIRSendReportComPluginW_t entry_ = nullptr;
};

TEST_F(ExamplePluginTest, copiesArchiveIntoSpoolAndReturnsZero) {
  ASSERT_EQ(Send("3f2a9c1e-0b7d-4e55", archive_), 0);
  EXPECT_EQ(ReadFile(spool_ + "/3f2a9c1e-0b7d-4e55.zip"), archiveBytes_);
  EXPECT_EQ(ReadFile(archive_), archiveBytes_) << "deleting is the dialog's business";
}

TEST_F(ExamplePluginTest, refusesWhatTheDocumentationSays) {
  const std::string victim = dir_.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  ASSERT_TRUE(WriteFile(spool_ + "/taken.zip", "earlier report"));
  ASSERT_EQ(symlink(dir_.Join("created-through-link").c_str(), (spool_ + "/dangling.zip").c_str()),
            0);
  ASSERT_EQ(symlink(victim.c_str(), (spool_ + "/linked.zip").c_str()), 0);
  struct Case {
    const char* name;
    std::string uuid;
    std::string path;
    int32_t expected;
  };
  const Case cases[] = {
      {"parent_folder_in_identifier", "../escaped", archive_, 1},
      {"slash_in_identifier", "a/b", archive_, 1},
      {"empty_identifier", "", archive_, 1},
      {"missing_archive", "fresh", dir_.Join("missing.zip"), 2},
      {"name_already_taken", "taken", archive_, 2},
      {"dangling_link_at_name", "dangling", archive_, 2},
      {"link_to_victim_at_name", "linked", archive_, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.uuid, c.path), c.expected);
  }
  EXPECT_EQ(ReadFile(spool_ + "/taken.zip"), "earlier report");
  EXPECT_EQ(ReadFile(victim), "unmodified");
  EXPECT_FALSE(PathExists(dir_.Join("created-through-link")));
  EXPECT_FALSE(PathExists(dir_.Join("escaped.zip")));
  EXPECT_FALSE(PathExists(spool_ + "/fresh.zip"));

  const std::u16string text = u"x";
  int32_t flags = 0;
  EXPECT_EQ(entry_(text.c_str(), nullptr, text.c_str(), &flags), 1);
  EXPECT_EQ(entry_(text.c_str(), text.c_str(), nullptr, &flags), 1);
  ScopedEnv unconfigured("QRVSYS_EXAMPLE_SPOOL", std::nullopt);
  EXPECT_EQ(Send("unconfigured", archive_), 1);
}

TEST(ExamplePluginDocumentation, showsThePluginSourceVerbatim) {
  const std::string source = ReadFile(QRVSYS_EXAMPLE_SOURCE);
  ASSERT_FALSE(source.empty());
  const std::string readme = ReadFile(std::string(QRVSYS_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find(source), std::string::npos)
      << "README.md must show Plugins/Example/ExamplePlugin.cpp as it is";
}

}  // namespace
