// SPDX-License-Identifier: MIT
// The host's interactive application and the work the process must finish: Run() returns only
// once that work is done, its loop running meanwhile.
#include "ZINFramework/ZINApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "ZINFramework/ZINScripting.h"
#include "ZINFramework/ZINThrPendingWork.h"

namespace {

TEST(ToolkitApplicationTest, runReturnsOnlyOnceTheWorkTheProcessMustFinishIsDone) {
  auto* application = dynamic_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
  ASSERT_NE(application, nullptr);
  // Held until the test lets it go (a minute at most).
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto returned = std::make_shared<std::atomic<bool>>(false);
  ZINThrPendingWork::Start("QRVSysTestPendingWork", [released, returned] {
    released.wait_for(std::chrono::minutes(1));
    returned->store(true);
  });
  if (application->GetDestroyCount() == 0) {
    ZINScript::Post(10, [application] { application->Destroy(); });
  }
  // Only the loop that Run() keeps going runs this, and only it lets the work return.
  auto ran = std::make_shared<bool>(false);
  auto ranWhileHeld = std::make_shared<bool>(false);
  ZINScript::Post(30, [ran, ranWhileHeld, release, returned] {
    *ran = true;
    *ranWhileHeld = !returned->load();
    release->set_value();
  });
  EXPECT_EQ(application->Run(), 0);
  EXPECT_TRUE(*ranWhileHeld);
  EXPECT_TRUE(returned->load());
  EXPECT_FALSE(ZINThrPendingWork::IsPending());
  if (!*ran) {
    release->set_value();  // no work outlives its test
    ZINThrPendingWork::WaitAll();
  }
}

}  // namespace
