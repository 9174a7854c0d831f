// SPDX-License-Identifier: MIT
// Without a vendor's configuration the dialog is the one it always was, byte for byte: the host's
// dump of its widgets and texts, its trace and its status are those the dialog gave before it could
// be configured at all (test/golden/unconfigured-dialog, made by that dialog).
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostRunner.h"
#include "ScopedTempDir.h"

namespace {

struct GoldenCase {
  const char* name;
  const char* locale;
  bool catalogs;  // the shipped catalogs; otherwise none, and every default shows
  std::vector<std::string> record;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string WithBackslashes(std::string path) {
  for (char& c : path) {
    c = c == '/' ? '\\' : c;
  }
  return path;
}

// The folder of the build tree: the one that holds the test plug-ins' folder.
std::string BuildFolder() {
  const std::string plugins = QRVSYS_TEST_PLUGIN_DIR;
  return plugins.substr(0, plugins.find_last_of("/\\"));
}

// The trace as the golden files keep it: without times, with the run's own folders named, and
// with the source line of an Error left out (the file's lines move with every change).
std::string Normalised(const std::string& trace, const std::string& tmp) {
  std::istringstream lines(trace);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(line.find(' ') + 1);
    for (const std::string& folder : {tmp, WithBackslashes(tmp)}) {
      line = Replaced(line, folder, "<tmp>");
    }
    for (const std::string& folder : {BuildFolder(), WithBackslashes(BuildFolder())}) {
      line = Replaced(line, folder, "<build>");
    }
    out += std::regex_replace(line, std::regex(":[0-9]+\\)$"), ":<line>)") + "\n";
  }
  return out;
}

std::string GoldenFile(const std::string& name) {
  return std::string(QRVSYS_SOURCE_DIR) + "/test/golden/unconfigured-dialog/" + name;
}

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name;
}

class UnconfiguredDialogTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(UnconfiguredDialogTest, withoutAVendorConfigurationIsTheDialogItAlwaysWas) {
  const GoldenCase& c = GetParam();
  ScopedTempDir tmp;
  HostEnv env = TempDirEnv(tmp.path());
  env.insert(env.end(),
             {{"LC_ALL", c.locale},
              {"QRVSYS_TRACE_FILE", tmp.Join("trace.log")},
              {"QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR},
              {"QRVSYS_RECORDING_FILE", tmp.Join("calls.jsonl")},
              {"ZIN_MSGCATALOG_PATH",
               c.catalogs ? std::string(QRVSYS_SOURCE_DIR) + "/resources/msg" : tmp.Join("none")}});
  std::vector<std::string> args = c.record;
  args.insert(args.end(), {"--dump", tmp.Join("dump.json") + "@300", "--act", "close@600"});
  const HostRun run = RunHost(args, env);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(tmp.Join("dump.json")), ReadFile(GoldenFile(std::string(c.name) + ".json")));
  const std::string status = run.out.substr(run.out.rfind("status "));
#ifdef _WIN32
  const std::string traceFile = std::string(c.name) + ".win.trace";
#else
  const std::string traceFile = std::string(c.name) + ".trace";
#endif
  EXPECT_EQ(Normalised(ReadFile(tmp.Join("trace.log")), tmp.path()) + status,
            ReadFile(GoldenFile(traceFile)));
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnconfiguredDialogTest,
    testing::Values(
        GoldenCase{
            "en_detailed_crash",
            "en_US.UTF-8",
            true,
            {"--detailed", "--crash", "--uuid", "3f6e0c5a-9b1d-4c2e-8f7a-123456789abc",
             "--comm-plugin", "QRVSysTestComPlugin", "--server", "https://reports.example/upload"}},
        GoldenCase{
            "de_plain_session", "de_DE.UTF-8", true, {"--comm-plugin", "QRVSysTestComPlugin"}},
        GoldenCase{"ar_plain_crash", "ar_EG.UTF-8", true, {"--crash"}},
        GoldenCase{"ja_detailed_session", "ja_JP.UTF-8", true, {"--detailed", "--uuid", "abc"}},
        GoldenCase{"defaults_null_record", "en_US.UTF-8", false, {"--null-record"}}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
