#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QRVSysZipBounds.h"
#include "QRVSysZipDirectory.h"
#include "QRVSysZipExtraction.h"
#include "QRVSysZipFilePrivate.h"
#include "QRVSysZipRules_win.h"
#include "ZINFramework/QRVSysStatus.h"
#include "core/paths/QRVSysWide_win.h"

namespace {

using QRVSysZipRules::Handle;
using QRVSysZipRules::Kind;
using QRVSysZipRules::KindOf;
using QRVSysZipRules::kNames;
using QRVSysZipRules::OpenDirectory;
using QRVSysZipRules::OpenNoFollow;
using QRVSysZipRules::WriteFailure;

// Big reads keep libarchive's copies and our WriteFile calls few.
constexpr std::size_t kReadBlock = 1u << 20;

// libarchive reads the archive through these, over the handle that Open checked.
struct ArchiveSource {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::vector<char> buffer = std::vector<char>(kReadBlock);
};

la_ssize_t ReadArchive(archive* a, void* data, const void** block) {
  auto* source = static_cast<ArchiveSource*>(data);
  DWORD read = 0;
  if (!ReadFile(source->file, source->buffer.data(), static_cast<DWORD>(source->buffer.size()),
                &read, nullptr)) {
    archive_set_error(a, EIO, "read failed");
    return -1;
  }
  *block = source->buffer.data();
  return static_cast<la_ssize_t>(read);
}

la_int64_t SeekArchive(archive* /*a*/, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<ArchiveSource*>(data);
  const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                       : whence == SEEK_CUR ? FILE_CURRENT
                                            : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(source->file, distance, &position, method)) {
    return ARCHIVE_FATAL;
  }
  return position.QuadPart;
}

la_int64_t SkipArchive(archive* a, void* data, la_int64_t request) {
  const la_int64_t before = SeekArchive(a, data, 0, SEEK_CUR);
  if (before < 0 || SeekArchive(a, data, request, SEEK_CUR) < 0) {
    return 0;  // libarchive reads over what it wanted skipped
  }
  return request;
}

// A file's data through WriteFile, in chunks a DWORD can count.
class HandleFile final : public QRVSysZipFilePrivate::EntryFile {
 public:
  explicit HandleFile(HANDLE file) : file_(file) {}
  bool Seek(std::uint64_t offset) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_, distance, nullptr, FILE_BEGIN) != 0;
  }
  std::int32_t Write(const char* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_, data + done, chunk, &written, nullptr)) {
        return WriteFailure(GetLastError());
      }
      done += written;
    }
    return QRVSysStatus::kOk;
  }
  std::int32_t Extend(std::uint64_t length) override {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file_, &size) && static_cast<std::uint64_t>(size.QuadPart) < length) {
      LARGE_INTEGER end{};
      end.QuadPart = static_cast<LONGLONG>(length);
      if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) {
        return WriteFailure(GetLastError());
      }
    }
    return QRVSysStatus::kOk;
  }

 private:
  HANDLE file_;
};

// Two readers, one per archive, as on POSIX: an archive whose central directory describes it
// whole, with stored and deflated entries only and names libarchive would read as their bytes,
// is read through that directory alone (QRVSysZipExtraction.h: in parallel, ISA-L's inflate);
// any other through libarchive alone, as it always was. The rules on names, folders, the budget
// and the bounds are the same for both.
class WindowsZipFile final : public QRVSysZipFilePrivate {
 public:
  std::int32_t Open(const std::string& path) override;
  std::int32_t Extract(const std::string& target, bool keepFolders) override;
  std::int32_t Close() override;

 private:
  std::int32_t ExtractEntry(archive_entry* entry, const std::wstring& target, bool keepFolders);

  Handle archiveFile_;
  ArchiveSource source_;
  bool open_ = false;
  QRVSysZip::CentralDirectory directory_;  // reader_ stays empty when this one reads
};

}  // namespace

QRVSysZipFilePrivate* QRVSysZipFilePrivate::Make() {
  return new WindowsZipFile;
}

std::int32_t WindowsZipFile::Open(const std::string& path) {
  if (open_) {
    return QRVSysStatus::kFailed;  // already open
  }
  Handle file(CreateFileW(QRVSysWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED &&
        (GetFileAttributesW(QRVSysWide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        GetFileAttributesW(QRVSysWide(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return QRVSysStatus::kBadArchive;  // a directory
    }
    return QRVSysStatusFromError(error) == QRVSysStatus::kNotFound ? QRVSysStatus::kNotFound
                                                                   : QRVSysStatus::kFailed;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
    return QRVSysStatus::kBadArchive;
  }
  archiveSize_ = static_cast<std::uint64_t>(size.QuadPart);
  if (!QRVSysZip::OwnReaderWanted() || !directory_.Open(file.get(), archiveSize_) ||
      !QRVSysZip::Extractable(directory_)) {
    if (!NewReader()) {
      return QRVSysStatus::kFailed;
    }
    // The directory's reads at offsets moved the file pointer, where libarchive reads from.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) {
      reader_.Free();
      return QRVSysStatus::kFailed;
    }
    archive* a = reader_.handle;
    source_.file = file.get();
    archive_read_set_read_callback(a, ReadArchive);
    archive_read_set_seek_callback(a, SeekArchive);
    archive_read_set_skip_callback(a, SkipArchive);
    archive_read_set_callback_data(a, &source_);
    // The format is recognised while opening: anything but a ZIP archive fails here.
    if (archive_read_open1(a) != ARCHIVE_OK) {
      reader_.Free();
      source_.file = INVALID_HANDLE_VALUE;
      return QRVSysStatus::kBadArchive;
    }
  }
  archiveFile_ = std::move(file);
  open_ = true;
  extracted_ = false;
  bytesWritten = 0;
  return QRVSysStatus::kOk;
}

std::int32_t WindowsZipFile::Extract(const std::string& target, bool keepFolders) {
  if (!open_ || extracted_) {
    return QRVSysStatus::kFailed;  // not open, or the stream was read already
  }
  extracted_ = true;
  bytesWritten = 0;
  std::wstring root = QRVSysWide(target);
  while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) {
    root.pop_back();
  }
  // The target itself is not followed: a link or junction swapped in for it would redirect
  // everything. Held open without delete sharing, it stays where it is until the end.
  const Handle targetHandle = OpenNoFollow(root, FILE_READ_ATTRIBUTES);
  if (!targetHandle.valid()) {
    return QRVSysStatusFromError(GetLastError()) == QRVSysStatus::kNotFound
               ? QRVSysStatus::kNotFound
               : QRVSysStatus::kFailed;
  }
  switch (KindOf(targetHandle.get())) {
    case Kind::kDirectory:
      break;
    case Kind::kReparsePoint:
      return QRVSysStatus::kUnsafeEntry;
    case Kind::kOther:
      return QRVSysStatus::kNotFound;
  }
  bounds_ = QRVSysZipRules::Bounds{};
  bounds_.budget = QRVSysZipRules::Budget(archiveSize_, [&](std::uint64_t& free) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW((root + L"\\").c_str(), &available, nullptr, nullptr)) {
      return false;
    }
    free = available.QuadPart;
    return true;
  });
  if (reader_.handle != nullptr) {
    return ExtractEntries(
        [&](archive_entry* entry) { return ExtractEntry(entry, root, keepFolders); });
  }
  QRVSysZip::Target tree(root);
  QRVSysZip::ExtractionRequest request;
  request.archive = archiveFile_.get();
  request.archiveSize = archiveSize_;
  request.target = &tree;
  request.keepFolders = keepFolders;
  request.workers = QRVSysZip::WorkerCount(directory_.Count());
  request.progress = progress;
  request.progressContext = progressContext;
  return QRVSysZip::ExtractDirectory(request, directory_, bounds_, bytesWritten);
}

std::int32_t WindowsZipFile::ExtractEntry(archive_entry* entry, const std::wstring& target,
                                          bool keepFolders) {
  // Names as stored, in the wide form libarchive keeps on Windows (its narrow forms go through
  // the ANSI code page, or are not there at all); a name with no exact UTF-8 form is refused.
  const wchar_t* wide = archive_entry_pathname_w(entry);
  std::string utf8;
  if (wide == nullptr || !QRVSysNarrowExact(wide, utf8)) {
    return QRVSysStatus::kUnsafeEntry;
  }
  bool isDirectory = false;
  bool make = false;
  const std::int32_t admitted = Admit(entry, utf8, kNames, keepFolders, isDirectory, make);
  if (admitted < 0 || !make) {
    return admitted;
  }

  // Each folder on the way stays open, and so in place, until the entry is written.
  const std::size_t folders = isDirectory ? components_.size() : components_.size() - 1;
  std::vector<Handle> chain;
  chain.reserve(folders);
  std::wstring path = target;
  std::size_t pathLength = 0;
  for (std::size_t i = 0; i < folders; ++i) {
    path += L'\\';
    path += QRVSysWideText(components_[i]);
    pathLength += (i == 0 ? 0 : 1) + components_[i].size();
    // The last folder of a directory entry is the entry itself, spent for already.
    const bool implied = !isDirectory || i + 1 < folders;
    Handle next;
    const std::int32_t status = OpenDirectory(bounds_, path, pathLength, implied, next);
    if (status < 0) {
      return status;
    }
    chain.push_back(std::move(next));
  }
  if (isDirectory) {
    return QRVSysStatus::kOk;
  }

  if (!Fits(entry)) {
    return QRVSysStatus::kLimitExceeded;
  }
  path += L'\\';
  path += QRVSysWideText(components_.back());
  // CREATE_NEW fails on any existing name, a link included, which is never followed.
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return QRVSysStatus::kExists;  // a second entry of the same name, or an earlier folder
    }
    return WriteFailure(error);
  }
  HandleFile data(file.get());
  const std::int32_t status = WriteData(data);
  if (status < 0) {
    return status;
  }
  return file.Close() ? QRVSysStatus::kOk : WriteFailure(GetLastError());
}

std::int32_t WindowsZipFile::Close() {
  if (!open_) {
    return QRVSysStatus::kFailed;
  }
  open_ = false;
  const int rc = reader_.handle != nullptr ? archive_read_close(reader_.handle) : ARCHIVE_OK;
  reader_.Free();
  source_.file = INVALID_HANDLE_VALUE;
  const bool closed = archiveFile_.Close();
  return rc == ARCHIVE_OK && closed ? QRVSysStatus::kOk : QRVSysStatus::kFailed;
}
