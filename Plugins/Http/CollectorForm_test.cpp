// Each protocol's form as a collector sees it: the real plug-in, loaded by name, posts to a fake
// collector on the loopback interface that parses the body with Python's standard MIME parser.
#include "CollectorForm.h"

#include <gtest/gtest.h>
#include "QRVSysIRSendReportHttp.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FakeCollector.h"
#include "HttpPluginFixture.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TestJson.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kUuid = "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa";
const std::string kStack = "Thread 0 (crashed)\n #0 0x00007f3a in render_frame ()\n";
const std::string kLog = "session: started\nsession: ok\n";

struct Part {
  std::string name;
  std::optional<std::string> filename;  // none: a text field
  std::optional<std::string> type;
  std::string content;
};

class CollectorFormTest : public HttpPluginFixture {
 protected:
  void SetUp() override {
    HttpPluginFixture::SetUp();
    ASSERT_TRUE(ZipBuilder()
                    .File("crash/stack.txt", kStack)
                    .File("crash/minidump.dmp", dump_)
                    .Directory("logs/")
                    .File("logs/session.log", kLog, false)
                    .WriteTo(archive_));
  }

  int32_t Send(const std::string& url, const std::string& config, const std::string& path,
               int32_t flags = 0x100) {
    EXPECT_TRUE(WriteFile(config_, config));
    return Call(url, kUuid, path, flags);
  }

  std::string dump_ = SmallMinidump();
  std::string archive_ = dir_.Join("crash-report.zip");
};

void ExpectParts(const nlohmann::json& request, const std::vector<Part>& expected) {
  const nlohmann::json parts = request.value("parts", nlohmann::json::array());
  ASSERT_EQ(parts.size(), expected.size()) << request.dump(2);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const nlohmann::json part = parts[i];
    const Part& want = expected[i];
    SCOPED_TRACE("part " + std::to_string(i) + " '" + want.name + "'");
    EXPECT_EQ(TextOf(part, "name"), want.name);
    if (want.filename) {
      EXPECT_EQ(TextOf(part, "filename"), *want.filename);
    } else {
      EXPECT_TRUE(IsNullField(part, "filename"));
    }
    if (want.type) {
      EXPECT_EQ(TextOf(part, "type"), *want.type);
    } else {
      EXPECT_TRUE(IsNullField(part, "type"));
    }
    EXPECT_EQ(part.value("size", -1LL), static_cast<long long>(want.content.size()));
    EXPECT_EQ(TextOf(part, "sha256"), Sha256Hex(want.content));
  }
}

struct FormCase {
  const char* name;
  const char* protocol;
  std::string config;  // without "gzip", which each case runs with and without
  std::string path = "/submit";
  std::string sentryKey;
};

void PrintTo(const FormCase& form, std::ostream* out) {
  *out << form.name;
}

class CollectorFormTableTest : public CollectorFormTest,
                               public testing::WithParamInterface<FormCase> {
 protected:
  // The parts a case must produce, from the archive of SetUp.
  std::vector<Part> Expected(const std::string& name) const {
    const Part dump{"upload_file_minidump", std::string(kUuid) + ".dmp", "application/octet-stream",
                    dump_};
    const Part stack{"crash/stack.txt", "stack.txt", "application/octet-stream", kStack};
    const Part log{"logs/session.log", "session.log", "application/octet-stream", kLog};
    const Part prod{"prod", std::nullopt, std::nullopt, "Demo"};
    const Part ver{"ver", std::nullopt, std::nullopt, "1.2.3"};
    if (name == "archive") {
      return {{"uuid", std::nullopt, std::nullopt, kUuid},
              {"flags", std::nullopt, std::nullopt, "256"},
              {"report", "crash-report.zip", "application/zip", ReadFile(archive_)}};
    }
    if (name == "minidump_entries") {
      return {prod, ver, dump, stack, log};
    }
    if (name == "minidump_client_id_and_annotations") {
      return {prod,
              ver,
              {"guid", std::nullopt, std::nullopt, "install-42"},
              {"Channel", std::nullopt, std::nullopt, "beta"},
              {"OS", std::nullopt, std::nullopt, "Debian 12"},
              dump,
              stack,
              log};
    }
    if (name == "minidump_whole_archive") {
      return {prod, ver, dump, {"report.zip", "report.zip", "application/zip", ReadFile(archive_)}};
    }
    if (name == "minidump_no_attachments") {
      return {prod, ver, dump};
    }
    if (name == "socorro") {
      return {{"ProductName", std::nullopt, std::nullopt, "Demo"},
              {"Version", std::nullopt, std::nullopt, "1.2.3"},
              {"ReleaseChannel", std::nullopt, std::nullopt, "nightly"},
              dump,
              stack,
              log};
    }
    if (name == "sentry") {
      return {prod, ver, dump, stack, log};
    }
    return {};
  }
};

TEST_P(CollectorFormTableTest, theCollectorParsesExactlyTheProtocolsForm) {
  const FormCase& form = GetParam();
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = form.protocol;
    options.sentryKey = form.sentryKey;
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_NE(collector.port(), 0);
    std::string config = form.config;
    config.insert(config.size() - 1, std::string(config.size() > 2 ? ", " : "") +
                                         "\"gzip\": " + (gzip ? "true" : "false"));
    ASSERT_EQ(Send(collector.Url(form.path), config, archive_), QRVSYS_HTTP_SENT);
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const nlohmann::json& request = requests[0];
    EXPECT_TRUE(IsNullField(request, "expect")) << "Expect: is suppressed";
    EXPECT_TRUE(IsNullField(request, "transferEncoding")) << "a Content-Length is sent";
    EXPECT_EQ(TextOf(request, "contentEncoding"), gzip ? "gzip" : "");
    EXPECT_TRUE(TextOf(request, "contentType").rfind("multipart/form-data; boundary=", 0) == 0);
    ExpectParts(request, Expected(form.name));
    EXPECT_EQ(collector.Accepted(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, CollectorFormTableTest,
    testing::Values(FormCase{"archive", "archive", R"({"protocol": "archive"})"},
                    FormCase{"minidump_entries", "minidump",
                             R"({"protocol": "minidump", "product": "Demo", "version": "1.2.3"})"},
                    FormCase{"minidump_client_id_and_annotations", "minidump",
                             R"({"protocol": "minidump", "product": "Demo", "version": "1.2.3",
                     "clientId": "install-42", "annotations": {"OS": "Debian 12",
                     "Channel": "beta"}})"},
                    FormCase{"minidump_whole_archive", "minidump",
                             R"({"protocol": "minidump", "product": "Demo", "version": "1.2.3",
                     "attachments": "archive"})"},
                    FormCase{"minidump_no_attachments", "minidump",
                             R"({"protocol": "minidump", "product": "Demo", "version": "1.2.3",
                     "attachments": "none"})"},
                    FormCase{"socorro", "socorro",
                             R"({"protocol": "socorro", "product": "Demo", "version": "1.2.3",
                     "annotations": {"ReleaseChannel": "nightly"}})"},
                    FormCase{"sentry", "sentry",
                             R"({"protocol": "sentry", "product": "Demo", "version": "1.2.3"})",
                             "/api/42/minidump/?sentry_key=0123abcd", "0123abcd"}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST_F(CollectorFormTest, theDumpIsTheFirstEntrySignedMdmpElseTheFirstNamedDmp) {
  const std::string fakeDump = "not a minidump at all";
  struct Case {
    const char* name;
    ZipBuilder archive;
    std::string dump;  // the bytes expected in upload_file_minidump
  };
  const Case cases[] = {
      {"signature_wins_over_an_earlier_name",
       ZipBuilder().File("a/first.dmp", fakeDump).File("b/core", dump_).File("c/last.dmp", "x"),
       dump_},
      {"first_named_when_none_is_signed",
       ZipBuilder().File("notes.txt", "n").File("one.DMP", fakeDump).File("two.dmp", "2"),
       fakeDump},
      {"first_of_two_signed",
       ZipBuilder().File("x.bin", dump_ + "first").File("y.bin", dump_ + "second"),
       dump_ + "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(c.archive.WriteTo(archive));
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "minidump";
    // The collector's own check of the dump's signature is not what is tested here.
    options.answers = "200";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_EQ(Send(collector.Url(), R"({"protocol": "minidump", "attachments": "none"})", archive),
              QRVSYS_HTTP_SENT);
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ExpectParts(requests[0], {{"prod", std::nullopt, std::nullopt, ""},
                              {"ver", std::nullopt, std::nullopt, ""},
                              {"upload_file_minidump", std::string(kUuid) + ".dmp",
                               "application/octet-stream", c.dump}});
  }
}

TEST_F(CollectorFormTest, aReportWithoutDumpIsNotSentAndTheResultIsFinal) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  FakeCollector collector(store.Join("collector"), options);
  const std::string archive = dir_.Join("nodump.zip");
  ASSERT_TRUE(ZipBuilder().File("stack.txt", kStack).File("core.bin", "ELF").WriteTo(archive));
  for (const char* protocol : {"minidump", "socorro", "sentry"}) {
    SCOPED_TRACE(protocol);
    TraceCapture trace;
    EXPECT_EQ(Send(collector.Url(), std::string(R"({"protocol": ")") + protocol + "\"}", archive),
              QRVSYS_HTTP_NO_DUMP);
    const std::vector<std::string> warnings = trace.Messages("Warning");
    ASSERT_EQ(warnings.size(), 1u) << ReadFile(trace.path());
    EXPECT_NE(warnings[0].find("holds no minidump"), std::string::npos) << warnings[0];
  }
  EXPECT_TRUE(collector.Requests().empty());
}

TEST_F(CollectorFormTest, anArchiveThatIsNotAZipIsRefusedForTheMinidumpForms) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  FakeCollector collector(store.Join("collector"), options);
  const std::string notZip = dir_.Join("plain.zip");
  ASSERT_TRUE(WriteFile(notZip, dump_));
  EXPECT_EQ(Send(collector.Url(), R"({"protocol": "minidump"})", notZip),
            QRVSYS_HTTP_UNREADABLE_FILE);
  EXPECT_TRUE(collector.Requests().empty());
}

// The report ID the collector gave in its recorded answer, read the way its style writes it.
std::string GivenReportId(const nlohmann::json& request) {
  const std::string text = request.at("answer").at(1).get<std::string>();
  const std::size_t crashId = text.find("CrashID=");
  if (crashId != std::string::npos) {
    return text.substr(crashId + 8, text.find('\n', crashId) - crashId - 8);
  }
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      if (key != "status" && value.is_string()) {
        return value.get<std::string>();
      }
    }
  }
  return text.substr(0, text.find('\n'));
}

TEST_F(CollectorFormTest, eachAnswerOfTheCollectorsGivesItsResultAndTrace) {
  struct Case {
    const char* name;
    const char* collector;  // the fake collector's protocol
    const char* protocol;   // the plug-in's
    const char* answers;
    const char* style;
    int32_t result;
    const char* warning;  // the end of the one Warning; none for a success
    std::string path = "/submit";
  };
  const std::string product = R"(", "product": "Demo", "version": "1.0"})";
  const Case cases[] = {
      {"plain_id", "minidump", "minidump", "accept", "plain", QRVSYS_HTTP_SENT, nullptr},
      {"crash_id_lines", "socorro", "socorro", "accept", "", QRVSYS_HTTP_SENT, nullptr},
      {"json_id", "sentry", "sentry", "accept", "", QRVSYS_HTTP_SENT, nullptr,
       "/api/7/minidump/?sentry_key=k3y"},
      {"json_crash_id", "minidump", "minidump", "accept", "json:crashId", QRVSYS_HTTP_SENT,
       nullptr},
      {"json_rxid", "minidump", "minidump", "accept", "json:_rxid", QRVSYS_HTTP_SENT, nullptr},
      {"json_event_id", "minidump", "minidump", "accept", "json:event_id", QRVSYS_HTTP_SENT,
       nullptr},
      {"socorro_refuses_the_uuid_field", "socorro", "archive", "accept", "",
       QRVSYS_HTTP_STATUS_ERROR, "failed: the server answered HTTP 401"},
      {"sentry_refuses_a_wrong_key", "sentry", "sentry", "accept", "", QRVSYS_HTTP_STATUS_ERROR,
       "failed: the server answered HTTP 401", "/api/7/minidump/?sentry_key=wrong"},
      {"minidump_collector_refuses_the_archive_form", "minidump", "archive", "accept", "",
       QRVSYS_HTTP_STATUS_ERROR, "failed: the server answered HTTP 400"},
      {"discarded_in_a_200", "minidump", "minidump", "discard", "", QRVSYS_HTTP_REJECTED,
       "failed: the server discarded the report (Discarded=rejected)"},
      {"status_400", "minidump", "minidump", "400", "", QRVSYS_HTTP_STATUS_ERROR,
       "failed: the server answered HTTP 400"},
      {"status_413", "minidump", "minidump", "413", "", QRVSYS_HTTP_STATUS_ERROR,
       "failed: the server answered HTTP 413"},
      {"status_429", "minidump", "minidump", "429", "", QRVSYS_HTTP_STATUS_ERROR,
       "failed: the server answered HTTP 429"},
      {"status_500", "minidump", "minidump", "500", "", QRVSYS_HTTP_STATUS_ERROR,
       "failed: the server answered HTTP 500"},
      {"status_503", "minidump", "minidump", "503", "", QRVSYS_HTTP_STATUS_ERROR,
       "failed: the server answered HTTP 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = c.collector;
    options.answers = c.answers;
    options.style = c.style;
    options.sentryKey = "k3y";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_NE(collector.port(), 0);
    TraceCapture trace;
    EXPECT_EQ(Send(collector.Url(c.path), R"({"protocol": ")" + std::string(c.protocol) + product,
                   archive_),
              c.result);
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::vector<std::string> warnings = trace.Messages("Warning");
    const std::vector<std::string> infos = trace.Messages("Info");
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty()) << ReadFile(trace.path());
      const std::string id = GivenReportId(requests[0]);
      ASSERT_FALSE(id.empty());
      ASSERT_EQ(infos.size(), 1u) << ReadFile(trace.path());
      EXPECT_EQ(infos[0],
                "Report '" + std::string(kUuid) + "' accepted by the server as '" + id + "'");
    } else {
      EXPECT_TRUE(infos.empty()) << ReadFile(trace.path());
      ASSERT_FALSE(warnings.empty()) << ReadFile(trace.path());
      const std::string tail = c.warning;
      EXPECT_EQ(warnings[0].substr(warnings[0].size() - std::min(warnings[0].size(), tail.size())),
                tail)
          << warnings[0];
    }
  }
}

TEST_F(CollectorFormTest, anAnswerWithoutReportIdIsStillAnAcceptance) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "204";
  FakeCollector collector(store.Join("collector"), options);
  TraceCapture trace;
  EXPECT_EQ(Send(collector.Url(), R"({"protocol": "minidump"})", archive_), QRVSYS_HTTP_SENT);
  EXPECT_EQ(trace.Messages("Info"),
            std::vector<std::string>{"Report '" + std::string(kUuid) +
                                     "' accepted by the server, which gave no report ID"});
}

// An entry named like a field the protocol keeps for itself never takes that field's place: a
// Socorro-style collector would discard the report for a part named "uuid".
TEST_F(CollectorFormTest, anEntryNamedLikeAReservedFieldIsSentUnderAnotherName) {
  const std::string archive = dir_.Join("reserved.zip");
  ASSERT_TRUE(ZipBuilder()
                  .File("uuid", "not the report's")
                  .File("ProductName", "x")
                  .File("crash/minidump.dmp", dump_)
                  .WriteTo(archive));
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "socorro";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url(), R"({"protocol": "socorro", "product": "Demo"})", archive),
            QRVSYS_HTTP_SENT);
  ExpectParts(
      collector.Requests().at(0),
      {{"ProductName", std::nullopt, std::nullopt, "Demo"},
       {"Version", std::nullopt, std::nullopt, ""},
       {"upload_file_minidump", std::string(kUuid) + ".dmp", "application/octet-stream", dump_},
       {"attachment_uuid", "uuid", "application/octet-stream", "not the report's"},
       {"attachment_ProductName", "ProductName", "application/octet-stream", "x"}});
}

TEST(QuotedFormNameTest, quotesAndLineBreaksAreEscapedAsBrowsersDo) {
  EXPECT_EQ(QuotedFormName("logs/a b.txt"), "logs/a b.txt");
  EXPECT_EQ(QuotedFormName("a\"b\r\nc"), "a%22b%0D%0Ac");
  EXPECT_EQ(QuotedFormName("r\xC3\xA9sum\xC3\xA9.txt"), "r\xC3\xA9sum\xC3\xA9.txt");
}

}  // namespace
