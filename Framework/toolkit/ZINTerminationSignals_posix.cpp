#include "ZINTerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];

// Written before any handler is installed and read by the handler only.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[kCount];
bool installed[kCount] = {};

void DefaultAgain() {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (installed[i]) {
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      sigaction(kSignals[i], &fallback, nullptr);
    }
  }
}

// Async-signal-safe only: sigaction and write.
void OnTerminationSignal(int signal) {
  const int saved = errno;
  DefaultAgain();
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)write(pipeEnds[1], &number, 1);
  errno = saved;
}

}  // namespace

namespace ZINToolkit {

int InstallTerminationSignals() {
  // Made once and kept for the process's life: a handler running on another thread as the
  // handlers are removed still writes into this pipe, never into a file that took its number.
  if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
    return -1;
  }
  (void)TakeTerminationSignal();  // what came for an application before this one
  bool any = false;
  for (bool is : installed) {
    any = any || is;
  }
  if (any) {
    return pipeEnds[0];
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction handler {};
    handler.sa_handler = OnTerminationSignal;
    sigemptyset(&handler.sa_mask);
    for (int other : kSignals) {
      sigaddset(&handler.sa_mask, other);  // one handler at a time
    }
    handler.sa_flags = SA_RESTART;
    installed[i] = sigaction(kSignals[i], &handler, &previous[i]) == 0;
    any = any || installed[i];
  }
  return any ? pipeEnds[0] : -1;
}

void RemoveTerminationSignals() {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (installed[i]) {
      struct sigaction current {};
      // A handler that gave the default back already is left so.
      if (sigaction(kSignals[i], nullptr, &current) == 0 &&
          current.sa_handler == OnTerminationSignal) {
        sigaction(kSignals[i], &previous[i], nullptr);
      }
      installed[i] = false;
    }
  }
}

int TakeTerminationSignal() {
  int signal = 0;
  unsigned char number = 0;
  while (pipeEnds[0] >= 0 && read(pipeEnds[0], &number, 1) == 1) {
    signal = signal == 0 ? number : signal;
  }
  return signal;
}

}  // namespace ZINToolkit
