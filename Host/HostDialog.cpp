// SPDX-License-Identifier: MIT
// The host's dialog part: the toolkit's application, the dialog the factory makes, the scripted
// acts, typing, dumps and screenshots at their times, the heartbeat, and the status once the
// dialog has ended the event loop. A module of its own because it is what links the toolkit.
#include "HostDialog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "HostMessages.h"
#include "HostOptions.h"
#include "HostPlatform.h"
#include "OutputFile.h"
#include "ScriptSchedule.h"
#include "ZINFramework/QRVSysControlEscape.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINScripting.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr const char* kDialogName = "QRVSysWatchDogSendReportCmd";

}  // namespace

int QRVSysWatchDogHostRunDialog(int* argcPointer, char** argv, HostOptions* optionsPointer,
                                fctCreateQRVSysIRSendReportUI_t factory) {
  int& argc = *argcPointer;
  HostOptions& options = *optionsPointer;
  ZINInteractiveApplication application(argc, argv);

  using Clock = std::chrono::steady_clock;
  Clock::time_point factoryCall;
  auto timing = [&](const std::string& event, Clock::time_point at = Clock::now()) {
    if (options.timings) {
      const double ms = std::chrono::duration<double, std::milli>(at - factoryCall).count();
      // An act's name comes from the command line: escaped as every line of the host is.
      std::printf("timing %s %.1f\n", QRVSysEscapeControls(event).c_str(), ms);
      std::fflush(stdout);
    }
  };

  bool destroyRequested = false;
  bool destroyed = false;
  const bool nullRecord = options.source == HostOptions::RecordSource::kNull;
  // The status goes back to the record file as soon as the dialog is gone: at the end of the
  // session Windows may end the process once the dialog has answered, before the loop returns.
  bool recordWritten = false;
  auto writeRecord = [&] {
    if (recordWritten) {
      return;
    }
    recordWritten = true;
    if (options.source == HostOptions::RecordSource::kFile &&
        !options.recordFile.WriteBack(options.record)) {
      PrintHostError("cannot write the record back to '" + options.recordPath + "'");
    }
  };
  ZINScript::AddObserver([&](const ZINScript::Event& event) {
    if (event.name != kDialogName) {
      return;
    }
    if (event.kind == ZINScript::EventKind::kDestructionRequested && !destroyRequested) {
      destroyRequested = true;
      timing("destroy-requested");
    } else if (event.kind == ZINScript::EventKind::kDestroyed) {
      destroyed = true;
      timing("destroyed");
      writeRecord();
      // A dialog on its fallback record leaves the application running; the host ends it then.
      if (nullRecord) {
        application.Destroy();
      }
    }
  });

  factoryCall = Clock::now();
  QRVSysWatchDogSendReportCmd* dialog = factory(nullRecord ? nullptr : &options.record);
  if (dialog == nullptr) {
    PrintHostError("the dialog could not be created");
    return 4;
  }
  const Clock::time_point shown = Clock::now();
  timing("shown", shown);

  // A 10 ms heartbeat on the interface thread over the dialog's life and the work its teardown
  // leaves, until the event loop returns: how late a beat runs is how long the thread was held
  // up, so any run shows whether the window froze.
  const auto beatInterval = std::chrono::milliseconds(10);
  Clock::time_point nextBeat = Clock::now() + beatInterval;
  double stallMaxMs = 0;
  bool loopReturned = false;
  std::function<void()> beat = [&] {
    const Clock::time_point now = Clock::now();
    stallMaxMs =
        std::max(stallMaxMs, std::chrono::duration<double, std::milli>(now - nextBeat).count());
    while (nextBeat <= now) {
      nextBeat += beatInterval;  // beats missed while held up are not owed
    }
    if (!loopReturned) {
      // Rounded up: a wait cut short would wake the beat early, and it would then spin through
      // zero-delay posts until it was due.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextBeat - now);
      ZINScript::Post(static_cast<int>(wait.count()), beat);
    }
  };
  ZINScript::Post(static_cast<int>(beatInterval.count()), beat);

  ScriptSchedule schedule;
  for (const TimedAction& action : options.actions) {
    schedule.Add(action.atMs, action.position, [&timing, action] {
      // The act blocked when the event loop ran before it returned, as a modal notice's loop does.
      auto running = std::make_shared<bool>(true);
      auto blocked = std::make_shared<bool>(false);
      ZINScript::Post(0, [running, blocked] { *blocked = *running; });
      timing("act:" + action.target);
      if (!ZINScript::Act(action.target.c_str())) {
        PrintHostError("nothing named '" + action.target + "' to act on");
      }
      *running = false;
      if (*blocked) {
        timing("act-done:" + action.target);
      }
    });
  }
  for (const TimedText& typed : options.typing) {
    schedule.Add(typed.atMs, typed.position, [&timing, typed] {
      timing("type:" + typed.target);
      if (!ZINScript::Type(typed.target.c_str(), ZINUtf8ToUtf16(typed.text))) {
        PrintHostError("no editor named '" + typed.target + "' to type into");
      }
    });
  }
  // A file that could not be written is said at once; the dialog goes on to its end, and the
  // host's exit code tells the caller afterwards.
  bool outputFailed = false;
  for (const TimedFile& shot : options.screenshots) {
    schedule.Add(shot.atMs, shot.position, [shot, &outputFailed] {
      std::string png;
      std::string why = "the dialog cannot be grabbed";
      if (!ZINScript::GrabPngData(kDialogName, &png) || !WriteOutputFile(shot.path, png, why)) {
        PrintHostError("no screenshot written to '" + shot.path + "': " + why);
        outputFailed = true;
      }
    });
  }
  for (const TimedFile& dump : options.dumps) {
    schedule.Add(dump.atMs, dump.position, [dump, &outputFailed] {
      std::string why;
      if (!WriteOutputFile(dump.path, ZINScript::DescribeTree(kDialogName) + "\n", why)) {
        PrintHostError("no dump written to '" + dump.path + "': " + why);
        outputFailed = true;
      }
    });
  }
  schedule.Start(shown);

  application.Run();
  loopReturned = true;
  // Let a deletion that was requested last run before the status is read.
  if (!destroyed) {
    ZINScript::RunUntil([&] { return destroyed; }, 2000);
  }

  if (options.timings) {
    std::printf("timing stall-max %.1f\n", stallMaxMs);
  }

  writeRecord();
  if (nullRecord) {
    std::printf("status none\n");
  } else {
    std::printf("status %u\n", options.record.status);
  }
  // Asked to end by a signal, the host ends by it once its part is done, as the one who sent it
  // expects (a shell stops its script, a service manager sees a clean stop).
  if (const int signal = application.GetEndingSignal(); signal != 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    HostEndBySignal(signal);
  }
  return outputFailed ? kHostExitOutputNotWritten : 0;
}
