// SPDX-License-Identifier: MIT
// The progress bar as scripting sees it: SetProgress's figures, a busy bar without a total, and
// the figures in the tree description.
#include <cstdint>
#include <string>

#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINDlgProgressBar.h"

namespace {

class ProgressBarTest : public ToolkitDialogTest {};

TEST_F(ProgressBarTest, inspectionGivesTheFiguresAndTheTreeDescribesThem) {
  auto* bar = new ZINDlgProgressBar(dialog_.get(), "Bar", 0);
  struct Case {
    const char* name;
    std::uint64_t done, total;
  };
  const Case cases[] = {
      {"busy_when_made", 0, 0},
      {"a_third", 1, 3},
      {"beyond_64_bit_int_ranges", 3ull << 40, 12ull << 40},
      {"done_past_total", 9, 4},
      {"busy_again", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "busy_when_made") {
      EXPECT_EQ(bar->SetProgress(c.done, c.total), 0);
    }
    const ZINScript::WidgetInfo info = ZINScript::Inspect("Bar");
    EXPECT_EQ(info.className, "ZINDlgProgressBar");
    EXPECT_EQ(info.progressDone, c.done);
    EXPECT_EQ(info.progressTotal, c.total);
    EXPECT_EQ(bar->GetDone(), c.done);
    EXPECT_EQ(bar->GetTotal(), c.total);
  }
  bar->SetProgress(1, 2);
  const std::string tree = ZINScript::DescribeTree(kDialog);
  const std::size_t progress = tree.find("\"progress\"");
  ASSERT_NE(progress, std::string::npos) << tree;
  EXPECT_NE(tree.find("\"done\": 1", progress), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"total\": 2", progress), std::string::npos) << tree;
}

}  // namespace
