/*
 * Checks what the choice store promises on both POSIX and Windows: a saved choice loads back,
 * partly filled files give what they hold, and a path that cannot be used changes nothing on disk.
 * The fixture supplies the directory and plants files at the store's fixed name; setting its
 * folder_ moves that name to another directory. The tests then go through Save, Load and Forget
 * and look at the results and at the files left behind.
 */
#include "ChoiceStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ChoiceStoreTestFixture.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

TEST_F(ChoiceStoreTest, savedChoiceLoadsBack) {
  for (const bool send : {true, false}) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(std::to_string(send) + std::to_string(full));
      ASSERT_TRUE(ChoiceStore::Save(WidePath().c_str(), Choice{send, full}));
      const auto loaded = ChoiceStore::Load(WidePath().c_str());
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(loaded->sendReport, send);
      EXPECT_EQ(loaded->fullReport, full);
    }
  }
  // Four saves went to the same name, each through a temporary file beside it, so a leftover would
  // raise the count.
  EXPECT_EQ(CountEntries(dir_.path()), 1u);  // no temporary file left behind
}

TEST_F(ChoiceStoreTest, loadGivesWhatTheFileHoldsAndNothingForAFileItCannotTrust) {
  struct Case {
    const char* name;
    std::function<void(ChoiceStoreTest*)> plant;
    bool found;
    std::optional<bool> send, full;
  };
  const Case cases[] = {
      {"missing", [](ChoiceStoreTest*) {}, false, {}, {}},
      {"good", [](ChoiceStoreTest* t) { t->Plant(kGoodFile); }, true, true, false},
      {"decision_only",
       [](ChoiceStoreTest* t) {
         // A record that is absent stays empty and is not read as "NO": sendReport is false here,
         // while fullReport has no value.
         t->Plant(
             "\xEF\xBB\xBF"
             "00.000.-- DO NOT ASK BEGIN --\r\n70.014.NO\r\n");
       },
       true,
       false,
       {}},
      {"neither_record",
       [](ChoiceStoreTest* t) {
         // The file opens and is trusted, but with neither record in it the load returns nothing
         // rather than an empty Choice.
         t->Plant(
             "\xEF\xBB\xBF"
             "00.000.-- DO NOT ASK BEGIN --\r\n");
       },
       false,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_ = dir_.Join(c.name);
    ASSERT_TRUE(std::filesystem::create_directory(folder_));
    c.plant(this);
    const auto loaded = ChoiceStore::Load(WidePath().c_str());
    // An assertion, since the checks below dereference the result.
    ASSERT_EQ(loaded.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(loaded->sendReport, c.send);
      EXPECT_EQ(loaded->fullReport, c.full);
    }
  }
}

TEST_F(ChoiceStoreTest, aDirectoryAtTheNameStays) {
  ASSERT_TRUE(std::filesystem::create_directory(Path()));
  EXPECT_FALSE(ChoiceStore::Save(WidePath().c_str(), Choice{true, true}));
  // False because something is still at the name; the missing path below gives true, as nothing is
  // left there to forget.
  EXPECT_FALSE(ChoiceStore::Forget(WidePath().c_str()));
  EXPECT_TRUE(PathExists(Path()));
  EXPECT_TRUE(ChoiceStore::Forget(ZINUtf8ToUtf16(dir_.Join("missing")).c_str()));
}

// U+FFFD is the bytes EF BF BD: a path whose lone surrogate were replaced would name this decoy.
TEST_F(ChoiceStoreTest, aPathWithoutAFileSystemFormTouchesNoFile) {
  // The decoy holds a valid choice, so a path conversion that substituted U+FFFD would make the
  // load succeed and expose itself.
  const std::string decoy = dir_.Join("ask-\xEF\xBF\xBD");
  ASSERT_TRUE(WriteFile(decoy, kGoodFile));
#ifndef _WIN32
  ASSERT_EQ(chmod(decoy.c_str(), 0600), 0);  // a file the store would trust
#endif
  std::u16string path = ZINUtf8ToUtf16(dir_.Join("ask-"));
  // A low surrogate with no high one before it has no valid UTF-8 form, so the path must be
  // refused instead of altered.
  path += char16_t(0xDC00);
  EXPECT_FALSE(ChoiceStore::Load(path.c_str()).has_value());
  EXPECT_FALSE(ChoiceStore::Save(path.c_str(), Choice{true, true}));
  EXPECT_FALSE(ChoiceStore::Forget(path.c_str()));
  // Unchanged content shows that neither the save nor the forget reached the decoy under a
  // converted name.
  EXPECT_EQ(ReadFile(decoy), kGoodFile);
  EXPECT_FALSE(ChoiceStore::Load(nullptr).has_value());
  EXPECT_FALSE(ChoiceStore::Save(nullptr, Choice{}));
}

}  // namespace
