// SPDX-License-Identifier: MIT
// What the folder opener's recorders of both systems share (OpenerRecorder.h and
// OpenerRecorder_win.h beside it): waiting for the opener's calls, and showing that an act made
// none. Each recorder gives its calls as its system records them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "FolderOpener.h"
#include "ToolkitEvents.h"
#include "ZINFramework/ZINScripting.h"
#include "ZINFramework/ZINString.h"

// Each call's arguments.
using OpenerCalls = std::vector<std::vector<std::string>>;

class OpenerCallLog {
 public:
  virtual ~OpenerCallLog() = default;

  // The calls recorded so far.
  virtual OpenerCalls Calls() const = 0;

  bool WaitForCalls(std::size_t count, int timeoutMs = kEventWaitMs) const {
    return ZINScript::RunUntil([&] { return Calls().size() >= count; }, timeoutMs);
  }

  // The opener's call may come after the act that made it (from a worker, or a program of its
  // own): to show that an act made none, make one more directly and wait for it. A call made
  // before it has had the same time to arrive. Gives the calls other than that one.
  OpenerCalls CallsBeforeControl() const {
    const std::size_t before = Calls().size();
    if (OpenFolder(ZINUtf8ToUtf16(control_).c_str()) != kOpenFolderOk ||
        !WaitForCalls(before + 1)) {
      return {{"<control call did not arrive>"}};
    }
    ZINScript::RunFor(100);
    OpenerCalls others;
    for (auto& call : Calls()) {
      if (!(call.size() == 1 && call[0] == control_)) {
        others.push_back(call);
      }
    }
    return others;
  }

 protected:
  // `control`: the folder of the control call, an absolute path no test opens.
  explicit OpenerCallLog(std::string control) : control_(std::move(control)) {}
  OpenerCallLog(const OpenerCallLog&) = delete;
  OpenerCallLog& operator=(const OpenerCallLog&) = delete;

 private:
  std::string control_;
};
