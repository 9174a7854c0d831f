// SPDX-License-Identifier: MIT
// The library's dynamic symbol table as the system's loader sees it (ELF).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Defined symbols of the library's dynamic symbol table, without the linker's own markers.
std::set<std::string> ExportedSymbols(const std::string& library) {
  std::set<std::string> symbols;
  const std::string command = "nm -D --defined-only " + library + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return symbols;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[900] = {};
    if (std::sscanf(line, "%*s %c %899s", &type, name) == 2 && type != 'A' &&
        std::string(name) != "_init" && std::string(name) != "_fini") {
      symbols.insert(name);
    }
  }
  pclose(pipe);
  return symbols;
}

TEST(Exports, libraryExportsExactlyItsTwoEntryPoints) {
  EXPECT_EQ(ExportedSymbols(QRVSYS_UI_LIBRARY),
            (std::set<std::string>{"ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI",
                                   "fctCreateQRVSysIRSendReportUI"}));
}

}  // namespace
