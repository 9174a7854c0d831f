// SPDX-License-Identifier: MIT
// The configuration's keys as parsed, and every way a file is refused, with the key it names.
#include "HttpConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty object is the smallest valid configuration, so what is checked here comes from the
// defaults alone. A changed default in HttpConfig must be changed here too.
TEST(HttpConfigTest, emptyObjectGivesTodaysDefaults) {
  HttpConfig config;
  ConfigRefusal refusal;
  ASSERT_TRUE(ParseHttpConfig("{}", "/etc/x.json", config, refusal)) << refusal.why;
  EXPECT_EQ(config.file, "/etc/x.json");
  EXPECT_EQ(config.protocol, CollectorProtocol::kArchive);
  EXPECT_EQ(config.attachments, AttachmentMode::kEntries);
  EXPECT_FALSE(config.gzip);
  EXPECT_FALSE(config.clientId.has_value());
  // A key left out must leave the optional empty; a number filled in here would hide the
  // environment variable of the same setting.
  EXPECT_FALSE(config.timeoutMs.has_value());
  EXPECT_TRUE(config.annotations.empty());
  EXPECT_EQ(config.spool.dir, "");
  EXPECT_EQ(config.spool.maxReports, 50);
  EXPECT_EQ(config.spool.maxBytes, 512LL << 20);
  EXPECT_EQ(config.spool.maxAgeDays, 30);
  EXPECT_EQ(config.spool.maxAttempts, 6);
  EXPECT_EQ(config.spool.firstRetrySeconds, 900);
}

// An absolute folder of the platform, as a configuration names it.
#ifdef _WIN32
const std::string kSpoolDir = "C:/spool/r";
#else
const std::string kSpoolDir = "/var/spool/r";
#endif

TEST(HttpConfigTest, everyKeyIsRead) {
  const std::string text = R"({
    "protocol": "socorro", "product": "Demo", "version": "2.1", "clientId": "install-7",
    "annotations": {"Channel": "beta", "BuildID": "20240501"}, "attachments": "archive",
    "gzip": true, "caFile": "/etc/ca.pem", "connectTimeoutMs": 2000, "timeoutMs": 30000,
    "lowSpeedBytesPerSecond": 100, "lowSpeedSeconds": 10,
    "commentField": "user_comment", "emailField": "contact",
    "spool": {"dir": ")" + kSpoolDir +
                           R"(", "maxReports": 3, "maxBytes": 1000, "maxAgeDays": 2,
              "maxAttempts": 4, "firstRetrySeconds": 0}})";
  HttpConfig config;
  ConfigRefusal refusal;
  ASSERT_TRUE(ParseHttpConfig(text, "c.json", config, refusal)) << refusal.why;
  EXPECT_EQ(config.protocol, CollectorProtocol::kSocorro);
  EXPECT_EQ(config.product, "Demo");
  EXPECT_EQ(config.version, "2.1");
  EXPECT_EQ(config.clientId, "install-7");
  ASSERT_EQ(config.annotations.size(), 2u);
  EXPECT_EQ(config.annotations[0], (std::pair<std::string, std::string>("BuildID", "20240501")));
  EXPECT_EQ(config.annotations[1], (std::pair<std::string, std::string>("Channel", "beta")));
  EXPECT_EQ(config.attachments, AttachmentMode::kArchive);
  EXPECT_TRUE(config.gzip);
  EXPECT_EQ(config.caFile, "/etc/ca.pem");
  EXPECT_EQ(config.connectTimeoutMs, 2000);
  EXPECT_EQ(config.timeoutMs, 30000);
  EXPECT_EQ(config.lowSpeedBytesPerSecond, 100);
  EXPECT_EQ(config.lowSpeedSeconds, 10);
  EXPECT_EQ(config.commentField, "user_comment");
  EXPECT_EQ(config.emailField, "contact");
  EXPECT_EQ(config.spool.dir, kSpoolDir);
  EXPECT_EQ(config.spool.maxReports, 3);
  EXPECT_EQ(config.spool.maxBytes, 1000);
  EXPECT_EQ(config.spool.maxAgeDays, 2);
  EXPECT_EQ(config.spool.maxAttempts, 4);
  EXPECT_EQ(config.spool.firstRetrySeconds, 0);
}

// Checks both directions of the naming: the text must parse to the protocol, and ProtocolName must
// give the same text back. A new protocol needs a row here, as nothing derives the table from the
// enumeration.
TEST(HttpConfigTest, eachProtocolByName) {
  const std::pair<const char*, CollectorProtocol> names[] = {
      {"archive", CollectorProtocol::kArchive},
      {"minidump", CollectorProtocol::kMinidump},
      {"socorro", CollectorProtocol::kSocorro},
      {"sentry", CollectorProtocol::kSentry}};
  for (const auto& [name, protocol] : names) {
    // Adds the protocol's name to a failure message, since all four rows fail at the same lines.
    SCOPED_TRACE(name);
    HttpConfig config;
    ConfigRefusal refusal;
    ASSERT_TRUE(ParseHttpConfig(std::string(R"({"protocol": ")") + name + "\"}", "c.json", config,
                                refusal));
    EXPECT_EQ(config.protocol, protocol);
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(ProtocolName(protocol), name);
  }
}

// One refused configuration and the message expected for it. The members only point to their text,
// and the test framework keeps the cases until they run, so they must be given string literals or
// other text that lasts as long.
struct RefusedCase {
  const char* name;
  const char* text;
  const char* why;  // the exact reason, naming the key
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase. Without it a failure would show the struct's raw bytes instead of the case's name.
void PrintTo(const RefusedCase& refused, std::ostream* out) {
  *out << refused.name;
}

class HttpConfigRefusedTest : public testing::TestWithParam<RefusedCase> {};

// The whole message is compared, not just the key, so any change of wording in the parser's
// refusals has to be repeated in the cases. The file's name is checked too, because a refusal must
// say which file it is about.
TEST_P(HttpConfigRefusedTest, isRefusedWithTheKeyNamed) {
  HttpConfig config;
  ConfigRefusal refusal;
  EXPECT_FALSE(ParseHttpConfig(GetParam().text, "/etc/q.json", config, refusal));
  EXPECT_EQ(refusal.file, "/etc/q.json");
  EXPECT_EQ(refusal.why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HttpConfigRefusedTest,
    testing::Values(
        RefusedCase{"not_json", "protocol = minidump",
                    "not valid JSON at offset 1: syntax error while parsing value - invalid "
                    "literal; last read: 'p'"},
        RefusedCase{"truncated", R"({"protocol": "minidump")",
                    "not valid JSON at offset 24: syntax error while parsing object - unexpected "
                    "end of input; expected '}'"},
        RefusedCase{"array", "[1, 2]", "not valid JSON for it: an object of settings is expected"},
        RefusedCase{"number_beyond_a_double", R"({"timeoutMs": 1e400})",
                    "not valid JSON for it: number overflow parsing '1e400'"},
        RefusedCase{"unknown_protocol", R"({"protocol": "bugsplat"})",
                    "key 'protocol': unknown protocol 'bugsplat' (known: archive, minidump, "
                    "socorro, sentry)"},
        RefusedCase{"protocol_not_text", R"({"protocol": 2})",
                    "key 'protocol': a text is expected"},
        RefusedCase{"gzip_not_bool", R"({"gzip": "yes"})", "key 'gzip': true or false is expected"},
        RefusedCase{"timeout_text", R"({"timeoutMs": "1000"})",
                    "key 'timeoutMs': a whole number from 1 to 86400000 is expected"},
        RefusedCase{"timeout_fraction", R"({"timeoutMs": 1.5})",
                    "key 'timeoutMs': a whole number from 1 to 86400000 is expected"},
        RefusedCase{"timeout_zero", R"({"connectTimeoutMs": 0})",
                    "key 'connectTimeoutMs': a whole number from 1 to 86400000 is expected"},
        RefusedCase{"unknown_attachments", R"({"attachments": "all"})",
                    "key 'attachments': unknown attachment mode 'all' (known: entries, archive, "
                    "none)"},
        RefusedCase{"misspelt_key", R"({"protocl": "minidump"})", "key 'protocl': not a known key"},
        RefusedCase{"annotations_not_object", R"({"annotations": ["a"]})",
                    "key 'annotations': an object is expected"},
        RefusedCase{"annotation_not_text", R"({"annotations": {"Build": 7}})",
                    "key 'annotations.Build': a text is expected"},
        RefusedCase{"annotation_uuid_for_socorro",
                    R"({"protocol": "socorro", "annotations": {"uuid": "x"}})",
                    "key 'annotations.uuid': the protocol 'socorro' sets this field itself or "
                    "must not send it"},
        RefusedCase{"annotation_replaces_dump",
                    R"({"protocol": "minidump", "annotations": {"upload_file_minidump": "x"}})",
                    "key 'annotations.upload_file_minidump': the protocol 'minidump' sets this "
                    "field itself or must not send it"},
        RefusedCase{"annotation_replaces_the_sentry_release",
                    R"({"protocol": "sentry", "annotations": {"sentry[release]": "x"}})",
                    "key 'annotations.sentry[release]': the protocol 'sentry' sets this field "
                    "itself or must not send it"},
        RefusedCase{"empty_client_id", R"({"clientId": ""})",
                    "key 'clientId': an identifier is expected; leave the key out to send none"},
        RefusedCase{"spool_not_object", R"({"spool": 5})", "key 'spool': an object is expected"},
        RefusedCase{"spool_relative_dir", R"({"spool": {"dir": "pending"}})",
                    "key 'spool.dir': an absolute folder is expected"},
        RefusedCase{"spool_negative_reports", R"({"spool": {"maxReports": -1}})",
                    "key 'spool.maxReports': a whole number from 0 to 100000 is expected"},
        RefusedCase{"spool_zero_attempts", R"({"spool": {"maxAttempts": 0}})",
                    "key 'spool.maxAttempts': a whole number from 1 to 1000 is expected"},
        RefusedCase{"spool_unknown_key", R"({"spool": {"maxReport": 3}})",
                    "key 'spool.maxReport': not a known key"},
        RefusedCase{"empty_comment_field", R"({"commentField": ""})",
                    "key 'commentField': a field needs a name; leave the key out for the default"},
        RefusedCase{"email_field_replaces_the_dump", R"({"emailField": "upload_file_minidump"})",
                    "key 'emailField': the minidump form sets this field itself"},
        RefusedCase{"comment_and_email_under_one_name",
                    R"({"commentField": "user", "emailField": "user"})",
                    "key 'emailField': the comment has that name already"},
        RefusedCase{"annotation_under_the_comments_name",
                    R"({"protocol": "minidump", "annotations": {"comments": "x"}})",
                    "key 'annotations.comments': the user's comment or contact address is sent "
                    "under this name"},
        RefusedCase{"socorro_annotation_named_email",
                    R"({"protocol": "socorro", "annotations": {"Email": "x"}})",
                    "key 'annotations.Email': the protocol 'socorro' sets this field itself or "
                    "must not send it"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

#ifdef _WIN32
// Relative to the current drive's folder, or to its root: neither is absolute on Windows.
INSTANTIATE_TEST_SUITE_P(
    WindowsFolders, HttpConfigRefusedTest,
    testing::Values(RefusedCase{"spool_drive_relative_dir", R"({"spool": {"dir": "C:pending"}})",
                                "key 'spool.dir': an absolute folder is expected"},
                    RefusedCase{"spool_root_relative_dir", R"({"spool": {"dir": "\\pending"}})",
                                "key 'spool.dir': an absolute folder is expected"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
#endif

}  // namespace
