#include "HostMessages.h"

#include <cstdio>

#include "ZINFramework/QRVSysControlEscape.h"

void PrintHostError(const std::string& message) {
  std::fprintf(stderr, "QRVSysWatchDogHost: %s\n", QRVSysEscapeControls(message).c_str());
}

void PrintHostLine(const std::string& line) {
  std::printf("%s\n", QRVSysEscapeControls(line).c_str());
  std::fflush(stdout);
}
