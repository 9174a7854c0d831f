// SPDX-License-Identifier: MIT
// The notice's fixture, shared by the portable tests and the Qt backend's.
#pragma once

#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINDlgNotify.h"

// The toolkit name of the notice the tests show.
inline constexpr const char* kNotice = "DoPrivacyPolicyMessage";

// A notice `notice_` of the shown dialog `dialog_`, both made before the test and gone after it.
class ToolkitNoticeTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dialog_ = new RecordingDialog(kDialog);
    dialog_->SetVisibility(ZINDlg::kShown);
    notice_ = new ZINDlgNotify(dialog_, kNotice, 0x100200);
    ASSERT_NE(notice_, nullptr);
  }
  void TearDown() override {
    delete dialog_;
    ToolkitTest::TearDown();
  }

  RecordingDialog* dialog_ = nullptr;
  ZINDlgNotify* notice_ = nullptr;
};
