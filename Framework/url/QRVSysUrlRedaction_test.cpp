#include "QRVSysUrlRedaction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RedactionCase {
  const char* name;
  std::string address;
  std::string shown;
};

void PrintTo(const RedactionCase& redaction, std::ostream* out) {
  *out << redaction.name;
}

class UrlRedactionTest : public testing::TestWithParam<RedactionCase> {};

// The secrets every case may hold; none of them may ever be shown.
constexpr const char* kSecrets[] = {"s3cret", "alice", "T0ken", "frag", "NTLM", "p%40ss", "p@ss"};

TEST_P(UrlRedactionTest, showsWhatLibcurlWouldSendWithoutItsSecrets) {
  const std::string shown = QRVSysRedactUrlUtf8(GetParam().address);
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(QRVSysRedactUrlUtf8(shown), shown) << "what is shown stands when redacted again";
  for (const char* secret : kSecrets) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UrlRedactionTest,
    testing::Values(
        RedactionCase{"plain", "http://127.0.0.1:8080/upload", "http://127.0.0.1:8080/upload"},
        // libcurl normalises this host twice: "%30", then "0".
        RedactionCase{"host_normalised_twice", "http://%30/..lice:p$40s3@h/",
                      "http://0.0.0.0/..lice:p$40s3@h/"},
        RedactionCase{"user_only", "https://alice@reports.example/up",
                      "https://***@reports.example/up"},
        RedactionCase{"user_and_password", "https://alice:s3cret@reports.example/up",
                      "https://***@reports.example/up"},
        RedactionCase{"password_only", "https://:s3cret@reports.example/up",
                      "https://***@reports.example/up"},
        RedactionCase{"login_options", "http://alice;auth=NTLM:s3cret@h.example/",
                      "http://***@h.example/"},
        // Where the scheme has login options, libcurl parses them apart from the user name.
        RedactionCase{"login_options_alone", "imap://;AUTH=NTLM@h.example/INBOX",
                      "imap://***@h.example/INBOX"},
        // libcurl takes one to three slashes after the scheme and sends these credentials.
        RedactionCase{"one_slash", "http:/alice:s3cret@h.example/", "http://***@h.example/"},
        RedactionCase{"three_slashes", "http:///alice:s3cret@h.example/", "http://***@h.example/"},
        // Without a slash the scheme is guessed and "http" becomes the user name.
        RedactionCase{"no_slash", "http:alice:s3cret@h.example/", "http://***@h.example/"},
        RedactionCase{"query_token", "https://h.example/up?token=T0ken&x=1",
                      "https://h.example/up?***"},
        RedactionCase{"fragment", "https://h.example/up#frag", "https://h.example/up#***"},
        RedactionCase{"everything", "https://alice:s3cret@h.example:8443/up?key=T0ken#frag",
                      "https://***@h.example:8443/up?***#***"},
        RedactionCase{"ipv6_host", "http://alice:s3cret@[::1]:8080/up?T0ken",
                      "http://***@[::1]:8080/up?***"},
        RedactionCase{"ipv6_zone", "http://[fe80::1%25eth0]:80/", "http://[fe80::1%25eth0]:80/"},
        RedactionCase{"port", "http://h.example:65535/", "http://h.example:65535/"},
        RedactionCase{"percent_encoded_credentials", "http://%61lice:p%40ss@h.example/",
                      "http://***@h.example/"},
        RedactionCase{"scheme_case_is_normalised", "HTTPS://alice:s3cret@H.example/Up",
                      "https://***@H.example/Up"},
        RedactionCase{"no_scheme", "alice:s3cret@h.example/up", "http://***@h.example/up"},
        RedactionCase{"no_scheme_plain", "h.example/up", "http://h.example/up"},
        RedactionCase{"unsupported_scheme", "gopher://alice:s3cret@h.example/",
                      "gopher://***@h.example/"},
        RedactionCase{"file", "file:///etc/passwd", "file:///etc/passwd"},
        RedactionCase{"four_slashes", "http:////alice:s3cret@h.example/", "<unparsable address>"},
        RedactionCase{"no_host", "http://", "<unparsable address>"},
        RedactionCase{"port_out_of_range", "http://alice:s3cret@h.example:99999/",
                      "<unparsable address>"},
        RedactionCase{"space", "http://alice:s3cret@h.example/up load", "<unparsable address>"},
        RedactionCase{"control_character", "http://alice:s3cret@h.example/\x1b[2J",
                      "<unparsable address>"},
        RedactionCase{"garbage", "::::", "<unparsable address>"},
        RedactionCase{"embedded_nul", std::string("http://h.example/\0alice:s3cret", 30),
                      "<unparsable address>"},
        RedactionCase{"empty", "", ""}),
    [](const testing::TestParamInfo<RedactionCase>& info) { return std::string(info.param.name); });

TEST(UrlRedactionUtf16Test, redactsUtf16AsItsUtf8) {
  EXPECT_EQ(QRVSysRedactUrlUtf16(u"https://j\u00fcrgen:s3cret@h\u00e9.example/\u20ac?T0ken"),
            u"https://***@h\u00e9.example/\u20ac?***");
  EXPECT_EQ(QRVSysRedactUrlUtf16(std::u16string(u"http:/alice:s3cret@h/")), u"http://***@h/");
  EXPECT_EQ(QRVSysRedactUrlUtf16(u"http://h/\U0001F600"), u"http://h/\U0001F600");
  EXPECT_EQ(QRVSysRedactUrlUtf16(u""), u"");
  EXPECT_EQ(QRVSysRedactUrlUtf16(static_cast<const char16_t*>(nullptr)), u"");
}

TEST(UrlRedactionUtf16Test, loneSurrogateIsUnparsable) {
  const char16_t highAlone[] = {u'h', u't', u't', u'p', u':', u'/', u'/', 0xD800, u'@', u'h', 0};
  const char16_t lowAlone[] = {u'h', u't', u't', u'p', u':', u'/', u'/', u'h', u'/', 0xDC00, 0};
  EXPECT_EQ(QRVSysRedactUrlUtf16(highAlone), u"<unparsable address>");
  EXPECT_EQ(QRVSysRedactUrlUtf16(lowAlone), u"<unparsable address>");
}

}  // namespace
