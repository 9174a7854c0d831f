// SPDX-License-Identifier: MIT
#include "RestartStamps.h"

#include <gtest/gtest.h>

namespace {

TEST(RestartStampsTest, aRestartKeepsTheSameProgramFromRestartingForTenMinutesEitherWay) {
  struct Case {
    const char* name;
    std::int64_t last, now;
    bool tooSoon;
  };
  const Case cases[] = {
      {"same_second", 1000, 1000, true},
      {"just_under_ten_minutes", 1000, 1599, true},
      {"ten_minutes", 1000, 1600, false},
      {"an_hour", 1000, 4600, false},
      {"clock_set_back_a_little", 1600, 1001, true},
      {"stamp_far_in_the_future", 100000, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestartStamps::TooSoon(c.last, c.now), c.tooSoon);
  }
}

TEST(RestartStampsTest, eachProgramHasAStampOfItsOwnUnderANameOfFixedLength) {
  const std::string draw = RestartStamps::FileNameOf("/opt/acme/bin/draw");
  EXPECT_EQ(draw, RestartStamps::FileNameOf("/opt/acme/bin/draw"));
  EXPECT_NE(draw, RestartStamps::FileNameOf("/opt/acme/bin/paint"));
  EXPECT_EQ(draw.size(), RestartStamps::FileNameOf(std::string(4000, 'x')).size());
  EXPECT_EQ(draw.rfind("restart-", 0), 0u);
  EXPECT_EQ(draw.find_first_of("/\\:"), std::string::npos);
}

}  // namespace
