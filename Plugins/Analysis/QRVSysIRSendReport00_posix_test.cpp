// SPDX-License-Identifier: MIT
// The analysis plug-in's cases that only POSIX systems have.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "AnalysisPluginFixture.h"

namespace {

// A FIFO at the archive's name fails at once instead of waiting for a writer that never comes. The
// call runs on its own thread; should it block, the watchdog opens the FIFO's other end so that
// the test fails instead of hanging.
TEST_F(AnalysisPluginTest, fifoAtTheArchiveNameFailsAtOnce) {
  const std::string fifo = dir_.Join("report.zip");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::promise<int32_t> result;
  std::future<int32_t> done = result.get_future();
  std::thread call([&] { result.set_value(Analyse(fifo)); });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the analysis waited on the FIFO";
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      close(writer);
    }
  }
  call.join();
  EXPECT_EQ(done.get(), QRVSYS_ANALYSIS_ARCHIVE_DAMAGED);
  const Json summary = Summary(fifo);
  EXPECT_FALSE(FlagOf(summary, "complete", true));
  EXPECT_EQ(TextOf(summary, "error"), "the archive cannot be opened");
  EXPECT_EQ(ArrayOf(summary, "entries").size(), 0u);
}

}  // namespace
