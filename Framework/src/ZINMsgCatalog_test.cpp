// Message catalogs: search path, language fallbacks, unusable files, parameters, the cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINMsgCatalog.h"

namespace {

constexpr const char* kCatalog = "ServicesTestCatalog";

// A private catalog tree and a clean locale for each test.
class ServicesCatalog : public testing::Test {
 protected:
  ServicesCatalog()
      : lcAll_("LC_ALL", std::nullopt),
        lcMessages_("LC_MESSAGES", std::nullopt),
        lang_("LANG", std::nullopt) {}

  // Writes <root>/<folder>/<language>/<catalog>.json.
  std::string Put(const std::string& folder, const std::string& language, const std::string& json,
                  const char* catalog = kCatalog) {
    const std::string dir = root_.Join(folder);
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/" + language).c_str(), 0700);
    const std::string file = dir + "/" + language + "/" + catalog + ".json";
    EXPECT_TRUE(WriteFile(file, json));
    return file;
  }

  std::string Message(const char* key, const char* fallback = "(Default) text",
                      const std::vector<ZINUnicodeString>& parameters = {}) {
    return ZINMsgCatalog::BuildMessage(ZINString(kCatalog), ZINString(key),
                                       parameters.empty() ? nullptr : parameters.data(),
                                       static_cast<int>(parameters.size()),
                                       ZINUnicodeString(fallback), nullptr)
        .ConvertToChar();
  }

  ScopedTempDir root_;
  ScopedEnv lcAll_;
  ScopedEnv lcMessages_;
  ScopedEnv lang_;
};

TEST_F(ServicesCatalog, FoldersAreSearchedInOrderAndOnlyThoseOfTheVariable) {
  Put("a", "en", R"({"Only":"from a","Both":"a wins"})");
  Put("b", "en", R"({"Both":"b loses","Later":"from b"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH",
                 root_.Join("missing") + "::" + root_.Join("a") + ":" + root_.Join("b") + ":");
  EXPECT_EQ(Message("Only"), "from a");
  EXPECT_EQ(Message("Both"), "a wins");
  EXPECT_EQ(Message("Later"), "from b");
  EXPECT_EQ(Message("Nowhere"), "(Default) text");

  ScopedEnv empty("ZIN_MSGCATALOG_PATH", "");
  EXPECT_EQ(Message("Only"), "(Default) text");
}

// One row: `variable` is set to `value`, then `key` is looked up. `name` only labels a failure.
struct LanguageCase {
  const char* name;
  const char* variable;
  const char* value;
  const char* key;
  const char* expected;
};

TEST_F(ServicesCatalog, LanguageFallsBackFromTerritoryToLanguageToEnglish) {
  Put("m", "fr_FR", R"({"K":"fr_FR text"})");
  Put("m", "fr", R"({"K":"fr text","OnlyFr":"fr only"})");
  Put("m", "de", R"({"K":"de text"})");
  Put("m", "en", R"({"K":"en text","OnlyEn":"en only","OnlyFr":"en too"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  const std::vector<LanguageCase> cases = {
      {"territory_first", "LANG", "fr_FR.UTF-8", "K", "fr_FR text"},
      {"language_when_territory_lacks_key", "LANG", "fr_FR.UTF-8", "OnlyFr", "fr only"},
      {"english_when_language_lacks_key", "LANG", "fr_FR.UTF-8", "OnlyEn", "en only"},
      {"language_without_territory_folder", "LANG", "fr_CA.UTF-8", "K", "fr text"},
      {"modifier_cut", "LANG", "de_DE@euro", "K", "de text"},
      {"unknown_language_is_english", "LANG", "ja_JP.UTF-8", "K", "en text"},
      {"c_is_english", "LANG", "C", "K", "en text"},
      {"posix_is_english", "LANG", "POSIX", "K", "en text"},
      {"c_utf8_is_english", "LANG", "C.UTF-8", "K", "en text"},
      {"traversal_is_not_a_language", "LANG", "../m/de", "K", "en text"},
      {"missing_everywhere_is_default", "LANG", "fr_FR.UTF-8", "Missing", "(Default) text"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env(c.variable, c.value);
    EXPECT_EQ(Message(c.key), c.expected);
  }
}

// The variables are added from weakest to strongest and the earlier ones stay set, so each new
// answer can only come from the new variable outranking those before it.
TEST_F(ServicesCatalog, LcAllThenLcMessagesThenLang) {
  Put("m", "fr", R"({"K":"fr"})");
  Put("m", "de", R"({"K":"de"})");
  Put("m", "en", R"({"K":"en"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  ScopedEnv lang("LANG", "en_US.UTF-8");
  EXPECT_EQ(Message("K"), "en");
  ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
  EXPECT_EQ(Message("K"), "de");
  ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
  EXPECT_EQ(Message("K"), "fr");
}

TEST_F(ServicesCatalog, LanguageIsPreferredOverFolderOrder) {
  Put("a", "en", R"({"K":"english in a"})");
  Put("b", "fr", R"({"K":"french in b"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("a") + ":" + root_.Join("b"));
  ScopedEnv lang("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(Message("K"), "french in b");
}

struct BadFileCase {
  const char* name;
  const char* json;
};

TEST_F(ServicesCatalog, UnusableFileGivesDefaultWithOneWarningNamingIt) {
  const std::vector<BadFileCase> cases = {
      {"invalid_json", R"({"K": "unterminated)"},
      {"array", R"(["K", "text"])"},
      {"number_value", R"({"K": "text", "N": 3})"},
      {"object_value", R"({"K": {"nested": "x"}})"},
      {"null_value", R"({"K": null})"},
      {"empty_file", ""},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(c.name, "en", c.json);
    ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join(c.name));
    TraceCapture trace;
    EXPECT_EQ(Message("K"), "(Default) text");
    EXPECT_EQ(Message("K"), "(Default) text");
    const std::vector<std::string> lines = trace.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" ZINFramework Warning: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
  }
}

TEST_F(ServicesCatalog, UnusableFileDoesNotHideTheNextFolder) {
  Put("bad", "en", "not json");
  Put("good", "en", R"({"K":"good text"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("bad") + ":" + root_.Join("good"));
  EXPECT_EQ(Message("K"), "good text");
}

// Runs `work` on a thread of its own. When it has not returned after a generous while, the test
// fails and `release` lets a stuck open() go on (by opening the FIFO's other end), so that a
// regression fails instead of hanging the test run.
void ExpectReturnsWithoutWaiting(const std::function<void()>& work,
                                 const std::function<void()>& release) {
  std::future<void> done = std::async(std::launch::async, work);
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the catalog lookup waits in open()";
    release();
    done.wait();
  }
  done.get();
}

// Opens and closes the writing end of the FIFO at `path`: an open() waiting for a writer returns.
void OpenOtherEnd(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
  }
}

TEST_F(ServicesCatalog, NonRegularFileIsNoCatalogAndIsNeverWaitedOn) {
  const std::string fifo = root_.Join("writerless.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<bool(const std::string& file)> make;
  };
  const std::vector<Case> cases = {
      {"fifo_without_writer", [](const std::string& f) { return mkfifo(f.c_str(), 0600) == 0; }},
      {"link_to_fifo", [&](const std::string& f) { return symlink(fifo.c_str(), f.c_str()) == 0; }},
      {"link_to_device", [](const std::string& f) { return symlink("/dev/null", f.c_str()) == 0; }},
      {"folder", [](const std::string& f) { return mkdir(f.c_str(), 0700) == 0; }},
  };
  Put("next", "en", R"({"K":"next folder"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_.Join(c.name);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/en").c_str(), 0700), 0);
    const std::string file = dir + "/en/" + kCatalog + ".json";
    ASSERT_TRUE(c.make(file));
    ScopedEnv path("ZIN_MSGCATALOG_PATH", dir + ":" + root_.Join("next"));
    TraceCapture trace;
    std::string text;
    ExpectReturnsWithoutWaiting([&] { text = Message("K"); },
                                [&] {
                                  OpenOtherEnd(file);
                                  OpenOtherEnd(fifo);
                                });
    EXPECT_EQ(text, "next folder");
    EXPECT_TRUE(trace.Lines().empty()) << "a missing catalog, not an unusable one";
  }
}

// Whatever stands at the name when the catalog is opened is what is checked: a regular file that
// is swapped for a FIFO after a look at it must not leave the lookup waiting for a writer.
TEST_F(ServicesCatalog, CatalogSwappedForAFifoIsNeverWaitedOn) {
  const std::string file = Put("swapped", "en", R"({"K":"regular file"})");
  Put("next", "en", R"({"K":"next folder"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("swapped") + ":" + root_.Join("next"));
  const std::string fifo = root_.Join("parked.fifo");
  const std::string fresh = root_.Join("fresh.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The name holds in turn a new regular file (new each time, so that no cached reading hides
  // the open), the FIFO, and nothing. The FIFO is only ever moved, so it can be released.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop.load(); ++i) {
      WriteFile(fresh, std::string(R"({"K":"regular file"})") + std::string(i % 2, ' '));
      std::rename(fresh.c_str(), file.c_str());
      std::rename(fifo.c_str(), file.c_str());
      std::rename(file.c_str(), fifo.c_str());
    }
  });
  TraceCapture trace;
  std::atomic<bool> giveUp{false};
  int regular = 0;
  int next = 0;
  ExpectReturnsWithoutWaiting(
      [&] {
        for (int i = 0; i < 3000 && !giveUp.load(); ++i) {
          const std::string text = Message("K");
          regular += text == "regular file" ? 1 : 0;
          next += text == "next folder" ? 1 : 0;
        }
      },
      [&] {
        giveUp = true;
        stop = true;
        swapper.join();
        OpenOtherEnd(fifo);
        OpenOtherEnd(file);
      });
  stop = true;
  if (swapper.joinable()) {
    swapper.join();
  }
  if (!giveUp) {
    EXPECT_EQ(regular + next, 3000) << "every lookup gives one of the two catalogs";
  }
  EXPECT_EQ(trace.Lines(), std::vector<std::string>{});
}

// Parameters count from 1. The second one itself contains "%1", which must survive: replaced text
// is not scanned again. A "%" without a digit and "%9", which has no parameter, stay as written.
TEST_F(ServicesCatalog, ParametersAreReplacedInCatalogTextAndInDefault) {
  Put("m", "en", R"({"K":"%2 of %1, 100%, %9 stays, %1 again"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  const std::vector<ZINUnicodeString> parameters = {ZINUnicodeString("one"),
                                                    ZINUnicodeString("t\xC3\xA9o %1")};
  EXPECT_EQ(Message("K", "unused", parameters), "t\xC3\xA9o %1 of one, 100%, %9 stays, one again");
  EXPECT_EQ(Message("Missing", "(Default) %1/%2", parameters), "(Default) one/t\xC3\xA9o %1");
  // With no parameters the placeholders remain visible.
  EXPECT_EQ(Message("Missing", "(Default) %1"), "(Default) %1");
}

TEST_F(ServicesCatalog, TextsAreUtf8AndEscapesDecoded) {
  Put("m", "en", R"({"K":"Envoy\u00e9 \u2192 caf\u00e9 \ud83d\ude00", "Raw":"été"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  EXPECT_EQ(Message("K"), "Envoy\xC3\xA9 \xE2\x86\x92 caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(Message("Raw"), "\xC3\xA9t\xC3\xA9");
}

TEST_F(ServicesCatalog, ChangedFileIsReadAgain) {
  const std::string file = Put("m", "en", R"({"K":"first"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  EXPECT_EQ(Message("K"), "first");
  ASSERT_TRUE(WriteFile(file, R"({"K":"after"})"));  // same size: only the time differs
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(Message("K"), "after");
}

TEST_F(ServicesCatalog, CatalogNameCannotLeaveTheLanguageFolder) {
  Put("m", "en", R"({"K":"inside"})", "Inner");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  const ZINUnicodeString text = ZINMsgCatalog::BuildMessage(
      ZINString("../en/Inner"), ZINString("K"), nullptr, 0, ZINUnicodeString("dflt"), nullptr);
  EXPECT_EQ(text.units(), u"dflt");
}

}  // namespace
