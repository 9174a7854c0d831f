#include "QRVSysZipTarget.h"

#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

#include "QRVSysZipRules_win.h"
#include "ZINFramework/QRVSysStatus.h"
#include "core/paths/QRVSysWide_win.h"

namespace QRVSysZip {
namespace {

constexpr std::uint16_t kFlagUtf8 = 0x0800;

}  // namespace

// The folders of the entry being made, each open, so in place, until its file is created, as
// the archive service has always held them on Windows; and the wide path of the last.
struct Target::Held {
  std::vector<QRVSysZipRules::Handle> chain;
  std::wstring path;
};

Target::Target(std::wstring root) : root_(std::move(root)), held_(new Held) {}
Target::~Target() = default;

const QRVSysZipRules::NameRules& Target::Names() {
  return QRVSysZipRules::kNames;
}

bool Target::NameAsStored(const CentralRecord& record) {
  // libarchive reads a name in ASCII alike whatever the code page it takes it in; a name flagged
  // as UTF-8 it reads as such. Names of other bytes it reads in the process's code page, and a
  // zero byte ends the name it gives: those archives are left to it.
  bool ascii = true;
  for (const char c : record.name) {
    if (c == '\0') {
      return false;
    }
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    return true;
  }
  if ((record.flags & kFlagUtf8) == 0 || record.name.size() > 0x7FFFFFFF) {
    return false;
  }
  // UTF-8 that Windows reads whole, and writes back to the very same bytes.
  const int length = static_cast<int>(record.name.size());
  const int units =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, record.name.data(), length, nullptr, 0);
  if (units <= 0) {
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, record.name.data(), length, wide.data(),
                      units);
  std::string back;
  return QRVSysNarrowExact(wide, back) && back == record.name;
}

std::int32_t Target::MakeFolders(QRVSysZipRules::Bounds& bounds,
                                 const std::vector<std::string>& components, std::size_t folders,
                                 bool isDirectory, MadePaths& made, std::string& path) {
  path.clear();
  held_->chain.clear();
  held_->path = root_;
  held_->chain.reserve(folders);
  for (std::size_t i = 0; i < folders; ++i) {
    if (i > 0) {
      path += '/';
    }
    path += components[i];
    const std::size_t key = std::hash<std::string>{}(path);
    if (made.files.count(key) != 0) {
      return QRVSysStatus::kExists;  // an earlier entry's file
    }
    held_->path += L'\\';
    held_->path += QRVSysWideText(components[i]);
    // Every folder on the way is opened again, made by an earlier entry or not: so that none was
    // swapped for a junction since, and so that each stays in place until the file is created.
    // The last folder of a directory entry is the entry itself, spent for already.
    const bool implied = !isDirectory || i + 1 < folders;
    QRVSysZipRules::Handle next;
    const std::int32_t status =
        QRVSysZipRules::OpenDirectory(bounds, held_->path, path.size(), implied, next);
    if (status < 0) {
      return status;
    }
    held_->chain.push_back(std::move(next));
    made.dirs.insert(key);
  }
  return QRVSysStatus::kOk;
}

std::int32_t Target::Prepare(const std::string& leaf, OwnedFile& file) {
  const std::wstring path = held_->path + L'\\' + QRVSysWideText(leaf);
  // CREATE_NEW fails on any existing name, a link included, which is never followed.
  const HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD error = GetLastError();
  held_->chain.clear();  // the file holds its place from here on
  if (created == INVALID_HANDLE_VALUE) {
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return QRVSysStatus::kExists;  // a second entry of the same name, or an earlier folder
    }
    return QRVSysZipRules::WriteFailure(error);
  }
  file = OwnedFile(created);
  return QRVSysStatus::kOk;
}

std::int32_t Target::Create(const std::string&, OwnedFile&) const {
  return QRVSysStatus::kFailed;  // Prepare has created every file here
}

}  // namespace QRVSysZip
