// SPDX-License-Identifier: MIT
// The analysis plug-in's summary of an archive, read with a clock the test drives: the time the
// reading may take is a bound like the others, on every platform and whichever way the data is
// read.
#include "ArchiveSummary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A clock that moves `step` forward each time it is read: the reading takes as long as it looks
// at the clock, whatever the machine's speed.
std::function<Clock::time_point()> SteppingClock(Clock::duration step) {
  auto now = std::make_shared<Clock::time_point>();
  return [now, step] { return *now += step; };
}

struct BudgetCase {
  const char* name;
  bool fastData;
  Clock::duration step;
  bool truncated;  // whether the reading passes the budget
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
  *os << c.name;
}

class SummaryReadingTime : public testing::TestWithParam<BudgetCase> {
 protected:
  Outcome Summarise(const std::string& archive, Json& summary) {
    SummaryOptions options;
    options.fastData = GetParam().fastData;
    options.now = SteppingClock(GetParam().step);
    return SummariseEntries(ArchiveName{ZINUtf8ToUtf16(archive), archive}, summary, options);
  }

  ScopedTempDir dir_;
};

// Forty logs, one look at the clock at least for each: a second per look passes the 30 seconds
// within them, a millisecond does not.
TEST_P(SummaryReadingTime, manyEntriesStopAtTheBudgetWithEveryEntryBeforeWhole) {
  const std::string archive = dir_.Join("report.zip");
  ZipBuilder builder;
  for (int i = 0; i < 40; ++i) {
    builder.File("logs/" + std::to_string(i) + ".log", std::string(1000, 'a' + i % 26));
  }
  ASSERT_TRUE(builder.WriteTo(archive));
  TraceCapture trace;
  Json summary = Json::object();

  const Outcome outcome = Summarise(archive, summary);

  const Json& entries = summary["entries"];
  if (!GetParam().truncated) {
    EXPECT_EQ(outcome, Outcome::kComplete);
    EXPECT_EQ(entries.size(), 40u);
    EXPECT_TRUE(trace.Messages("Warning").empty());
    return;
  }
  EXPECT_EQ(outcome, Outcome::kTruncated);
  EXPECT_TRUE(summary["truncated"].get<bool>());
  EXPECT_FALSE(summary["complete"].get<bool>());
  EXPECT_EQ(summary["error"], "the archive takes more than 30 seconds to read");
  EXPECT_EQ(trace.Messages("Warning"),
            std::vector<std::string>{"Report analysis of '" + archive +
                                     "' stopped: the archive takes more than 30 seconds to "
                                     "read; the summary is truncated"});
  ASSERT_LT(entries.size(), 40u);
  ASSERT_GT(entries.size(), 0u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const Json& entry = entries[i];
    EXPECT_EQ(entry["name"], "logs/" + std::to_string(i) + ".log");
    if (entry.contains("truncated")) {
      EXPECT_EQ(i + 1, entries.size()) << "only the entry it stopped in is cut short";
      EXPECT_FALSE(entry.contains("crc32")) << "no checksum of a part";
    } else {
      EXPECT_EQ(entry["size"], 1000);
      EXPECT_TRUE(entry.contains("crc32"));
    }
  }
}

// One entry of 64 MiB: the budget holds within it, so that terabytes of zeros in one entry of a
// large archive do not hold the dialog either.
TEST_P(SummaryReadingTime, oneLargeEntryStopsWithinItself) {
  const std::string archive = dir_.Join("dump.zip");
  ASSERT_TRUE(ZipBuilder().ZeroFile("memory.dmp", 64ull << 20).WriteTo(archive));
  TraceCapture trace;
  Json summary = Json::object();

  const Outcome outcome = Summarise(archive, summary);

  const Json& entries = summary["entries"];
  ASSERT_EQ(entries.size(), 1u);
  if (!GetParam().truncated) {
    EXPECT_EQ(outcome, Outcome::kComplete);
    EXPECT_EQ(entries[0]["size"], 64ll << 20);
    return;
  }
  EXPECT_EQ(outcome, Outcome::kTruncated);
  EXPECT_EQ(summary["error"], "the archive takes more than 30 seconds to read");
  EXPECT_EQ(trace.Messages("Warning").size(), 1u);
  EXPECT_TRUE(entries[0]["truncated"].get<bool>());
  EXPECT_FALSE(entries[0].contains("crc32"));
  EXPECT_GT(entries[0]["size"].get<std::int64_t>(), 0);
  EXPECT_LT(entries[0]["size"].get<std::int64_t>(), 64ll << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, SummaryReadingTime,
    testing::Values(
        BudgetCase{"libarchive_a_second_a_look", false, std::chrono::seconds(1), true},
        BudgetCase{"fast_a_second_a_look", true, std::chrono::seconds(1), true},
        BudgetCase{"libarchive_a_millisecond_a_look", false, std::chrono::milliseconds(1), false},
        BudgetCase{"fast_a_millisecond_a_look", true, std::chrono::milliseconds(1), false}),
    [](const testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

}  // namespace
