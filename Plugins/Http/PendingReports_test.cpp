// SPDX-License-Identifier: MIT
// The spool's runs over time, with a clock of the test's own: what it set aside and when it goes.
// The uploads are the test's own too: a run only needs to know what became of each.
#include "PendingReports.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PluginFiles.h"
#include "ScopedTempDir.h"
#include "SpoolFixture.h"
#include "StateFiles.h"
#include "TraceCapture.h"

namespace {

constexpr long long kDay = 24LL * 3600;

class PendingRunTest : public SpoolTest {
 protected:
  // Keeps `uuid` as the dialog would after a temporary failure, at the test's time.
  void Keep(const std::string& uuid, long long retryAfterSeconds = 0) {
    UploadOutcome failed;
    failed.temporary = true;
    failed.reason = "the server answered HTTP 503";
    failed.retryAfterSeconds = retryAfterSeconds;
    ASSERT_TRUE(KeepForLater(config_, "http://127.0.0.1:9/submit", uuid, archive_, 0x100,
                             ReportFields(), failed, clock_));
  }

  // Makes the report `uuid` one that must be set aside.
  void Damage(const std::string& uuid) {
    ASSERT_TRUE(WriteFile(Entry(uuid) + "/metadata.json", "{\"uuid\": "));
  }

  // One run at the test's time; its lines. Every upload fails as a server that is down.
  std::vector<std::string> Run() {
    std::vector<std::string> lines;
    SendPendingReports(
        config_,
        [this](const HttpConfig& form, const std::string&, const std::string& uuid, int, long long,
               const std::string&, int32_t, const ReportFields&, UploadOutcome& outcome) {
          uploads_.push_back(uuid);
          forms_.push_back(form);
          elapsed_ += uploadSeconds_;
          outcome.temporary = true;
          outcome.reason = "the server answered HTTP 503";
          return QRVSYS_HTTP_STATUS_ERROR;
        },
        [&lines](const std::string& line) { lines.push_back(line); }, clock_);
    return lines;
  }

  std::vector<std::string> SetAside() const {
    std::vector<std::string> names;
    for (const std::string& name : ListEntries(pending_)) {
      if (name.rfind(".damaged-", 0) == 0) {
        names.push_back(name);
      }
    }
    return names;
  }

  HttpConfig config_;
  std::time_t now_ = std::time(nullptr);
  long long elapsed_ = 0;
  SpoolClock clock_{[this] { return now_; }, [this] { return elapsed_; }};
  std::vector<std::string> uploads_;
  std::vector<HttpConfig> forms_;  // what each upload was given
  long long uploadSeconds_ = 0;    // how long each upload takes on the test's clock
};

constexpr std::time_t k2001 = 978307200;   // 2001-01-01T00:00:00Z
constexpr std::time_t k2040 = 2208988800;  // 2040-01-01T00:00:00Z

// A time a wrong clock wrote is not taken for a fact: the report is tried at the first run with a
// clock that can be right and its age counts from there, recorded, so that a later run (a boot
// before the clock is set again among them) does not count it afresh. An ordinary back-off holds.
TEST_F(PendingRunTest, timesAWrongClockWroteCountFromTheFirstRightRun) {
  const std::time_t now = now_;
  ASSERT_GE(now, ProductBuildTime());
  struct Step {
    std::time_t at;
    const char* line;  // how the report's line starts after its name
    bool tried;
    const char* warning;  // in the trace of this run; "" for no Warning of a clock
  };
  struct Case {
    const char* name;
    std::time_t keptAt;
    long long retryAfter;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"kept_under_a_clock_behind",
       k2001,
       0,
       {{now, "kept", true,
         "was kept under a wrong clock: its first failure, 2001-01-01T00:00:00Z, is before this "
         "product was built; its age counts from now"},
        {k2001 + 60, "kept", true,
         "Pending reports: the clock shows 2001-01-01T00:01:00Z, before this product was built: "
         "no report is dropped for its age"},
        {now + 29 * kDay, "kept", true, ""},
        {now + 31 * kDay, "dropped kept_under_a_clock_behind older%20than%2030%20days", false,
         ""}}},
      {"kept_under_a_clock_ahead",
       k2040,
       0,
       {{now, "kept", true,
         "was kept under a wrong clock: its first failure, 2040-01-01T00:00:00Z, is still to "
         "come; its age counts from now"},
        {now + 31 * kDay, "dropped kept_under_a_clock_ahead older%20than%2030%20days", false, ""}}},
      {"an_ordinary_back_off",
       now,
       3 * 3600,
       {{now + 3600, "kept", false, ""}, {now + 3 * 3600, "kept", true, ""}}},
      {"older_than_max_age",
       now,
       0,
       {{now + 31 * kDay, "dropped older_than_max_age older%20than%2030%20days", false, ""}}},
  };
  config_.spool.maxAgeDays = 30;
  config_.spool.firstRetrySeconds = 0;
  config_.spool.maxAttempts = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now_ = c.keptAt;
    Keep(c.name, c.retryAfter);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(IsoTime(step.at));
      now_ = step.at;
      uploads_.clear();
      TraceCapture trace;
      const std::vector<std::string> lines = Run();
      ASSERT_EQ(lines.size(), 1u);
      const std::string expected =
          std::string(step.line) == "kept" ? std::string("kept ") + c.name + " " : step.line;
      EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
      EXPECT_EQ(uploads_.size(), step.tried ? 1u : 0u);
      std::string clockWarnings;
      for (const std::string& message : trace.Messages("Warning")) {
        if (message.find("wrong clock") != std::string::npos ||
            message.find("the clock shows") != std::string::npos) {
          clockWarnings += message + "\n";
        }
      }
      if (*step.warning == '\0') {
        EXPECT_EQ(clockWarnings, "");
      } else {
        EXPECT_NE(clockWarnings.find(step.warning), std::string::npos) << clockWarnings;
      }
    }
    EXPECT_EQ(CountPending(), 0u + (c.steps.back().tried ? 1u : 0u));
    if (c.steps.back().tried) {
      ASSERT_TRUE(WriteFile(Entry(c.name) + "/metadata.json", "{"));
      Run();  // set aside, out of the next case's way
    }
  }
}

// A run starts no attempt after its twenty minutes: the reports still due are left as they are
// for the next run, which the timer starts within the hour.
TEST_F(PendingRunTest, aRunStartsNoAttemptAfterTwentyMinutes) {
  config_.spool.firstRetrySeconds = 0;
  for (int i = 1; i <= 5; ++i) {
    Keep("r-" + std::to_string(i));
  }
  const std::string waiting = ReadFile(Entry("r-4") + "/metadata.json");
  uploadSeconds_ = 7 * 60;  // the third attempt ends at 21 minutes
  TraceCapture trace;
  const std::vector<std::string> lines = Run();
  EXPECT_EQ(uploads_, (std::vector<std::string>{"r-1", "r-2", "r-3"}));
  ASSERT_EQ(lines.size(), 5u);
  for (const char* uuid : {"r-4", "r-5"}) {
    SCOPED_TRACE(uuid);
    const std::string expected =
        std::string("kept ") + uuid +
        " this%20run%20has%20started%20attempts%20for%2020%20minutes next ";
    EXPECT_EQ(lines[uuid[2] - '1'].rfind(expected, 0), 0u) << lines[uuid[2] - '1'];
  }
  EXPECT_EQ(ReadFile(Entry("r-4") + "/metadata.json"), waiting) << "neither tried nor counted";
  EXPECT_TRUE(
      trace.Contains("Warning: Pending reports: this run started no attempt after 20 "
                     "minutes; 2 due reports wait for the next run"));
  // The next run goes on with them.
  uploadSeconds_ = 0;
  elapsed_ = 0;
  Run();
  EXPECT_EQ(uploads_.size(), 8u);
}

// Each attempt is made in the form the report was first tried in, with the run's own transport
// settings; a report kept without a form takes the run's; a form no configuration could give is
// damaged metadata.
TEST_F(PendingRunTest, aReportIsTriedAgainInItsOwnFormWithTheRunsTransport) {
  config_.protocol = CollectorProtocol::kSocorro;
  config_.product = "Demo";
  config_.version = "2.1";
  config_.clientId = "inst-7";
  config_.annotations = {{"build", "4711"}, {"channel", "beta"}};
  config_.attachments = AttachmentMode::kArchive;
  config_.gzip = true;
  config_.spool.firstRetrySeconds = 0;
  Keep("formed");
  Keep("formless");
  Keep("misformed");
  for (const auto& [uuid, replace] : std::vector<std::pair<std::string, std::string>>{
           {"formless", ""}, {"misformed", R"("protocol": "crashpad")"}}) {
    std::string metadata = ReadFile(Entry(uuid) + "/metadata.json");
    const std::size_t form = metadata.find("\"form\"");
    ASSERT_NE(form, std::string::npos) << metadata;
    const std::size_t protocol = metadata.find("\"protocol\": \"socorro\"", form);
    ASSERT_NE(protocol, std::string::npos) << metadata;
    if (replace.empty()) {
      metadata.replace(form, metadata.find('}', protocol) + 1 - form, "\"formless\": true");
    } else {
      metadata.replace(protocol, std::string("\"protocol\": \"socorro\"").size(), replace);
    }
    ASSERT_TRUE(WriteFile(Entry(uuid) + "/metadata.json", metadata));
  }

  HttpConfig run;
  run.caFile = "run-ca.pem";
  run.timeoutMs = 4321;
  run.lowSpeedBytesPerSecond = 77;
  run.spool = config_.spool;
  config_ = run;
  TraceCapture trace;
  const std::vector<std::string> lines = Run();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "dropped misformed its%20metadata%20is%20damaged,%20set%20aside");
  ASSERT_EQ(uploads_, (std::vector<std::string>{"formed", "formless"}));
  const HttpConfig& formed = forms_[0];
  EXPECT_EQ(formed.protocol, CollectorProtocol::kSocorro);
  EXPECT_EQ(formed.product, "Demo");
  EXPECT_EQ(formed.version, "2.1");
  EXPECT_EQ(formed.clientId, std::optional<std::string>("inst-7"));
  EXPECT_EQ(formed.annotations, (std::vector<std::pair<std::string, std::string>>{
                                    {"build", "4711"}, {"channel", "beta"}}));
  EXPECT_EQ(formed.attachments, AttachmentMode::kArchive);
  EXPECT_TRUE(formed.gzip);
  for (const HttpConfig& form : forms_) {
    EXPECT_EQ(form.caFile, std::optional<std::string>("run-ca.pem"));
    EXPECT_EQ(form.timeoutMs, std::optional<long>(4321));
    EXPECT_EQ(form.lowSpeedBytesPerSecond, std::optional<long>(77));
  }
  EXPECT_EQ(forms_[1].protocol, CollectorProtocol::kArchive);
  EXPECT_FALSE(forms_[1].gzip);
  EXPECT_EQ(trace.Messages("Warning").size(), 1u + 2u + 1u)
      << "the form said once, two failed attempts, the damaged report";
  EXPECT_TRUE(
      trace.Contains("Warning: Report 'formless' records no form: it is sent as the "
                     "configuration now says (protocol 'archive')"));
  // From now on it keeps that form.
  config_.protocol = CollectorProtocol::kMinidump;
  TraceCapture again;
  Run();
  ASSERT_EQ(forms_.size(), 4u);
  EXPECT_EQ(forms_[3].protocol, CollectorProtocol::kArchive);
  EXPECT_FALSE(again.Contains("records no form"));
}

// What the spool set aside goes after maxAgeDays; what an earlier version or another spool set
// aside stays, and so does every pending report.
TEST_F(PendingRunTest, whatTheSpoolSetAsideGoesAfterMaxAgeDaysAndNothingElse) {
  config_.spool.maxAgeDays = 30;
  const std::time_t start = now_;
  for (const char* uuid : {"bad-1", "bad-2"}) {
    Keep(uuid);
    Damage(uuid);
  }
  // Set aside by a spool before markers, and by another spool: never this spool's to remove.
  for (const std::string& foreign :
       {std::string(".damaged-old-0123456789ab"),
        ".damaged-x-ffffffffffffffff-" + std::to_string(start - 400 * kDay) + "-0123456789ab"}) {
    ASSERT_TRUE(WriteFile(pending_ + "/" + foreign, "kept by the user"));
  }
  EXPECT_EQ(Run(), (std::vector<std::string>{
                       "dropped bad-1 its%20metadata%20is%20damaged,%20set%20aside",
                       "dropped bad-2 its%20metadata%20is%20damaged,%20set%20aside"}));
  const std::vector<std::string> setAside = SetAside();
  ASSERT_EQ(setAside.size(), 4u);

  now_ = start + 29 * kDay;
  Keep("good");
  EXPECT_EQ(Run().size(), 1u) << "kept, not due";
  EXPECT_TRUE(uploads_.empty());
  EXPECT_EQ(SetAside(), setAside) << "not old enough";

  now_ = start + 31 * kDay;
  TraceCapture trace;
  EXPECT_EQ(Run().size(), 1u) << "the pending report tried";
  EXPECT_EQ(uploads_, std::vector<std::string>{"good"});
  EXPECT_EQ(SetAside(),
            (std::vector<std::string>{".damaged-old-0123456789ab",
                                      ".damaged-x-ffffffffffffffff-" +
                                          std::to_string(start - 400 * kDay) + "-0123456789ab"}));
  for (const std::string& name : setAside) {
    if (name.rfind(".damaged-bad-", 0) == 0) {
      EXPECT_TRUE(trace.Contains("Warning: Set-aside entry '" + name +
                                 "' removed from the spool: older than 30 days"))
          << name;
    } else {
      EXPECT_EQ(ReadFile(pending_ + "/" + name), "kept by the user");
    }
  }
  EXPECT_EQ(CountPending(), 1u);
}

// Set-aside entries have a bound of their own, the oldest going first; it never counts, nor
// removes, a pending report.
TEST_F(PendingRunTest, setAsideEntriesAreBoundByTheirOwnCountAndSize) {
  struct Case {
    const char* name;
    int older;  // set aside first
    int newer;  // set aside a minute later
    long long maxBytes;
    std::size_t left;
    std::string why;
  };
  const long long copy = static_cast<long long>(ReadFile(archive_).size());
  const Case cases[] = {
      {"count", 5, 20, 512LL << 20, 20, "more than 20 entries are set aside"},
      // Each set-aside entry holds a copy and a little more; the pending report alone fits.
      {"size", 2, 2, 3 * copy, 2,
       "what is set aside holds more than " + std::to_string(3 * copy) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_.spool.dir = dir_.Join(c.name);
    pending_ = config_.spool.dir;
    config_.spool.maxBytes = c.maxBytes;
    config_.spool.maxReports = 100;
    const std::time_t start = now_;
    Keep("pending");
    for (int i = 0; i < c.older + c.newer; ++i) {
      if (i == c.older) {
        Run();
        now_ += 60;
      }
      const std::string uuid = "bad-" + std::to_string(i);
      Keep(uuid);
      Damage(uuid);
    }
    Run();
    ASSERT_EQ(SetAside().size(), static_cast<std::size_t>(c.older + c.newer));
    TraceCapture trace;
    Run();
    ASSERT_EQ(SetAside().size(), c.left);
    for (const std::string& name : SetAside()) {
      EXPECT_NE(name.find("-" + std::to_string(start + 60) + "-"), std::string::npos)
          << name << ": the oldest went first";
    }
    EXPECT_EQ(trace.Messages("Warning").size(), c.older + c.newer - c.left);
    for (const std::string& message : trace.Messages("Warning")) {
      EXPECT_NE(message.find("' removed from the spool: " + c.why + ", the oldest go first"),
                std::string::npos)
          << message;
    }
    EXPECT_EQ(CountPending(), 1u);
    EXPECT_TRUE(PathExists(Entry("pending") + "/metadata.json"));
    EXPECT_TRUE(uploads_.empty()) << "nothing was due";
  }
}

}  // namespace
