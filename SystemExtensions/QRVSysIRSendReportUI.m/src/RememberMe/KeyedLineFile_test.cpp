/*
 * Checks the keyed line file from both ends: the exact bytes a writer leaves on disk, and what a
 * reader makes of given bytes. Writer tests open on a path in the fixture's private directory,
 * write, close, and then compare the whole file. Reader tests mostly store handmade bytes through
 * OpenBytes, check the mode chosen from the first line, and look records up by group and key. The
 * table-driven tests share one shape: a case struct, a PrintTo, a fixture class that takes the
 * case, a TEST_P body and the table itself. A search is state inside the reader, so the order of
 * FindFirst, FindNext and Lookup calls on one reader matters.
 */
#include "KeyedLineFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "KeyedLineFileTestFixture.h"
#include "ScopedTempDir.h"
#include "Utf16Bytes.h"
#include "ZINFramework/ZINString.h"

namespace {

// --- Writer
// ---------------------------------------------------------------------------------------

struct WriterCase {
  // Becomes part of the test's name, so it must be unique in its table and use letters, digits and
  // underscores only.
  const char* name;
  // Runs between Open and Close. Several cases ignore the results of their writes, so there a
  // failed write shows up only as missing bytes.
  std::function<void(KeyedLineWriter*)> write;
  std::string expected;  // whole file
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in a
// failure message instead of a dump of the struct's bytes.
void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterBytesTest : public KeyedLineFileTest, public testing::WithParamInterface<WriterCase> {};

// Opens, writes, closes and only then reads the file: text may sit in the stream's buffer until
// Close, so an earlier comparison could see a short file.
TEST_P(WriterBytesTest, writesExactBytes) {
  const WriterCase& c = GetParam();
  KeyedLineWriter* writer = nullptr;
  // Fatal on purpose, as the writes below need an open writer.
  ASSERT_EQ(KeyedLineWriter::Open(&writer, PathOf("out.txt").c_str(), kDot, kDot), kKeyedLineOk);
  ASSERT_NE(writer, nullptr);
  c.write(writer);
  ASSERT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineOk);
  // Close clears the caller's pointer, which is what lets a second Close be refused instead of
  // releasing the writer twice.
  EXPECT_EQ(writer, nullptr);
  EXPECT_EQ(ReadFile(dir_.Join("out.txt")), c.expected);
}

// The UTF-8 byte-order mark. Open alone is enough to put it in the file, so each expected content
// starts with it, even when no line is written.
const std::string kBom = "\xEF\xBB\xBF";

// Writes the four lines of a stored choice: a marker, two answers, a marker. "BEGIN" in the first
// line is more than decoration, since it is what makes a reader take the file as eight-bit text.
// The checks inside do not stop the test, so a failure here is followed by a byte mismatch in the
// caller.
void WriteChoice(KeyedLineWriter* w, const char16_t* decision, const char16_t* fullReport) {
  EXPECT_EQ(KeyedLineWriter::WriteFormatted(w, 0, 0, u"-- DO NOT ASK BEGIN --"), kKeyedLineOk);
  EXPECT_EQ(KeyedLineWriter::WriteText(w, 70, 14, decision), kKeyedLineOk);
  EXPECT_EQ(KeyedLineWriter::WriteText(w, 70, 18, fullReport), kKeyedLineOk);
  EXPECT_EQ(KeyedLineWriter::WriteFormatted(w, 1, 1, u"-- DO NOT ASK END --"), kKeyedLineOk);
}

// The sizes in the case names add up as 3 bytes of mark, 31 for the first line, 12 for each YES
// line and 29 for the last: 3 + 31 + 24 + 29 = 87. Each NO in place of a YES saves one byte, which
// gives 86 and 85. A byte count that is off by a few usually points at the mark or at a line end
// stored as LF alone.
INSTANTIATE_TEST_SUITE_P(
    Lines, WriterBytesTest,
    testing::Values(
        WriterCase{"nothing_but_the_byte_order_mark", [](KeyedLineWriter*) {}, kBom},
        WriterCase{"choice_with_two_yes_is_87_bytes",
                   [](KeyedLineWriter* w) { WriteChoice(w, u"YES", u"YES"); },
                   kBom + "00.000.-- DO NOT ASK BEGIN --\r\n70.014.YES\r\n70.018.YES\r\n"
                          "01.001.-- DO NOT ASK END --\r\n"},
        WriterCase{"choice_with_one_yes_is_86_bytes",
                   [](KeyedLineWriter* w) { WriteChoice(w, u"NO", u"YES"); },
                   kBom + "00.000.-- DO NOT ASK BEGIN --\r\n70.014.NO\r\n70.018.YES\r\n"
                          "01.001.-- DO NOT ASK END --\r\n"},
        WriterCase{"choice_without_yes_is_85_bytes",
                   [](KeyedLineWriter* w) { WriteChoice(w, u"NO", u"NO"); },
                   kBom + "00.000.-- DO NOT ASK BEGIN --\r\n70.014.NO\r\n70.018.NO\r\n"
                          "01.001.-- DO NOT ASK END --\r\n"},
        WriterCase{"group_and_key_padding_and_full_width",
                   [](KeyedLineWriter* w) {
                     // The group is padded with zeros to two digits and the key to three: 7 and 14
                     // become "07.014.".
                     KeyedLineWriter::WriteText(w, 7, 14, u"a");
                     // The widths are minimums, so longer numbers are written whole and nothing is
                     // cut.
                     KeyedLineWriter::WriteText(w, 123, 1234, u"b");
                     // Both numbers are printed as unsigned 32-bit values, so a key of -1 comes
                     // out as 4294967295.
                     KeyedLineWriter::WriteText(w, 4294967295u, -1, u"c");
                   },
                   kBom + "07.014.a\r\n123.1234.b\r\n4294967295.4294967295.c\r\n"},
        WriterCase{"text_keeps_percent_signs",
                   [](KeyedLineWriter* w) { KeyedLineWriter::WriteText(w, 70, 14, u"100% %s %d"); },
                   kBom + "70.014.100% %s %d\r\n"},
        WriterCase{"format_follows_printf_with_wide_strings",
                   [](KeyedLineWriter* w) {
                     // %s takes a UTF-16 string here, %03d turns 7 into 007, and %% leaves a
                     // single percent sign. WriteText, by contrast, does no formatting, as the
                     // case above shows.
                     KeyedLineWriter::WriteFormatted(w, 70, 14, u"%s=%03d %%", u"\u00e9t\u00e9", 7);
                   },
                   kBom + "70.014.\xC3\xA9t\xC3\xA9=007 %\r\n"},
        WriterCase{"utf16_becomes_utf8_surrogate_pairs_included",
                   [](KeyedLineWriter* w) {
                     // Three characters but four UTF-16 units: the middle one is a surrogate pair
                     // and must become one four-byte sequence, not two three-byte ones. The other
                     // two take three bytes each.
                     KeyedLineWriter::WriteText(w, 70, 14, u"\u20ac\U0001F600\u65e5");
                   },
                   kBom + "70.014.\xE2\x82\xAC\xF0\x9F\x98\x80\xE6\x97\xA5\r\n"},
        WriterCase{"every_line_feed_is_stored_as_cr_lf",
                   [](KeyedLineWriter* w) { KeyedLineWriter::WriteText(w, 70, 14, u"a\nb"); },
                   kBom + "70.014.a\r\nb\r\n"},
        WriterCase{"empty_value",
                   [](KeyedLineWriter* w) { KeyedLineWriter::WriteText(w, 70, 14, u""); },
                   kBom + "70.014.\r\n"}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// The first separator follows the group and the second follows the key. Two different ones are
// used so that a swap would show, which the "." and "." of the other tests cannot reveal.
TEST_F(KeyedLineFileTest, writerUsesTheCallersSeparators) {
  KeyedLineWriter* writer = nullptr;
  ASSERT_EQ(KeyedLineWriter::Open(&writer, PathOf("out.txt").c_str(), u"|", u":"), kKeyedLineOk);
  EXPECT_EQ(KeyedLineWriter::WriteText(writer, 5, 6, u"v"), kKeyedLineOk);
  ASSERT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineOk);
  EXPECT_EQ(ReadFile(dir_.Join("out.txt")), kBom + "05|006:v\r\n");
}

TEST_F(KeyedLineFileTest, writerOpenEmptiesAnExistingFile) {
  // Far longer than the 13 bytes written below, so any old content that survived the open would be
  // left behind the new line.
  ASSERT_TRUE(WriteFile(dir_.Join("out.txt"), std::string(1000, 'x')));
  KeyedLineWriter* writer = nullptr;
  ASSERT_EQ(KeyedLineWriter::Open(&writer, PathOf("out.txt").c_str(), kDot, kDot), kKeyedLineOk);
  KeyedLineWriter::WriteText(writer, 1, 2, u"z");
  KeyedLineWriter::Close(&writer);
  EXPECT_EQ(ReadFile(dir_.Join("out.txt")), kBom + "01.002.z\r\n");
}

TEST_F(KeyedLineFileTest, writerRejectsMissingArguments) {
  KeyedLineWriter* writer = nullptr;
  // A null handle must be refused before the file is created, which the PathExists check below
  // confirms.
  EXPECT_EQ(KeyedLineWriter::Open(nullptr, PathOf("a").c_str(), kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(KeyedLineWriter::Open(&writer, nullptr, kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(writer, nullptr);
  EXPECT_FALSE(PathExists(dir_.Join("a")));
  EXPECT_EQ(KeyedLineWriter::WriteText(nullptr, 1, 1, u"x"), kKeyedLineFailed);
  EXPECT_EQ(KeyedLineWriter::WriteFormatted(nullptr, 1, 1, u"x"), kKeyedLineFailed);
  EXPECT_EQ(KeyedLineWriter::Close(nullptr), kKeyedLineFailed);
  // The writer is still null here, so this is the refusal of a handle that holds nothing, as
  // opposed to a missing handle.
  EXPECT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineFailed);

  // Missing text or separators: nothing of the line is written.
  ASSERT_EQ(KeyedLineWriter::Open(&writer, PathOf("b").c_str(), nullptr, kDot), kKeyedLineOk);
  EXPECT_EQ(KeyedLineWriter::WriteText(writer, 1, 1, u"x"), kKeyedLineFailed);
  // Supplies the missing separator on the open writer, so that the next two failures can come only
  // from the missing text.
  writer->groupSeparator = kDot;
  EXPECT_EQ(KeyedLineWriter::WriteText(writer, 1, 1, nullptr), kKeyedLineFailed);
  EXPECT_EQ(KeyedLineWriter::WriteFormatted(writer, 1, 1, nullptr), kKeyedLineFailed);
  ASSERT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineOk);
  // Only the mark from Open is there. A refused write must not leave a prefix such as "01.001."
  // behind, which would run into the next line.
  EXPECT_EQ(ReadFile(dir_.Join("b")), kBom);
}

// A failed open sets the writer's handle to null whatever it held before. The reader differs: its
// failed open leaves the handle as it was.
TEST_F(KeyedLineFileTest, writerOpenFailsOnADirectoryOrAMissingFolder) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_.Join("sub")));
  for (const std::string name : {"sub", "missing/out.txt"}) {
    SCOPED_TRACE(name);
    // A non-null start value, without which the check for null below would pass even if Open never
    // touched the handle.
    KeyedLineWriter sentinel;
    KeyedLineWriter* writer = &sentinel;
    EXPECT_EQ(KeyedLineWriter::Open(&writer, PathOf(name).c_str(), kDot, kDot), kKeyedLineFailed);
    EXPECT_EQ(writer, nullptr);
  }
}

// --- Reader: opening
// ------------------------------------------------------------------------------

TEST_F(KeyedLineFileTest, readerReadsBackWhatTheWriterWrote) {
  KeyedLineWriter* writer = nullptr;
  ASSERT_EQ(KeyedLineWriter::Open(&writer, PathOf("f.txt").c_str(), kDot, kDot), kKeyedLineOk);
  WriteChoice(writer, u"YES", u"NO");
  // Numbers wider than the padding, to show that the reader splits at the separators and not at
  // fixed columns.
  KeyedLineWriter::WriteText(writer, 123, 1234, u"x");
  ASSERT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineOk);

  KeyedLineReader* reader = nullptr;
  ASSERT_EQ(KeyedLineReader::Open(&reader, PathOf("f.txt").c_str(), kDot, kDot), kKeyedLineOk);
  EXPECT_FALSE(reader->wideMode);  // the marker line holds "BEGIN"
  // The lookups go to group 70, then 1, then 123, and the search below returns to group 0 at the
  // top, so each search has to start from the beginning of the file.
  EXPECT_EQ(LookupValue(reader, 70, 14), u"YES");
  EXPECT_EQ(LookupValue(reader, 70, 18), u"NO");
  EXPECT_EQ(LookupValue(reader, 1, 1), u"-- DO NOT ASK END --");
  EXPECT_EQ(LookupValue(reader, 123, 1234), u"x");
  // The byte-order mark stays at the start of the first line: its group text reads as 0.
  KeyedLineRecord* first = KeyedLineReader::FindFirst(reader, 0);
  // This works because the group really is 0. With any other number in the first line the mark
  // would hide it, as the UTF-16 byte-order mark test below shows.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->key, 0);
  EXPECT_EQ(std::u16string(first->value), u"-- DO NOT ASK BEGIN --");
  EXPECT_EQ(KeyedLineReader::Close(&reader), kKeyedLineOk);
  EXPECT_EQ(reader, nullptr);
}

// One file content with the mode it must select and what a lookup of group 70, key 14 then yields.
struct ModeCase {
  const char* name;
  std::string bytes;
  // True for UTF-16 reading, false for eight-bit reading.
  bool wideMode;
  std::u16string value70_14;  // "<none>" when not found
};
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderModeTest : public KeyedLineFileTest, public testing::WithParamInterface<ModeCase> {};

// The mode and the lookup are checked together, since a wrong mode often shows only as a record
// that cannot be found.
TEST_P(ReaderModeTest, choosesTheModeFromTheFirstLine) {
  const ModeCase& c = GetParam();
  KeyedLineReader* reader = OpenBytes(c.bytes);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->wideMode, c.wideMode);
  EXPECT_EQ(LookupValue(reader, 70, 14), c.value70_14);
  EXPECT_EQ(KeyedLineReader::Close(&reader), kKeyedLineOk);
}

// Eight-bit mode needs "BEGIN" in upper case within the first 511 bytes of the first line;
// anything else, an empty file included, is read as UTF-16. The two limit cases differ by five
// bytes: 7 + 499 + 5 = 511 puts the marker's last byte just inside, while 7 + 504 = 511 leaves it
// wholly outside. UTF-16 text that contains BEGIN does not match, because a zero byte follows each
// letter. Eight-bit text read in the wrong mode has its bytes paired into units, so no separator
// is found.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderModeTest,
    testing::Values(
        ModeCase{"eight_bit_with_lf", "00.000.BEGIN\n70.014.x\n", false, u"x"},
        ModeCase{"eight_bit_with_cr_lf", "00.000.BEGIN\r\n70.014.x\r\n", false, u"x"},
        ModeCase{"utf8_with_bom",
                 "\xEF\xBB\xBF"
                 "00.000.BEGIN\r\n70.014.x\r\n",
                 false, u"x"},
        // Line contents keep their 8-bit reading: each byte one unit.
        ModeCase{"utf8_value_reads_byte_by_byte", "00.000.BEGIN\n70.014.\xC3\xA9\n", false,
                 u"\u00C3\u00A9"},
        ModeCase{"marker_is_case_sensitive", "00.000.begin\n70.014.x\n", true, u"<none>"},
        ModeCase{"eight_bit_without_marker_reads_as_utf16", "70.014.x\r\n70.014.x\r\n", true,
                 u"<none>"},
        ModeCase{"marker_only_in_second_line", "70.014.x\n00.000.BEGIN\n", true, u"<none>"},
        ModeCase{"marker_past_511_bytes_of_the_first_line",
                 "00.000." + std::string(504, 'a') + "BEGIN\n70.014.x\n", true, u"<none>"},
        ModeCase{"marker_ending_at_byte_511",
                 "00.000." + std::string(499, 'a') + "BEGIN\n70.014.x\n", false, u"x"},
        ModeCase{"utf16_with_bom_and_cr_lf", "\xFF\xFE" + Utf16Le(u"00.000.BEGIN\r\n70.014.x\r\n"),
                 true, u"x"},
        ModeCase{"utf16_without_bom_and_lf", Utf16Le(u"70.014.x\n"), true, u"x"},
        ModeCase{"utf16_keeps_every_unit", Utf16Le(u"70.014.\u65e5\u00e9\n"), true,
                 u"\u65e5\u00e9"},
        ModeCase{"empty_file", "", true, u"<none>"}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The mark U+FEFF stays in front of "70", so number parsing stops before the first digit and the
// record lands in group 0. A UTF-16 file with a mark should therefore not keep a needed record in
// its first line.
TEST_F(KeyedLineFileTest, utf16ByteOrderMarkMakesTheFirstGroupZero) {
  KeyedLineReader* reader = OpenBytes("\xFF\xFE" + Utf16Le(u"70.005.first\n70.014.x\n"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(LookupValue(reader, 0, 5), u"first");
  EXPECT_EQ(LookupValue(reader, 70, 5), u"<none>");
  EXPECT_EQ(LookupValue(reader, 70, 14), u"x");
  KeyedLineReader::Close(&reader);
}

TEST_F(KeyedLineFileTest, openFailsWithoutAFileAndLeavesTheHandle) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_.Join("sub")));
  // A missing file, a folder in place of a file, and a file in a missing folder.
  for (const std::string name : {"missing.txt", "sub", "missing/f.txt"}) {
    SCOPED_TRACE(name);
    ExpectNoReaderFor(PathOf(name));
  }
  // Without a handle there is nowhere to return a reader, so the call fails.
  EXPECT_EQ(KeyedLineReader::Open(nullptr, PathOf("missing.txt").c_str(), kDot, kDot),
            kKeyedLineFailed);
  KeyedLineReader* reader = nullptr;
  EXPECT_EQ(KeyedLineReader::Open(&reader, nullptr, kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(reader, nullptr);
}

TEST_F(KeyedLineFileTest, closeStreamNeverClosesStandardOutputOrError) {
  for (std::FILE* standard : {stdout, stderr}) {
    KeyedLineReader reader;
    // Sets the field directly, as Open would never attach a standard stream.
    reader.stream = standard;
    EXPECT_EQ(reader.CloseStream(), kKeyedLineOk);
    // The call reports success yet leaves the stream in place, so the return value alone does not
    // tell that something was closed.
    EXPECT_EQ(reader.stream, standard);
    EXPECT_TRUE(IsOpenDescriptor(DescriptorOf(standard)));
    // Detaches the standard stream before the reader goes out of scope.
    reader.stream = nullptr;
  }
  // A reader without a stream has nothing to close, and that counts as success.
  KeyedLineReader empty;
  EXPECT_EQ(empty.CloseStream(), kKeyedLineOk);
}

TEST_F(KeyedLineFileTest, pathBeyondItsOpenBufferFailsEvenWhenTheFileExists) {
  // Folders that bring the whole path to exactly 511 units (fits with its terminator) and 512.
  std::string folder = dir_.path();
  // Adds 101 characters a round until the file name needs at most 250, because common file systems
  // limit one name to 255. A start of 60 characters goes to 161 and then 262, which leaves names
  // of 248 and 249 for the two totals.
  while (512 - folder.size() - 1 > 250) {
    folder += "/" + std::string(100, 'd');
    ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
  }
  for (const std::size_t total : {std::size_t{511}, std::size_t{512}}) {
    SCOPED_TRACE(total);
    const std::size_t nameLength = total - folder.size() - 1;
    ASSERT_LT(nameLength, 256u);
    const std::string file = folder + "/" + std::string(nameLength, 'n');
    ASSERT_EQ(file.size(), total);
    // The file exists in both rounds, so the failure at 512 can come only from the length and not
    // from a missing file.
    ASSERT_TRUE(WriteFile(file, "00.000.BEGIN\n70.014.x\n"));
    KeyedLineReader* reader = nullptr;
    const std::int32_t result = KeyedLineReader::Open(&reader, U16(file).c_str(), kDot, kDot);
    // 511 units and a terminator fill a buffer of 512. One unit more must fail outright, since a
    // path cut short could name another file.
    EXPECT_EQ(result, total == 511 ? kKeyedLineOk : kKeyedLineFailed);
    if (reader != nullptr) {
      EXPECT_EQ(LookupValue(reader, 70, 14), u"x");
      KeyedLineReader::Close(&reader);
    }
  }
}

// The limit counts units: a path of three-byte characters well over 511 bytes but under 511
// units still opens.
TEST_F(KeyedLineFileTest, longPathOfWideCharactersOpensWithinTheUnitLimit) {
  std::string folder = dir_.path();
  std::string component;
  // 240 bytes keep the folder's name below the usual limit of 255 bytes for one name.
  for (int i = 0; i < 80; ++i)
    component += "\xE6\x97\xA5";  // 80 x U+65E5, 240 bytes
  // Three levels and "/f.txt" add 3 * 241 + 6 = 729 bytes but only 3 * 81 + 6 = 249 units, which
  // puts the byte count past the limit and keeps the unit count well under it.
  for (int depth = 0; depth < 3; ++depth) {
    folder += "/" + component;
    ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
  }
  const std::string file = folder + "/f.txt";
  // These two checks guard the test itself: a very long temporary directory would break its
  // premise, and this says so before the open does.
  ASSERT_GT(file.size(), 700u);
  ASSERT_LT(U16(file).size(), 511u);
  ASSERT_TRUE(WriteFile(file, "00.000.BEGIN\n70.014.x\n"));
  KeyedLineReader* reader = nullptr;
  ASSERT_EQ(KeyedLineReader::Open(&reader, U16(file).c_str(), kDot, kDot), kKeyedLineOk);
  EXPECT_EQ(LookupValue(reader, 70, 14), u"x");
  KeyedLineReader::Close(&reader);
}

TEST_F(KeyedLineFileTest, anyCharacterOfThePathOpensButALoneSurrogateDoesNot) {
  // Mixes three-byte, two-byte and four-byte characters, the last of which is a surrogate pair in
  // UTF-16.
  const std::string folder = dir_.Join("\xE6\x97\xA5\xE6\x9C\xAC-\xC3\xA9-\xF0\x9F\x98\x80");
  ASSERT_TRUE(std::filesystem::create_directory(FsPath(folder)));
  ASSERT_TRUE(WriteFile(folder + "/f.txt", "00.000.BEGIN\n70.014.x\n"));
  KeyedLineReader* reader = nullptr;
  ASSERT_EQ(KeyedLineReader::Open(&reader, U16(folder + "/f.txt").c_str(), kDot, kDot),
            kKeyedLineOk);
  EXPECT_EQ(LookupValue(reader, 70, 14), u"x");
  KeyedLineReader::Close(&reader);

  // The replacement character would name another file; such a path does not open.
  ASSERT_TRUE(WriteFile(dir_.Join("\xEF\xBF\xBD"), "00.000.BEGIN\n70.014.x\n"));
  // A high surrogate with nothing after it has no UTF-8 form. The file just written bears the
  // replacement character as its name, so a conversion that substitutes it would open that file
  // and be caught here.
  const std::u16string lone = U16(dir_.path() + "/") + u'\xD800';
  EXPECT_EQ(KeyedLineReader::Open(&reader, lone.c_str(), kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(reader, nullptr);
}

// --- Reader: parsing
// ------------------------------------------------------------------------------

struct ParseCase {
  const char* name;
  // May hold several lines, and needs its own line ends, since nothing is added after it.
  std::string lines;  // after the 8-bit first line "00.000.BEGIN\n"
  std::int32_t group;
  std::int32_t key;
  std::u16string value;  // "<none>" when not found
};
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

// Eight-bit parsing only; UTF-16 parsing has its own tests.
class ReaderParseTest : public KeyedLineFileTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(ReaderParseTest, findsTheRecord) {
  const ParseCase& c = GetParam();
  // The fixed first line selects eight-bit mode. It is itself a record of group 0, key 0, which
  // the cases that expect group 0 have to search past.
  KeyedLineReader* reader = OpenBytes("00.000.BEGIN\n" + c.lines);
  ASSERT_NE(reader, nullptr);
  ASSERT_FALSE(reader->wideMode);
  EXPECT_EQ(LookupValue(reader, c.group, c.key), c.value);
  KeyedLineReader::Close(&reader);
}

// Numbers are read leniently: leading white space and a sign are accepted, reading stops at the
// first other unit, and no digits give 0, so "70x9" is 70 and "ab" is 0. Too large a group becomes
// 2147483647. A line without both separators is skipped without ending the search, but a complete
// line of another group ends it, which hides 70.018 behind 71.000. The case with a NUL passes its
// length, 13, because a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReaderParseTest,
    testing::Values(
        ParseCase{"value_keeps_the_separators", "70.014.a.b\n", 70, 14, u"a.b"},
        ParseCase{"empty_value", "70.014.\n", 70, 14, u""},
        ParseCase{"wide_group_and_key", "123.1234.x\n", 123, 1234, u"x"},
        ParseCase{"leading_zeros_are_decimal", "08.014.x\n", 8, 14, u"x"},
        ParseCase{"white_space_and_sign_before_the_group", " \t+70.014.x\n", 70, 14, u"x"},
        ParseCase{"negative_group", "-5.014.x\n", -5, 14, u"x"},
        ParseCase{"group_without_digits_reads_as_zero", "ab.014.x\n", 0, 14, u"x"},
        ParseCase{"key_without_digits_reads_as_zero", "70.k.x\n", 70, 0, u"x"},
        ParseCase{"digits_up_to_the_first_other_unit", "70x9.014.x\n", 70, 14, u"x"},
        ParseCase{"group_out_of_range_reads_as_the_limit", "99999999999.014.x\n", INT32_MAX, 14,
                  u"x"},
        ParseCase{"last_line_without_line_end_is_no_record", "70.014.x", 70, 14, u"<none>"},
        ParseCase{"line_without_key_separator_is_skipped", "70.014x\n70.014.y\n", 70, 14, u"y"},
        ParseCase{"line_without_group_separator_is_skipped", "7014x\n70.014.y\n", 70, 14, u"y"},
        ParseCase{"one_carriage_return_at_most_is_cut", "70.014.v\r\r\n", 70, 14, u"v"},
        ParseCase{"lone_carriage_return_stays", "70.014.a\rb\n", 70, 14, u"a\rb"},
        ParseCase{"nul_byte_ends_the_line_text", std::string("70.014.ab\0cd\n", 13), 70, 14,
                  u"<none>"},
        ParseCase{"duplicates_yield_the_first", "70.014.first\n70.014.second\n", 70, 14, u"first"},
        ParseCase{"search_stops_at_another_group", "70.014.x\n71.000.y\n70.018.z\n", 70, 18,
                  u"<none>"},
        ParseCase{"record_before_another_group", "70.014.x\n71.000.y\n70.018.z\n", 70, 14, u"x"},
        ParseCase{"search_starts_at_the_groups_first_line", "71.000.y\n70.018.z\n", 70, 18, u"z"},
        ParseCase{"no_such_key", "70.014.x\n", 70, 15, u"<none>"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The same "v" with two carriage returns reads as plain "v" in eight-bit mode, so the two modes
// differ and callers cannot expect equal values from files with such line ends.
TEST_F(KeyedLineFileTest, wideModeCutsOnlyTheCarriageReturnBeforeTheLineFeed) {
  KeyedLineReader* reader = OpenBytes(Utf16Le(u"70.014.v\r\r\n70.018.w\r\n"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(LookupValue(reader, 70, 14), u"v\r");  // nothing translated in UTF-16 mode
  EXPECT_EQ(LookupValue(reader, 70, 18), u"w");
  KeyedLineReader::Close(&reader);
}

TEST_F(KeyedLineFileTest, searchEndsAtAnotherGroupAndGoesOnAfterIt) {
  KeyedLineReader* reader = OpenBytes("00.000.BEGIN\n70.014.x\n71.000.y\n70.018.z\n");
  ASSERT_NE(reader, nullptr);
  // Needs a FindFirst before it; without one it returns null and reads no record.
  EXPECT_EQ(KeyedLineReader::FindNext(reader), nullptr);  // no search yet
  KeyedLineRecord* record = KeyedLineReader::FindFirst(reader, 70);
  ASSERT_NE(record, nullptr);
  // The result points into the reader and is overwritten by later searches, so a caller who needs
  // a value longer must copy it.
  EXPECT_EQ(record, &reader->current);
  EXPECT_EQ(record->key, 14);
  EXPECT_EQ(std::u16string(record->value), u"x");
  EXPECT_EQ(reader->searchGroup, 70);
  // Null means only that the run of this group ended, not that the file did. The foreign line is
  // used up, which is why the next call can move past it.
  EXPECT_EQ(KeyedLineReader::FindNext(reader), nullptr);  // line of group 71, consumed
  EXPECT_EQ(reader->searchGroup, 70);
  record = KeyedLineReader::FindNext(reader);  // goes on after it, for the same group
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->key, 18);
  EXPECT_EQ(std::u16string(record->value), u"z");
  EXPECT_EQ(KeyedLineReader::FindNext(reader), nullptr);  // end of file
  // Asking again at the end of the file stays harmless and gives null again.
  EXPECT_EQ(KeyedLineReader::FindNext(reader), nullptr);
  // A failed FindFirst leaves no search behind.
  EXPECT_EQ(KeyedLineReader::FindFirst(reader, 99), nullptr);
  // FindNext must not carry on with group 70 from the earlier search, so the failed one resets the
  // group.
  EXPECT_EQ(reader->searchGroup, kKeyedLineNoSearch);
  EXPECT_EQ(KeyedLineReader::FindNext(reader), nullptr);
  KeyedLineReader::Close(&reader);
}

// Line lengths on both sides of the limit, in both modes.
struct LongLineCase {
  const char* name;
  bool wide;
  // The line feed counts towards the limit too: 8190 units and a line feed make 8191 and fit,
  // while 8191 units do not.
  std::size_t firstPieceUnits;  // units of the first line before its line feed
  bool firstPieceIsRecord;
};
void PrintTo(const LongLineCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderLongLineTest : public KeyedLineFileTest,
                           public testing::WithParamInterface<LongLineCase> {};

// A line of group 70 key 14 whose value is padding and ends in "tail": read whole when it fits the
// 8191-unit limit; otherwise in pieces, of which only the last, "...tail", is parsed, as a line of
// its own that here has no group.
TEST_P(ReaderLongLineTest, readsOverLongLinesInPieces) {
  const LongLineCase& c = GetParam();
  const std::string prefix = "70.014.";
  // The padding makes the line exactly firstPieceUnits long: for 8190 that is 7 units of prefix,
  // 8179 of "a" and 4 of "tail".
  const std::string line =
      prefix + std::string(c.firstPieceUnits - prefix.size() - 4, 'a') + "tail\n";
  // The last piece of an over-long line parses as a line of its own: make it a record.
  const std::string next = "70.018.after\n";
  // In UTF-16 mode the long line is the first of the file, so it also passes through the choice of
  // mode. Eight-bit mode needs the marker line before it.
  std::string bytes;
  if (c.wide) {
    bytes = Utf16Le(U16(line + next));
  } else {
    bytes = "00.000.BEGIN\n" + line + next;
  }
  KeyedLineReader* reader = OpenBytes(bytes);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->wideMode, c.wide);
  const std::u16string value = LookupValue(reader, 70, 14);
  if (c.firstPieceIsRecord) {
    // For 8190 units the value has 8183. Size and ending together show that neither end was cut.
    EXPECT_EQ(value.size(), c.firstPieceUnits - prefix.size());
    EXPECT_EQ(value.substr(value.size() - 4), u"tail");
  } else {
    // With 20000 units the pieces are 8191, 8191 and 3618 with the line feed; the last is only "a"
    // and "tail", has no separator and is skipped. With 8191 units the last piece is the bare line
    // feed.
    EXPECT_EQ(value, u"<none>");
  }
  // The record after the long line must still be found, so reading has to resume exactly at the
  // next line start.
  EXPECT_EQ(LookupValue(reader, 70, 18), u"after");
  KeyedLineReader::Close(&reader);
}

INSTANTIATE_TEST_SUITE_P(Limits, ReaderLongLineTest,
                         testing::Values(LongLineCase{"eight_bit_fits", false, 8190, true},
                                         LongLineCase{"eight_bit_one_over", false, 8191, false},
                                         LongLineCase{"eight_bit_far_over", false, 20000, false},
                                         LongLineCase{"utf16_fits", true, 8190, true},
                                         LongLineCase{"utf16_one_over", true, 8191, false},
                                         LongLineCase{"utf16_far_over", true, 20000, false}),
                         [](const testing::TestParamInfo<LongLineCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(KeyedLineFileTest, lastPieceOfALongLineIsParsedAsALineOfItsOwn) {
  // 8191 bytes of a foreign group, then the rest of that line holds a record.
  const std::string first = "71.001." + std::string(8191 - 7, 'p');
  KeyedLineReader* reader = OpenBytes("00.000.BEGIN\n" + first + "70.014.tail\n");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(LookupValue(reader, 70, 14), u"tail");
  KeyedLineReader::Close(&reader);
}

// The capacity counts the terminator: with 4, "abc" fits whole and "abcd" is cut to "abc", and
// both report success, so a caller cannot tell that a value was cut. A capacity of 1 gives an
// empty string, and 0 fails since not even the terminator fits.
TEST_F(KeyedLineFileTest, lookupCutsToCapacityAndLeavesTheDestinationWhenNotFound) {
  KeyedLineReader* reader = OpenBytes("00.000.BEGIN\n70.001.abc\n70.002.abcd\n");
  ASSERT_NE(reader, nullptr);
  struct Case {
    std::int32_t key;
    std::uint64_t capacity;
    std::int32_t result;
    std::u16string destination;
  };
  for (const Case& c : {Case{1, 4, kKeyedLineOk, u"abc"}, Case{2, 4, kKeyedLineOk, u"abc"},
                        Case{2, 1, kKeyedLineOk, u""}, Case{2, 0, kKeyedLineFailed, u"#####"},
                        Case{3, 4, kKeyedLineFailed, u"#####"}}) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " capacity " << c.capacity);
    // Five marks and a terminator, larger than each capacity in the table, so that a write past
    // the capacity lands on a mark and is noticed.
    char16_t destination[6] = u"#####";
    EXPECT_EQ(KeyedLineReader::Lookup(reader, 70, c.key, destination, c.capacity), c.result);
    // On failure all five marks remain, so a caller can fill in a default beforehand and keep it
    // when the key is absent.
    EXPECT_EQ(std::u16string(destination), c.destination);
    if (c.result == kKeyedLineOk) {
      // Only capacity units are written: the terminator, then the untouched rest.
      EXPECT_EQ(destination[c.capacity], c.capacity < 5 ? u'#' : u'\0');
    }
  }
  EXPECT_EQ(KeyedLineReader::Lookup(reader, 70, 1, nullptr, 4), kKeyedLineFailed);
  char16_t destination[4] = u"##";
  // Without a reader the destination is left alone too.
  EXPECT_EQ(KeyedLineReader::Lookup(nullptr, 70, 1, destination, 4), kKeyedLineFailed);
  EXPECT_EQ(std::u16string(destination), u"##");
  KeyedLineReader::Close(&reader);
}

// Open accepts such separators and succeeds, so a caller learns of the mistake only through
// searches that find nothing.
TEST_F(KeyedLineFileTest, missingOrEmptySeparatorsFindNothing) {
  ASSERT_TRUE(WriteFile(dir_.Join("f.txt"), "00.000.BEGIN\n70.014.x\n"));
  struct Case {
    const char* name;
    const char16_t* group;
    const char16_t* key;
  };
  for (const Case& c :
       {Case{"no_group_separator", nullptr, kDot}, Case{"no_key_separator", kDot, nullptr},
        Case{"empty_separator", u"", kDot}}) {
    SCOPED_TRACE(c.name);
    KeyedLineReader* reader = nullptr;
    ASSERT_EQ(KeyedLineReader::Open(&reader, PathOf("f.txt").c_str(), c.group, c.key),
              kKeyedLineOk);
    // Must return null, and must not match an empty separator at the start of each line.
    EXPECT_EQ(KeyedLineReader::FindFirst(reader, 70), nullptr);
    EXPECT_EQ(LookupValue(reader, 70, 14), u"<none>");
    KeyedLineReader::Close(&reader);
  }
  EXPECT_EQ(KeyedLineReader::FindFirst(nullptr, 70), nullptr);
  EXPECT_EQ(KeyedLineReader::FindNext(nullptr), nullptr);
}

TEST_F(KeyedLineFileTest, otherSeparatorsWork) {
  // The value repeats both separators. Only the first "|" and the first ":" after it split the
  // line, so the rest stays "a|b:c".
  ASSERT_TRUE(WriteFile(dir_.Join("f.txt"), "00|000:BEGIN\n70|014:a|b:c\n"));
  KeyedLineReader* reader = nullptr;
  ASSERT_EQ(KeyedLineReader::Open(&reader, PathOf("f.txt").c_str(), u"|", u":"), kKeyedLineOk);
  char16_t value[16] = {};
  EXPECT_EQ(KeyedLineReader::Lookup(reader, 70, 14, value, 16), kKeyedLineOk);
  EXPECT_EQ(std::u16string(value), u"a|b:c");
  KeyedLineReader::Close(&reader);
}

// Feeds random bytes to both modes and walks the records found. The checks are few, as the point
// is that each call returns and each value stays within its buffer.
TEST_F(KeyedLineFileTest, binaryGarbageNeverCrashes) {
  // Deterministic noise, with and without the marker in front, in both modes.
  std::uint32_t state = 12345;
  std::string noise;
  for (int i = 0; i < 100000; ++i) {
    // Unsigned arithmetic wraps by definition, so each run and each platform produces the same
    // bytes and a failure can be repeated.
    state = state * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(state >> 16));
    // Noise alone would rarely form a valid prefix; planting one now and then lets some lines get
    // as far as the value.
    if (i % 97 == 0)
      noise += "70.014.";
    // Line feeds at a different interval vary where the planted prefixes fall within a line.
    if (i % 89 == 0)
      noise.push_back('\n');
  }
  // The noise alone is read as UTF-16, while "BEGIN" in front puts the marker in the first line
  // and selects eight-bit mode.
  for (const std::string& bytes : {noise, "BEGIN" + noise}) {
    KeyedLineReader* reader = OpenBytes(bytes);
    ASSERT_NE(reader, nullptr);
    for (std::int32_t group : {0, 70, -1}) {
      for (KeyedLineRecord* r = KeyedLineReader::FindFirst(reader, group); r != nullptr;
           r = KeyedLineReader::FindNext(reader)) {
        // Strictly less, since one unit of the buffer belongs to the terminator.
        EXPECT_LT(std::u16string_view(r->value).size(), kKeyedLineBufferUnits);
      }
    }
    // The result does not matter, as the noise may or may not hold such a record; the call only
    // has to return.
    LookupValue(reader, 70, 14);
    KeyedLineReader::Close(&reader);
  }
}

// --- Reader: closing
// ------------------------------------------------------------------------------

}  // namespace
