/*
 * Starts real child processes through OpenFolder and checks what they were given and what becomes
 * of them. A recorder collects the argument list of each opener call, while the process helpers
 * tell a live child from a zombie and from one already reaped. Since OpenFolder returns without
 * waiting for the program, the tests wait for the recorded call before they compare anything.
 */
#include "FolderOpener.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "OpenerRecorder.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ToolkitEvents.h"
#include "ZINFramework/ZINScripting.h"
#include "ZINFramework/ZINString.h"

namespace {

// A zombie counts as not running, and so does a pid that is no longer a child.
bool Running(pid_t pid) {
  for (const auto& [child, state] : ChildProcesses()) {
    if (child == pid) {
      return state != 'Z';
    }
  }
  return false;
}

// Unlike Running, this counts a zombie too, so it turns false only once the child has been reaped.
bool IsChild(pid_t pid) {
  for (const auto& [child, state] : ChildProcesses()) {
    if (child == pid) {
      return true;
    }
  }
  return false;
}

class FolderOpenerTest : public testing::Test {
 protected:
  ScopedTempDir tmp_;
};

// Whatever the folder's name holds, the program gets it as its one and only argument.
TEST_F(FolderOpenerTest, TheFolderIsTheOnlyArgumentWhateverItHolds) {
  OpenerRecorder recorder(tmp_);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"plain", "/tmp/apprp_abc123"},
      {"space", "/tmp/with space/report dir"},
      {"quotes", "/tmp/it's \"quoted\""},
      {"leading_dash", "-rf"},
      {"newline", "/tmp/line\nbreak"},
      {"shell_syntax", "/tmp/$(touch pwned); `id` | cat > x && echo *"},
      {"non_ascii", "/tmp/r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    ASSERT_EQ(OpenFolder(ZINUtf8ToUtf16(cases[i].second).c_str()), kOpenFolderOk);
    // Waiting here lets one opener record its call before the next starts: the first pass waits
    // for 1 call, the second for 2.
    ASSERT_TRUE(recorder.WaitForCalls(i + 1));
  }
  OpenerCalls calls = recorder.Calls();
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE(name);
    // The whole argument list must match, so a folder split at its space would arrive as two
    // arguments and count 0.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{folder}), 1);
  }
  // A shell expanding the "shell_syntax" folder would have run touch and left this file in the
  // current directory.
  EXPECT_FALSE(PathExists("pwned"));
  EXPECT_TRUE(NoChildProcesses());
}

TEST_F(FolderOpenerTest, XdgOpenFromThePathWhenNoCommandIsSet) {
  const std::string bin = tmp_.Join("bin");
  ::mkdir(bin.c_str(), 0700);
  OpenerRecorder recorder(tmp_);
  OpenerRecorder::WriteScript(bin + "/xdg-open");
  // The script itself needs mv and sleep from the system.
  ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  for (const char* name : {"unset", "empty"}) {
    SCOPED_TRACE(name);
    // Calls add up over both passes, so the first waits for 1 and the second for 2.
    const std::size_t before = recorder.Calls().size();
    // The optional lets each pass choose its own value and ends that setting with the pass.
    std::optional<ScopedEnv> command;
    if (std::string(name) == "unset") {
      command.emplace("QRVSYS_OPEN_COMMAND", std::nullopt);
    } else {
      command.emplace("QRVSYS_OPEN_COMMAND", "");
    }
    ASSERT_EQ(OpenFolder(u"/tmp/apprp_xdg"), kOpenFolderOk);
    ASSERT_TRUE(recorder.WaitForCalls(before + 1));
  }
  EXPECT_EQ(recorder.Calls(), (OpenerCalls{{"/tmp/apprp_xdg"}, {"/tmp/apprp_xdg"}}));
}

// The caller gets on while the browser runs; once it ends, nothing of it is left.
TEST_F(FolderOpenerTest, NotWaitedForAndReapedOnceItEnds) {
  OpenerRecorder recorder(tmp_);
  // Set before OpenFolder because the child gets its copy of the environment when it is spawned.
  ScopedEnv gate("QRVSYS_OPEN_GATE", recorder.gate());
  pid_t pid = -1;
  ASSERT_EQ(OpenFolder(u"/tmp/apprp_gate", &pid), kOpenFolderOk);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Running(pid));
  EXPECT_TRUE(recorder.Calls().empty());

  // The gate file's appearance lets the held opener go on and record its call.
  ASSERT_TRUE(WriteFile(recorder.gate(), ""));
  ASSERT_TRUE(recorder.WaitForCalls(1));
  // Polled, because a detached thread does the reaping and may still be at it after the call is
  // recorded.
  EXPECT_TRUE(ZINScript::RunUntil([&] { return !IsChild(pid); }, kEventWaitMs));
}

TEST_F(FolderOpenerTest, NothingToOpenOrNoProgramIsAFailure) {
  OpenerRecorder recorder(tmp_);
  EXPECT_EQ(OpenFolder(nullptr), kOpenFolderFailed);
  EXPECT_EQ(OpenFolder(u""), kOpenFolderFailed);
  // The missing program must be reported by the spawn call itself, since the exit status of a
  // started child never reaches the caller.
  ScopedEnv command("QRVSYS_OPEN_COMMAND", tmp_.Join("no-such-program"));
  EXPECT_EQ(OpenFolder(u"/tmp/apprp_none"), kOpenFolderFailed);
  EXPECT_TRUE(NoChildProcesses());
}

}  // namespace
