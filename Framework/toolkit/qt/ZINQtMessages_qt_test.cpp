// SPDX-License-Identifier: MIT
// Qt's messages on standard error while the host's application exists: its debug and info
// messages and its notices of an unusual environment are not printed, every other message is,
// as Qt prints it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <QLoggingCategory>
#include <QtGlobal>
#include <cstdio>
#include <string>

#include "ScopedTempDir.h"

namespace {

Q_LOGGING_CATEGORY(qtLikeCategory, "qt.qpa.testing", QtDebugMsg)
Q_LOGGING_CATEGORY(hostCategory, "watchdog.testing", QtDebugMsg)

// Standard error, as a file, for the life of the object.
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StandardErrorCapture() { Stop(); }
  std::string Stop() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    return ReadFile(path_);
  }

 private:
  ScopedTempDir dir_;
  std::string path_ = dir_.Join("stderr");
  int saved_ = -1;
};

TEST(ToolkitQtMessages, noticesOfAnUnusualEnvironmentAndQtDebugOutputAreNotPrinted) {
  StandardErrorCapture capture;
  qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-test'");
  qWarning("This plugin does not support propagateSizeHints()");
  qWarning("This plugin does not support raise()");
  qCDebug(qtLikeCategory, "a debug message of Qt's");
  qCInfo(qtLikeCategory, "an info message of Qt's");
  EXPECT_EQ(capture.Stop(), "");
}

TEST(ToolkitQtMessages, everyOtherMessageStillReachesStandardError) {
  struct Case {
    const char* name;
    void (*log)();
    const char* printed;
  };
  const Case cases[] = {
      {"qt_warning", [] { qWarning("QObject::connect: No such signal QObject::nothing()"); },
       "QObject::connect: No such signal QObject::nothing()\n"},
      {"qt_critical", [] { qCritical("QWidget: Cannot create a QWidget without QApplication"); },
       "QWidget: Cannot create a QWidget without QApplication\n"},
      {"qt_category_warning", [] { qCWarning(qtLikeCategory, "no such screen"); },
       "qt.qpa.testing: no such screen\n"},
      // A notice's words inside another warning are not the notice.
      {"notice_words_later", [] { qWarning("Screen: This plugin does not support raise()"); },
       "Screen: This plugin does not support raise()\n"},
      {"host_debug", [] { qCDebug(hostCategory, "the host's own debug line"); },
       "watchdog.testing: the host's own debug line\n"},
      {"host_info", [] { qCInfo(hostCategory, "the host's own info line"); },
       "watchdog.testing: the host's own info line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardErrorCapture capture;
    c.log();
    EXPECT_EQ(capture.Stop(), c.printed);
  }
}

}  // namespace
