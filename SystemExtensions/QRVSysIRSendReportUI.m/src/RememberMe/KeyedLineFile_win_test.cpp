// SPDX-License-Identifier: MIT
// The keyed line file on Windows: the runtime's UTF-8 text stream writes the file, names are
// taken as written, devices and pipes are no file to read, and descriptors are closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "KeyedLineFile.h"
#include "KeyedLineFileTestFixture.h"
#include "WindowsTestPaths.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

// Each name is written, compared byte for byte with the raw file, then read back through
// KeyedLineReader, which shows that the reader accepts the byte-order mark and the CR LF endings
// the writer leaves.
TEST_F(KeyedLineFileTest, writerNamesAreTakenAsWritten) {
  for (const char* name : {"CON", "NUL.txt", "COM1", "LPT1.log", "trailing.", "trailing ",
                           "\xF0\x9F\x98\x80-\xE6\x97\xA5"}) {
    SCOPED_TRACE(name);
    KeyedLineWriter* writer = nullptr;
    ASSERT_EQ(KeyedLineWriter::Open(&writer, PathOf(name).c_str(), kDot, kDot), kKeyedLineOk);
    EXPECT_EQ(KeyedLineWriter::WriteText(writer, 0, 0, u"BEGIN"), kKeyedLineOk);
    EXPECT_EQ(KeyedLineWriter::WriteText(writer, 70, 14, u"YES"), kKeyedLineOk);
    ASSERT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineOk);
    // The group is padded to two digits and the key to three, so group 70 with key 14 gives
    // "70.014." before the value.
    EXPECT_EQ(ReadLiteral(dir_.Join(name)), kBom + "00.000.BEGIN\r\n70.014.YES\r\n");
    KeyedLineReader* reader = nullptr;
    ASSERT_EQ(KeyedLineReader::Open(&reader, PathOf(name).c_str(), kDot, kDot), kKeyedLineOk);
    EXPECT_EQ(LookupValue(reader, 70, 14), u"YES");
    KeyedLineReader::Close(&reader);
  }
  // Ordinary Win32 path handling drops a final dot or space, which would turn both "trailing." and
  // "trailing " into this name. Its absence shows the names reached the disk unchanged.
  EXPECT_FALSE(PathExists(dir_.Join("trailing")));
}

TEST_F(KeyedLineFileTest, aLoneSurrogateIsWrittenAsTheReplacementCharacter) {
  KeyedLineWriter* writer = nullptr;
  ASSERT_EQ(KeyedLineWriter::Open(&writer, PathOf("out.txt").c_str(), kDot, kDot), kKeyedLineOk);
  // The terminator is spelled out because a brace list of units, unlike a string literal, adds
  // none.
  const char16_t text[] = {u'a', char16_t(0xD800), u'b', u'\0'};
  EXPECT_EQ(KeyedLineWriter::WriteText(writer, 70, 14, text), kKeyedLineOk);
  ASSERT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineOk);
  // The literal is split before the b because b is a hexadecimal digit and would otherwise be read
  // as part of the \xBD escape.
  EXPECT_EQ(ReadFile(dir_.Join("out.txt")), kBom +
                                                "70.014.a\xEF\xBF\xBD"
                                                "b\r\n");
}

TEST_F(KeyedLineFileTest, devicesPipesAndStreamsAreNoFileToRead) {
  // The file exists, so the two stream names built on it cannot be refused merely because their
  // base file is missing; "::$DATA" even names that file's own default stream.
  ASSERT_TRUE(WriteFile(dir_.Join("f.txt"), "00.000.BEGIN\n70.014.x\n"));
  for (const std::u16string& path : {std::u16string(u"\\\\.\\NUL"), std::u16string(u"NUL"),
                                     std::u16string(u"CON"), std::u16string(u"\\\\.\\pipe\\none"),
                                     PathOf("f.txt") + u":stream", PathOf("f.txt") + u"::$DATA"}) {
    SCOPED_TRACE(ZINUtf16ToUtf8(path));
    ExpectNoReaderFor(path);
  }
}

TEST_F(KeyedLineFileTest, closeReleasesTheReaderAndItsDescriptor) {
  KeyedLineReader* reader = OpenBytes("00.000.BEGIN\n70.014.x\n");
  ASSERT_NE(reader, nullptr);
  // The number has to be taken before Close, which sets the reader to null.
  const int fd = _fileno(reader->stream);
  ASSERT_TRUE(IsOpenDescriptor(fd));
  EXPECT_EQ(KeyedLineReader::Close(&reader), kKeyedLineOk);
  EXPECT_EQ(reader, nullptr);
  EXPECT_FALSE(IsOpenDescriptor(fd));
  EXPECT_TRUE(DeleteFileW(WideOf(dir_.Join("f.txt")).c_str()));  // no handle left on it
}

TEST_F(KeyedLineFileTest, openDescriptorTakesTheDescriptorAlsoOnFailure) {
  ASSERT_TRUE(WriteFile(dir_.Join("f.txt"), "00.000.BEGIN\n70.014.x\n"));
  int fd = _wopen(WideOf(dir_.Join("f.txt")).c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  KeyedLineReader* reader = nullptr;
  // From here the descriptor belongs to the reader, so the test never closes it itself.
  ASSERT_EQ(KeyedLineReader::OpenDescriptor(&reader, fd, kDot, kDot), kKeyedLineOk);
  EXPECT_EQ(LookupValue(reader, 70, 14), u"x");
  KeyedLineReader::Close(&reader);
  EXPECT_FALSE(IsOpenDescriptor(fd));

  // A pipe cannot be rewound: no reader, and the descriptor is closed all the same.
  int ends[2] = {-1, -1};
  ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
  EXPECT_EQ(KeyedLineReader::OpenDescriptor(&reader, ends[0], kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(reader, nullptr);
  EXPECT_FALSE(IsOpenDescriptor(ends[0]));
  // Only the write end is still the test's to close; OpenDescriptor has already closed the read
  // end.
  _close(ends[1]);
}

}  // namespace
