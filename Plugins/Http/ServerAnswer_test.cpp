// SPDX-License-Identifier: MIT
// The report ID in every style of answer collectors give, and which answers are final.
#include "ServerAnswer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table: the status and body that go in, then what each field of the answer must
// be. The last two members default to empty, so a row that expects no view URL and no refusal can
// end after its report ID.
struct AnswerCase {
  const char* name;
  long status;
  std::string body;
  AnswerKind kind;
  std::string reportId;
  std::string viewUrl = "";
  std::string discarded = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase. A parameter is then shown by its name instead of by a dump of its bytes.
void PrintTo(const AnswerCase& answer, std::ostream* out) {
  *out << answer.name;
}

class ServerAnswerTest : public testing::TestWithParam<AnswerCase> {};

// All four fields are compared for every row, so a row that leaves out viewUrl or discarded still
// checks that they stay empty. In "status_500" the CrashID line is read first and then cleared
// again, because the status is not 2xx.
TEST_P(ServerAnswerTest, readsKindIdAndViewUrl) {
  const AnswerCase& c = GetParam();
  const ServerAnswer answer = ReadServerAnswer(c.status, c.body);
  EXPECT_EQ(answer.kind, c.kind);
  EXPECT_EQ(answer.reportId, c.reportId);
  EXPECT_EQ(answer.viewUrl, c.viewUrl);
  EXPECT_EQ(answer.discarded, c.discarded);
}

// One character more than kLongestReportId (128). With "plain_id_longest" it pins both sides of
// the limit: 128 characters are an ID, 129 leave the ID empty while the answer still counts as
// accepted.
const std::string kLong(129, 'a');

INSTANTIATE_TEST_SUITE_P(
    Styles, ServerAnswerTest,
    testing::Values(
        // Plain ID: Breakpad-style servers, Electron's crash reporter servers.
        AnswerCase{"plain_id", 200, "a1b2c3d4-0001\n", AnswerKind::kAccepted, "a1b2c3d4-0001"},
        AnswerCase{"plain_id_in_spaces", 201, "  \r\n 7f00 \r\n", AnswerKind::kAccepted, "7f00"},
        AnswerCase{"plain_id_longest", 200, std::string(128, 'x'), AnswerKind::kAccepted,
                   std::string(128, 'x')},
        AnswerCase{"plain_too_long", 200, kLong, AnswerKind::kAccepted, ""},
        AnswerCase{"plain_two_lines", 200, "first\nsecond\n", AnswerKind::kAccepted, ""},
        AnswerCase{"plain_control_character", 200, "id\x1b[2J", AnswerKind::kAccepted, ""},
        AnswerCase{"plain_not_ascii", 200, "r\xC3\xA9port", AnswerKind::kAccepted, ""},
        AnswerCase{"empty_body", 200, "", AnswerKind::kAccepted, ""},
        AnswerCase{"html_page", 200, "<html>\n<body>thanks</body>\n</html>\n",
                   AnswerKind::kAccepted, ""},
        // key=value: Socorro.
        AnswerCase{"crash_id", 200, "CrashID=bp-6fe2b0e2-3f0b-4e1a-9c2b-1c8f6a240501\n",
                   AnswerKind::kAccepted, "bp-6fe2b0e2-3f0b-4e1a-9c2b-1c8f6a240501"},
        AnswerCase{"crash_id_and_view_url", 200,
                   "CrashID=bp-1\r\nViewURL=https://crash-stats.example/report/index/bp-1\r\n",
                   AnswerKind::kAccepted, "bp-1", "https://crash-stats.example/report/index/bp-1"},
        AnswerCase{"view_url_first", 200, "ViewURL=https://v.example/2\nCrashID=2\n",
                   AnswerKind::kAccepted, "2", "https://v.example/2"},
        // A view address is only ever a web page's: any other scheme is dropped, the ID kept.
        AnswerCase{"view_url_javascript", 200, "CrashID=bp-4\nViewURL=javascript:alert(1)\n",
                   AnswerKind::kAccepted, "bp-4"},
        AnswerCase{"view_url_javascript_disguised", 200,
                   "CrashID=bp-5\nViewURL=JavaScript://example.org/%0Aalert(1)\n",
                   AnswerKind::kAccepted, "bp-5"},
        AnswerCase{"view_url_data", 200, "CrashID=bp-6\nViewURL=data:text/html,<b>x</b>\n",
                   AnswerKind::kAccepted, "bp-6"},
        AnswerCase{"view_url_file", 200, "CrashID=bp-7\nViewURL=file:///etc/passwd\n",
                   AnswerKind::kAccepted, "bp-7"},
        AnswerCase{"view_url_without_host", 200, "CrashID=bp-8\nViewURL=https:///report\n",
                   AnswerKind::kAccepted, "bp-8"},
        AnswerCase{"view_url_with_a_space", 200, "CrashID=bp-9\nViewURL=https://v.example/a b\n",
                   AnswerKind::kAccepted, "bp-9"},
        AnswerCase{"view_url_http_upper_case", 200, "CrashID=bp-10\nViewURL=HTTP://V.example/10\n",
                   AnswerKind::kAccepted, "bp-10", "HTTP://V.example/10"},
        AnswerCase{"discarded_in_200", 200, "Discarded=rule_has_no_product\n", AnswerKind::kFinal,
                   "", "", "rule_has_no_product"},
        AnswerCase{"discarded_after_crash_id", 200, "CrashID=bp-3\nDiscarded=throttled\n",
                   AnswerKind::kFinal, "", "", "throttled"},
        AnswerCase{"discarded_in_401", 401, "Discarded=unauthorized_uuid\n", AnswerKind::kFinal, "",
                   "", "unauthorized_uuid"},
        AnswerCase{"discarded_in_503", 503, "Discarded=overloaded\n", AnswerKind::kFinal, "", "",
                   "overloaded"},
        // JSON: Sentry (id), BugSplat (crashId), Backtrace (_rxid), event_id.
        AnswerCase{"json_id", 200, R"({"id": "0123456789abcdef0123456789abcdef"})",
                   AnswerKind::kAccepted, "0123456789abcdef0123456789abcdef"},
        AnswerCase{"json_crash_id_number", 200, R"({"status": "success", "crashId": 40213})",
                   AnswerKind::kAccepted, "40213"},
        AnswerCase{"json_rxid", 200, R"({"response": "ok", "_rxid": "03000000-4f0d-4d2b"})",
                   AnswerKind::kAccepted, "03000000-4f0d-4d2b"},
        AnswerCase{"json_event_id", 200, R"({"event_id": "e1"})", AnswerKind::kAccepted, "e1"},
        AnswerCase{"json_first_known_key_wins", 200, R"({"event_id": "e", "id": "i"})",
                   AnswerKind::kAccepted, "i"},
        AnswerCase{"json_id_not_text", 200, R"({"id": {"nested": 1}, "event_id": "e2"})",
                   AnswerKind::kAccepted, "e2"},
        AnswerCase{"json_without_id", 200, R"({"status": "ok"})", AnswerKind::kAccepted, ""},
        AnswerCase{"json_array", 200, R"(["id"])", AnswerKind::kAccepted, ""},
        // Statuses.
        AnswerCase{"status_400", 400, "bad form\n", AnswerKind::kFinal, ""},
        AnswerCase{"status_401", 401, "no\n", AnswerKind::kFinal, ""},
        AnswerCase{"status_403", 403, "", AnswerKind::kFinal, ""},
        AnswerCase{"status_404", 404, "", AnswerKind::kFinal, ""},
        AnswerCase{"status_413", 413, "too large\n", AnswerKind::kFinal, ""},
        AnswerCase{"status_422", 422, "", AnswerKind::kFinal, ""},
        AnswerCase{"status_408", 408, "", AnswerKind::kTemporary, ""},
        AnswerCase{"status_429", 429, "slow down\n", AnswerKind::kTemporary, ""},
        AnswerCase{"status_500", 500, "CrashID=bp-9\n", AnswerKind::kTemporary, ""},
        AnswerCase{"status_502", 502, "", AnswerKind::kTemporary, ""},
        AnswerCase{"status_503", 503, "", AnswerKind::kTemporary, ""},
        AnswerCase{"redirect_of_a_captive_portal", 302, "", AnswerKind::kTemporary, ""}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The 65536 spaces fill the kept part exactly, so "CrashID=bp-late" starts at the first byte that
// is cut off and what remains trims to nothing. In the second call the early line takes the first
// 17 bytes and is read, while the late one is still beyond the limit.
TEST(ServerAnswerLimitTest, onlyTheFirstKeptBytesAreRead) {
  std::string body(kKeptAnswerBytes, ' ');
  body += "CrashID=bp-late\n";
  EXPECT_EQ(ReadServerAnswer(200, body).reportId, "");
  EXPECT_EQ(ReadServerAnswer(200, "CrashID=bp-early\n" + body).reportId, "bp-early");
}

}  // namespace
