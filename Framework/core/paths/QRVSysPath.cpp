// SPDX-License-Identifier: MIT
// What a path is on every platform: the exact file-system name of a UTF-16 text, set, appended
// and read back. The separator, removal and the temporary directory are the platform's
// (QRVSysPath_posix.cpp, _win.cpp).
#include "ZINFramework/QRVSysPath.h"

#include <string>
#include <string_view>
#include <utility>

#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINString.h"

QRVSysPath::QRVSysPath() = default;

QRVSysPath::~QRVSysPath() = default;

std::int32_t QRVSysNativePath(const char16_t* path, std::size_t size, std::string& native) {
  if (path == nullptr || size == 0 ||
      std::u16string_view(path, size).find(u'\0') != std::u16string_view::npos) {
    return QRVSysStatus::kInvalidArgument;
  }
  // A lone surrogate has no file-system form: replacing it would name another file.
  return ZINUtf16ToUtf8Exact(path, size, native) ? QRVSysStatus::kOk
                                                 : QRVSysStatus::kInvalidArgument;
}

std::int32_t QRVSysNativePath(const char16_t* path, std::string& native) {
  return path == nullptr ? QRVSysStatus::kInvalidArgument
                         : QRVSysNativePath(path, std::char_traits<char16_t>::length(path), native);
}

std::int32_t QRVSysPath::Set(const ZINUnicodeString& path) {
  const std::u16string& units = path.units();
  std::string native;
  const std::int32_t status = QRVSysNativePath(units.data(), units.size(), native);
  if (status == QRVSysStatus::kOk) {
    native_ = std::move(native);
  }
  return status;
}

std::int32_t QRVSysPath::Append(const ZINUnicodeString& component) {
  const std::u16string& units = component.units();
  std::string name;
  if (native_.empty() || QRVSysNativePath(units.data(), units.size(), name) != QRVSysStatus::kOk) {
    return QRVSysStatus::kInvalidArgument;
  }
  return Append(name.c_str());
}

std::int32_t QRVSysPath::GetAsString(ZINUnicodeString& out) const {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  out = ZINUnicodeString(ZINUtf8ToUtf16(native_));
  return QRVSysStatus::kOk;
}
