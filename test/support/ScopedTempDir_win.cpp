#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(const std::wstring& wide) {
  return ZINUtf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// Removes a tree without following reparse points (what a test planted stays where it points).
void RemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
          RemoveTree(path + L"\\" + name);
        }
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  std::wstring base;
  if (const wchar_t* given = _wgetenv(L"QRVSYS_TEST_TMP_BASE"); given != nullptr) {
    base = given;
  } else {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    base.assign(buffer, n);
  }
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) {
    base.pop_back();
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    std::swprintf(name, 32, L"\\qrvsys-test-%08x", static_cast<unsigned>(random()));
    const std::wstring candidate = base + name;
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = Narrow(candidate);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  throw std::runtime_error("no temporary directory below " + Narrow(base));
}

ScopedTempDir::~ScopedTempDir() {
  RemoveTree(Wide(path_));
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = _wfopen(Wide(path).c_str(), L"wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::string ReadFile(const std::string& path) {
  FILE* file = _wfopen(Wide(path).c_str(), L"rb");
  if (file == nullptr) {
    return {};
  }
  std::string all;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
    all.append(block, n);
  }
  std::fclose(file);
  return all;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::size_t CountEntries(const std::string& directory) {
  std::size_t count = 0;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((Wide(directory) + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return 0;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      ++count;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return count;
}

std::vector<std::string> ListEntries(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((Wide(directory) + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(Narrow(name));
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}
