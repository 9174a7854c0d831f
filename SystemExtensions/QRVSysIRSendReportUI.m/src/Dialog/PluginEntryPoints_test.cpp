// SPDX-License-Identifier: MIT
// Which entry point of the communication plug-in the dialog calls, with what, and what it keeps of
// the plug-in's own account of the send.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DialogTestFixture.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

constexpr const char* kServer = "https://reports.example.test/upload";

struct EntryCase {
  const char* name;
  const char* plugin;
  const char* calledEntry;  // what the plug-in records for the call it was given
};

void PrintTo(const EntryCase& c, std::ostream* out) {
  *out << c.name;
}

class EntryPointTest : public DialogTest, public testing::WithParamInterface<EntryCase> {};

// The extensible entry point is preferred over the progress one, which is preferred over the
// plain one; each gets exactly the dialog's four arguments, and the send ends as any send does.
TEST_P(EntryPointTest, theBestEntryPointGetsTheArgumentsAndTheSendEndsAsSpecified) {
  const EntryCase& c = GetParam();
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record = RecordBuilder()
                                .Crash(true)
                                .Uuid("u-25")
                                .ReportPath(archive)
                                .CommPlugin(c.plugin)
                                .ServerUrl(kServer)
                                .Build();
  Open(&record);
  EXPECT_TRUE(trace_.Messages("Error").empty());
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(WaitDestroyed());
  std::vector<std::string> sends;
  for (const PluginCall& call : Calls()) {
    if (call.entry.rfind("com", 0) == 0) {
      sends.push_back(call.entry);
    }
  }
  EXPECT_EQ(sends, std::vector<std::string>{c.calledEntry});
  const std::vector<PluginCall> made = CallsOf(c.calledEntry);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].arg1, ZINUtf8ToUtf16(kServer));
  EXPECT_EQ(made[0].arg2, u"u-25");
  EXPECT_EQ(made[0].arg3, ZINUtf8ToUtf16(archive));
  EXPECT_EQ(made[0].number, 0x110);
  EXPECT_TRUE(CallsOf("field").empty()) << "the specified dialog sends no text field";
  std::vector<std::string> infos;
  for (const std::string& line : trace_.Messages("Info")) {
    if (line.rfind("File '", 0) == 0) {
      infos.push_back(line);
    }
  }
  EXPECT_EQ(infos, (std::vector<std::string>{
                       "File '" + archive + "' successfully sent (URL:'" + kServer + "')",
                       "File '" + archive + "' successfully erased from disk"}));
  EXPECT_EQ(record.status, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, EntryPointTest,
    testing::Values(EntryCase{"extensibleOverProgressAndPlain", "QRVSysTestExComPlugin", "com-ex"},
                    EntryCase{"progressOverPlain", "QRVSysTestProgressComPlugin", "com-progress"},
                    EntryCase{"plainAlone", "QRVSysTestComPlugin", "com"},
                    EntryCase{"extensibleBuiltAgainstEarlierStructures",
                              "QRVSysTestEarlierExComPlugin", "com-ex-earlier"}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// The dialog sets each structure's size to the size it knows; a plug-in built against structures
// that end earlier reads its own members at the same places and gets progress as before.
TEST_F(DialogTest, theExtensibleEntryPointGetsTheSizesTheDialogKnowsAndProgress) {
  for (const char* plugin : {"QRVSysTestExComPlugin", "QRVSysTestEarlierExComPlugin"}) {
    SCOPED_TRACE(plugin);
    countdownCancelled.store(0);
    events_.clear();
    ASSERT_TRUE(WriteFile(tmp_.Join("calls.jsonl"), ""));
    SendReportRecord record =
        RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(plugin).Build();
    Open(&record);
    ASSERT_TRUE(ZINScript::Press("SendReportYES"));
    ASSERT_TRUE(WaitDestroyed());
    const std::vector<PluginCall> requestSizes = CallsOf("request-size");
    ASSERT_EQ(requestSizes.size(), 1u);
    EXPECT_EQ(requestSizes[0].number, static_cast<int>(sizeof(QRVSysSendRequest)));
    const std::vector<PluginCall> answers = CallsOf("progress-answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].number, QRVSYS_PROGRESS_GO_ON);
    // Only the plug-in of today's header records the callbacks' size.
    const std::vector<PluginCall> callbackSizes = CallsOf("callbacks-size");
    if (std::string(plugin) == "QRVSysTestExComPlugin") {
      ASSERT_EQ(callbackSizes.size(), 1u);
      EXPECT_EQ(callbackSizes[0].number, static_cast<int>(sizeof(QRVSysSendCallbacks)));
    } else {
      EXPECT_TRUE(callbackSizes.empty());
    }
  }
}

// The plain entry point is what makes a library a communication plug-in: the extensible one alone
// is treated as a missing entry, with the Error line and a greyed Send Report.
TEST_F(DialogTest, aLibraryWithOnlyTheExtensibleEntryPointIsTreatedAsMissing) {
  SendReportRecord record = RecordBuilder().CommPlugin("QRVSysTestExOnlyComPlugin").Build();
  Open(&record);
  const std::vector<std::string> errors = trace_.Messages("Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Entry point 'QRVSysIRSendReportComPluginW' not found in "
                            "'QRVSysTestExOnlyComPlugin'",
                            0),
            0u)
      << errors[0];
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(Calls().empty());
}

// The recording plug-in keeps the fields it is given unit for unit, as the tests of the form that
// fills them read them back, and only those its request's size covers.
TEST_F(DialogTest, theRecordingPluginRecordsTheFieldsItIsGivenExactly) {
  const auto entry = reinterpret_cast<QRVSysIRSendReportComPluginExW_t>(
      ZINThrLibraryManager::GetFunctionAddress("QRVSysTestExComPlugin", QRVSYS_COM_PLUGIN_EX_ENTRY)
          .functionAddress);
  ASSERT_NE(entry, nullptr);
  std::u16string longComment;
  while (longComment.size() < 4000) {
    longComment += u"\u00E9t\u00E9 ";
  }
  longComment.resize(4000);
  const std::vector<std::pair<std::u16string, std::u16string>> given = {
      {u"comment", u"Line one\r\nline \u4E8C\n\U0001F600 \"quoted\" back\\slash\ttab"},
      {u"email", u"ana@example.test"},
      {u"comment", longComment},
  };
  std::vector<QRVSysSendField> fields;
  for (const auto& [name, value] : given) {
    fields.push_back({name.c_str(), value.c_str()});
  }
  const std::u16string text = u"x";
  int32_t flags = 0;
  QRVSysSendRequest request{};
  request.size = sizeof request;
  request.serverUrl = request.uuid = request.reportPath = text.c_str();
  request.flags = &flags;
  request.fields = fields.data();
  request.fieldCount = static_cast<std::uint32_t>(fields.size());
  ASSERT_EQ(entry(&request, nullptr), 0);
  const std::vector<PluginCall> recorded = CallsOf("field");
  ASSERT_EQ(recorded.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorded[i].arg1, given[i].first);
    EXPECT_EQ(recorded[i].arg2, given[i].second);
    EXPECT_EQ(recorded[i].number, static_cast<int>(i));
  }
  // A request of an earlier size ends before the list: nothing of it is read.
  ASSERT_TRUE(WriteFile(tmp_.Join("calls.jsonl"), ""));
  request.size = offsetof(QRVSysSendRequest, fields);
  ASSERT_EQ(entry(&request, nullptr), 0);
  EXPECT_EQ(CallsOf("com-ex").size(), 1u);
  EXPECT_TRUE(CallsOf("field").empty());
}

struct ResultCase {
  const char* name;
  const char* plugin;
  const char* serverId;  // null: the variable is unset, so the plug-in passes null
  const char* viewUrl;
  const char* message;
  const char* result;  // the plug-in's result
  bool reported;       // whether a result callback reached the dialog
};

void PrintTo(const ResultCase& c, std::ostream* out) {
  *out << c.name;
}

class KeptResultTest : public DialogTest, public testing::WithParamInterface<ResultCase> {};

std::optional<std::u16string> Expected(const char* text) {
  return text == nullptr ? std::optional<std::u16string>() : ZINUtf8ToUtf16(text);
}

// What the plug-in's result callback gave is kept with the send's result, for the dialog to show
// later; nothing of it is traced.
TEST_P(KeptResultTest, theResultCallbackIsKeptWithTheSendsResult) {
  const ResultCase& c = GetParam();
  const auto setOrUnset = [](const char* name, const char* value) {
    return value == nullptr ? std::make_unique<ScopedEnv>(name, std::nullopt)
                            : std::make_unique<ScopedEnv>(name, value);
  };
  const auto id = setOrUnset("QRVSYS_RECORDING_SERVER_ID", c.serverId);
  const auto view = setOrUnset("QRVSYS_RECORDING_VIEW_URL", c.viewUrl);
  const auto message = setOrUnset("QRVSYS_RECORDING_MESSAGE", c.message);
  ScopedEnv result("QRVSYS_RECORDING_RESULT", c.result);
  // The analysis waits at the gate, so the dialog is still there once the send has ended; the
  // progress plug-in makes one step, which does not wait there.
  ScopedEnv steps("QRVSYS_PROGRESS_STEPS", "1");
  PluginGate gate(tmp_);
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(tmp_.Join("r.zip"))
                                .CommPlugin(c.plugin)
                                .ServerUrl(kServer)
                                .Build();
  auto* dialog = Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return CallsOf("analysis").size() == 1u; }, kEventWaitMs));
  const SendResult kept = QRVSysWatchDogSendReportCmdTestAccess::KeptSendResult(dialog);
  EXPECT_EQ(QRVSysWatchDogSendReportCmdTestAccess::KeptSendCode(dialog), std::atoi(c.result));
  EXPECT_EQ(kept.reported, c.reported);
  EXPECT_EQ(kept.serverId, c.reported ? Expected(c.serverId) : std::nullopt);
  EXPECT_EQ(kept.viewUrl, c.reported ? Expected(c.viewUrl) : std::nullopt);
  EXPECT_EQ(kept.message, c.reported ? Expected(c.message) : std::nullopt);
  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
  for (const char* level : {"Info", "Warning", "Error"}) {
    for (const std::string& line : trace_.Messages(level)) {
      for (const char* text : {c.serverId, c.viewUrl, c.message}) {
        if (text != nullptr) {
          EXPECT_EQ(line.find(text), std::string::npos) << line;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, KeptResultTest,
    testing::Values(
        ResultCase{"idAndViewAddress", "QRVSysTestExComPlugin", "bp-6a3e41f0",
                   "https://crash-stats.example.test/report/index/bp-6a3e41f0", nullptr, "0", true},
        ResultCase{"reasonOfAFailure", "QRVSysTestExComPlugin", nullptr, nullptr,
                   "the server answered HTTP 413", "6", true},
        ResultCase{"allNull", "QRVSysTestExComPlugin", nullptr, nullptr, nullptr, "0", true},
        ResultCase{"noExtensibleEntryPoint", "QRVSysTestProgressComPlugin", "bp-unused",
                   "https://unused.example.test/", "unused", "0", false}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

}  // namespace
