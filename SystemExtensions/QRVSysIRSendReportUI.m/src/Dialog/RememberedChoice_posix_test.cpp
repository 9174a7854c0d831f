// SPDX-License-Identifier: MIT
// The remembered choice where another user, a link or a special file is at its path, and in a
// temporary directory that others can write: POSIX owners, modes, links and FIFOs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "RememberedChoiceFixture.h"

namespace {

// Uses lstat, so a symlink is described itself and not its target. The result of the call is not
// checked: for a missing path the zeroed struct comes back, whose mode is no regular file and
// whose link count is 0, so the comparisons below fail instead of reading garbage.
struct stat StatOf(const std::string& path) {
  struct stat status = {};
  lstat(path.c_str(), &status);
  return status;
}

// --- Hostile things at the path ------------------------------------------------------------------

constexpr uid_t kForeignUid = 65534;

// One row of the table: how to plant the thing, and what a save and a forget may do to it. The two
// flags are independent, since a link of ours is left alone by a save but removed by a forget. A
// null victimUntouched means that the row has no victim to check.
struct HostileCase {
  const char* name;
  bool needsRoot;
  // Puts something at `ask`; may use `victim`, a path beside it.
  std::function<void(const std::string& ask, const std::string& victim)> plant;
  // What must hold for the victim after every decision.
  std::function<void(const std::string& victim)> victimUntouched;
  bool replacedOnSave;   // a file of ours: a save renames a fresh private file over it
  bool removedOnForget;  // a file or link of ours: forgetting removes the name (never a target)
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileTest : public RememberedChoiceTest, public testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    RememberedChoiceTest::SetUp();
    // Giving a file to another user needs root, so those rows skip before anything is planted. A
    // skip or a fatal failure in SetUp also keeps the test body from running.
    if (GetParam().needsRoot && geteuid() != 0) {
      GTEST_SKIP() << "changing a file's owner needs root";
    }
    GetParam().plant(AskPath(), tmp_.Join("victim"));
    // Taken after planting and before a dialog opens, so that later differences can only come from
    // the dialog.
    planted_ = StatOf(AskPath());
  }

  // The dialog starts with its defaults: nothing of the planted thing is trusted.
  void ExpectDefaults() {
    EXPECT_FALSE(IsTicked(kRemember));
    EXPECT_FALSE(IsTicked(kAutoAnalyze));
    EXPECT_TRUE(ZINScript::Inspect(kNoButton).isDefault);
    // The "set to" line alone: the path was worked out, but no record was reported as found in
    // what lies there.
    EXPECT_EQ(StoreTraces(), (std::vector<std::string>{SetToTrace(tmp_.path())}));
  }

  // The inode shows a replacement by rename, the mode a changed type or permission, and the size a
  // write. For a symlink these are the link's own values, because StatOf does not follow it.
  void ExpectPlantedThingAsItWas() {
    const struct stat now = StatOf(AskPath());
    EXPECT_EQ(now.st_ino, planted_.st_ino);
    EXPECT_EQ(now.st_mode, planted_.st_mode);
    EXPECT_EQ(now.st_uid, planted_.st_uid);
    EXPECT_EQ(now.st_size, planted_.st_size);
  }

  struct stat planted_ = {};
};

TEST_P(HostileTest, loadIgnoresItAndSaveNeverWritesThroughIt) {
  const HostileCase& c = GetParam();
  // A detailed record has the AutoAnalyze box, and without a crash it starts unticked. A crash
  // record would start it ticked and break ExpectDefaults.
  SendReportRecord record = Record(true, false, true);
  Open(&record);
  ExpectDefaults();
  // ExpectDefaults has just seen the box unticked, so this toggle ticks it and the decline below
  // takes the save path.
  ASSERT_TRUE(ZINScript::Toggle(kRemember));
  ASSERT_TRUE(ZINScript::Press(kNoButton));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
  if (c.replacedOnSave) {
    const struct stat now = StatOf(AskPath());
    EXPECT_TRUE(S_ISREG(now.st_mode));
    // The save must not inherit the planted mode: the rows planted with 0666 and 0620 also have to
    // end up as 0600.
    EXPECT_EQ(now.st_mode & 0777, 0600u);
    // In the hard link row the planted inode had two names. A count of 1 together with a new inode
    // shows that the victim no longer shares the file.
    EXPECT_EQ(now.st_nlink, 1u);
    EXPECT_NE(now.st_ino, planted_.st_ino);
    EXPECT_EQ(ReadFile(AskPath()), ChoiceFile("NO", "NO"));
  } else {
    ExpectPlantedThingAsItWas();
  }
  if (c.victimUntouched)
    c.victimUntouched(tmp_.Join("victim"));
  // Checked for the refused saves too: a save that gives up must also take its temporary file
  // away.
  EXPECT_TRUE(Leftovers(tmp_.path()).empty());
}

TEST_P(HostileTest, forgettingNeverRemovesWhatIsNotOurs) {
  const HostileCase& c = GetParam();
  SendReportRecord record = Record(true, false, true);
  Open(&record);
  ExpectDefaults();
  ASSERT_TRUE(ZINScript::Press(kNoButton));  // Remember Me unticked
  ASSERT_TRUE(WaitDestroyed());
  if (c.removedOnForget) {
    EXPECT_FALSE(PathExists(AskPath()));
  } else {
    ExpectPlantedThingAsItWas();
  }
  // For a link of ours the name at the path is gone by now, while the file it pointed to must
  // still be there with its bytes.
  if (c.victimUntouched)
    c.victimUntouched(tmp_.Join("victim"));
}

// The separate chmod sets the exact mode whatever the umask is; a mode given at creation could
// lose the group or other write bits that some rows are about.
void PlantFile(const std::string& path, const std::string& bytes, mode_t mode) {
  ASSERT_TRUE(WriteFile(path, bytes));
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The victim must keep the planted send. A decline written through the link would have left NO in
// both records.
void ExpectRememberedSend(const std::string& victim) {
  EXPECT_EQ(ReadFile(victim), ChoiceFile("YES", "YES"));
  EXPECT_EQ(StatOf(victim).st_mode & 0777, 0600u);
}

// After the name, the positional values are needsRoot, plant, victimUntouched, replacedOnSave and
// removedOnForget. The last lambda turns the row name into the test name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Plants, HostileTest,
    testing::Values(HostileCase{"symlink_to_a_file_of_ours", false,
                                [](const std::string& ask, const std::string& victim) {
                                  PlantFile(victim, ChoiceFile("YES", "YES"), 0600);
                                  ASSERT_EQ(symlink(victim.c_str(), ask.c_str()), 0);
                                },
                                ExpectRememberedSend, false, true},
                    HostileCase{"dangling_symlink", false,
                                [](const std::string& ask, const std::string& victim) {
                                  // The victim is never created here. A save that opened the path
                                  // for writing with creation would follow the link and make it.
                                  ASSERT_EQ(symlink(victim.c_str(), ask.c_str()), 0);
                                },
                                [](const std::string& victim) { EXPECT_FALSE(PathExists(victim)); },
                                false, true},
                    HostileCase{"foreign_symlink", true,
                                [](const std::string& ask, const std::string& victim) {
                                  PlantFile(victim, ChoiceFile("YES", "YES"), 0600);
                                  ASSERT_EQ(symlink(victim.c_str(), ask.c_str()), 0);
                                  // lchown changes the owner of the link itself; chown would
                                  // follow it and give away the victim instead.
                                  ASSERT_EQ(lchown(ask.c_str(), kForeignUid, kForeignUid), 0);
                                },
                                ExpectRememberedSend, false, false},
                    HostileCase{"foreign_owner", true,
                                [](const std::string& ask, const std::string&) {
                                  PlantFile(ask, ChoiceFile("YES", "YES"), 0600);
                                  ASSERT_EQ(chown(ask.c_str(), kForeignUid, kForeignUid), 0);
                                },
                                nullptr, false, false},
                    HostileCase{"writable_by_everyone", false,
                                [](const std::string& ask, const std::string&) {
                                  PlantFile(ask, ChoiceFile("YES", "YES"), 0666);
                                },
                                nullptr, true, true},
                    HostileCase{"writable_by_the_group", false,
                                [](const std::string& ask, const std::string&) {
                                  // Mode 0620 adds just the group's write bit, so the check has to
                                  // look at more than the bits for others.
                                  PlantFile(ask, ChoiceFile("YES", "YES"), 0620);
                                },
                                nullptr, true, true},
                    HostileCase{"second_hard_link", false,
                                [](const std::string& ask, const std::string& victim) {
                                  PlantFile(victim, ChoiceFile("YES", "YES"), 0600);
                                  // Both names now lead to one inode, so writing in place would
                                  // change the victim as well. A rename over the path only swaps
                                  // this name.
                                  ASSERT_EQ(link(victim.c_str(), ask.c_str()), 0);
                                },
                                ExpectRememberedSend, true, true},
                    HostileCase{"oversized_file_of_ours", false,
                                [](const std::string& ask, const std::string&) {
                                  // The valid records come first: 87 bytes of choice file and
                                  // 66560 of padding give 66647. A reader that stopped at the
                                  // first records would accept the file.
                                  PlantFile(ask,
                                            ChoiceFile("YES", "YES") + std::string(65 * 1024, '#'),
                                            0600);
                                },
                                nullptr, true, true},
                    HostileCase{"directory", false,
                                [](const std::string& ask, const std::string&) {
                                  ASSERT_EQ(mkdir(ask.c_str(), 0700), 0);
                                },
                                nullptr, false, false},
                    HostileCase{"fifo_without_writer", false,
                                [](const std::string& ask, const std::string&) {
                                  // Opening a FIFO for reading normally blocks until a writer
                                  // comes, so a careless load would show up here as a dialog that
                                  // hangs.
                                  ASSERT_EQ(mkfifo(ask.c_str(), 0600), 0);
                                },
                                nullptr, false, false}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(RememberedChoiceTest, plantedSendReportBehindALinkIsNeverTakenByTheCountdown) {
  PlantFile(tmp_.Join("victim"), ChoiceFile("YES", "YES"), 0600);
  ASSERT_EQ(symlink(tmp_.Join("victim").c_str(), AskPath().c_str()), 0);
  // A summary record with a plug-in is the setup in which a remembered send goes out by itself, so
  // the link is what must prevent it here.
  SendReportRecord record = Record(false, false, true);
  Open(&record);
  ASSERT_TRUE(WaitDestroyed());  // the count runs out
  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(record.status, 4u);
}

}  // namespace

namespace {

// Where another user may rename or replace our files, they could plant an old "Send" (the next
// dialog would send by itself) or keep ours: the choice is neither read nor kept there.
TEST_F(RememberedChoiceTest, aTemporaryDirectoryOthersCanWriteWithoutStickyBitIsNotUsed) {
  struct Case {
    const char* name;
    mode_t mode;
    bool used;
  };
  for (const Case& c : {Case{"world_writable", 0777, false}, Case{"group_writable", 0770, false},
                        Case{"world_writable_sticky", 01777, true}}) {
    SCOPED_TRACE(c.name);
    events_.clear();
    countdownCancelled.store(0);
    const std::size_t earlierWarnings = trace_.Messages("Warning").size();
    PlantRememberedSend();
    ASSERT_EQ(chmod(tmp_.path().c_str(), c.mode), 0);
    SendReportRecord record = Record(false, false, true);
    Open(&record);
    EXPECT_EQ(IsTicked(kRemember), c.used);
    const auto warnings = trace_.Messages("Warning");
    const std::string warning = "Temporary directory '" + tmp_.path() +
                                "' or a folder above it is writable by others without the sticky "
                                "bit or not owned by the user: the remembered choice is neither "
                                "read nor kept";
    if (!c.used) {
      // Remember Me ticked by hand and a decline: nothing is written over the planted file.
      ASSERT_TRUE(ZINScript::Toggle(kRemember));
    }
    ASSERT_TRUE(ZINScript::Press(kNoButton));
    ASSERT_TRUE(WaitDestroyed());
    EXPECT_EQ(std::count(warnings.begin() + earlierWarnings, warnings.end(), warning),
              c.used ? 0 : 1);
    EXPECT_EQ(ReadFile(AskPath()).find("70.014.NO") != std::string::npos, c.used);
    ASSERT_EQ(chmod(tmp_.path().c_str(), 0700), 0);
  }
}

}  // namespace

namespace {

// A private temporary directory inside a folder that anyone may rename in can be moved away and
// replaced by another user's, planted "Send" and all: it is as unsafe as a world-writable one.
TEST_F(RememberedChoiceTest, aPrivateTemporaryDirectoryBelowAFolderOthersCanWriteIsNotUsed) {
  const std::string parent = tmp_.Join("ww");
  const std::string temporary = parent + "/sub";
  ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
  const std::string ask = temporary + "/" + kAskFileName;
  const std::string planted = ChoiceFile("YES", "NO");
  ASSERT_TRUE(WriteFile(ask, planted));
  ASSERT_TRUE(MakePrivateFile(ask));
  ASSERT_EQ(chmod(parent.c_str(), 0777), 0);
  ScopedEnv tmpdir(kTemporaryDirectoryVariable, temporary);

  SendReportRecord record = Record(false, false, true);
  Open(&record);
  EXPECT_FALSE(IsTicked(kRemember)) << "the planted choice was read";
  // Remember Me ticked by hand and a decline: nothing is written over the planted file.
  ASSERT_TRUE(ZINScript::Toggle(kRemember));
  ASSERT_TRUE(ZINScript::Press(kNoButton));
  ASSERT_TRUE(WaitDestroyed());
  ASSERT_EQ(chmod(parent.c_str(), 0700), 0);

  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(ReadFile(ask), planted);
  EXPECT_TRUE(StoreTraces().empty());
  const auto warnings = trace_.Messages("Warning");
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       "Temporary directory '" + temporary +
                           "' or a folder above it is writable by others without the sticky bit "
                           "or not owned by the user: the remembered choice is neither read nor "
                           "kept"),
            1);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
