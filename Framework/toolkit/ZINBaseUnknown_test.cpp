// SPDX-License-Identifier: MIT
// The toolkit's allocator: an allocation made to fail on demand gives null and runs no
// constructor, exactly once, also among concurrent allocations.
#include <atomic>
#include <thread>
#include <vector>

#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINDlgLabel.h"

namespace {

class ToolkitAllocationTest : public ToolkitTest {};

TEST_F(ToolkitAllocationTest, theNthNextAllocationGivesNullAndRunsNoConstructor) {
  struct Case {
    const char* name;
    int failAt;
  };
  for (const Case& c : {Case{"next", 1}, Case{"third", 3}}) {
    SCOPED_TRACE(c.name);
    const int live = ZINScript::LiveObjectCount();
    std::vector<ZINDlgLabel*> made;
    ZINScript::FailAllocationAt(c.failAt);
    auto* dialog = new RecordingDialog("Failing");
    ASSERT_EQ(dialog == nullptr, c.failAt == 1);
    if (dialog == nullptr) {
      EXPECT_EQ(ZINScript::LiveObjectCount(), live) << "no constructor ran";
      dialog = new RecordingDialog("Failing");
      ASSERT_NE(dialog, nullptr) << "only one allocation fails";
      delete dialog;
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      made.push_back(new ZINDlgLabel(dialog, "Label", 0));
    }
    EXPECT_NE(made[0], nullptr);
    EXPECT_EQ(made[1], nullptr) << "the third allocation";
    EXPECT_NE(made[2], nullptr);
    EXPECT_EQ(ZINScript::LiveObjectCount(), live + 3);
    delete dialog;
  }
  ZINScript::FailAllocationAt(0);
  auto* label = new ZINDlgLabel(nullptr, "Free", 0);
  EXPECT_NE(label, nullptr);
  delete label;
}

TEST_F(ToolkitAllocationTest, exactlyOneAllocationFailsAmongConcurrentOnes) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  ZINScript::FailAllocationAt(kThreads * kEach / 2);
  std::atomic<int> nulls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&nulls] {
      for (int i = 0; i < kEach; ++i) {
        auto* n = new ZINNotification("x");
        if (n == nullptr) {
          ++nulls;
        }
        delete n;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(nulls.load(), 1);
  auto* after = new ZINNotification("x");
  EXPECT_NE(after, nullptr);
  delete after;
}

}  // namespace
