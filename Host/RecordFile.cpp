#include "RecordFile.h"

#include <cstring>

bool RecordFile::Read(const std::string& path, SendReportRecord& record, std::string& error) {
  read_ = false;
  path_ = path;
  // One byte more than a record: a file that grew since it was opened shows.
  Contents contents;
  std::string why;
  if (!ReadRegularFile(path, sizeof(SendReportRecord) + 1, contents, why)) {
    error = "cannot read the record file '" + path + "': " + why;
    return false;
  }
  auto wrongSize = [&](long long size) {
    error = "the record file '" + path + "' has " + std::to_string(size) + " bytes; a record has " +
            std::to_string(sizeof(SendReportRecord));
    return false;
  };
  if (contents.size != static_cast<long long>(sizeof(SendReportRecord))) {
    return wrongSize(contents.size);
  }
  // Exactly one record, and nothing after it (the file may have changed since it was opened).
  if (contents.bytes.size() != sizeof(SendReportRecord)) {
    return wrongSize(static_cast<long long>(contents.bytes.size()));
  }
  std::memcpy(&record, contents.bytes.data(), sizeof record);
  read_ = true;
  identity_ = contents.identity;
  return true;
}

bool RecordFile::WriteBack(const SendReportRecord& record) const {
  return read_ && WriteOverSameFile(path_, identity_, &record, sizeof record);
}
