// SPDX-License-Identifier: MIT
// The host tests' Windows cases: devices, named pipes and reparse points at a record file's name,
// and paths beyond MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

#include "HostRunner.h"
#include "HostTestCases.h"
#include "HostileArchives.h"
#include "RecordBuilder.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(const std::wstring& wide) {
  return ZINUtf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string PipeName() {
  static std::atomic<int> next{0};
  return "\\\\.\\pipe\\qrvsys-host-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(next++);
}

// A file symbolic link that shows as a reparse point, where the system lets this user make one.
bool MakeFileLink(const std::string& link, const std::string& target) {
  if (!CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(Wide(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::vector<NotARegularFile> NotRegularRecordFiles(const ScopedTempDir& dir) {
  EXPECT_TRUE(CreateDirectoryW(Wide(dir.Join("record.dir")).c_str(), nullptr));
  // A pipe with a free instance: the open succeeds, and a read would wait for the server.
  const std::string pipe = PipeName();
  HANDLE server = CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  EXPECT_NE(server, INVALID_HANDLE_VALUE);
  std::shared_ptr<void> keep(server, [](void* handle) { CloseHandle(handle); });
  return {{"named_pipe", pipe, keep},
          {"device", "NUL", nullptr},
          {"directory", dir.Join("record.dir"), nullptr}};
}

std::vector<UnwritableOutput> SystemUnwritableOutputs(const ScopedTempDir&) {
  // A pipe whose server never reads, behind small buffers: the write waits for it. An instance
  // for each run of the case (a dump and a screenshot).
  const std::string pipe = PipeName();
  std::vector<HANDLE> instances;
  for (int i = 0; i < 2; ++i) {
    instances.push_back(CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 2, 1024, 1024, 0, nullptr));
    EXPECT_NE(instances.back(), INVALID_HANDLE_VALUE);
  }
  std::shared_ptr<void> keep(new std::vector<HANDLE>(instances), [](void* held) {
    auto* handles = static_cast<std::vector<HANDLE>*>(held);
    for (HANDLE handle : *handles) {
      CloseHandle(handle);
    }
    delete handles;
  });
  // Wine's screenshot shows no control and fits in the pipe's buffer: only the dump cannot.
  return {{"pipe_whose_reader_takes_nothing", pipe, keep, "the reader took only ", true}};
}

std::vector<RecordSwap> SystemRecordSwaps() {
  return {};
}

std::string DeepDirectory(const ScopedTempDir& dir, std::size_t length) {
  std::string path = dir.path();
  while (path.size() < length) {
    path += "\\deep-folder-" + std::to_string(path.size());
    EXPECT_TRUE(CreateDirectoryW(Wide(OpenableName(path)).c_str(), nullptr)) << path;
  }
  return path;
}

std::string OpenableName(const std::string& name) {
  std::wstring wide = Wide(name);
  for (wchar_t& c : wide) {
    c = c == L'/' ? L'\\' : c;
  }
  return wide.rfind(L"\\\\?\\", 0) == 0 ? name : "\\\\?\\" + Narrow(wide);
}

std::string ScreenshotLimitation() {
  // Wine's PrintWindow sends the window WM_PRINT, and its DefWindowProc paints only the window's
  // own background for it: no child control, no frame. On Windows the controls are in the picture.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    return "under Wine a window's picture (PrintWindow) holds none of its child controls, so "
           "an act on a control does not show in it";
  }
  return {};
}

namespace {

class HostWindowsTest : public testing::Test {
 protected:
  ScopedTempDir tmp_;
};

// A link at the record's name is not followed, neither when the record is read nor when it is
// written back.
TEST_F(HostWindowsTest, recordFileThatIsASymbolicLinkIsRefused) {
  const SendReportRecord record = RecordBuilder().Uuid("host-link").Build();
  const std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  const std::string target = tmp_.Join("target.rec");
  const std::string link = tmp_.Join("link.rec");
  ASSERT_TRUE(WriteFile(target, bytes));
  if (!MakeFileLink(link, target)) {
    GTEST_SKIP() << "this system makes no file symbolic link that shows as a reparse point (Wine "
                    "makes none)";
  }
  const HostRun run = RunHost({"--record", link}, TempDirEnv(tmp_.path()), 20);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err,
            "QRVSysWatchDogHost: cannot read the record file '" + link + "': not a regular file\n");
  EXPECT_TRUE(ReadFile(target) == bytes);
}

}  // namespace

namespace {

// The host's own visible dialog window, found among the desktop's by its process.
HWND DialogWindowOf(unsigned long process) {
  struct Search {
    DWORD process;
    HWND found;
  } search{static_cast<DWORD>(process), nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (owner == s->process && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Looks every few milliseconds, up to the bound: what is waited for happens in another process.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Sleep(10);
  }
  return true;
}

// The end of the session reaches the host's dialog as the system gives it, from another process:
// once the dialog has answered, the system may end the host at any moment, so by then the
// unpacked report is gone and the record written back; nothing was decided or sent.
TEST(HostSessionEndTest, theEndOfTheSessionRemovesThePreviewAndWritesTheRecordBeforeItIsAnswered) {
  ScopedTempDir tmp;
  const std::string archive = tmp.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("secret.txt", "the report's contents").WriteTo(archive));
  const SendReportRecord record = RecordBuilder()
                                      .Detailed(true)
                                      .Uuid("host-session")
                                      .ReportPath(archive)
                                      .CommPlugin("QRVSysTestComPlugin")
                                      .ServerUrl("http://127.0.0.1:9/")
                                      .Build();
  const std::string file = tmp.Join("request.rec");
  ASSERT_TRUE(WriteFile(file, std::string(reinterpret_cast<const char*>(&record), sizeof record)));
  HostEnv env = TempDirEnv(tmp.path());
  env.insert(env.end(), {{"QRVSYS_TRACE_FILE", tmp.Join("trace.log")},
                         {"QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR},
                         {"QRVSYS_RECORDING_FILE", tmp.Join("calls.jsonl")},
                         {"ZIN_MSGCATALOG_PATH", tmp.Join("none")},
                         {"PLX_ODT_IN", "1"}});
  HostProcess host({"--record", file, "--act", "PreviewContent@100", "--timings"}, env);
  ASSERT_TRUE(host.Started());
  const auto unpacked = [&] {
    for (const std::string& dir : PreviewDirs(tmp.path())) {
      if (PathExists(dir + "\\secret.txt")) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(WaitFor(unpacked, 30));
  const HWND window = DialogWindowOf(host.Id());
  ASSERT_NE(window, nullptr);

  DWORD_PTR answer = 0;
  ASSERT_NE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000,
                                &answer),
            0);
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  ASSERT_NE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000,
                                &answer),
            0);
  // Answered: what the host had to do is done.
  EXPECT_TRUE(PreviewDirs(tmp.path()).empty()) << "the unpacked report was left behind";
  EXPECT_NE(host.OutSoFar().find("timing destroyed"), std::string::npos) << host.OutSoFar();

  const HostRun run = host.Wait(30);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("status 2\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("cannot write the record back"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(file).size(), sizeof(SendReportRecord));
  EXPECT_EQ(ReadFile(tmp.Join("calls.jsonl")).find("\"entry\":\"com\""), std::string::npos);
}

}  // namespace
