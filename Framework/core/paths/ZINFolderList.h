// SPDX-License-Identifier: MIT
// A list of folders in one environment variable, whatever separates its items (':' on POSIX, ';'
// on Windows, where ':' belongs to drive letters), in narrow or wide characters.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The items of `list` between the `separator`s, in order; empty items are left out.
template <typename Char>
std::vector<std::basic_string<Char>> ZINSplitFolderList(const std::basic_string<Char>& list,
                                                        Char separator) {
  using String = std::basic_string<Char>;
  std::vector<String> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find(separator, start);
    String item = list.substr(start, end == String::npos ? end : end - start);
    if (!item.empty()) {
      items.push_back(std::move(item));
    }
    if (end == String::npos) {
      break;
    }
    start = end + 1;
  }
  return items;
}
