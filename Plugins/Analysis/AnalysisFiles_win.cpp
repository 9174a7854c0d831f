#include <archive.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "AnalysisFiles.h"
#include "QRVSysPluginSystem_win.h"

ArchiveFile::ArchiveFile(const ArchiveName& name) {
  // Only a file on disk is read: a pipe would wait for a writer, a console for a key, and a
  // link is not followed to what it names. Others may read the archive meanwhile, not change it.
  std::uint64_t size = 0;
  OwnedHandle file =
      OpenDiskFileForRead(WideName(name.utf16), FILE_SHARE_READ, LinkPolicy::kRefuse, size);
  if (!file.valid()) {
    return;
  }
  // libarchive reads through a descriptor of the C runtime, which takes the handle over.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    return;
  }
  file.release();
  fd_ = fd;
  size_ = size;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) {
    _close(fd_);
  }
}

int ArchiveFile::OpenReader(archive* reader, std::size_t blockSize) const {
  return archive_read_open_fd(reader, fd_, blockSize);
}

bool ArchiveFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    // A read at its own offset: the descriptor's position is libarchive's business.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, bytes, step, &got, &at) || got == 0) {
      return false;
    }
    bytes += got;
    size -= got;
    offset += got;
  }
  return true;
}

namespace {

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD step = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + written, step, &n, nullptr) || n == 0) {
      return false;
    }
    written += n;
  }
  return true;
}

// A new file beside `target`, named `target` and six random letters or digits, made by this call
// alone (never one that exists, nor a link's target); the handle is invalid when none could be.
OwnedHandle CreateTemporary(const std::wstring& target, std::wstring& temporary) {
  static constexpr wchar_t kUnits[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kUnits) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target + L'.';
    for (int i = 0; i < 6; ++i) {
      temporary += kUnits[pick(random)];
    }
    OwnedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.valid()) {
      return OwnedHandle(file.release());
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  return OwnedHandle();
}

}  // namespace

bool WriteSummaryBeside(const ArchiveName& name, const std::string& bytes) {
  std::u16string target16 = name.utf16;
  for (const char* c = kSummarySuffix; *c != '\0'; ++c) {
    target16 += static_cast<char16_t>(*c);
  }
  const std::wstring target = WideName(target16);
  std::wstring temporary;
  OwnedHandle file = CreateTemporary(target, temporary);
  if (!file.valid()) {
    return false;
  }
  const bool written = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get()) != 0;
  const bool closed = file.Close();
  // The rename replaces a file or a link at the name, never what a link names; a folder there
  // stays and fails the call.
  if (!written || !closed ||
      !MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

std::string ArchiveFileName(const std::string& utf8) {
  const std::size_t separator = utf8.find_last_of("\\/");
  return separator == std::string::npos ? utf8 : utf8.substr(separator + 1);
}
