#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "DialogTestFixture.h"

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

class ExportsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    handle_ = dlopen(QRVSYS_UI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    factory_ = reinterpret_cast<fctCreateQRVSysIRSendReportUI_t>(
        dlsym(handle_, "fctCreateQRVSysIRSendReportUI"));
    marker_ = reinterpret_cast<ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI_t>(
        dlsym(handle_, "ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI"));
    ASSERT_NE(factory_, nullptr);
    ASSERT_NE(marker_, nullptr);
  }
  void* handle_ = nullptr;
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
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
}

TEST_F(ExportsTest, factoryGivesNullWhenTheDialogCannotBeAllocated) {
  SendReportRecord record = RecordBuilder().Build();
  ZINScript::FailAllocationAt(1);
  QRVSysWatchDogSendReportCmd* dialog = factory_(&record);
  ZINScript::FailAllocationAt(0);
  EXPECT_EQ(dialog, nullptr);
  EXPECT_EQ(ZINScript::Find(kDialogName), nullptr);
  EXPECT_TRUE(trace_.Lines().empty());
  EXPECT_EQ(record.status, 2u);
}

}  // namespace
