// SPDX-License-Identifier: MIT
// The person's comment and contact address in a vendor's dialog: the rows appear only when
// configured and move the rows below them, nothing else of the dialog changes; typing stops the
// count; what was typed reaches the plug-in as typed with Send Report only, and never the trace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "VendorDialogFixture.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr const char* kExPlugin = "QRVSysTestExComPlugin";
constexpr const char* kCommentLabel = "QRVSysWatchDogSendReportCmdCommentLabel";
constexpr const char* kEmailLabel = "QRVSysWatchDogSendReportCmdEmailLabel";
const std::u16string kCommentText = u"What were you doing when the problem happened? (optional)";
const std::u16string kEmailText = u"E-mail address, if we may contact you (optional)";
const std::u16string kEmailHintText =
    u"E-mail address (optional): this does not look like one; it is sent as typed";

class CommentRowsTest : public VendorDialogTest {
 protected:
  SendReportRecord PlainSession() const {
    return RecordBuilder().CommPlugin(kExPlugin).ReportPath(tmp_.Join("report.zip")).Build();
  }
  SendReportRecord DetailedCrashEx() const {
    SendReportRecord record = DetailedCrash();
    std::snprintf(record.commPluginLibrary, sizeof record.commPluginLibrary, "%s", kExPlugin);
    return record;
  }

  // Opens a dialog that counts slowly enough for a test to act before it decides.
  QRVSysWatchDogSendReportCmd* OpenWaiting(SendReportRecord* record) {
    SetCountdownStep(std::chrono::milliseconds(60000));
    return Open(record);
  }

  std::vector<std::pair<std::u16string, std::u16string>> SentFields() const {
    std::vector<std::pair<std::u16string, std::u16string>> fields;
    for (const PluginCall& call : CallsOf("field")) {
      fields.emplace_back(call.arg1, call.arg2);
    }
    return fields;
  }

  // No line of the trace holds `text`, nor any line of it.
  void ExpectNotTraced(const std::u16string& text) const {
    std::vector<std::string> parts;
    std::string whole = ZINUtf16ToUtf8(text);
    for (std::size_t start = 0; start <= whole.size();) {
      const std::size_t end = std::min(whole.find('\n', start), whole.size());
      if (end - start >= 4) {
        parts.push_back(whole.substr(start, end - start));
      }
      start = end + 1;
    }
    for (const std::string& line : trace_.Lines()) {
      for (const std::string& part : parts) {
        EXPECT_EQ(line.find(part), std::string::npos) << line;
      }
    }
  }
};

struct RowsCase {
  const char* name;
  bool detailed;
  const char* json;
  std::vector<std::string> added;  // in creation order
  int firstRow;                    // the row of the first one added
};
void PrintTo(const RowsCase& c, std::ostream* os) {
  *os << c.name;
}

class CommentRowsLayoutTest : public CommentRowsTest,
                              public testing::WithParamInterface<RowsCase> {};

TEST_P(CommentRowsLayoutTest, appearOnlyWhenConfiguredAndMoveOnlyTheRowsBelow) {
  const RowsCase& c = GetParam();
  const SendReportRecord record = c.detailed ? DetailedCrashEx() : PlainSession();
  UseConfig(std::nullopt);
  const Run plain = OpenLookAndDecline(record);
  UseConfig(std::string(c.json));
  const Run configured = OpenLookAndDecline(record);
  EXPECT_EQ(configured.trace, plain.trace);

  nlohmann::json shown = nlohmann::json::parse(configured.tree);
  nlohmann::json& widgets = shown["widgets"];
  const int addedRows = static_cast<int>(c.added.size() / 2);
  std::vector<std::string> added;
  for (auto it = widgets.begin(); it != widgets.end();) {
    const std::string name = (*it)["name"];
    if (std::find(c.added.begin(), c.added.end(), name) == c.added.end()) {
      // The specified widgets, each where it was or as many rows down as were added above it.
      if (!(*it)["grid"].is_null() && (*it)["grid"]["row"].get<int>() >= c.firstRow) {
        ASSERT_GE((*it)["grid"]["row"].get<int>(), c.firstRow + addedRows) << name;
        (*it)["grid"]["row"] = (*it)["grid"]["row"].get<int>() - addedRows;
      }
      ++it;
      continue;
    }
    added.push_back(name);
    const nlohmann::json& grid = (*it)["grid"];
    const bool editor = (*it)["class"] == "ZINDlgEditor";
    const int row = c.firstRow + static_cast<int>(added.size() - 1) / 2;
    EXPECT_EQ(grid["row"], row) << name;
    EXPECT_EQ(grid["column"], editor ? 1 : 0) << name;
    EXPECT_EQ(grid["columnsSpanned"], editor ? 3 : 1) << name;
    EXPECT_EQ(grid["rowsSpanned"], 1) << name;
    EXPECT_EQ((*it)["title"],
              editor ? "" : ZINUtf16ToUtf8(name == kCommentLabel ? kCommentText : kEmailText))
        << name;
    EXPECT_TRUE((*it)["sensitive"].get<bool>()) << name;
    it = widgets.erase(it);
  }
  EXPECT_EQ(added, c.added);
  EXPECT_EQ(shown, nlohmann::json::parse(plain.tree)) << "nothing else of the dialog changes";
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, CommentRowsLayoutTest,
    testing::Values(
        RowsCase{"commentBelowThePlainDescription",
                 false,
                 R"({"comment": true})",
                 {kCommentLabel, "CommentEditor"},
                 1},
        RowsCase{"bothBelowThePlainDescription",
                 false,
                 R"({"comment": true, "email": true})",
                 {kCommentLabel, "CommentEditor", kEmailLabel, "EmailEditor"},
                 1},
        RowsCase{"addressBelowTheIdentifierBlock",
                 true,
                 R"({"email": true})",
                 {kEmailLabel, "EmailEditor"},
                 3},
        RowsCase{"bothBelowTheIdentifierBlock",
                 true,
                 R"({"comment": true, "email": true, "outcome": true})",
                 {kCommentLabel, "CommentEditor", kEmailLabel, "EmailEditor"},
                 3},
        RowsCase{"switchedOff", true, R"({"comment": false, "email": false})", {}, 3},
        RowsCase{
            "theOutcomeAloneAddsNone", true, R"({"outcome": true, "outcomeSeconds": 30})", {}, 3}),
    [](const testing::TestParamInfo<RowsCase>& info) { return info.param.name; });

TEST_F(CommentRowsTest, theEditorsAreEditableAndSizedAsTheDescription) {
  UseConfig(std::string(R"({"comment": true, "email": true})"));
  SendReportRecord record = DetailedCrashEx();
  OpenWaiting(&record);
  const ZINScript::WidgetInfo comment = ZINScript::Inspect("CommentEditor");
  const ZINScript::WidgetInfo email = ZINScript::Inspect("EmailEditor");
  EXPECT_FALSE(comment.readOnly);
  EXPECT_FALSE(email.readOnly);
  EXPECT_EQ(comment.visibleHeight, 3);
  EXPECT_EQ(comment.visibleWidth, 36);
  EXPECT_EQ(email.visibleWidth, 36);
  EXPECT_TRUE(comment.visible);
  EXPECT_TRUE(email.visible);
}

class TypingStopsTheCountTest : public CommentRowsTest,
                                public testing::WithParamInterface<const char*> {};

TEST_P(TypingStopsTheCountTest, atOnceAndThePlainLabelComesBack) {
  UseConfig(std::string(R"({"comment": true, "email": true})"));
  SendReportRecord record = DetailedCrashEx();
  SetCountdownStep(std::chrono::milliseconds(300));  // seven steps: the count would decide
  QRVSysWatchDogSendReportCmd* dialog = Open(&record);
  ASSERT_TRUE(ZINScript::Type(GetParam(), u"I"));
  ASSERT_TRUE(ZINScript::RunUntil(
      [dialog] { return !QRVSysWatchDogSendReportCmdTestAccess::CountdownRunning(dialog); },
      kEventWaitMs));
  ZINScript::RunFor(50);  // anything the count could still have posted
  EXPECT_FALSE(Destroyed()) << "the count took no decision";
  EXPECT_EQ(record.status, 2u);
  const std::vector<std::u16string> labels = Titles("SendReportNO");
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), u"(Default) Do Not Send");
  EXPECT_LE(labels.size(), 3u) << "one numbered label at most after the first key";
  EXPECT_TRUE(ZINScript::Press("SendReportNO"));
  EXPECT_TRUE(WaitDestroyed());
}

INSTANTIATE_TEST_SUITE_P(Editors, TypingStopsTheCountTest,
                         testing::Values("CommentEditor", "EmailEditor"));

struct FieldsCase {
  const char* name;
  std::optional<std::u16string> comment;  // typed, nullopt: nothing typed
  std::optional<std::u16string> email;
  std::optional<std::u16string> sentComment;  // what the plug-in gets; nullopt: no field
  std::optional<std::u16string> sentEmail;
};
void PrintTo(const FieldsCase& c, std::ostream* os) {
  *os << c.name;
}

// 4,000 code points, a sixth of them beyond the first plane.
const std::u16string kFourThousand = [] {
  std::u16string text;
  for (int i = 0; i < 4000; ++i) {
    text += i % 6 == 5 ? std::u16string(u"\U0001F600") : std::u16string(1, u'a' + i % 26);
  }
  return text;
}();

class FieldsReachThePluginTest : public CommentRowsTest,
                                 public testing::WithParamInterface<FieldsCase> {};

TEST_P(FieldsReachThePluginTest, asTypedWithSendReportAndNeverTheTrace) {
  const FieldsCase& c = GetParam();
  UseConfig(std::string(R"({"comment": true, "email": true})"));
  SendReportRecord record = DetailedCrashEx();
  OpenWaiting(&record);
  if (c.comment) {
    ASSERT_TRUE(ZINScript::Type("CommentEditor", *c.comment));
  }
  if (c.email) {
    ASSERT_TRUE(ZINScript::Type("EmailEditor", *c.email));
  }
  EXPECT_FALSE(Destroyed()) << "no key typed took a decision";
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(WaitDestroyed());
  std::vector<std::pair<std::u16string, std::u16string>> expected;
  if (c.sentComment) {
    expected.emplace_back(u"comment", *c.sentComment);
  }
  if (c.sentEmail) {
    expected.emplace_back(u"email", *c.sentEmail);
  }
  EXPECT_EQ(SentFields(), expected);
  EXPECT_EQ(CallsOf("com-ex").size(), 1u);
  for (const std::optional<std::u16string>& typed : {c.comment, c.email}) {
    if (typed) {
      ExpectNotTraced(*typed);
    }
  }
  // Not even how long it was.
  for (const std::string& line : trace_.Lines()) {
    EXPECT_EQ(line.find("4000"), std::string::npos) << line;
    EXPECT_EQ(line.find("4001"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FieldsReachThePluginTest,
    testing::Values(
        FieldsCase{"nothingTyped", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        FieldsCase{"commentOnly", u"It crashed when I pressed Print.", std::nullopt,
                   u"It crashed when I pressed Print.", std::nullopt},
        FieldsCase{"addressOnly", std::nullopt, u"ana@example.test", std::nullopt,
                   u"ana@example.test"},
        FieldsCase{"nonAsciiWithNewLines",
                   u"Fen\u00eatre ferm\u00e9e\n\u5370\u5237\u3057\u305f\n\n\U0001F600 \"end\"",
                   u"m\u00fcller@b\u00fccher.example",
                   u"Fen\u00eatre ferm\u00e9e\n\u5370\u5237\u3057\u305f\n\n\U0001F600 \"end\"",
                   u"m\u00fcller@b\u00fccher.example"},
        FieldsCase{"fourThousandCodePoints", kFourThousand, std::nullopt, kFourThousand,
                   std::nullopt},
        FieldsCase{"beyondFourThousandIsRefused", kFourThousand + u"zz", std::nullopt,
                   kFourThousand, std::nullopt},
        FieldsCase{"anAddressOfAnyFormIsSentAsTyped", std::nullopt, u"call me at 555 0100",
                   std::nullopt, u"call me at 555 0100"},
        FieldsCase{"anAddressBeyond254BytesIsCut", std::nullopt,
                   std::u16string(250, u'x') + u"@\u00e9\u00e9\u00e9", std::nullopt,
                   std::u16string(250, u'x') + u"@\u00e9"}),
    [](const testing::TestParamInfo<FieldsCase>& info) { return info.param.name; });

class DecliningDiscardsTest : public CommentRowsTest,
                              public testing::WithParamInterface<const char*> {};

TEST_P(DecliningDiscardsTest, whatWasTyped) {
  UseConfig(std::string(R"({"comment": true, "email": true})"));
  SendReportRecord record = DetailedCrashEx();
  OpenWaiting(&record);
  ASSERT_TRUE(ZINScript::Type("CommentEditor", u"Never to be sent"));
  ASSERT_TRUE(ZINScript::Type("EmailEditor", u"ana@example.test"));
  if (std::string(GetParam()) == "escape") {
    ASSERT_TRUE(ZINScript::KeyPress("EmailEditor", Key::kEscape));
  } else {
    ASSERT_TRUE(ZINScript::Press(GetParam()));
  }
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
  EXPECT_TRUE(CallsOf("com-ex").empty());
  EXPECT_TRUE(CallsOf("field").empty());
  ExpectNotTraced(u"Never to be sent");
}

INSTANTIATE_TEST_SUITE_P(Ways, DecliningDiscardsTest, testing::Values("SendReportNO", "escape"));

TEST_F(CommentRowsTest, theAddressLabelHintsWhileTheAddressDoesNotLookLikeOne) {
  UseConfig(std::string(R"({"email": true})"));
  SendReportRecord record = PlainSession();
  OpenWaiting(&record);
  EXPECT_EQ(ZINScript::Inspect(kEmailLabel).title, kEmailText);
  ASSERT_TRUE(ZINScript::Type("EmailEditor", u"ana"));
  EXPECT_EQ(ZINScript::Inspect(kEmailLabel).title, kEmailHintText);
  ASSERT_TRUE(ZINScript::Type("EmailEditor", u"@example.test"));
  EXPECT_EQ(ZINScript::Inspect(kEmailLabel).title, kEmailText);
  ASSERT_TRUE(ZINScript::Type("EmailEditor", u" x"));
  EXPECT_EQ(ZINScript::Inspect(kEmailLabel).title, kEmailHintText);
  for (std::size_t i = 0; i < std::u16string(u"ana@example.test x").size(); ++i) {
    ASSERT_TRUE(ZINScript::KeyPress("EmailEditor", ZINScript::kBackspace));
  }
  // A key's character may come through the event loop (Windows translates it into a message).
  EXPECT_TRUE(ZINScript::RunUntil([] { return ZINScript::Inspect("EmailEditor").title.empty(); },
                                  kEventWaitMs));
  EXPECT_EQ(ZINScript::Inspect(kEmailLabel).title, kEmailText) << "nothing typed, nothing to say";
  EXPECT_TRUE(ZINScript::Inspect("SendReportYES").sensitive) << "never blocks the send";
}

TEST_F(CommentRowsTest, enterInTheAddressMovesOnAndDecidesNothing) {
  UseConfig(std::string(R"({"comment": true, "email": true})"));
  SendReportRecord record = PlainSession();
  OpenWaiting(&record);
  ASSERT_TRUE(ZINScript::Type("EmailEditor", u"ana@example.test\n"));
  EXPECT_EQ(ZINScript::FocusName(kDialogName), "PreviewContent");
  ASSERT_TRUE(ZINScript::Type("CommentEditor", u"one\ntwo"));
  ASSERT_TRUE(ZINScript::KeyPress("CommentEditor", Key::kEnter));
  ZINScript::RunFor(20);
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(ZINScript::Inspect("CommentEditor").title, u"one\ntwo\n");
  ASSERT_TRUE(ZINScript::KeyPress("CommentEditor", Key::kTab));
  EXPECT_EQ(ZINScript::FocusName(kDialogName), "EmailEditor");
}

}  // namespace
