// SPDX-License-Identifier: MIT
// A thread of the framework: made with a name and an argument, given its function, run once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZINFramework/ZINExport.h"

class ZINThreadsPrivate;

class ZINCORE_EXPORT ZINThreads {
 public:
  using Function = int (*)(void* argument);

  // `name` names the system thread (cut to 15 bytes). `priority`, `stackSize` and `flags` are
  // kept; -1 and 0 mean the defaults. The thread does not run yet.
  ZINThreads(const char* name, void* argument, int priority, int stackSize, int flags);
  // Joins the thread when it is still running.
  virtual ~ZINThreads();

  // Gives 0, or -1 when `function` is null or the thread has started.
  int SetFunction(Function function);
  // Starts the function once; `flags` has no effect. Gives 0, or -1 without a function, when it
  // already ran or when the system cannot make a thread.
  int Run(std::uint64_t flags);
  // Returns once the function has returned, at once when it has or never started. Gives 0, or
  // -1 when called on the thread itself.
  int Join();
  // The function's result once joined; 0 before.
  int GetExitCode() const;
  // True from a successful Run until the function has returned. Any thread.
  bool IsRunning() const;

 private:
  std::unique_ptr<ZINThreadsPrivate> d_;
};
