// SPDX-License-Identifier: MIT
// Threads on Windows: over std::thread, named through SetThreadDescription.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "ZINFramework/ZINThreads.h"

namespace {

struct Seen {
  std::wstring name;
  std::atomic<int> runs{0};
};

using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

int Record(void* argument) {
  auto* seen = static_cast<Seen*>(argument);
  static const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR description = nullptr;
  if (get != nullptr && SUCCEEDED(get(GetCurrentThread(), &description))) {
    seen->name = description;
    LocalFree(description);
  }
  seen->runs.fetch_add(1);
  return 42;
}

TEST(WindowsThreads, RunsOnceNamedAndGivesItsExitCode) {
  Seen seen;
  ZINThreads thread("QRVSysExtractionWorker", &seen, -1, 0, 0);
  ASSERT_EQ(thread.SetFunction(Record), 0);
  ASSERT_EQ(thread.Run(0), 0);
  EXPECT_EQ(thread.Run(0), -1);
  ASSERT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetExitCode(), 42);
  EXPECT_EQ(seen.runs.load(), 1);
  EXPECT_EQ(seen.name, L"QRVSysExtractio");  // cut to 15 bytes, as on Linux
}

TEST(WindowsThreads, WithoutAFunctionNothingRuns) {
  ZINThreads thread("idle", nullptr, -1, 0, 0);
  EXPECT_EQ(thread.Run(0), -1);
  EXPECT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetExitCode(), 0);
  EXPECT_EQ(thread.SetFunction(nullptr), -1);
}

}  // namespace
