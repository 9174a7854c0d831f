// SPDX-License-Identifier: MIT
// The interface channel's queue: a pass runs what was handed over before it, in order, so that a
// steady stream of tasks never keeps the loop that runs it from its other work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZINTaskQueue.h"

namespace {

TEST(ZINTaskQueueTest, aTaskHandedOverWhileThePassRunsWaitsForTheNextPass) {
  ZINTaskQueue queue;
  std::vector<std::string> ran;
  queue.Push([&] {
    ran.push_back("first");
    queue.Push([&] { ran.push_back("handed over by first"); });
  });
  queue.Push([&] { ran.push_back("second"); });
  queue.RunAll();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  queue.RunAll();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "handed over by first"}));
  queue.RunAll();
  EXPECT_EQ(ran.size(), 3u);
}

// A task that hands over its successor each time it runs (as progress shown after every block of
// work does, when showing takes longer than a block) is run once a pass.
TEST(ZINTaskQueueTest, aTaskThatKeepsHandingOverRunsOncePerPass) {
  ZINTaskQueue queue;
  int runs = 0;
  std::function<void()> again = [&] {
    // Bounded, so that a queue that ran it on and on would still come back and fail below.
    if (++runs < 1000) {
      queue.Push(again);
    }
  };
  queue.Push(again);
  queue.RunAll();
  EXPECT_EQ(runs, 1);
  queue.RunAll();
  EXPECT_EQ(runs, 2);
}

// A task that runs a nested loop, which runs the queue itself: every task still runs once, in the
// order of handing over, and the outer pass then has nothing left of its own.
TEST(ZINTaskQueueTest, aNestedPassKeepsTheOrderOfHandingOver) {
  ZINTaskQueue queue;
  std::vector<std::string> ran;
  queue.Push([&] {
    ran.push_back("a");
    queue.Push([&] { ran.push_back("c"); });
    queue.RunAll();  // the nested loop: b (before it) and c
    ran.push_back("a done");
  });
  queue.Push([&] { ran.push_back("b"); });
  queue.RunAll();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "a done"}));
}

TEST(ZINTaskQueueTest, droppedTasksNeverRun) {
  ZINTaskQueue queue;
  int runs = 0;
  queue.Push([&] { ++runs; });
  queue.DropAll();
  queue.RunAll();
  EXPECT_EQ(runs, 0);
}

}  // namespace
