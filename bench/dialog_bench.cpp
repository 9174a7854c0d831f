// SPDX-License-Identifier: MIT
// Dialog figures: start-up (factory call to visible dialog), decision latency (press to Finish
// done, pressed at random instants of the count), countdown accuracy over a whole 15-second count,
// and resident memory per lifecycle.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "Countdown.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "RecordBuilder.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINScripting.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDialogName = "QRVSysWatchDogSendReportCmd";

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Lifecycle {
  bool destroyed = false;
  std::vector<std::pair<Clock::time_point, std::u16string>> titles;
};

Lifecycle* current = nullptr;

void Observe(const ZINScript::Event& event) {
  if (current == nullptr)
    return;
  if (event.kind == ZINScript::EventKind::kDestroyed && event.name == kDialogName) {
    current->destroyed = true;
  } else if (event.kind == ZINScript::EventKind::kTitleApplied && event.name == "SendReportNO") {
    current->titles.emplace_back(Clock::now(), event.title);
  }
}

// One dialog from the factory call to its destruction; gives the factory's duration and, when
// `pressAfterMs` >= 0, the duration of the press (the handler runs Finish inside it).
std::pair<double, double> RunLifecycle(SendReportRecord& record, int pressAfterMs,
                                       Lifecycle& life) {
  countdownCancelled.store(0);
  current = &life;
  const auto start = Clock::now();
  new QRVSysWatchDogSendReportCmd(&record);
  const double startup = Ms(Clock::now() - start);
  double decision = -1;
  if (pressAfterMs >= 0) {
    ZINScript::RunFor(pressAfterMs);
    const auto pressed = Clock::now();
    ZINScript::Press("SendReportNO");
    decision = Ms(Clock::now() - pressed);
  }
  ZINScript::RunUntil([&] { return life.destroyed; }, 30000);
  current = nullptr;
  return {startup, decision};
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ZINInteractiveApplication application(argc, argv);
  ScopedTempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path());
  ScopedEnv trace("QRVSYS_TRACE_FILE", tmp.Join("trace.log"));
  ScopedEnv catalogs("ZIN_MSGCATALOG_PATH", std::string(QRVSYS_SOURCE_DIR) + "/resources/msg");
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", "0");
  ZINScript::AddObserver(&Observe);
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;

  SendReportRecord record = RecordBuilder().Detailed(true).Crash(true).Uuid("bench").Build();

  // Warm up: the first dialog pays for fonts and styles once per process.
  {
    Lifecycle life;
    RunLifecycle(record, 0, life);
  }

  std::vector<double> startup, decision;
  std::mt19937 random(42);
  std::uniform_int_distribution<int> instant(0, 1999);
  const int lifecycles = quick ? 20 : 200;
  for (int i = 0; i < lifecycles; ++i) {
    record.status = 2;
    Lifecycle life;
    auto [s, d] = RunLifecycle(record, instant(random), life);
    startup.push_back(s);
    decision.push_back(d);
  }
  Report("dialog", "start-up: factory call to visible dialog", "ms", Summarise(startup), 50);
  Report("dialog", "decision: press to Finish done", "ms", Summarise(decision), 20);
  // Against a countdown that sleeps whole seconds: Finish would join a thread asleep for up to
  // a second.
  Report("dialog", "decision p99 vs a one-second sleep join", "ms", Summarise(decision), 20, "max",
         "one-second sleep join (up to 1000 ms)", 1000.0 / Summarise(decision).p99);

  // Countdown accuracy: each label against its nominal second, over a whole 15-second count.
  if (!quick) {
    SendReportRecord plain = RecordBuilder().Build();
    Lifecycle life;
    countdownCancelled.store(0);
    current = &life;
    const auto start = Clock::now();
    new QRVSysWatchDogSendReportCmd(&plain);
    ZINScript::RunUntil([&] { return life.destroyed; }, 30000);
    current = nullptr;
    std::vector<double> error;
    int tick = 0;
    for (const auto& [when, title] : life.titles) {
      if (title.find(u" (") == std::u16string::npos)
        continue;  // the initial label
      ++tick;
      error.push_back(std::abs(Ms(when - start) - 1000.0 * tick));
    }
    Report("dialog", "countdown: label vs nominal second (15 s count)", "ms", Summarise(error), 30);
  }

  // Memory: resident growth over many lifecycles, after a warm-up.
  {
    const int warm = quick ? 10 : 100, measured = quick ? 50 : 1000;
    for (int i = 0; i < warm; ++i) {
      Lifecycle l;
      record.status = 2;
      RunLifecycle(record, 0, l);
    }
    const long before = ResidentKiB();
    for (int i = 0; i < measured; ++i) {
      Lifecycle l;
      record.status = 2;
      RunLifecycle(record, 0, l);
    }
    const double growthKiB = static_cast<double>(ResidentKiB() - before);
    Summary s;
    s.median = s.p1 = s.p99 = s.min = s.max = growthKiB / measured * 1024.0;
    s.count = 1;
    Report("dialog", "memory: resident growth per lifecycle", "bytes", s, 1024.0 * 1024 / measured);
  }
  return 0;
}
