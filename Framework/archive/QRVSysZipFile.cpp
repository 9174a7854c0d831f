#include "ZINFramework/QRVSysZipFile.h"

#include <new>

#include "QRVSysZipFilePrivate.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

constexpr int kReadMode = 3;
constexpr int kKeepFolders = 1;

}  // namespace

bool QRVSysZipFilePrivate::NewReader() {
  archive* a = archive_read_new();
  if (a == nullptr) {
    return false;
  }
  reader_.handle = a;
  if (archive_read_support_format_zip(a) != ARCHIVE_OK ||
      archive_read_support_filter_none(a) != ARCHIVE_OK) {
    reader_.Free();
    return false;
  }
  return true;
}

bool QRVSysZipFilePrivate::Stopped() const {
  return progress != nullptr &&
         progress(progressContext,
                  static_cast<std::uint64_t>(archive_filter_bytes(reader_.handle, -1)),
                  archiveSize_) != 0;
}

std::int32_t QRVSysZipFilePrivate::ExtractEntries(
    const std::function<std::int32_t(archive_entry*)>& extract) {
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader_.handle, &entry);
    if (rc == ARCHIVE_EOF) {
      return QRVSysStatus::kOk;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return QRVSysStatus::kBadArchive;  // also ARCHIVE_RETRY: the entry was not filled in
    }
    const std::int32_t status = extract(entry);
    if (status < 0) {
      return status;
    }
    if (Stopped()) {
      return QRVSysStatus::kCancelled;
    }
  }
}

std::int32_t QRVSysZipFilePrivate::Admit(archive_entry* entry, std::string_view name,
                                         const QRVSysZipRules::NameRules& rules, bool keepFolders,
                                         bool& isDirectory, bool& make) {
  isDirectory = false;
  make = false;
  if (!QRVSysZipRules::SafeComponents(name, rules, components_)) {
    return QRVSysStatus::kUnsafeEntry;
  }
  const auto type = archive_entry_filetype(entry);
  const bool folder =
      type == AE_IFDIR || rules.separators.find(name.back()) != std::string_view::npos;
  QRVSysZipRules::EntryKind kind = QRVSysZipRules::EntryKind::kOther;
  if (archive_entry_hardlink(entry) == nullptr && archive_entry_symlink(entry) == nullptr) {
    if (folder) {
      kind = QRVSysZipRules::EntryKind::kDirectory;
    } else if (type == AE_IFREG) {
      kind = QRVSysZipRules::EntryKind::kFile;
    }
  }
  isDirectory = kind == QRVSysZipRules::EntryKind::kDirectory;
  return QRVSysZipRules::AdmitEntry(bounds_, components_, name.size(), kind,
                                    archive_entry_is_encrypted(entry) != 0, keepFolders, make);
}

bool QRVSysZipFilePrivate::Fits(archive_entry* entry) const {
  return !archive_entry_size_is_set(entry) || archive_entry_size(entry) <= 0 ||
         static_cast<std::uint64_t>(archive_entry_size(entry)) <= bounds_.budget - bounds_.spent;
}

std::int32_t QRVSysZipFilePrivate::WriteData(EntryFile& file) {
  std::uint64_t position = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(reader_.handle, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) {
      break;
    }
    // A warning here is a bad checksum: the data is not what was stored.
    if (rc != ARCHIVE_OK || offset < 0) {
      return QRVSysStatus::kBadArchive;
    }
    const auto start = static_cast<std::uint64_t>(offset);
    if (start < position) {
      return QRVSysStatus::kBadArchive;
    }
    const std::uint64_t grown = start - position + size;
    if (grown > bounds_.budget - bounds_.spent) {
      return QRVSysStatus::kLimitExceeded;
    }
    if (start > position && !file.Seek(start)) {
      return QRVSysStatus::kFailed;
    }
    const std::int32_t written = file.Write(static_cast<const char*>(block), size);
    if (written < 0) {
      return written;
    }
    bytesWritten += grown;
    bounds_.spent += grown;
    position = start + size;
    if (Stopped()) {
      return QRVSysStatus::kCancelled;
    }
  }
  // A hole at the end still counts towards the file's length.
  return file.Extend(position);
}

// QRVSysZipFile

QRVSysZipFile::QRVSysZipFile() : d_(QRVSysZipFilePrivate::Make()) {}

QRVSysZipFile::~QRVSysZipFile() {
  delete d_;
}

std::int32_t QRVSysZipFile::Open(const QRVSysPath& archive, int mode, int /*flags*/) {
  if (mode != kReadMode || archive.GetNative().empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  return d_->Open(archive.GetNative());
}

std::int32_t QRVSysZipFile::Extract(const QRVSysPath& target, int options, int /*flags*/) {
  if (target.GetNative().empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  return d_->Extract(target.GetNative(), (options & kKeepFolders) != 0);
}

std::int32_t QRVSysZipFile::Close(int /*flags*/) {
  return d_->Close();
}

std::int32_t QRVSysZipFile::Release(int flags) {
  if (flags == 1) {
    delete this;
  }
  return QRVSysStatus::kOk;
}

std::uint64_t QRVSysZipFile::GetBytesWritten() const {
  return d_->bytesWritten;
}

void QRVSysZipFile::SetProgress(Progress progress, void* context) {
  d_->progress = progress;
  d_->progressContext = context;
}

std::int32_t QRVSysMakeZipFile(QRVSysZipFile*& zip) {
  zip = new (std::nothrow) QRVSysZipFile;
  return zip == nullptr ? QRVSysStatus::kFailed : QRVSysStatus::kOk;
}
