#include "ZINLibrarySearch.h"

#include <cctype>

namespace {

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\:";
constexpr const char* kPathWords = "'/', '\\' or ':'";
#else
constexpr const char* kFolderSeparators = "/";
constexpr const char* kPathWords = "'/'";
#endif

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// "a", "a or b", "a, b or c".
std::string Listed(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      text += i + 1 == items.size() ? std::string(" ") + last + " " : ", ";
    }
    text += items[i];
  }
  return text;
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) {
    return false;
  }
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) {
      return false;
    }
  }
  return true;
}

// "libfoo.so.1.2" -> "libfoo": a ".so" and the version numbers after it.
std::string WithoutSharedObjectEnding(const std::string& name) {
  const std::size_t so = name.rfind(".so");
  if (so == std::string::npos || so == 0) {
    return name;
  }
  for (std::size_t i = so + 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '.') {
      return name;
    }
  }
  return name.substr(0, so);
}

std::string Hint(const std::string& name) {
  const std::string bare = ZINBareLibraryName(name);
  if (bare == name || bare.empty()) {
    return {};
  }
  return "; " + Quoted(name) +
         " looks like a file name: a plug-in is named without its folder, 'lib' and its ending, "
         "as " +
         Quoted(bare);
}

}  // namespace

std::string ZINBareLibraryName(const std::string& name) {
  std::string bare = name;
  const std::size_t folder = bare.find_last_of(kFolderSeparators);
  if (folder != std::string::npos) {
    bare = bare.substr(folder + 1);
  }
  if (EndsWithNoCase(bare, ".dll")) {
    bare = bare.substr(0, bare.size() - 4);
  } else {
    bare = WithoutSharedObjectEnding(bare);
  }
  if (bare.size() > 3 && bare.compare(0, 3, "lib") == 0) {
    bare = bare.substr(3);
  }
  return bare;
}

std::string ZINDescribeLibrarySearch(const ZINLibrarySearch& search) {
  const std::string library =
      (search.framework ? "Framework library " : "Plug-in library ") + Quoted(search.name);
  if (search.refused) {
    if (search.name.empty()) {
      return "Plug-in library not looked for: no name was given";
    }
    if (search.entry.empty()) {
      return library + " not looked for: no entry point was named";
    }
    return library + " not looked for: a name with " + kPathWords +
           " is never loaded, only a bare name is looked for" +
           (search.framework ? std::string() : Hint(search.name));
  }
  if (!search.loaded.empty()) {
    std::string text = library + " loaded from " + Quoted(search.loaded);
    if (search.entryMissing) {
      text += ", which has no entry point " + Quoted(search.entry);
    }
    return text;
  }
  std::vector<std::string> folders;
  for (const std::string& folder : search.folders) {
    folders.push_back(Quoted(folder));
  }
  std::string text = library + " not found: no " + Listed(search.files, "or");
  if (!folders.empty()) {
    text += " in " + Listed(folders, "or");
  }
  if (!search.systemSearch.empty()) {
    text += (folders.empty() ? " " : ", nor ") + search.systemSearch;
  }
  for (const auto& [file, why] : search.failures) {
    text += "; " + Quoted(file) + " is there but could not be loaded: " + why;
  }
  return search.framework ? text : text + Hint(search.name);
}
