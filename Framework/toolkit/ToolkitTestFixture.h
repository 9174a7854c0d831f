// SPDX-License-Identifier: MIT
// Shared pieces of the toolkit's tests: a dialog whose handler records what reaches it, a fixture
// that records the toolkit's events and makes sure no toolkit object outlives its test, and one
// that gives each test its dialog.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "ToolkitEvents.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINScripting.h"

// The toolkit name of the dialog the tests put their widgets in.
inline constexpr const char* kDialog = "ToolkitTestDialog";

inline ZINInteractiveApplication* TheApplication() {
  return static_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
}

struct HandlerCall {
  ZINCommand* sender;
  ZINNotification* notification;
  void* data;
  std::string tag;  // which registration ran
};

class RecordingDialog : public ZINDlgDialog {
 public:
  explicit RecordingDialog(const char* name = kDialog, int* destructions = nullptr)
      : ZINDlgDialog(TheApplication(), name, 0x44001), destructions_(destructions) {}
  ~RecordingDialog() override {
    if (destructions_ != nullptr) {
      ++*destructions_;
    }
  }

  void OnFirst(ZINCommand* sender, ZINNotification* notification, void* data) {
    Record(sender, notification, data, "first");
  }
  void OnSecond(ZINCommand* sender, ZINNotification* notification, void* data) {
    Record(sender, notification, data, "second");
  }

  std::vector<HandlerCall> calls;
  // Runs inside the handler, after the call is recorded.
  std::function<void(const HandlerCall&)> whileHandling;

 private:
  void Record(ZINCommand* sender, ZINNotification* notification, void* data, const char* tag) {
    calls.push_back({sender, notification, data, tag});
    if (whileHandling) {
      whileHandling(calls.back());
    }
  }

  int* destructions_;
};

class ToolkitTest : public testing::Test {
 protected:
  ToolkitTest() : keyGuard_("QRVSYS_KEY_GUARD_MS", "0") {}

  void SetUp() override {
    liveBefore_ = ZINScript::LiveObjectCount();
    observer_ = ZINScript::AddObserver([this](const ZINScript::Event& e) { events_.push_back(e); });
  }

  void TearDown() override {
    ZINScript::RemoveObserver(observer_);
    ZINScript::FailAllocationAt(0);
    EXPECT_EQ(ZINScript::LiveObjectCount(), liveBefore_) << "a toolkit object outlived its test";
  }

  int Count(ZINScript::EventKind kind, const std::string& name) const {
    return CountEvents(events_, kind, name);
  }

  bool Destroyed(const std::string& name) const {
    return Count(ZINScript::EventKind::kDestroyed, name) > 0;
  }

  std::vector<std::u16string> Titles(const std::string& name) const {
    return TitlesOf(events_, name);
  }

  ScopedEnv keyGuard_;
  std::vector<ZINScript::Event> events_;
  int observer_ = 0;
  int liveBefore_ = 0;
};

// A test whose dialog `dialog_` (named kDialog) is made before it; the dialog goes after it, and
// its widgets with it.
class ToolkitDialogTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dialog_ = std::make_unique<RecordingDialog>(kDialog);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    dialog_.reset();
    ToolkitTest::TearDown();
  }

  std::unique_ptr<RecordingDialog> dialog_;
};
