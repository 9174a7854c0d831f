// SPDX-License-Identifier: MIT
// Each protocol's form as a collector sees it: the real plug-in, loaded by name, posts to a fake
// collector on the loopback interface that parses the body with Python's standard MIME parser.
#include "CollectorForm.h"

#include <gtest/gtest.h>
#include "QRVSysIRSendReportHttp.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "EntryNameCases.h"
#include "FakeCollector.h"
#include "FormPaths.h"
#include "HttpPluginFixture.h"
#include "PluginFiles.h"
#include "RawZip.h"
#include "ScopedEnv.h"
#include "ScopedLocale.h"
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
      // Named as Antenna files them, the entry's path as the file name.
      return {{"ProductName", std::nullopt, std::nullopt, "Demo"},
              {"Version", std::nullopt, std::nullopt, "1.2.3"},
              {"ReleaseChannel", std::nullopt, std::nullopt, "nightly"},
              dump,
              {"crashstacktxt", "crash/stack.txt", "application/octet-stream", kStack},
              {"logssessionlog", "logs/session.log", "application/octet-stream", kLog}};
    }
    if (name == "sentry") {
      return {{"sentry[event_id]", std::nullopt, std::nullopt, "3f2a9c1e0b7d4e559a612c8f00d4b7aa"},
              {"sentry[release]", std::nullopt, std::nullopt, "Demo@1.2.3"},
              {"sentry[tags][product]", std::nullopt, std::nullopt, "Demo"},
              prod,
              ver,
              dump,
              {"crash/stack.txt", "stack.txt", "text/plain", kStack},
              {"logs/session.log", "session.log", "text/plain", kLog}};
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
    EXPECT_EQ(TextOf(request, "contentLength"), std::to_string(request.value("bodySize", -1)))
        << "the Content-Length is the body's size";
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

// Damage that only shows in a dump's data is found while the form is sent: the transfer is cut
// short, so the collector never takes the report, and the send fails as it did when the form was
// built first, before anything was sent.
TEST_F(CollectorFormTest, aDumpFoundDamagedWhileSentFailsAsBeforeAndTheCollectorTakesNothing) {
  // Larger than the body's buffers, so that the collector has the start of the body before the
  // end of the dump is read.
  std::string dump = SmallMinidump();
  for (std::uint32_t i = 0; dump.size() < (9u << 20); ++i) {
    dump.append(reinterpret_cast<const char*>(&i), sizeof i);
  }
  RawZipEntry core{"crash/core.dmp", dump};
  core.crc = 0x12345678;
  const std::string archive = dir_.Join("damaged.zip");
  ASSERT_TRUE(WriteFile(archive, RawZipArchive({{"stack.txt", kStack}, core})));
  for (const char* protocol : {"minidump", "socorro", "sentry"}) {
    SCOPED_TRACE(protocol);
    const std::string config = std::string(R"({"protocol": ")") + protocol + R"("})";
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = protocol;
    FakeCollector collector(store.Join("collector"), options);
    const std::string url = collector.Url("/api/1/minidump/");
    HttpConfig parsed;
    parsed.protocol = protocol == std::string("minidump")  ? CollectorProtocol::kMinidump
                      : protocol == std::string("socorro") ? CollectorProtocol::kSocorro
                                                           : CollectorProtocol::kSentry;
    long long size = 0;
    const int fd = OpenRegularFileForRead(archive, size);
    ASSERT_GE(fd, 0);
    const FormVerdict ahead = FormBuiltAhead({parsed, kUuid, 0x100, {}, fd, size, "damaged.zip"});
    CloseFile(fd);
    ASSERT_EQ(ahead.result, FormResult::kUnreadable);
    TraceCapture trace;
    EXPECT_EQ(Send(url, config, archive), QRVSYS_HTTP_UNREADABLE_FILE);
    const std::vector<std::string> warnings = trace.Messages("Warning");
    ASSERT_EQ(warnings.size(), 1u) << ReadFile(trace.path());
    EXPECT_EQ(warnings[0], "Report upload to '" + url + "' refused: the archive '" + archive +
                               "' is not usable: " + ahead.why);
    ASSERT_TRUE(collector.WaitForRequests(1, 10000)) << "the transfer had begun";
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].value("truncated", false));
    EXPECT_LT(requests[0].value("bodySize", -1), std::stoll(TextOf(requests[0], "contentLength")));
    EXPECT_EQ(collector.Accepted(), 0);
    EXPECT_EQ(CountPending(), 0u) << "a damaged report is not kept for later";
  }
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

// Archives whose end record gives a directory libarchive does not take (found by fuzzing), so
// that libarchive reads them as a stream, one local header after another, in hex.
// A dump written with its sizes after the data, whose local header gives a compressed size past
// the next entry's header; that entry, a log, cannot be inflated.
constexpr const char kStreamedDumpThenBrokenLog[] =
    "504b0304140008000800d16b235e000000002b0000000000000008002000636f72652e646d7055540d00077b"
    "4d3a6b7b4d3a6b7b4d3a2b75780b000104000000000400000000f375f10d3018260000504b07086170981509"
    "000000cc000000504b0304140008000800d16b235e0000000000000000d060000005002000732e6c6f675554"
    "0d00077b4d3a6b7b4d3a6b7b4d3a6b75780b000104000000000400000000cbc94f57c82d2d2d2d2d2d2d2d2d"
    "2d2d2d2d2d2d2d2d2d2d2d2d2d2d2d7172767379733465316532666235393764666265613730333462343833"
    "31653365643736616600000000000000a48100000000636f72652e646d7055540d00077b4d3a75780b000104"
    "000000000400000000504b01021403140008000800d16b235e1369d51812000000d002000005002000000000"
    "0000000000a4815f000000732e6c6f6755540d00077b4d3a6b7b4d3a6b7b4d3a6b75780b0001040000000004"
    "00000000504b05060000000002000200a9000000c40000000000";
// A stored entry without a name, sizes after the data, whose data never ends in a descriptor of
// its checksum; a data descriptor's signature lies further on, behind a header of "named.dmp".
constexpr const char kStreamedEntryWithoutEnd[] =
    "504b030414ee9a1c00008966235e0000000000000000000000000000000000504b032e74787462504b030414"
    "00000000008966235e5a7adaef01000000010000000c0000006532692b0cff7f000074787465504b03041400"
    "000000008966235e56cda0e70a0000000a000000090000006e616d65642e646d706e6f742073504b07086967"
    "6e65646964504b00008001400132692b0cff7f00005874504b050600000000080008c5000001006701000000"
    "00";

std::string FromHex(const char* hex) {
  std::string bytes;
  for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  }
  return bytes;
}

// The end record of `archive` (no comment) names its directory one byte further on than it is,
// where it would run past the record: libarchive then reads the archive as a stream.
std::string WithDirectoryPastItsEnd(std::string archive) {
  const std::size_t offset = archive.size() - 6;
  std::uint32_t start = 0;
  for (int i = 3; i >= 0; --i) {
    start = (start << 8) | static_cast<unsigned char>(archive[offset + i]);
  }
  ++start;
  for (int i = 0; i < 4; ++i) {
    archive[offset + i] = static_cast<char>((start >> (8 * i)) & 0xff);
  }
  return archive;
}

// Read as a stream, libarchive only knows where an entry ends by reading its data: an entry
// skipped unread ends where its local header says, and a header that says wrong hides the
// entries behind it. Every entry a reading of the whole archive lists is sent.
TEST_F(CollectorFormTest, anArchiveReadAsAStreamIsSentWithEveryEntryItsReadingLists) {
  const std::string deflated = RawDeflate(dump_);
  RawZipEntry core{"crash/core.dmp", dump_};
  core.flags = 0x08;  // sizes in a data descriptor after the data
  core.localCrc = 0;
  core.localSize = 0;
  // Past the descriptor and into the name of the log's local header.
  core.localCompressedSize = static_cast<std::uint32_t>(deflated.size() + 16 + 30 + 8);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(dump_.data()), static_cast<uInt>(dump_.size())));
  core.afterData = "PK\7\10";
  for (const std::uint32_t value : {crc, static_cast<std::uint32_t>(deflated.size()),
                                    static_cast<std::uint32_t>(dump_.size())}) {
    for (int i = 0; i < 4; ++i) {
      core.afterData += static_cast<char>((value >> (8 * i)) & 0xff);
    }
  }
  const std::string archive = dir_.Join("streamed.zip");
  ASSERT_TRUE(WriteFile(
      archive, WithDirectoryPastItsEnd(RawZipArchive({core, {"logs/session.log", kLog}}))));
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url(), R"({"protocol": "minidump"})", archive), QRVSYS_HTTP_SENT);
  const std::vector<nlohmann::json> requests = collector.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ExpectParts(requests[0], {{"prod", std::nullopt, std::nullopt, ""},
                            {"ver", std::nullopt, std::nullopt, ""},
                            {"upload_file_minidump", std::string(kUuid) + ".dmp",
                             "application/octet-stream", dump_},
                            {"logs/session.log", "session.log", "application/octet-stream", kLog}});
}

// Where an entry of such an archive cannot be read, the send fails in libarchive's words before
// anything is sent, whatever the form would have read of it: never a form without that entry,
// never "no minidump" for an archive that is not read to its end.
TEST_F(CollectorFormTest, anArchiveReadAsAStreamWithAnEntryThatCannotBeReadIsNotSent) {
  struct Case {
    const char* name;
    const char* hex;
    const char* reason;
  };
  const Case cases[] = {
      {"dump_then_a_log_that_cannot_be_inflated", kStreamedDumpThenBrokenLog,
       "it cannot be read: ZIP decompression failed (-3)"},
      {"stored_entry_without_an_end", kStreamedEntryWithoutEnd,
       "it cannot be read: Truncated ZIP file data"},
  };
  for (const Case& c : cases) {
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(WriteFile(archive, FromHex(c.hex)));
    for (const char* protocol : {"minidump", "socorro", "sentry"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + protocol);
      ScopedTempDir store;
      FakeCollector::Options options;
      options.protocol = protocol;
      FakeCollector collector(store.Join("collector"), options);
      const std::string url = collector.Url("/api/1/minidump/");
      TraceCapture trace;
      EXPECT_EQ(Send(url, std::string(R"({"protocol": ")") + protocol + "\"}", archive),
                QRVSYS_HTTP_UNREADABLE_FILE);
      const std::vector<std::string> warnings = trace.Messages("Warning");
      ASSERT_EQ(warnings.size(), 1u) << ReadFile(trace.path());
      EXPECT_EQ(warnings[0], "Report upload to '" + url + "' refused: the archive '" + archive +
                                 "' is not usable: " + c.reason);
      EXPECT_TRUE(collector.Requests().empty());
      EXPECT_EQ(CountPending(), 0u) << "a damaged report is not kept for later";
    }
  }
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
      {"json_id", "sentry", "sentry", "accept", "json:id", QRVSYS_HTTP_SENT, nullptr,
       "/api/7/minidump/?sentry_key=k3y"},
      {"sentry_event_id", "sentry", "sentry", "accept", "", QRVSYS_HTTP_SENT, nullptr,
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

// A compressed body answered 5xx may be a server that cannot read one (Electron's
// mini-breakpad-server ignores Content-Encoding): each such attempt says so, besides the failure.
TEST_F(CollectorFormTest, aCompressedBodyAnswered5xxTracesThatTheServerMayNotTakeGzip) {
  struct Case {
    const char* name;
    bool ignoresEncoding;  // the collector parses the body as it comes
    const char* answers;
    bool gzip;
    int32_t result;
    int status;  // of the failure; 0 for a success
    bool gzipWarning;
  };
  const Case cases[] = {
      {"electron_style_gzip", true, "accept", true, QRVSYS_HTTP_STATUS_ERROR, 500, true},
      {"electron_style_plain", true, "accept", false, QRVSYS_HTTP_SENT, 0, false},
      {"outage_gzip", false, "503", true, QRVSYS_HTTP_STATUS_ERROR, 503, true},
      {"outage_plain", false, "503", false, QRVSYS_HTTP_STATUS_ERROR, 503, false},
      {"refusal_gzip", false, "400", true, QRVSYS_HTTP_STATUS_ERROR, 400, false},
      {"accepted_gzip", false, "accept", true, QRVSYS_HTTP_SENT, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "minidump";
    options.answers = c.answers;
    options.ignoreContentEncoding = c.ignoresEncoding;
    FakeCollector collector(store.Join("collector"), options);
    const std::string url = collector.Url();
    TraceCapture trace;
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      ASSERT_EQ(
          Send(url,
               std::string(R"({"protocol": "minidump", "spool": {"maxAttempts": 3}, "gzip": )") +
                   (c.gzip ? "true" : "false") + "}",
               archive_),
          c.result);
    }
    std::vector<std::string> expected;
    for (int attempt = 1; c.status != 0 && attempt <= 2; ++attempt) {
      expected.push_back("Report upload to '" + url + "' failed: the server answered HTTP " +
                         std::to_string(c.status));
      if (c.gzipWarning) {
        expected.push_back("Report upload to '" + url +
                           "' sent a gzip-compressed body and got HTTP " +
                           std::to_string(c.status) +
                           ": the server may not accept \"gzip\"; set it to false for this "
                           "collector");
      }
    }
    std::vector<std::string> warnings;
    for (const std::string& warning : trace.Messages("Warning")) {
      if (warning.rfind("Report upload to ", 0) == 0) {
        warnings.push_back(warning);  // the spool's own lines are not what is looked at here
      }
    }
    EXPECT_EQ(warnings, expected) << ReadFile(trace.path());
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

// Antenna files each file part under the letters, digits and '_' of its name, cut to 30
// characters: every attachment must keep a key of its own there, and none may take a key Antenna
// keeps for itself (a dump it files as raw_crash makes it refuse the whole report).
TEST_F(CollectorFormTest, everySocorroAttachmentKeepsAKeyOfItsOwnAtAntenna) {
  struct Entry {
    const char* why;
    std::string name;
    std::string content;
    std::string key;  // the part's name, which Antenna's reduction leaves as it is
  };
  const std::vector<Entry> entries = {
      {"long_paths_alike", "logs/2027-01-03/watchdog-session-0001.log", "session 1",
       "logs20270103watchdogsession000"},
      {"long_paths_alike_again", "logs/2027-01-03/watchdog-session-0002.log", "session 2",
       "logs20270103watchdogsession0_2"},
      {"punctuation_only_differs", "a-b.log", "dash", "ablog"},
      {"punctuation_only_differs_again", "ab.log", "plain", "ablog_2"},
      {"case_only_differs", "AB.LOG", "upper", "ABLOG_3"},
      {"nothing_left", "---", "dashes", "attachment_"},
      {"nothing_left_again", "~~~", "tildes", "attachment__2"},
      {"antenna_storage_folder", "raw_crash", "raw", "attachment_raw_crash"},
      {"antenna_storage_folder_in_a_path", "processed/crash", "processed", "processedcrash"},
      {"named_like_the_dump", "upload_file_minidump.txt", "not a dump",
       "attachment_upload_file_minidum"},
  };
  ZipBuilder zip;
  zip.File("crash/minidump.dmp", dump_);
  for (const Entry& e : entries) {
    zip.File(e.name, e.content);
  }
  const std::string archive = dir_.Join("alike.zip");
  ASSERT_TRUE(zip.WriteTo(archive));
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "socorro";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url(), R"({"protocol": "socorro", "product": "Demo"})", archive),
            QRVSYS_HTTP_SENT);
  const nlohmann::json request = collector.Requests().at(0);
  const nlohmann::json dumps = request.value("dumps", nlohmann::json::object());
  EXPECT_EQ(dumps.size(), entries.size() + 1) << request.dump(1);
  EXPECT_EQ(TextOf(dumps, "upload_file_minidump"), Sha256Hex(dump_));
  const nlohmann::json parts = request.value("parts", nlohmann::json::array());
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.why);
    EXPECT_EQ(TextOf(dumps, e.key.c_str()), Sha256Hex(e.content)) << request.dump(1);
    bool found = false;
    for (const nlohmann::json& part : parts) {
      if (TextOf(part, "name") == e.key) {
        found = true;
        EXPECT_EQ(TextOf(part, "filename"), e.name) << "the entry's path is the file name";
      }
    }
    EXPECT_TRUE(found);
  }
}

// What relay makes of the sentry form: the release, the product as a tag, an event ID from the
// report's identifier, entries under names relay reads as something else renamed, and text
// attachments sent as text.
TEST_F(CollectorFormTest, relayTakesTheReleaseTagAndEventIdAndOnlyAttachmentsFromTheEntries) {
  const std::string archive = dir_.Join("sentry.zip");
  ASSERT_TRUE(ZipBuilder()
                  .File("crash/minidump.dmp", dump_)
                  .File("__sentry-event", "{\"message\": \"forged\"}")
                  .File("__sentry-breadcrumb1", "b1")
                  .File("__sentry-breadcrumb2", "b2")
                  .File("view-hierarchy.json", "{}")
                  .File("sentry", "{\"release\": \"forged\"}")
                  .File("sentry[release]", "forged")
                  .File("logs/session.log", kLog)
                  .File("logs/utf8.txt", "r\xC3\xA9sum\xC3\xA9 \x1b[32mok\x1b[0m\n")
                  .File("logs/latin1.txt", "r\xE9sum\xE9\n")
                  .File("core.bin", std::string("\x7f"
                                                "ELF\0\0\1",
                                                7))
                  .WriteTo(archive));
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "sentry";
  options.sentryKey = "k3y";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url("/api/7/minidump/?sentry_key=k3y"),
                 R"({"protocol": "sentry", "product": "Demo", "version": "1.2.3"})", archive),
            QRVSYS_HTTP_SENT);
  const nlohmann::json request = collector.Requests().at(0);
  const nlohmann::json event = request.at("event");
  EXPECT_EQ(TextOf(event, "event_id"), "3f2a9c1e0b7d4e559a612c8f00d4b7aa");
  EXPECT_EQ(TextOf(event, "release"), "Demo@1.2.3");
  EXPECT_EQ(TextOf(event.at("tags"), "product"), "Demo");
  struct Attachment {
    const char* name;
    const char* kind;
    const char* type;
  };
  const std::vector<Attachment> expected = {
      {"upload_file_minidump", "event.minidump", "application/octet-stream"},
      {"attachment___sentry-event", "event.attachment", "text/plain"},
      {"attachment___sentry-breadcrumb1", "event.attachment", "text/plain"},
      {"attachment___sentry-breadcrumb2", "event.attachment", "text/plain"},
      {"attachment_view-hierarchy.json", "event.attachment", "text/plain"},
      {"attachment_sentry", "event.attachment", "text/plain"},
      {"attachment_sentry[release]", "event.attachment", "text/plain"},
      {"logs/session.log", "event.attachment", "text/plain"},
      {"logs/utf8.txt", "event.attachment", "text/plain"},
      {"logs/latin1.txt", "event.attachment", "application/octet-stream"},
      {"core.bin", "event.attachment", "application/octet-stream"},
  };
  const nlohmann::json attachments = request.at("attachments");
  ASSERT_EQ(attachments.size(), expected.size()) << request.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(TextOf(attachments[i], "name"), expected[i].name);
    EXPECT_EQ(TextOf(attachments[i], "kind"), expected[i].kind);
    EXPECT_EQ(TextOf(attachments[i], "type"), expected[i].type);
  }
}

TEST_F(CollectorFormTest, theSentryReleaseIsProductAtVersionAndTheProductATag) {
  struct Case {
    const char* name;
    const char* config;
    std::optional<std::string> release;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"both", R"("product": "Demo", "version": "1.2.3")", "Demo@1.2.3", "Demo"},
      {"version_only", R"("version": "1.2.3")", "1.2.3", std::nullopt},
      {"product_only", R"("product": "Demo")", std::nullopt, "Demo"},
      {"neither", R"("attachments": "none")", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "sentry";
    options.sentryKey = "k3y";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_EQ(Send(collector.Url("/api/7/minidump/?sentry_key=k3y"),
                   std::string(R"({"protocol": "sentry", )") + c.config + "}", archive_),
              QRVSYS_HTTP_SENT);
    const nlohmann::json event = collector.Requests().at(0).at("event");
    EXPECT_EQ(event.contains("release") ? std::optional<std::string>(TextOf(event, "release"))
                                        : std::nullopt,
              c.release);
    EXPECT_EQ(event.contains("tags")
                  ? std::optional<std::string>(TextOf(event.at("tags"), "product"))
                  : std::nullopt,
              c.tag);
  }
}

// The event ID relay files the report under is the report's own identifier where that is a UUID,
// else a UUID made from it; a report sent again is the same event, whatever became of the answer.
TEST_F(CollectorFormTest, theSentryEventIdComesFromTheReportsIdentifier) {
  struct Case {
    const char* name;
    std::string uuid;
    std::string eventId;  // empty: none sent
  };
  std::string named = Sha256Hex("dialog-1").substr(0, 32);
  named[12] = '8';                                                      // version 8
  named[16] = "89ab"[std::stoi(named.substr(16, 1), nullptr, 16) & 3];  // RFC 9562 variant
  const Case cases[] = {
      {"uuid_upper_case", "3F2A9C1E-0B7D-4E55-9A61-2C8F00D4B7AA",
       "3f2a9c1e0b7d4e559a612c8f00d4b7aa"},
      {"uuid_without_dashes", "3f2a9c1e0b7d4e559a612c8f00d4b7aa",
       "3f2a9c1e0b7d4e559a612c8f00d4b7aa"},
      {"not_a_uuid", "dialog-1", named},
      {"dashes_misplaced", "3f2a9c1e0b7d-4e55-9a61-2c8f00d4-b7aa", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.eventId;
    if (std::string(c.name) == "dashes_misplaced") {
      expected = Sha256Hex(c.uuid).substr(0, 32);
      expected[12] = '8';
      expected[16] = "89ab"[std::stoi(expected.substr(16, 1), nullptr, 16) & 3];
    }
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "sentry";
    options.sentryKey = "k3y";
    options.answers = "vanish,accept";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_TRUE(WriteFile(config_, R"({"protocol": "sentry", "attachments": "none"})"));
    const std::string url = collector.Url("/api/7/minidump/?sentry_key=k3y");
    // The first answer is lost: the collector has the report, the plug-in keeps it for later.
    EXPECT_EQ(Call(url, c.uuid, archive_, 0), QRVSYS_HTTP_TRANSFER_FAILED);
    EXPECT_EQ(Call(url, c.uuid, archive_, 0), QRVSYS_HTTP_SENT);
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const nlohmann::json& request : requests) {
      const nlohmann::json parts = request.value("parts", nlohmann::json::array());
      const bool sent = !parts.empty() && TextOf(parts[0], "name") == "sentry[event_id]";
      EXPECT_EQ(sent ? TextOf(parts[0], "text") : std::string(), expected);
    }
    // Sentry keeps one event per ID: the second upload of one report is a duplicate.
    EXPECT_EQ(requests[1].value("duplicate", false), !expected.empty());
  }
}

// Entries as they are stored: a name with '\' is sent under that name (a trailing one made it a
// folder, and the file vanished), and no control of a name reaches a part's header raw.
TEST_F(CollectorFormTest, everyFileEntryIsSentUnderItsStoredNameWithControlsEncoded) {
  struct Entry {
    const char* why;
    std::string name;
    std::string part;  // as the collector reads it; empty: not sent
    std::string file;
  };
  const std::vector<Entry> entries = {
      {"windows_path", "logs\\a.log", "logs\\a.log", "logs\\a.log"},
      {"drive_path", "C:\\Users\\x\\b.txt", "C:\\Users\\x\\b.txt", "C:\\Users\\x\\b.txt"},
      {"trailing_backslash", "x\\", "x\\", "x\\"},
      {"slash_and_backslash", "dir/sub\\f.txt", "dir/sub\\f.txt", "sub\\f.txt"},
      {"escape_sequence", "esc\x1b[31m.txt", "esc%1B[31m.txt", "esc%1B[31m.txt"},
      {"c1_control",
       "csi\xC2\x9B"
       "2J.txt",
       "csi%C2%9B2J.txt", "csi%C2%9B2J.txt"},
  };
  ZipBuilder zip;
  zip.File("crash\\minidump.dmp", dump_);
  zip.Directory("folder\\");
  for (const Entry& e : entries) {
    zip.File(e.name, std::string("content of ") + e.why);
  }
  const std::string archive = dir_.Join("names.zip");
  ASSERT_TRUE(zip.WriteTo(archive));
  for (const char* protocol : {"minidump", "sentry"}) {
    SCOPED_TRACE(protocol);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = protocol;
    options.sentryKey = "k3y";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_EQ(Send(collector.Url("/api/7/minidump/?sentry_key=k3y"),
                   std::string(R"({"protocol": ")") + protocol + "\"}", archive),
              QRVSYS_HTTP_SENT);
    const nlohmann::json parts = collector.Requests().at(0).value("parts", nlohmann::json::array());
    std::vector<nlohmann::json> files;
    for (const nlohmann::json& part : parts) {
      if (!IsNullField(part, "filename") && TextOf(part, "name") != "upload_file_minidump") {
        files.push_back(part);
      }
    }
    ASSERT_EQ(files.size(), entries.size()) << parts.dump(1) << " (the folder is no file)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].why);
      EXPECT_EQ(TextOf(files[i], "name"), entries[i].part);
      EXPECT_EQ(TextOf(files[i], "filename"), entries[i].file);
      EXPECT_EQ(TextOf(files[i], "sha256"), Sha256Hex(std::string("content of ") + entries[i].why));
    }
  }
}

// A name beyond ASCII is the archive's name in every locale: libarchive would convert it to the
// locale's character set, and in the C locale (the host's --send-pending never sets one) the part
// went with no name at all.
class EntryNameFormTest : public CollectorFormTest,
                          public testing::WithParamInterface<std::string> {};

TEST_P(EntryNameFormTest, everyEntryIsSentUnderItsNameWhateverTheLocale) {
  const ScopedLocale locale(GetParam());
  ASSERT_TRUE(locale.ok()) << GetParam();
  const std::vector<EntryNameCase> cases = EntryNameCases(GetParam());
  std::vector<NamedZipEntry> entries = {{"crash/minidump.dmp", false, "", dump_}};
  for (const EntryNameCase& c : cases) {
    entries.push_back(c.entry);
  }
  const std::string archive = dir_.Join("names.zip");
  ASSERT_TRUE(WriteNamedZip(archive, entries));
  for (const char* protocol : {"minidump", "socorro"}) {
    SCOPED_TRACE(protocol);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = protocol;
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_EQ(
        Send(collector.Url(),
             std::string(R"({"protocol": ")") + protocol + R"(", "product": "Demo"})", archive),
        QRVSYS_HTTP_SENT);
    const nlohmann::json parts = collector.Requests().at(0).value("parts", nlohmann::json::array());
    ASSERT_EQ(parts.size(), cases.size() + 3) << parts.dump(1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const EntryNameCase& c = cases[i];
      SCOPED_TRACE(c.why);
      const nlohmann::json& part = parts[i + 3];
      // The minidump form names a part by the entry's path and its file by the last component;
      // Socorro's by a key Antenna keeps and its file by the whole path.
      const std::size_t slash = c.shown.rfind('/');
      EXPECT_EQ(TextOf(part, "filename"),
                std::string(protocol) == "socorro" || slash == std::string::npos
                    ? c.shown
                    : c.shown.substr(slash + 1));
      if (std::string(protocol) == "minidump") {
        EXPECT_EQ(TextOf(part, "name"), c.shown);
      }
      EXPECT_EQ(TextOf(part, "sha256"), Sha256Hex(c.entry.content));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, EntryNameFormTest, testing::ValuesIn(EntryNameLocales()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return LocaleLabel(info.param);
                         });

// A damaged archive's entry without a name is still sent, under a name and a file name of its
// own: a part without a name is filed nowhere by a collector.
TEST_F(CollectorFormTest, anEntryWithoutANameIsSentUnderANameOfItsOwn) {
  const std::string archive = dir_.Join("unnamed.zip");
  ASSERT_TRUE(WriteNamedZip(
      archive, {{"crash/minidump.dmp", false, "", dump_}, {"", false, "", "no name at all"}}));
  for (const char* protocol : {"minidump", "sentry", "socorro"}) {
    SCOPED_TRACE(protocol);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = protocol;
    options.sentryKey = "k3y";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_EQ(Send(collector.Url("/api/7/minidump/?sentry_key=k3y"),
                   std::string(R"({"product": "Demo", "protocol": ")") + protocol + "\"}", archive),
              QRVSYS_HTTP_SENT);
    const nlohmann::json parts = collector.Requests().at(0).value("parts", nlohmann::json::array());
    const auto unnamed = std::find_if(parts.begin(), parts.end(), [](const nlohmann::json& part) {
      return !IsNullField(part, "filename") &&
             TextOf(part, "sha256") == Sha256Hex("no name at all");
    });
    ASSERT_NE(unnamed, parts.end()) << parts.dump(1);
    EXPECT_EQ(TextOf(*unnamed, "name"), "attachment_");
    EXPECT_EQ(TextOf(*unnamed, "filename"), "attachment_");
  }
}

TEST(QuotedFormNameTest, quotesAndLineBreaksAreEscapedAsBrowsersDo) {
  EXPECT_EQ(QuotedFormName("logs/a b.txt"), "logs/a b.txt");
  EXPECT_EQ(QuotedFormName("a\"b\r\nc"), "a%22b%0D%0Ac");
  // Every other control as well: none reaches a header, a log or a terminal raw.
  EXPECT_EQ(QuotedFormName("esc\x1b[31m\t\x7f.txt"), "esc%1B[31m%09%7F.txt");
  EXPECT_EQ(QuotedFormName(std::string("nul\0.txt", 8)), "nul%00.txt");
  EXPECT_EQ(QuotedFormName("csi\xC2\x9B"
                           "2J.txt"),
            "csi%C2%9B2J.txt");
  EXPECT_EQ(QuotedFormName("win\\path\\"), "win\\path\\");
  EXPECT_EQ(QuotedFormName("r\xC3\xA9sum\xC3\xA9.txt"), "r\xC3\xA9sum\xC3\xA9.txt");
}

}  // namespace
