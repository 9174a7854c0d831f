// SPDX-License-Identifier: MIT
// Threads: the function runs once on a named thread, it is running until its function returns,
// Join waits for it, deleting a running thread waits too, and a thread cannot join itself.
#include <gtest/gtest.h>
#include <pthread.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZINFramework/ZINThreads.h"

namespace {

struct ThreadProbe {
  std::atomic<int> runs{0};
  std::string name;
  bool onInterfaceThread = true;
  // Holds the function until released, so that a test can see it still running.
  std::mutex mutex;
  std::condition_variable released;
  bool release = true;
};

int ProbeMain(void* argument) {
  auto* probe = static_cast<ThreadProbe*>(argument);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  probe->name = name;
  probe->onInterfaceThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  std::unique_lock<std::mutex> lock(probe->mutex);
  probe->released.wait(lock, [probe] { return probe->release; });
  ++probe->runs;
  return 42;
}

TEST(ToolkitThreadsTest, runsTheFunctionOnceOnANamedThreadAndJoinWaitsForIt) {
  ThreadProbe probe;
  ZINThreads thread("QRVSysWatchDogSendReportCountingThread", &probe, -1, 0, 0);
  EXPECT_EQ(thread.Run(0), -1) << "no function yet";
  EXPECT_EQ(thread.SetFunction(nullptr), -1);
  ASSERT_EQ(thread.SetFunction(&ProbeMain), 0);
  ASSERT_EQ(thread.Run(0), 0);
  EXPECT_EQ(thread.Run(0), -1) << "runs once";
  EXPECT_EQ(thread.SetFunction(&ProbeMain), -1) << "already started";
  ASSERT_EQ(thread.Join(), 0);
  EXPECT_EQ(probe.runs.load(), 1);
  EXPECT_EQ(probe.name, "QRVSysWatchDogS") << "the system keeps 15 bytes";
  EXPECT_FALSE(probe.onInterfaceThread);
  EXPECT_EQ(thread.GetExitCode(), 42);
  EXPECT_EQ(thread.Join(), 0) << "at once when joined already";
}

TEST(ToolkitThreadsTest, isRunningFromRunUntilTheFunctionHasReturned) {
  ThreadProbe probe;
  probe.release = false;
  ZINThreads thread("held", &probe, -1, 0, 0);
  thread.SetFunction(&ProbeMain);
  EXPECT_FALSE(thread.IsRunning()) << "not started";
  ASSERT_EQ(thread.Run(0), 0);
  EXPECT_TRUE(thread.IsRunning()) << "held inside its function";
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.release = true;
    probe.released.notify_all();
  }
  ASSERT_EQ(thread.Join(), 0);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(probe.runs.load(), 1);
}

TEST(ToolkitThreadsTest, joinWithoutRunReturnsAtOnce) {
  ZINThreads thread("idle", nullptr, -1, 0, 0);
  EXPECT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetExitCode(), 0);
}

TEST(ToolkitThreadsTest, deletingARunningThreadWaitsForItsFunction) {
  ThreadProbe probe;
  probe.release = false;
  auto thread = std::make_unique<ZINThreads>("held", &probe, -1, 0, 0);
  thread->SetFunction(&ProbeMain);
  ASSERT_EQ(thread->Run(0), 0);
  std::thread releaser([&probe] {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.release = true;
    probe.released.notify_all();
  });
  thread.reset();  // joins
  EXPECT_EQ(probe.runs.load(), 1);
  releaser.join();
}

int JoinSelf(void* argument) {
  return static_cast<ZINThreads*>(*static_cast<void**>(argument))->Join();
}

TEST(ToolkitThreadsTest, joinOnTheThreadItselfIsRefused) {
  void* self = nullptr;
  ZINThreads thread("self", &self, -1, 0, 0);
  self = &thread;
  thread.SetFunction(&JoinSelf);
  ASSERT_EQ(thread.Run(0), 0);
  ASSERT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetExitCode(), -1);
}

}  // namespace
