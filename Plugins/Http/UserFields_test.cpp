// SPDX-License-Identifier: MIT
// The user's comment and contact address through the extensible entry point: each collector gets
// them the way it documents them, Sentry as a user report of the event; a report kept for later
// keeps them privately and sends them later; nothing of them is traced or recorded; and the
// result callback gives the server's report ID or the reason of a failure.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeCollector.h"
#include "HttpPluginFixture.h"
#include "PrivateFileCheck.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedTempDir.h"
#include "TestJson.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kUuid = "5c0ffee0-1d2e-4f30-8a41-b2c3d4e5f607";
constexpr const char* kEventId = "5c0ffee01d2e4f308a41b2c3d4e5f607";
constexpr const char* kSentryKey = "0123abcd";

// What the result callback gave, copied.
struct Result {
  int calls = 0;
  std::optional<std::string> serverId, viewUrl, message;
  static void Callback(void* context, const QRVSysChar16* serverId, const QRVSysChar16* viewUrl,
                       const QRVSysChar16* message) {
    auto* result = static_cast<Result*>(context);
    const auto copy = [](const QRVSysChar16* text) {
      return text == nullptr ? std::optional<std::string>() : ZINUtf16ToUtf8(text);
    };
    ++result->calls;
    result->serverId = copy(serverId);
    result->viewUrl = copy(viewUrl);
    result->message = copy(message);
  }
};

using Fields = std::vector<std::pair<std::u16string, std::u16string>>;

class UserFieldsTest : public HttpPluginFixture {
 protected:
  void SetUp() override {
    HttpPluginFixture::SetUp();
    exEntry_ = reinterpret_cast<QRVSysIRSendReportComPluginExW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp",
                                                 QRVSYS_COM_PLUGIN_EX_ENTRY)
            .functionAddress);
    ASSERT_NE(exEntry_, nullptr);
    ASSERT_TRUE(ZipBuilder()
                    .File("crash/minidump.dmp", SmallMinidump())
                    .File("crash/stack.txt", "Thread 0 (crashed)\n")
                    .WriteTo(archive_));
  }

  // One call of the extensible entry point, with structures of the sizes given (0: the whole).
  int SendEx(const std::string& url, const Fields& fields, Result& result,
             std::uint32_t requestSize = 0, std::uint32_t callbacksSize = 0) {
    const std::u16string url16 = ZINUtf8ToUtf16(url), uuid16 = ZINUtf8ToUtf16(kUuid),
                         path16 = ZINUtf8ToUtf16(archive_);
    std::vector<QRVSysSendField> list;
    for (const auto& [name, value] : fields) {
      list.push_back({name.c_str(), value.c_str()});
    }
    int32_t flags = QRVSYS_SEND_FLAG_CRASH;
    QRVSysSendRequest request{};
    request.size = requestSize != 0 ? requestSize : sizeof request;
    request.serverUrl = url16.c_str();
    request.uuid = uuid16.c_str();
    request.reportPath = path16.c_str();
    request.flags = &flags;
    request.fields = list.empty() ? nullptr : list.data();
    request.fieldCount = static_cast<std::uint32_t>(list.size());
    QRVSysSendCallbacks callbacks{};
    callbacks.size = callbacksSize != 0 ? callbacksSize : sizeof callbacks;
    callbacks.context = &result;
    callbacks.result = &Result::Callback;
    return exEntry_(&request, &callbacks);
  }

  // The send-later entry point, as the host runs it; how many reports remain.
  int SendPending() {
    const auto entry = reinterpret_cast<QRVSysIRSendReportSendPending_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp",
                                                 QRVSYS_SEND_PENDING_ENTRY)
            .functionAddress);
    EXPECT_NE(entry, nullptr);
    return entry == nullptr ? -1 : entry(nullptr, nullptr);
  }

  std::string archive_ = dir_.Join("report.zip");
  QRVSysIRSendReportComPluginExW_t exEntry_ = nullptr;
};

struct ProtocolCase {
  const char* name;
  const char* protocol;
  const char* config;
  const char* commentName;  // the form's name for the comment; null for sentry's user report
  const char* emailName;
  const char* collectorComment = "";  // the minidump collector's names, when not its own
  const char* collectorEmail = "";
};

struct FieldsCase {
  const char* name;
  std::optional<std::u16string> comment;
  std::optional<std::u16string> email;
};

const std::u16string kLongComment = [] {
  std::u16string text;
  while (text.size() < 4000) {
    text += u"The window froze while saving. ";
  }
  text.resize(4000);
  return text;
}();

const FieldsCase kFieldCases[] = {
    {"noFields", std::nullopt, std::nullopt},
    {"commentOnly", u"It crashed when I pressed Print.", std::nullopt},
    {"commentAndEmail", u"Opening the second file.", u"ana@example.test"},
    {"nonAsciiWithNewLines",
     u"Fen\u00EAtre ferm\u00E9e\r\n\u6253\u5370\u3057\u305F\n\U0001F600 end",
     u"m\u00FCller@b\u00FCcher.example"},
    {"fourThousandCharacters", kLongComment, u"long@example.test"},
};

class UserFieldsProtocolTest : public UserFieldsTest,
                               public testing::WithParamInterface<ProtocolCase> {};

void PrintTo(const ProtocolCase& c, std::ostream* out) {
  *out << c.name;
}

TEST_P(UserFieldsProtocolTest, eachCollectorGetsTheFieldsAsItDocumentsThem) {
  const ProtocolCase& c = GetParam();
  Configure(c.config);
  for (const FieldsCase& f : kFieldCases) {
    SCOPED_TRACE(f.name);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = c.protocol;
    options.sentryKey = kSentryKey;
    options.commentField = c.collectorComment;
    options.emailField = c.collectorEmail;
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_NE(collector.port(), 0);
    const bool sentry = std::string(c.protocol) == "sentry";
    const std::string url =
        sentry ? collector.Url(std::string("/api/42/minidump/?sentry_key=") + kSentryKey)
               : collector.Url();
    Fields fields;
    if (f.comment) {
      fields.emplace_back(u"comment", *f.comment);
    }
    if (f.email) {
      fields.emplace_back(u"email", *f.email);
    }
    fields.emplace_back(u"mood", u"a field this plug-in does not know");
    TraceCapture trace;
    Result result;
    ASSERT_EQ(SendEx(url, fields, result), QRVSYS_HTTP_SENT);
    const std::vector<nlohmann::json> requests = collector.Requests();
    const std::optional<std::string> comment =
        f.comment ? std::optional<std::string>(ZINUtf16ToUtf8(*f.comment)) : std::nullopt;
    const std::optional<std::string> email =
        f.email ? std::optional<std::string>(ZINUtf16ToUtf8(*f.email)) : std::nullopt;
    if (sentry) {
      const bool any = comment || email;
      ASSERT_EQ(requests.size(), any ? 2u : 1u);
      EXPECT_EQ(requests[0].value("userFields", nlohmann::json::object()), nlohmann::json::object())
          << "the minidump form carries none";
      if (any) {
        const nlohmann::json& envelope = requests[1];
        EXPECT_EQ(TextOf(envelope, "path"), "/api/42/envelope/");
        EXPECT_EQ(TextOf(envelope, "contentType"), "application/x-sentry-envelope");
        const nlohmann::json items = envelope["envelope"]["items"];
        EXPECT_EQ(items, nlohmann::json::array({"user_report"}));
        const nlohmann::json report = envelope["envelope"]["userReport"];
        ASSERT_TRUE(report.is_object()) << envelope.dump(1);
        EXPECT_EQ(TextOf(report, "event_id"), kEventId);
        EXPECT_EQ(TextOf(report, "storedUnder"), kEventId);
        EXPECT_TRUE(report.value("eventKnown", false)) << "after the event's own upload";
        EXPECT_EQ(TextOf(report, "comments"), comment.value_or(""));
        EXPECT_EQ(TextOf(report, "email"), email.value_or(""));
        EXPECT_EQ(TextOf(report, "name"), "");
        EXPECT_EQ(trace.Messages("Info").back(),
                  std::string("User report of '") + kUuid + "' accepted by the server");
      }
    } else {
      ASSERT_EQ(requests.size(), 1u);
      nlohmann::json expected = nlohmann::json::object();
      if (comment) {
        expected[c.commentName] = *comment;
      }
      if (email) {
        expected[c.emailName] = *email;
      }
      EXPECT_EQ(requests[0].value("userFields", nlohmann::json()), expected);
      EXPECT_EQ(collector.Accepted(), 1);
    }
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.message, std::nullopt);
    // What the user wrote is nowhere but at the collector: not in the trace, not in the record.
    const std::string record = ReadFile(sent_ + "/" + kUuid + ".json");
    EXPECT_FALSE(record.empty());
    for (const std::optional<std::string>& text : {comment, email}) {
      if (!text) {
        continue;
      }
      EXPECT_EQ(record.find(*text), std::string::npos);
      for (const char* level : {"Info", "Warning", "Error"}) {
        for (const std::string& line : trace.Messages(level)) {
          EXPECT_EQ(line.find(text->substr(0, 12)), std::string::npos) << line;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, UserFieldsProtocolTest,
    testing::Values(
        ProtocolCase{"archive", "archive", R"({"protocol": "archive"})", "comment", "email"},
        ProtocolCase{"archiveGzip", "archive", R"({"protocol": "archive", "gzip": true})",
                     "comment", "email"},
        ProtocolCase{"minidump", "minidump", R"({"protocol": "minidump"})", "comments", "email"},
        ProtocolCase{"minidumpNamedByTheVendor", "minidump",
                     R"({"protocol": "minidump", "commentField": "user_comment",
                         "emailField": "contact"})",
                     "user_comment", "contact", "user_comment", "contact"},
        ProtocolCase{"socorro", "socorro", R"({"protocol": "socorro", "product": "Demo"})",
                     "Comments", "Email"},
        ProtocolCase{"sentry", "sentry", R"({"protocol": "sentry"})", nullptr, nullptr}),
    [](const testing::TestParamInfo<ProtocolCase>& info) { return std::string(info.param.name); });

// The user report is an addition to the crash's upload: when it cannot be delivered the crash
// upload still counts as sent, and the trace says why without what was written.
TEST_F(UserFieldsTest, aFailedSentryUserReportNeverFailsTheCrashUpload) {
  Configure(R"({"protocol": "sentry"})");
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "sentry";
  options.sentryKey = kSentryKey;
  options.answers = "accept,500";
  FakeCollector collector(store.Join("collector"), options);
  TraceCapture trace;
  Result result;
  ASSERT_EQ(SendEx(collector.Url(std::string("/api/42/minidump/?sentry_key=") + kSentryKey),
                   {{u"comment", u"secret words"}}, result),
            QRVSYS_HTTP_SENT);
  EXPECT_EQ(collector.Requests().size(), 2u);
  EXPECT_EQ(result.serverId, std::optional<std::string>(kEventId));
  EXPECT_EQ(result.message, std::nullopt);
  EXPECT_EQ(trace.Messages("Warning"),
            std::vector<std::string>{std::string("User report of '") + kUuid +
                                     "' not delivered: the server answered HTTP 500"});
  EXPECT_EQ(CountPending(), 0u);
}

// A report kept after a temporary failure keeps the user's texts in a private file of its own
// folder, never in its metadata, and sends them when it is sent later; they go with the report.
TEST_F(UserFieldsTest, aReportKeptForLaterSendsItsFieldsLater) {
  for (const char* protocol : {"minidump", "sentry"}) {
    SCOPED_TRACE(protocol);
    Configure(std::string(R"({"protocol": ")") + protocol +
              R"(", "spool": {"firstRetrySeconds": 0}})");
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = protocol;
    options.sentryKey = kSentryKey;
    options.answers = "503,accept";
    FakeCollector collector(store.Join("collector"), options);
    const bool sentry = std::string(protocol) == "sentry";
    const std::string url =
        sentry ? collector.Url(std::string("/api/42/minidump/?sentry_key=") + kSentryKey)
               : collector.Url();
    const std::string comment = "Kept \xC3\xA0 plus tard\nsecond line";
    TraceCapture trace;
    Result result;
    ASSERT_EQ(
        SendEx(url, {{u"comment", ZINUtf8ToUtf16(comment)}, {u"email", u"k@example.test"}}, result),
        QRVSYS_SEND_KEPT_FOR_LATER);
    EXPECT_EQ(result.message, std::optional<std::string>("the server answered HTTP 503"));
    EXPECT_EQ(result.serverId, std::nullopt);
    const std::string entry = pending_ + "/" + kUuid;
    std::string detail;
    EXPECT_TRUE(IsPrivateToUser(entry + "/fields", false, detail)) << detail;
    EXPECT_NE(ReadFile(entry + "/fields").find("k@example.test"), std::string::npos);
    EXPECT_EQ(ReadFile(entry + "/metadata.json").find("k@example.test"), std::string::npos);

    EXPECT_EQ(SendPending(), 0);
    EXPECT_FALSE(PathExists(entry)) << "gone with the report, its fields with it";
    const std::vector<nlohmann::json> requests = collector.Requests();
    if (sentry) {
      ASSERT_EQ(requests.size(), 3u);
      const nlohmann::json report = requests[2]["envelope"]["userReport"];
      EXPECT_EQ(TextOf(report, "comments"), comment);
      EXPECT_EQ(TextOf(report, "email"), "k@example.test");
    } else {
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1]["userFields"],
                (nlohmann::json{{"comments", comment}, {"email", "k@example.test"}}));
    }
    for (const char* level : {"Info", "Warning", "Error"}) {
      for (const std::string& line : trace.Messages(level)) {
        EXPECT_EQ(line.find("plus tard"), std::string::npos) << line;
        EXPECT_EQ(line.find("k@example.test"), std::string::npos) << line;
      }
    }
  }
}

// Only what each size covers is read: an earlier dialog's request ends before the fields, and its
// callbacks before the result, so nothing of either is used; the report is sent all the same.
TEST_F(UserFieldsTest, onlyWhatTheSizesCoverIsRead) {
  Configure(R"({"protocol": "archive"})");
  ScopedTempDir store;
  FakeCollector collector(store.Join("collector"), FakeCollector::Options());
  Result result;
  ASSERT_EQ(SendEx(collector.Url(), {{u"comment", u"not covered"}}, result,
                   offsetof(QRVSysSendRequest, fields), offsetof(QRVSysSendCallbacks, result)),
            QRVSYS_HTTP_SENT);
  const std::vector<nlohmann::json> requests = collector.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["userFields"], nlohmann::json::object());
  EXPECT_EQ(result.calls, 0);
  EXPECT_EQ(SendEx(collector.Url(), {}, result, offsetof(QRVSysSendRequest, flags)),
            QRVSYS_HTTP_BAD_ARGUMENT);
  EXPECT_EQ(collector.Requests().size(), 1u);
}

// The result callback: the report ID and view address the server gave, or a short reason.
TEST_F(UserFieldsTest, theResultCallbackGivesTheReportIdOrTheReason) {
  struct Case {
    const char* name;
    const char* answers;
    int expected;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"accepted", "accept", QRVSYS_HTTP_SENT, std::nullopt},
      {"refusedForGood", "413", QRVSYS_HTTP_STATUS_ERROR, "the server answered HTTP 413"},
      {"discarded", "discard", QRVSYS_HTTP_REJECTED,
       "the server discarded the report (Discarded=rejected)"},
  };
  Configure(R"({"protocol": "socorro", "product": "Demo"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "socorro";
    options.answers = c.answers;
    FakeCollector collector(store.Join("collector"), options);
    Result result;
    EXPECT_EQ(SendEx(collector.Url(), {}, result), c.expected);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.message, c.message);
    if (c.expected == QRVSYS_HTTP_SENT) {
      ASSERT_TRUE(result.serverId.has_value());
      EXPECT_EQ(result.serverId->rfind("bp-", 0), 0u) << *result.serverId;
      EXPECT_EQ(result.viewUrl, "http://127.0.0.1/report/" + *result.serverId);
    } else {
      EXPECT_EQ(result.serverId, std::nullopt);
      EXPECT_EQ(result.viewUrl, std::nullopt);
    }
  }
  Result bad;
  EXPECT_EQ(SendEx("ftp://127.0.0.1/", {}, bad), QRVSYS_HTTP_BAD_ADDRESS);
  EXPECT_EQ(bad.message,
            std::optional<std::string>("the server address is not an http or https URL"));
}

}  // namespace
