// SPDX-License-Identifier: MIT
// The toolkit's allocator on the Qt backend: a dialog whose allocation failed leaves no Qt window.
#include <atomic>
#include <thread>
#include <vector>

#include "ToolkitTestFixture_qt.h"
#include "ZINFramework/ZINDlgLabel.h"

namespace {

class ToolkitAllocationQtTest : public ToolkitTest {};

TEST_F(ToolkitAllocationQtTest, aDialogWhoseAllocationFailedMakesNoQtWindow) {
  ZINScript::FailAllocationAt(1);
  EXPECT_EQ(new RecordingDialog("Failing"), nullptr);
  EXPECT_EQ(QtDialogNamed("Failing"), nullptr);
}

}  // namespace
