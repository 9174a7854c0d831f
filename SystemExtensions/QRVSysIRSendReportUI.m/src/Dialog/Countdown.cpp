// SPDX-License-Identifier: MIT
// The countdown on the default button and the timeout that takes its decision.
#include "Countdown.h"

#include <condition_variable>
#include <mutex>

#include "DialogTexts.h"
#include "QRVSysWatchDogSendReportCmd.h"

std::atomic<std::uint8_t> countdownCancelled{0};

namespace {

// Only wakes sleepers: the flag itself is the atomic byte, read without the lock.
std::mutex wakeMutex;
std::condition_variable wakeUp;

std::atomic<std::int64_t> stepMilliseconds{1000};

constexpr int kThreadPriority = -1;
constexpr int kThreadStackSize = 0;
constexpr int kThreadFlags = 0;
// The count goes down to this value inclusive before the timeout message is posted.
constexpr std::int32_t kLastCounter = -1;

}  // namespace

void RaiseCountdownCancelled() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    countdownCancelled.store(1);
  }
  wakeUp.notify_all();
}

void WaitForCountdownDeadline(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(wakeMutex);
  wakeUp.wait_until(lock, deadline, [] { return countdownCancelled.load() != 0; });
}

void SetCountdownStep(std::chrono::milliseconds step) {
  stepMilliseconds.store(step.count());
}
std::chrono::milliseconds GetCountdownStep() {
  return std::chrono::milliseconds(stepMilliseconds.load());
}

void QRVSysWatchDogSendReportCmd::StartCountdown() {
  // The handler is chosen once: a later change of the default button does not change it.
  if (defaultButton != nullptr && defaultButton == yesButton) {
    AddAnalyseNotificationCB(nullptr, ZINMsgQSingleMsgNotif::ClassName(),
                             &QRVSysWatchDogSendReportCmd::OnSendReport, nullptr);
  } else {
    AddAnalyseNotificationCB(nullptr, ZINMsgQSingleMsgNotif::ClassName(),
                             &QRVSysWatchDogSendReportCmd::OnDoNotSend, nullptr);
  }

  // Without a default button (an interrupted layout) the count has no label to show; it still
  // runs and declines when it expires.
  baseLabel = Text(kCountdownLabelKey,
                   defaultButton != nullptr ? defaultButton->GetTitle() : ZINUnicodeString());
  if (defaultButton != nullptr) {
    defaultButton->SetDefault(true);  // Enter takes the action the count stands for
  }

  messageQueue = ZINThrMessageQueue::GetMainThreadMessageQueue();
  if (messageQueue != nullptr) {
    messageQueue->Activate();
    if (auto* mainQueue = dynamic_cast<ZINMainThreadMessageQueue*>(messageQueue)) {
      mainQueue->SetDestinationCommand(this);
    }
  }

  countdownThread = new ZINThreads("QRVSysWatchDogSendReportCountingThread", this, kThreadPriority,
                                   kThreadStackSize, kThreadFlags);
  countdownThread->SetFunction(&CountdownThreadMain);
  countdownThread->Run(0);
}

int CountdownThreadMain(void* argument) {
  if (argument == nullptr) {
    return -1;
  }
  auto* dialog = static_cast<QRVSysWatchDogSendReportCmd*>(argument);
  std::int32_t counter = static_cast<std::int32_t>(dialog->countdownSeconds);

  // Each tick has a fixed deadline from the start, so the count does not drift; a raised flag cuts
  // the current wait short, and the tick that follows still writes its numbered label.
  const auto start = std::chrono::steady_clock::now();
  const auto step = GetCountdownStep();
  for (int tick = 1; counter >= kLastCounter && !IsCountdownCancelled(); ++tick) {
    WaitForCountdownDeadline(start + tick * step);
    dialog->UpdateCountdownTitle(counter);
    --counter;
  }

  if (IsCountdownCancelled()) {
    if (dialog->defaultButton != nullptr) {
      dialog->defaultButton->SetTitle(dialog->baseLabel);
    }
    return 0;
  }
  if (dialog->messageQueue != nullptr) {
    dialog->messageQueue->Post(ZINThrMessage_var(new ZINThrMessage()));
  }
  return 0;
}

void QRVSysWatchDogSendReportCmd::UpdateCountdownTitle(std::int64_t counter) {
  if (defaultButton == nullptr) {
    return;
  }
  countdownTitle = baseLabel;
  countText.BuildFromNum(counter, "%02ld");
  countdownTitle.Append(ZINUnicodeString(" ("));
  countdownTitle.Append(countText);
  countdownTitle.Append(ZINUnicodeString(")"));
  defaultButton->SetTitle(countdownTitle);
}
