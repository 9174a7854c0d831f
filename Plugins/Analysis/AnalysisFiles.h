// SPDX-License-Identifier: MIT
// The analysis plug-in's files on disk: the archive it reads and the summary it writes beside it.
// The platform's part (AnalysisFiles_posix.cpp, AnalysisFiles_win.cpp); the rest of the plug-in
// knows no system call.
#pragma once

#include <cstdint>
#include <string>

struct archive;

// The archive's name exactly as the dialog gave it, and the same name in UTF-8 (for the summary
// and the trace): the dialog's name holds no lone surrogate, so both name one file.
struct ArchiveName {
  std::u16string utf16;
  std::string utf8;
};

// The archive, open for reading when and only when it is a regular file on disk; the open never
// waits for a pipe or a device at the name. Not shared between threads.
class ArchiveFile {
 public:
  explicit ArchiveFile(const ArchiveName& name);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }
  // The descriptor, of the C runtime on both platforms; owned here. Only pread-like reads at
  // their own offsets may be made on it besides the reader's.
  int descriptor() const { return fd_; }
  // `reader` reads the open file (libarchive's archive_read_open_fd, with seeking); the file stays
  // owned here and must outlive the reader's use of it. A libarchive status.
  int OpenReader(archive* reader, std::size_t blockSize) const;
  // Exactly `size` bytes at `offset` into `buffer`, whatever a reader's position; false when fewer
  // could be read.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

 private:
  int fd_ = -1;  // a descriptor of the C runtime on both platforms
  std::uint64_t size_ = 0;
};

// What the summary's name adds to the archive's.
inline constexpr char kSummarySuffix[] = ".analysis.json";

// Writes `bytes` as `<archive>.analysis.json` through a new temporary file in the same folder and
// a rename, so that readers see the old summary or the new one, never a part; a link or file at
// that name is replaced as a name, never written through. False when it could not, and then no
// temporary file is left.
bool WriteSummaryBeside(const ArchiveName& name, const std::string& bytes);

// The last component of the archive's UTF-8 name (on Windows after '\' or '/').
std::string ArchiveFileName(const std::string& utf8);
