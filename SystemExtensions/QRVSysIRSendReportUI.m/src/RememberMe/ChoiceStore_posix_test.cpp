// SPDX-License-Identifier: MIT
// The choice store on POSIX: modes, symbolic links, hard links, FIFOs and a directory that
// cannot be listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ChoiceStore.h"
#include "ChoiceStoreTestFixture.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

TEST_F(ChoiceStoreTest, aSavedChoiceIsPrivate) {
  for (const bool send : {true, false}) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(std::to_string(send) + std::to_string(full));
      // Each later round saves over the file of the round before, so the mode is checked for a
      // replaced file as well as a new one.
      ASSERT_TRUE(ChoiceStore::Save(WidePath().c_str(), Choice{send, full}));
      struct stat status {};
      ASSERT_EQ(stat(Path().c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(ChoiceStoreTest, loadGivesNothingForAFileItCannotTrust) {
  struct Case {
    const char* name;
    std::function<void(ChoiceStoreTest*)> plant;
  };
  // Each case plants the same well-formed content or, for the FIFO, none, so a refusal comes from
  // the kind of file, its links or its mode. The FIFO case would hang if the open waited for a
  // writer.
  const Case cases[] = {
      {"writable_by_others", [](ChoiceStoreTest* t) { t->Plant(kGoodFile, 0666); }},
      {"group_writable", [](ChoiceStoreTest* t) { t->Plant(kGoodFile, 0620); }},
      {"symbolic_link",
       [](ChoiceStoreTest* t) {
         ASSERT_TRUE(WriteFile(t->Folder() + "/elsewhere", kGoodFile));
         // The target is a regular file with valid lines; the load fails because the name itself
         // is a link.
         ASSERT_EQ(symlink((t->Folder() + "/elsewhere").c_str(), t->Path().c_str()), 0);
       }},
      {"second_hard_link",
       [](ChoiceStoreTest* t) {
         t->Plant(kGoodFile);
         // The second name raises the link count to 2, and a trusted file must have exactly 1.
         ASSERT_EQ(link(t->Path().c_str(), (t->Folder() + "/other").c_str()), 0);
       }},
      {"fifo", [](ChoiceStoreTest* t) { ASSERT_EQ(mkfifo(t->Path().c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Path() and WidePath() follow folder_, so this moves both the planting and the load into a
    // directory of the case's own.
    folder_ = dir_.Join(c.name);
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    c.plant(this);
    EXPECT_FALSE(ChoiceStore::Load(WidePath().c_str()).has_value());
  }
}

TEST_F(ChoiceStoreTest, saveAndForgetNeverTouchWhatALinkPointsTo) {
  const std::string victim = dir_.Join("victim");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  ASSERT_EQ(symlink(victim.c_str(), Path().c_str()), 0);
  // Refused rather than replacing the link: only a regular file of this user, or an absent name,
  // may be overwritten.
  EXPECT_FALSE(ChoiceStore::Save(WidePath().c_str(), Choice{true, true}));
  EXPECT_EQ(ReadFile(victim), "unmodified");
  EXPECT_TRUE(ChoiceStore::Forget(WidePath().c_str()));  // the link itself goes
  EXPECT_FALSE(PathExists(Path()));
  EXPECT_EQ(ReadFile(victim), "unmodified");
}

// A temporary directory the user may write and search but not list: only its descriptor is used.
// Root may list anything, so the store runs as an ordinary user in a child process.
TEST_F(ChoiceStoreTest, worksInADirectoryThatCannotBeListed) {
  const std::string folder = dir_.Join("write-search-only");
  // Write and search without read: names can be created and opened, but the directory cannot be
  // listed.
  ASSERT_EQ(mkdir(folder.c_str(), 0300), 0);
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();  // nobody
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    // The test's directory now belongs to a different user than the child, which needs the search
    // bit for others to reach the folder inside.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  }
  const std::u16string path = ZINUtf8ToUtf16(folder + "/QRVSysIRSendReportNoAsk");
  // Dropping root cannot be undone within a process, so it happens in a child and the parent keeps
  // its rights.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process would no longer have the right to change it.
    if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) {
      // _exit ends the child without returning into the test runner. The codes tell the parent
      // which step failed: 10 dropping rights, 11 save, 12 load, 13 forget.
      _exit(10);
    }
    if (!ChoiceStore::Save(path.c_str(), Choice{true, false})) {
      _exit(11);
    }
    const auto loaded = ChoiceStore::Load(path.c_str());
    // An absent record also compares unequal to true or false, so a missing value fails here too.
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
