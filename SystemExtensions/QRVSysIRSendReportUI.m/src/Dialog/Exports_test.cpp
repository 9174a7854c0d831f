// SPDX-License-Identifier: MIT
// The library as a host meets it: loaded by name through the framework's loader, its two entry
// points found and called.
#include <gtest/gtest.h>

#include "DialogTestFixture.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

// Has no folder or file ending, so finding the file is left to the loader.
constexpr const char* kLibrary = "QRVSysIRSendReportUI";

class ExportsTest : public DialogTest {
 protected:
  // The path variable is already set here, because libraryPath_ is a member and is built before
  // SetUp runs. A failed ASSERT keeps the test body from running, so no null pointer is called.
  void SetUp() override {
    DialogTest::SetUp();
    const ZINThrLibraryHandler factory =
        ZINThrLibraryManager::GetFunctionAddress(kLibrary, "fctCreateQRVSysIRSendReportUI");
    const ZINThrLibraryHandler marker = ZINThrLibraryManager::GetFunctionAddress(
        kLibrary, "ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI");
    ASSERT_NE(factory.libraryHandle, nullptr) << "the library was not found by its name";
    // Both entry points must come from one loaded library, not from two copies.
    EXPECT_EQ(marker.libraryHandle, factory.libraryHandle);
    factory_ = reinterpret_cast<fctCreateQRVSysIRSendReportUI_t>(factory.functionAddress);
    marker_ =
        reinterpret_cast<ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI_t>(marker.functionAddress);
    ASSERT_NE(factory_, nullptr);
    ASSERT_NE(marker_, nullptr);
  }
  // Only the build's library folder: the library is found there by its bare name.
  ScopedEnv libraryPath_{"QRVSYS_PLUGIN_PATH", QRVSYS_BUILD_LIB_DIR};
  fctCreateQRVSysIRSendReportUI_t factory_ = nullptr;
  ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI_t marker_ = nullptr;
};

TEST_F(ExportsTest, factoryGivesAVisibleDialogAndMarkerGivesOne) {
  EXPECT_EQ(marker_(), 1);
  SendReportRecord record = RecordBuilder().Build();
  QRVSysWatchDogSendReportCmd* dialog = factory_(&record);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(ZINScript::Inspect(kDialogName).visible);
  EXPECT_EQ(marker_(), 1);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  // The record is a local that the dialog was given, so the test waits for the dialog's end before
  // it reads the status and returns.
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
}

TEST_F(ExportsTest, factoryGivesNullWhenTheDialogCannotBeAllocated) {
  SendReportRecord record = RecordBuilder().Build();
  // Set after the record is built and put back to 0 before the checks, so that just the factory
  // call meets the failure.
  ZINScript::FailAllocationAt(1);
  QRVSysWatchDogSendReportCmd* dialog = factory_(&record);
  ZINScript::FailAllocationAt(0);
  EXPECT_EQ(dialog, nullptr);
  // A failed creation leaves no window, no trace line and an unchanged status.
  EXPECT_EQ(ZINScript::Find(kDialogName), nullptr);
  EXPECT_TRUE(trace_.Lines().empty());
  EXPECT_EQ(record.status, 2u);
}

}  // namespace
