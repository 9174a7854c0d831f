#include "ChoiceStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr char kGoodFile[] =
    "\xEF\xBB\xBF"
    "00.000.-- DO NOT ASK BEGIN --\r\n70.014.YES\r\n70.018.NO\r\n01.001.-- DO NOT ASK END --\r\n";

class ChoiceStoreTest : public testing::Test {
 public:
  std::string Folder() const { return folder_.empty() ? dir_.path() : folder_; }
  std::string Path() const { return Folder() + "/QRVSysIRSendReportNoAsk"; }
  std::u16string WidePath() const { return ZINUtf8ToUtf16(Path()); }
  void Plant(const std::string& bytes, mode_t mode = 0600) {
    ASSERT_TRUE(WriteFile(Path(), bytes));
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
  }

  ScopedTempDir dir_;
  std::string folder_;  // where the file goes, when not dir_ itself
};

TEST_F(ChoiceStoreTest, savedChoiceLoadsBack) {
  for (const bool send : {true, false}) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(std::to_string(send) + std::to_string(full));
      ASSERT_TRUE(ChoiceStore::Save(WidePath().c_str(), Choice{send, full}));
      const auto loaded = ChoiceStore::Load(WidePath().c_str());
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(loaded->sendReport, send);
      EXPECT_EQ(loaded->fullReport, full);
      struct stat status {};
      ASSERT_EQ(stat(Path().c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
  }
  EXPECT_EQ(CountEntries(dir_.path()), 1u);  // no temporary file left behind
}

TEST_F(ChoiceStoreTest, loadGivesWhatTheFileHoldsAndNothingForAFileItCannotTrust) {
  struct Case {
    const char* name;
    std::function<void(ChoiceStoreTest*)> plant;
    bool found;
    std::optional<bool> send, full;
  };
  const Case cases[] = {
      {"missing", [](ChoiceStoreTest*) {}, false, {}, {}},
      {"good", [](ChoiceStoreTest* t) { t->Plant(kGoodFile); }, true, true, false},
      {"decision_only",
       [](ChoiceStoreTest* t) {
         t->Plant(
             "\xEF\xBB\xBF"
             "00.000.-- DO NOT ASK BEGIN --\r\n70.014.NO\r\n");
       },
       true,
       false,
       {}},
      {"neither_record",
       [](ChoiceStoreTest* t) {
         t->Plant(
             "\xEF\xBB\xBF"
             "00.000.-- DO NOT ASK BEGIN --\r\n");
       },
       false,
       {},
       {}},
      {"writable_by_others", [](ChoiceStoreTest* t) { t->Plant(kGoodFile, 0666); }, false, {}, {}},
      {"symbolic_link",
       [](ChoiceStoreTest* t) {
         ASSERT_TRUE(WriteFile(t->Folder() + "/elsewhere", kGoodFile));
         ASSERT_EQ(symlink((t->Folder() + "/elsewhere").c_str(), t->Path().c_str()), 0);
       },
       false,
       {},
       {}},
      {"second_hard_link",
       [](ChoiceStoreTest* t) {
         t->Plant(kGoodFile);
         ASSERT_EQ(link(t->Path().c_str(), (t->Folder() + "/other").c_str()), 0);
       },
       false,
       {},
       {}},
      {"fifo",
       [](ChoiceStoreTest* t) { ASSERT_EQ(mkfifo(t->Path().c_str(), 0600), 0); },
       false,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_ = dir_.Join(c.name);
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    c.plant(this);
    const auto loaded = ChoiceStore::Load(WidePath().c_str());
    ASSERT_EQ(loaded.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(loaded->sendReport, c.send);
      EXPECT_EQ(loaded->fullReport, c.full);
    }
  }
}

TEST_F(ChoiceStoreTest, saveAndForgetNeverTouchWhatALinkPointsTo) {
  const std::string victim = dir_.Join("victim");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  ASSERT_EQ(symlink(victim.c_str(), Path().c_str()), 0);
  EXPECT_FALSE(ChoiceStore::Save(WidePath().c_str(), Choice{true, true}));
  EXPECT_EQ(ReadFile(victim), "unmodified");
  EXPECT_TRUE(ChoiceStore::Forget(WidePath().c_str()));  // the link itself goes
  EXPECT_FALSE(PathExists(Path()));
  EXPECT_EQ(ReadFile(victim), "unmodified");
}

TEST_F(ChoiceStoreTest, aDirectoryAtTheNameStays) {
  ASSERT_EQ(mkdir(Path().c_str(), 0700), 0);
  EXPECT_FALSE(ChoiceStore::Save(WidePath().c_str(), Choice{true, true}));
  EXPECT_FALSE(ChoiceStore::Forget(WidePath().c_str()));
  EXPECT_TRUE(PathExists(Path()));
  EXPECT_TRUE(ChoiceStore::Forget(ZINUtf8ToUtf16(dir_.Join("missing")).c_str()));
}

// U+FFFD is the bytes EF BF BD: a path whose lone surrogate were replaced would name this decoy.
TEST_F(ChoiceStoreTest, aPathWithoutAFileSystemFormTouchesNoFile) {
  const std::string decoy = dir_.Join("ask-\xEF\xBF\xBD");
  ASSERT_TRUE(WriteFile(decoy, kGoodFile));
  ASSERT_EQ(chmod(decoy.c_str(), 0600), 0);
  std::u16string path = ZINUtf8ToUtf16(dir_.Join("ask-"));
  path += char16_t(0xDC00);
  EXPECT_FALSE(ChoiceStore::Load(path.c_str()).has_value());
  EXPECT_FALSE(ChoiceStore::Save(path.c_str(), Choice{true, true}));
  EXPECT_FALSE(ChoiceStore::Forget(path.c_str()));
  EXPECT_EQ(ReadFile(decoy), kGoodFile);
  EXPECT_FALSE(ChoiceStore::Load(nullptr).has_value());
  EXPECT_FALSE(ChoiceStore::Save(nullptr, Choice{}));
}

// A temporary directory the user may write and search but not list: only its descriptor is used.
// Root may list anything, so the store runs as an ordinary user in a child process.
TEST_F(ChoiceStoreTest, worksInADirectoryThatCannotBeListed) {
  const std::string folder = dir_.Join("write-search-only");
  ASSERT_EQ(mkdir(folder.c_str(), 0300), 0);
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();  // nobody
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  }
  const std::u16string path = ZINUtf8ToUtf16(folder + "/QRVSysIRSendReportNoAsk");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) {
      _exit(10);
    }
    if (!ChoiceStore::Save(path.c_str(), Choice{true, false})) {
      _exit(11);
    }
    const auto loaded = ChoiceStore::Load(path.c_str());
    if (!loaded.has_value() || loaded->sendReport != true || loaded->fullReport != false) {
      _exit(12);
    }
    _exit(ChoiceStore::Forget(path.c_str()) ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
