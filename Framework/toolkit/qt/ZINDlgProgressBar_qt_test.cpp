// SPDX-License-Identifier: MIT
// The progress bar as Qt shows it: its share in thousandths, and the busy bar without a total.
#include <QProgressBar>

#include <cstdint>
#include <string>

#include "ToolkitTestFixture_qt.h"
#include "ZINFramework/ZINDlgProgressBar.h"

namespace {

class ProgressBarQtTest : public ToolkitDialogTest {};

TEST_F(ProgressBarQtTest, progressBarShowsItsShareOrIsBusyWithoutATotal) {
  auto* bar = new ZINDlgProgressBar(dialog_.get(), "Bar", 0);
  auto* qt = QtChild<QProgressBar>(kDialog, "Bar");
  ASSERT_NE(qt, nullptr);
  struct Case {
    const char* name;
    std::uint64_t done, total;
    int minimum, maximum, value;
  };
  const Case cases[] = {
      {"busy_when_made", 0, 0, 0, 0, -1},
      {"a_third", 1, 3, 0, 1000, 333},
      {"beyond_64_bit_int_ranges", 3ull << 40, 12ull << 40, 0, 1000, 250},
      {"done_past_total_is_full", 9, 4, 0, 1000, 1000},
      {"busy_again", 5, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "busy_when_made") {
      EXPECT_EQ(bar->SetProgress(c.done, c.total), 0);
    }
    EXPECT_EQ(qt->minimum(), c.minimum);
    EXPECT_EQ(qt->maximum(), c.maximum);
    if (c.value >= 0) {
      EXPECT_EQ(qt->value(), c.value);
    }
  }
}

}  // namespace
