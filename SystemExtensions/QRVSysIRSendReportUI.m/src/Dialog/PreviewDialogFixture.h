// SPDX-License-Identifier: MIT
// Preview Content through the real dialog: what the tests of the preview share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DialogTestFixture.h"
#include "HostileArchives.h"
#include "ZipBuilder.h"
#ifdef _WIN32
#include "OpenerRecorder_win.h"
#else
#include "OpenerRecorder.h"
#endif

inline constexpr const char* kPreviewButton = "PreviewContent";

class PreviewDialogTest : public DialogTest {
 protected:
  PreviewDialogTest() : recorder_(tmp_) {}

  void Start(const std::string& reportPath) {
    record_ = RecordBuilder().ReportPath(reportPath).Build();
    Open(&record_);
  }

  // A press, after which the button must be active again whatever happened.
  void PressPreview() {
    ASSERT_TRUE(ZINScript::Press(kPreviewButton));
    // The unpacking runs on a worker: the button is active again once it has ended.
    EXPECT_TRUE(ZINScript::RunUntil([] { return ZINScript::Inspect(kPreviewButton).sensitive; },
                                    kEventWaitMs));
  }

  void End() {
    ASSERT_TRUE(ZINScript::Press("SendReportNO"));
    ASSERT_TRUE(WaitDestroyed());
  }

  std::string Archive(const ZipBuilder& zip) {
    const std::string path = tmp_.Join("report.zip");
    EXPECT_TRUE(zip.WriteTo(path));
    return path;
  }

  // Each case's path made a folder and given as the report path: a press hands it to the opener
  // as it is, once, as the one argument, and the folder stays.
  void ExpectEachFolderReachesTheOpenerWhole(
      const std::vector<std::pair<const char*, std::string>>& cases) {
    const auto native = [](const std::string& path) {
      return std::filesystem::path(std::u8string(path.begin(), path.end()));
    };
    std::size_t opened = recorder_.Calls().size();
    for (const auto& [name, report] : cases) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(std::filesystem::create_directory(native(report)));
      events_.clear();
      Start(report);
      PressPreview();
      ASSERT_TRUE(recorder_.WaitForCalls(++opened));
      End();
    }
    const OpenerCalls calls = recorder_.Calls();
    for (const auto& [name, report] : cases) {
      SCOPED_TRACE(name);
      EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{report}), 1);
      EXPECT_TRUE(std::filesystem::is_directory(native(report)));
    }
  }

  OpenerRecorder recorder_;
  SendReportRecord record_{};
};
