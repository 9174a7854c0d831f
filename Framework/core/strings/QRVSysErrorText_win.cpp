// SPDX-License-Identifier: MIT
#include <windows.h>

#include <string>

#include "ZINFramework/QRVSysErrorText.h"
#include "ZINFramework/ZINString.h"

std::string QRVSysErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string units(text, text + length);
  LocalFree(text);
  while (!units.empty() &&
         (units.back() == u'\n' || units.back() == u'\r' || units.back() == u'.')) {
    units.pop_back();
  }
  return units.empty() ? "error " + std::to_string(error) : ZINUtf16ToUtf8(units);
}
