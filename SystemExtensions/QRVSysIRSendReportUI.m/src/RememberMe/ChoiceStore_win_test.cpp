// SPDX-License-Identifier: MIT
// The choice store on Windows: the file is the runtime's UTF-8 text (87, 86 or 85 bytes), names
// are taken as written, and hard links, reparse points, streams and open access lists are refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "ChoiceStore.h"
#include "ChoiceStoreTestFixture.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"

namespace {

// Builds the expected file apart from the store's own writer. With two YES values the size is 3
// bytes of mark + 31 + 12 + 12 + 29 = 87; each NO is one byte shorter, which gives the 86 and 85
// in the size test.
std::string ChoiceBytes(bool send, bool full) {
  // The mark is a literal of its own because a hex escape takes in every hex digit after it:
  // joined to the text, \xBF would run on into "00".
  return std::string("\xEF\xBB\xBF") + "00.000.-- DO NOT ASK BEGIN --\r\n70.014." +
         (send ? "YES" : "NO") + "\r\n70.018." + (full ? "YES" : "NO") +
         "\r\n01.001.-- DO NOT ASK END --\r\n";
}

TEST_F(ChoiceStoreTest, theSavedFileIsUtf8TextWithAByteOrderMarkAndCrLf) {
  struct Case {
    bool send;
    bool full;
    std::size_t bytes;
  };
  // All four saves go to the same path, so going from 87 down to 85 bytes also shows that no tail
  // of a longer file survives.
  for (const Case& c : {Case{true, true, 87}, Case{false, true, 86}, Case{true, false, 86},
                        Case{false, false, 85}}) {
    SCOPED_TRACE(std::to_string(c.send) + std::to_string(c.full));
    ASSERT_TRUE(ChoiceStore::Save(WidePath().c_str(), Choice{c.send, c.full}));
    const std::string bytes = ReadFile(Path());
    EXPECT_EQ(bytes.size(), c.bytes);
    EXPECT_EQ(bytes, ChoiceBytes(c.send, c.full));
  }
  // One entry after four saves: no helper file stays beside the saved one.
  EXPECT_EQ(CountEntries(dir_.path()), 1u);
}

TEST_F(ChoiceStoreTest, namesAreTakenAsWrittenBeyondMaxPathAndOutsideTheBmp) {
  std::string deep = dir_.Join(std::string(100, 'd'));
  ASSERT_TRUE(MakeDirectoryLiteral(deep));
  // A four-byte UTF-8 character becomes a surrogate pair in UTF-16, so this name covers the
  // conversion as well as the length.
  deep += "\\" + std::string(100, 'e') + "\xF0\x9F\x93\x81";
  ASSERT_TRUE(MakeDirectoryLiteral(deep));
  // Ordinary Win32 path handling may take the first four as devices and drops the trailing dot or
  // space of the next two, so each must be read back and checked by its literal name.
  for (const std::string& path :
       {dir_.Join("CON"), dir_.Join("NUL.txt"), dir_.Join("COM1"), dir_.Join("LPT1.log"),
        dir_.Join("ask."), dir_.Join("ask "), deep + "\\QRVSysIRSendReportNoAsk"}) {
    SCOPED_TRACE(path);
    const std::u16string wide = Units(path);
    ASSERT_TRUE(ChoiceStore::Save(wide.c_str(), Choice{true, false}));
    EXPECT_EQ(ReadLiteral(path), ChoiceBytes(true, false));
    const auto loaded = ChoiceStore::Load(wide.c_str());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->sendReport, true);
    EXPECT_EQ(loaded->fullReport, false);
    EXPECT_TRUE(ChoiceStore::Forget(wide.c_str()));
    EXPECT_FALSE(ExistsLiteral(path));
  }
  EXPECT_FALSE(PathExists(dir_.Join("ask")));
}

// The store's path names a stream of the file: nothing is read, written or removed.
TEST_F(ChoiceStoreTest, aStreamOfTheFileIsRefused) {
  Plant(kGoodFile);
  // "::$DATA" is the file's unnamed main stream, so a save let through there would change the
  // planted bytes themselves; ":stream" names a separate one.
  for (const char* suffix : {":stream", "::$DATA"}) {
    SCOPED_TRACE(suffix);
    const std::u16string wide = Units(Path() + suffix);
    EXPECT_FALSE(ChoiceStore::Load(wide.c_str()).has_value());
    EXPECT_FALSE(ChoiceStore::Save(wide.c_str(), Choice{false, false}));
    EXPECT_FALSE(ChoiceStore::Forget(wide.c_str()));
    EXPECT_EQ(ReadFile(Path()), kGoodFile);
  }
}

TEST_F(ChoiceStoreTest, aSecondHardLinkIsNotTrustedAndItsVictimIsNeverWritten) {
  const std::string victim = dir_.Join("victim");
  ASSERT_TRUE(WriteFile(victim, kGoodFile));
  // The new name comes first in this call: Path() becomes a second name for the victim's data, and
  // a write in place would change both.
  ASSERT_TRUE(CreateHardLinkW(WideOf(Path()).c_str(), WideOf(victim).c_str(), nullptr));
  EXPECT_FALSE(ChoiceStore::Load(WidePath().c_str()).has_value());
  // The save puts a new file at the name; the other name keeps its data.
  ASSERT_TRUE(ChoiceStore::Save(WidePath().c_str(), Choice{false, false}));
  EXPECT_EQ(ReadFile(victim), kGoodFile);
  EXPECT_EQ(ReadFile(Path()), ChoiceBytes(false, false));
  EXPECT_TRUE(ChoiceStore::Load(WidePath().c_str()).has_value());
  // Here the store's own file gains the second name. Forget still succeeds, unlike Load, because
  // removing one name leaves the data under the other.
  ASSERT_TRUE(CreateHardLinkW(WideOf(dir_.Join("again")).c_str(), WideOf(Path()).c_str(), nullptr));
  EXPECT_TRUE(ChoiceStore::Forget(WidePath().c_str()));
  EXPECT_EQ(ReadFile(dir_.Join("again")), ChoiceBytes(false, false));
}

// An access list that lets everyone write: another user could have written what it says.
TEST_F(ChoiceStoreTest, aFileAnyoneMayWriteIsNotTrusted) {
  Plant(kGoodFile);
  // Loading once beforehand ties the later refusal to the access list, as the content stays the
  // same.
  ASSERT_TRUE(ChoiceStore::Load(WidePath().c_str()).has_value());
  // A protected list (P) inherits nothing; its single entry allows (A) full file access (FA) to
  // everyone (WD).
  ASSERT_TRUE(SetAccessList(Path(), L"D:P(A;;FA;;;WD)"));
  EXPECT_FALSE(ChoiceStore::Load(WidePath().c_str()).has_value());
}

TEST_F(ChoiceStoreTest, aReparsePointAtTheNameIsNeverFollowed) {
  const std::string victim = dir_.Join("victim");
  ASSERT_TRUE(WriteFile(victim, kGoodFile));
  ASSERT_TRUE(MakeDirectoryLiteral(dir_.Join("folder")));
  const bool link = MakeSymbolicLink(Path(), victim, false);
  // Creating a symbolic link can need a privilege that a junction does not, so the junction is the
  // fallback. It leads to a directory, hence the separate folder.
  if (!link && !MakeJunction(Path(), dir_.Join("folder"))) {
    GTEST_SKIP() << "this system makes no symbolic link or junction (Wine 8 sets no reparse "
                    "point); the refusal is checked where it does";
  }
  EXPECT_FALSE(ChoiceStore::Load(WidePath().c_str()).has_value());
  // Unlike with a hard link, Save does not replace the name here; it fails and leaves the link for
  // Forget to remove.
  EXPECT_FALSE(ChoiceStore::Save(WidePath().c_str(), Choice{true, true}));
  EXPECT_EQ(ReadFile(victim), kGoodFile);
  EXPECT_TRUE(ChoiceStore::Forget(WidePath().c_str()));  // the link itself goes
  EXPECT_FALSE(PathExists(Path()));
  EXPECT_EQ(ReadFile(victim), kGoodFile);
  // In the junction case the victim is not the target, so the empty folder is what shows that
  // nothing was written through the link.
  EXPECT_EQ(CountEntries(dir_.Join("folder")), 0u);
}

}  // namespace
