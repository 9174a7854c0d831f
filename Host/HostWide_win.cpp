#include "HostWide_win.h"

#include "ZINFramework/ZINString.h"

std::wstring HostWide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

bool HostNarrow(const std::wstring& wide, std::string& utf8) {
  const std::u16string units(wide.begin(), wide.end());
  return ZINUtf16ToUtf8Exact(units.data(), units.size(), utf8);
}

std::wstring HostFullPath(const std::string& utf8, bool extended) {
  const std::wstring given = HostWide(utf8);
  if (given.empty()) {
    return given;
  }
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) {
      return given;  // the open then fails with the system's own reason
    }
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // n is the room needed, terminator included
  }
  // A path of MAX_PATH units or more opens only in its \\?\ form: "C:\..." as "\\?\C:\...",
  // "\\server\share\..." as "\\?\UNC\server\share\...". GetFullPathNameW has already resolved
  // "." and "..", which that form takes literally.
  if (!extended || full.size() < MAX_PATH || full.rfind(L"\\\\?\\", 0) == 0 ||
      full.rfind(L"\\\\.\\", 0) == 0) {
    return full;
  }
  if (full.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::string HostErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
    wide.pop_back();
  }
  std::string utf8;
  if (wide.empty() || !HostNarrow(wide, utf8)) {
    return "Windows error " + std::to_string(error);
  }
  return utf8;
}
