#include "ZINQtMessages_qt.h"

#include <QString>
#include <atomic>
#include <cstring>

namespace {

// The warnings Qt prints for an environment it finds unusual but works in, by how they begin:
// the runtime folder it then makes up itself, and window manager requests that the offscreen and
// minimal platforms cannot carry out and a dialog does not need.
constexpr const char* kEnvironmentNotices[] = {
    "QStandardPaths: XDG_RUNTIME_DIR not set",
    "This plugin does not support propagateSizeHints()",
    "This plugin does not support raise()",
    "This plugin does not support lower()",
    "This plugin does not support grabbing the keyboard",
    "This plugin does not support grabbing the mouse",
    "This plugin does not support setting window opacity",
    "This plugin does not support setting window masks",
};

// Qt's own logging categories; a host's may be anything else.
constexpr const char kQtCategories[] = "qt.";

std::atomic<QtMessageHandler> previousHandler{nullptr};
std::atomic<bool> installed{false};

void FilterQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (ZINIsQtNoise(type, context.category, message.toUtf8().constData())) {
    return;
  }
  const QtMessageHandler previous = previousHandler.load();
  if (previous != nullptr) {
    previous(type, context, message);
  }
}

}  // namespace

bool ZINIsQtNoise(QtMsgType type, const char* category, const char* message) {
  if (type == QtDebugMsg || type == QtInfoMsg) {
    return category != nullptr &&
           std::strncmp(category, kQtCategories, std::strlen(kQtCategories)) == 0;
  }
  if (type != QtWarningMsg || message == nullptr) {
    return false;
  }
  for (const char* notice : kEnvironmentNotices) {
    if (std::strncmp(message, notice, std::strlen(notice)) == 0) {
      return true;
    }
  }
  return false;
}

void ZINInstallQtMessageFilter() {
  if (installed.exchange(true)) {
    return;
  }
  // Qt gives its own default handler when none was installed, so the messages that pass are
  // printed exactly as before.
  previousHandler.store(qInstallMessageHandler(FilterQtMessage));
}

void ZINUninstallQtMessageFilter() {
  if (!installed.exchange(false)) {
    return;
  }
  const QtMessageHandler ours = qInstallMessageHandler(previousHandler.load());
  if (ours != FilterQtMessage) {
    // Someone installed a handler of their own over ours since: theirs stays.
    qInstallMessageHandler(ours);
  }
}
