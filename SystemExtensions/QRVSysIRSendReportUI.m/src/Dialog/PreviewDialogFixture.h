// Preview Content through the real dialog: what the tests of the preview share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTestFixture.h"
#include "HostileArchives.h"
#include "ZipBuilder.h"
#ifdef _WIN32
#include "OpenerRecorder_win.h"
#else
#include "OpenerRecorder.h"
#endif

using OpenerCalls = std::vector<std::vector<std::string>>;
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
    EXPECT_TRUE(
        ZINScript::RunUntil([] { return ZINScript::Inspect(kPreviewButton).sensitive; }, 5000));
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

  OpenerRecorder recorder_;
  SendReportRecord record_{};
};
