// SPDX-License-Identifier: MIT
// The record file: read only from a regular file of exactly one record, written back only to the
// file that was read.
#include "RecordFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ScopedTempDir.h"

namespace {

// Goes through char8_t so that the bytes are taken as UTF-8; on Windows a path built from a plain
// std::string is read in the active code page, and a name beyond ASCII would lead elsewhere.
std::filesystem::path Native(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class RecordFileTest : public testing::Test {
 protected:
  RecordFileTest() {
    // Clears any padding as well, so that every byte compared by memcmp or written to a file has a
    // known value.
    std::memset(&record_, 0, sizeof record_);
    record_.status = QRVSYS_REPORT_STATUS_AWAITING_DECISION;
    std::strcpy(record_.uuid, "record-file");
    // Taken last, once the status and uuid are set: this is the file image the tests write and
    // compare with.
    bytes_.assign(reinterpret_cast<const char*>(&record_), sizeof record_);
  }
  SendReportRecord record_;
  std::string bytes_;
  ScopedTempDir tmp_;
};

TEST_F(RecordFileTest, aRecordIsReadAndItsStatusWrittenBackInPlace) {
  // Beyond ASCII and beyond the Basic Multilingual Plane: the name is never converted lossily.
  const std::string file = tmp_.Join("record-\xC3\xBC-\xF0\x9F\x98\x80.rec");
  ASSERT_TRUE(WriteFile(file, bytes_));
  RecordFile recordFile;
  SendReportRecord read;
  std::string error;
  ASSERT_TRUE(recordFile.Read(file, read, error)) << error;
  EXPECT_EQ(std::memcmp(&read, &record_, sizeof read), 0);
  read.status = QRVSYS_REPORT_STATUS_FINISHED;
  ASSERT_TRUE(recordFile.WriteBack(read));
  const std::string back = ReadFile(file);
  // The size comes first: it shows the file was neither lengthened nor cut short, and keeps the
  // memcmp below within the string.
  ASSERT_EQ(back.size(), sizeof read);
  EXPECT_EQ(std::memcmp(back.data(), &read, sizeof read), 0);
}

TEST_F(RecordFileTest, aFileOfAnotherSizeOrNoFileIsRefusedWithOneLine) {
  struct Case {
    const char* name;
    std::string bytes;  // written unless empty
    const char* mentions;
  };
  // The sizes are spelled out, so a change to the size of SendReportRecord must be made here too.
  const Case cases[] = {
      {"short", std::string(100, '\0'), "has 100 bytes; a record has 3264"},
      {"one_byte_more", bytes_ + "x", "has 3265 bytes; a record has 3264"},
      {"empty", "", "has 0 bytes"},
      {"missing", "", "cannot read the record file '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tmp_.Join(std::string(c.name) + ".rec");
    // "empty" and "missing" both carry no bytes, so the name decides: the first gets a file of 0
    // bytes, the second none.
    if (std::string(c.name) != "missing") {
      ASSERT_TRUE(WriteFile(file, c.bytes));
    }
    RecordFile recordFile;
    SendReportRecord read;
    std::string error;
    EXPECT_FALSE(recordFile.Read(file, read, error));
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // A failed Read leaves read_ false, and WriteBack then stops before it opens the name.
    EXPECT_FALSE(recordFile.WriteBack(record_)) << "nothing was read";
  }
}

TEST_F(RecordFileTest, aDirectoryIsNotARegularFile) {
  const std::string dir = tmp_.Join("record.dir");
  ASSERT_TRUE(std::filesystem::create_directory(Native(dir)));
  RecordFile recordFile;
  SendReportRecord read;
  std::string error;
  EXPECT_FALSE(recordFile.Read(dir, read, error));
  // Both systems give this text: POSIX opens the directory and S_ISREG refuses it, while on
  // Windows the open fails and the attributes supply the reason.
  EXPECT_EQ(error, "cannot read the record file '" + dir + "': not a regular file");
}

// The name now leads to another file (moved over it), or to none: the status goes nowhere, and
// the other file keeps its bytes.
TEST_F(RecordFileTest, theStatusGoesOnlyToTheFileThatWasRead) {
  struct Case {
    const char* name;
    bool replaced;  // else removed
  };
  for (const Case& c : {Case{"replaced", true}, Case{"removed", false}}) {
    SCOPED_TRACE(c.name);
    const std::string file = tmp_.Join(std::string(c.name) + ".rec");
    const std::string other = tmp_.Join(std::string(c.name) + "-other.rec");
    ASSERT_TRUE(WriteFile(file, bytes_));
    // Same bytes and size as the first file, so only the identity can tell the two apart.
    ASSERT_TRUE(WriteFile(other, bytes_));
    RecordFile recordFile;
    SendReportRecord read;
    std::string error;
    ASSERT_TRUE(recordFile.Read(file, read, error)) << error;
    std::error_code failure;
    if (c.replaced) {
      std::filesystem::rename(Native(other), Native(file), failure);
    } else {
      std::filesystem::remove(Native(file), failure);
    }
    ASSERT_FALSE(failure) << failure.message();
    // Makes the record differ from bytes_, so that a write to the wrong file would show below.
    read.status = QRVSYS_REPORT_STATUS_FINISHED;
    EXPECT_FALSE(recordFile.WriteBack(read));
    EXPECT_TRUE(ReadFile(c.replaced ? file : other) == bytes_) << "another file was written";
    // After a removal the name must stay free: WriteBack opens existing files only and creates
    // none.
    EXPECT_EQ(PathExists(file), c.replaced);
  }
}

}  // namespace
