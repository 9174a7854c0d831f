// SPDX-License-Identifier: MIT
// A private catalog tree and a clean locale for each catalog test, on every platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINMsgCatalog.h"
#include "ZINFramework/ZINString.h"

// How ZIN_MSGCATALOG_PATH separates folders, and how a catalog's path is joined.
#ifdef _WIN32
inline constexpr const char* kCatalogListSeparator = ";";
inline constexpr const char* kCatalogPathSeparator = "\\";
#else
inline constexpr const char* kCatalogListSeparator = ":";
inline constexpr const char* kCatalogPathSeparator = "/";
#endif

inline constexpr const char* kCatalog = "ServicesTestCatalog";

// The file-system path of a UTF-8 name, whatever the narrow code page.
inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class ServicesCatalog : public testing::Test {
 protected:
  ServicesCatalog()
      : lcAll_("LC_ALL", std::nullopt),
        lcMessages_("LC_MESSAGES", std::nullopt),
        lang_("LANG", std::nullopt) {}

  // The folders joined as ZIN_MSGCATALOG_PATH lists them.
  static std::string List(const std::vector<std::string>& folders) {
    std::string list;
    for (const std::string& folder : folders) {
      list += (list.empty() ? "" : kCatalogListSeparator) + folder;
    }
    return list;
  }

  // The path the catalogs look at: <folder>/<language>/<catalog>.json below the root.
  std::string CatalogFile(const std::string& folder, const std::string& language,
                          const char* catalog = kCatalog) const {
    return root_.Join(folder) + kCatalogPathSeparator + language + kCatalogPathSeparator + catalog +
           ".json";
  }

  // Writes <root>/<folder>/<language>/<catalog>.json.
  std::string Put(const std::string& folder, const std::string& language, const std::string& json,
                  const char* catalog = kCatalog) {
    std::filesystem::create_directories(FsPath(root_.Join(folder) + "/" + language));
    const std::string file = CatalogFile(folder, language, catalog);
    EXPECT_TRUE(WriteFile(file, json));
    return file;
  }

  std::string Message(const char* key, const char* fallback = "(Default) text",
                      const std::vector<ZINUnicodeString>& parameters = {},
                      const char* catalog = kCatalog) {
    return ZINMsgCatalog::BuildMessage(
               ZINString(catalog), ZINString(key), parameters.empty() ? nullptr : parameters.data(),
               static_cast<int>(parameters.size()), ZINUnicodeString(fallback), nullptr)
        .ConvertToChar();
  }

  ScopedTempDir root_;
  ScopedEnv lcAll_;
  ScopedEnv lcMessages_;
  ScopedEnv lang_;
};
