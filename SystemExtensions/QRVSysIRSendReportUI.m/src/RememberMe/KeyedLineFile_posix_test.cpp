// The keyed line file on POSIX: FIFOs, /dev/full, descriptors and the standard streams.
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

TEST_F(KeyedLineFileTest, openFailsOnAFifoAndLeavesTheHandle) {
  ASSERT_EQ(mkdir(dir_.Join("sub").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir_.Join("fifo").c_str(), 0600), 0);
  for (const std::string name : {"missing.txt", "sub", "fifo"}) {
    SCOPED_TRACE(name);
    KeyedLineReader sentinel;
    KeyedLineReader* reader = &sentinel;
    // A FIFO without a writer must neither hang the open nor pass as a file.
    EXPECT_EQ(KeyedLineReader::Open(&reader, PathOf(name).c_str(), kDot, kDot), kKeyedLineFailed);
    EXPECT_EQ(reader, &sentinel);
  }
  EXPECT_EQ(KeyedLineReader::Open(nullptr, PathOf("missing.txt").c_str(), kDot, kDot),
            kKeyedLineFailed);
  KeyedLineReader* reader = nullptr;
  EXPECT_EQ(KeyedLineReader::Open(&reader, nullptr, kDot, kDot), kKeyedLineFailed);
  EXPECT_EQ(reader, nullptr);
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

TEST_F(KeyedLineFileTest, closeStreamNeverClosesStandardOutputOrError) {
  for (std::FILE* standard : {stdout, stderr}) {
    KeyedLineReader reader;
    reader.stream = standard;
    EXPECT_EQ(reader.CloseStream(), kKeyedLineOk);
    EXPECT_EQ(reader.stream, standard);
    EXPECT_NE(fcntl(fileno(standard), F_GETFD), -1);
    reader.stream = nullptr;
  }
  KeyedLineReader empty;
  EXPECT_EQ(empty.CloseStream(), kKeyedLineOk);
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

}  // namespace
