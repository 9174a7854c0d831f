#include "QRVSysArchiveNames.h"

#include <archive_entry.h>
#include <windows.h>

#include <cwchar>

QRVSysArchiveNameLocale::QRVSysArchiveNameLocale() = default;
QRVSysArchiveNameLocale::~QRVSysArchiveNameLocale() = default;

namespace {

// `wide` in UTF-8; false when it holds a lone surrogate, which has no UTF-8 form.
bool ExactUtf8(const wchar_t* wide, std::string& utf8) {
  const int length = static_cast<int>(std::wcslen(wide));
  if (length == 0) {
    utf8.clear();
    return true;
  }
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) {
    return false;
  }
  utf8.assign(static_cast<std::size_t>(size), '\0');
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, utf8.data(), size,
                             nullptr, nullptr) == size;
}

}  // namespace

std::string QRVSysArchiveEntryName(archive_entry* entry) {
  // libarchive keeps a name in UTF-16 as it reads it (from UTF-8, or from the OEM code page when
  // the name is not marked UTF-8); its narrow forms go through the ANSI code page of the C
  // runtime's locale, which gives no name, or '?' and look-alikes, for what that page lacks.
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    std::string utf8;
    if (ExactUtf8(wide, utf8)) {
      return utf8;
    }
  }
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
    return utf8;
  }
  const char* raw = archive_entry_pathname(entry);
  return raw != nullptr ? raw : std::string();
}
