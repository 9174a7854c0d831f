// SPDX-License-Identifier: MIT
// Spool folders that POSIX systems show as unsafe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedTempDir.h"
#include "SpoolFixture.h"
#include "TestJson.h"
#include "TraceCapture.h"

namespace {

// The server answers 500, a failure after which a report is normally kept, so an empty folder
// afterwards shows that the spool refused it. The send still returns the server's error, and the
// refusal appears as a warning with its reason.
TEST_F(SpoolTest, anUnsafeSpoolFolderIsNeverUsed) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string victim = dir_.Join("victim");
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  const std::string link = dir_.Join("link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  const std::string shared = dir_.Join("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // The umask can cut the mode given to mkdir but not the one given to chmod; 0773 surely leaves
  // group and others the write bit.
  ASSERT_EQ(chmod(shared.c_str(), 0773), 0);
  struct Case {
    std::string folder;
    const char* why;
  };
  std::vector<Case> cases = {{link, "not a folder (a symbolic link?)"},
                             {shared, "writable by others"}};
  const std::string foreign = dir_.Join("foreign");
  // Giving a folder to another user takes root, so this case is left out otherwise.
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 4321, 4321), 0);
    cases.push_back({foreign, "not owned by this user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Configure(R"({"protocol": "minidump", "spool": {"dir": ")" + c.folder + "\"}}");
    TraceCapture trace;
    EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
    EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kSpoolUuid +
                               "' not kept for a later attempt: the spool '" + c.folder +
                               "' is refused: " + c.why))
        << ReadFile(trace.path());
    EXPECT_EQ(CountEntries(c.folder), 0u);
  }
  // Checked by its own path too: a spool that followed the link would have written here.
  EXPECT_EQ(CountEntries(victim), 0u);
}

}  // namespace
