// SPDX-License-Identifier: MIT
// The keyed line file on POSIX: FIFOs, /dev/full and descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "KeyedLineFile.h"
#include "KeyedLineFileTestFixture.h"

namespace {

TEST_F(KeyedLineFileTest, writeOnAFullDiskFails) {
  if (access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full";
  }
  KeyedLineWriter* writer = nullptr;
  ASSERT_EQ(KeyedLineWriter::Open(&writer, u"/dev/full", kDot, kDot), kKeyedLineOk);
  // Longer than any stream buffer, so the write reaches the device.
  const std::u16string big(1 << 16, u'x');
  EXPECT_EQ(KeyedLineWriter::WriteText(writer, 70, 14, big.c_str()), kKeyedLineFailed);
  EXPECT_EQ(KeyedLineWriter::Close(&writer), kKeyedLineOk);  // released all the same
  EXPECT_EQ(writer, nullptr);
}

// What POSIX adds to the portable refusals (a missing file, a folder, null arguments).
TEST_F(KeyedLineFileTest, openFailsOnAFifoAndLeavesTheHandle) {
  ASSERT_EQ(mkfifo(dir_.Join("fifo").c_str(), 0600), 0);
  // A FIFO without a writer must neither hang the open nor pass as a file.
  ExpectNoReaderFor(PathOf("fifo"));
}

TEST_F(KeyedLineFileTest, closeReleasesTheReaderAndItsFile) {
  KeyedLineReader* reader = OpenBytes("00.000.BEGIN\n70.014.x\n");
  ASSERT_NE(reader, nullptr);
  const int fd = fileno(reader->stream);
  EXPECT_EQ(KeyedLineReader::Close(&reader), kKeyedLineOk);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is gone
  EXPECT_EQ(KeyedLineReader::Close(&reader), kKeyedLineFailed);
  EXPECT_EQ(KeyedLineReader::Close(nullptr), kKeyedLineFailed);
}

TEST_F(KeyedLineFileTest, openDescriptorTakesTheDescriptorAlsoOnFailure) {
  ASSERT_TRUE(WriteFile(dir_.Join("f.txt"), "00.000.BEGIN\n70.014.x\n"));
  int fd = open(dir_.Join("f.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  KeyedLineReader* reader = nullptr;
  ASSERT_EQ(KeyedLineReader::OpenDescriptor(&reader, fd, kDot, kDot), kKeyedLineOk);
  EXPECT_EQ(LookupValue(reader, 70, 14), u"x");
  KeyedLineReader::Close(&reader);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);

  fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(KeyedLineReader::OpenDescriptor(&reader, fd, kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// Bytes in memory read as the same bytes in a file are, in both reading modes; a stream that
// cannot be rewound is refused and closed.
TEST_F(KeyedLineFileTest, aStreamOverMemoryReadsAsTheFileWould) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"narrow",
       "\xEF\xBB\xBF"
       "00.000.-- DO NOT ASK BEGIN --\r\n70.014.YES\r\n70.018.NO\r\n"},
      {"wide", std::string("0\x00"
                           "0\x00.\x00"
                           "0\x00"
                           "0\x00"
                           "0\x00.\x00"
                           "x\x00\n\x00"
                           "7\x00"
                           "0\x00.\x00"
                           "0\x00"
                           "1\x00"
                           "4\x00.\x00"
                           "Y\x00\n\x00",
                           36)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedLineReader* fromFile = OpenBytes(c.bytes);
    ASSERT_NE(fromFile, nullptr);
    std::string bytes = c.bytes;
    KeyedLineReader* fromMemory = nullptr;
    ASSERT_EQ(KeyedLineReader::OpenFromStream(
                  &fromMemory, fmemopen(bytes.data(), bytes.size(), "rb"), kDot, kDot),
              kKeyedLineOk);
    EXPECT_EQ(fromMemory->wideMode, fromFile->wideMode);
    EXPECT_EQ(LookupValue(fromMemory, 70, 14), LookupValue(fromFile, 70, 14));
    EXPECT_FALSE(LookupValue(fromMemory, 70, 14).empty());
    EXPECT_EQ(KeyedLineReader::Close(&fromMemory), kKeyedLineOk);
    KeyedLineReader::Close(&fromFile);
  }

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* pipeStream = fdopen(ends[0], "rb");
  ASSERT_NE(pipeStream, nullptr);
  KeyedLineReader* reader = nullptr;
  EXPECT_EQ(KeyedLineReader::OpenFromStream(&reader, pipeStream, kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1) << "the refused stream is closed";
  close(ends[1]);
  EXPECT_EQ(KeyedLineReader::OpenFromStream(&reader, nullptr, kDot, kDot), kKeyedLineFailed);
}

}  // namespace
