// SPDX-License-Identifier: MIT
// Message catalogs on POSIX: whatever stands at a catalog's name that is not a regular file (a
// FIFO, a link to one or to a device) is no catalog and is never waited on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "TraceCapture.h"
#include "ZINMsgCatalogTestFixture.h"

namespace {

// Runs `work` on a thread of its own. When it has not returned after a generous while, the test
// fails and `release` lets a stuck open() go on (by opening the FIFO's other end), so that a
// regression fails instead of hanging the test run.
void ExpectReturnsWithoutWaiting(const std::function<void()>& work,
                                 const std::function<void()>& release) {
  std::future<void> done = std::async(std::launch::async, work);
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the catalog lookup waits in open()";
    release();
    done.wait();
  }
  done.get();
}

// Opens and closes the writing end of the FIFO at `path`: an open() waiting for a writer returns.
void OpenOtherEnd(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
  }
}

TEST_F(ServicesCatalog, NonRegularFileIsNoCatalogAndIsNeverWaitedOn) {
  const std::string fifo = root_.Join("writerless.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<bool(const std::string& file)> make;
  };
  const std::vector<Case> cases = {
      {"fifo_without_writer", [](const std::string& f) { return mkfifo(f.c_str(), 0600) == 0; }},
      {"link_to_fifo", [&](const std::string& f) { return symlink(fifo.c_str(), f.c_str()) == 0; }},
      {"link_to_device", [](const std::string& f) { return symlink("/dev/null", f.c_str()) == 0; }},
      {"folder", [](const std::string& f) { return mkdir(f.c_str(), 0700) == 0; }},
  };
  Put("next", "en", R"({"K":"next folder"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_.Join(c.name);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/en").c_str(), 0700), 0);
    const std::string file = dir + "/en/" + kCatalog + ".json";
    ASSERT_TRUE(c.make(file));
    ScopedEnv path("ZIN_MSGCATALOG_PATH", dir + ":" + root_.Join("next"));
    TraceCapture trace;
    std::string text;
    ExpectReturnsWithoutWaiting([&] { text = Message("K"); },
                                [&] {
                                  OpenOtherEnd(file);
                                  OpenOtherEnd(fifo);
                                });
    EXPECT_EQ(text, "next folder");
    EXPECT_TRUE(trace.Lines().empty()) << "a missing catalog, not an unusable one";
  }
}

// Whatever stands at the name when the catalog is opened is what is checked: a regular file that
// is swapped for a FIFO after a look at it must not leave the lookup waiting for a writer.
TEST_F(ServicesCatalog, CatalogSwappedForAFifoIsNeverWaitedOn) {
  const std::string file = Put("swapped", "en", R"({"K":"regular file"})");
  Put("next", "en", R"({"K":"next folder"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("swapped") + ":" + root_.Join("next"));
  const std::string fifo = root_.Join("parked.fifo");
  const std::string fresh = root_.Join("fresh.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The name holds in turn a new regular file (new each time, so that no cached reading hides
  // the open), the FIFO, and nothing. The FIFO is only ever moved, so it can be released.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop.load(); ++i) {
      WriteFile(fresh, std::string(R"({"K":"regular file"})") + std::string(i % 2, ' '));
      std::rename(fresh.c_str(), file.c_str());
      std::rename(fifo.c_str(), file.c_str());
      std::rename(file.c_str(), fifo.c_str());
    }
  });
  TraceCapture trace;
  std::atomic<bool> giveUp{false};
  int regular = 0;
  int next = 0;
  ExpectReturnsWithoutWaiting(
      [&] {
        for (int i = 0; i < 3000 && !giveUp.load(); ++i) {
          const std::string text = Message("K");
          regular += text == "regular file" ? 1 : 0;
          next += text == "next folder" ? 1 : 0;
        }
      },
      [&] {
        giveUp = true;
        stop = true;
        swapper.join();
        OpenOtherEnd(fifo);
        OpenOtherEnd(file);
      });
  stop = true;
  if (swapper.joinable()) {
    swapper.join();
  }
  if (!giveUp) {
    EXPECT_EQ(regular + next, 3000) << "every lookup gives one of the two catalogs";
  }
  EXPECT_EQ(trace.Lines(), std::vector<std::string>{});
}

}  // namespace
