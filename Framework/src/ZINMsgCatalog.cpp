#include "ZINFramework/ZINMsgCatalog.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZINCatalogLanguage.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

using Texts = std::unordered_map<std::string, std::u16string>;

// A parsed catalog file, valid while the file keeps its modification time and size.
struct CachedFile {
  timespec mtime{};
  off_t size = 0;
  bool usable = false;
  std::shared_ptr<const Texts> texts;
};

struct CatalogCache {
  std::mutex mutex;
  std::map<std::string, CachedFile> files;
  std::set<std::string> warned;  // files already reported as unusable
};

CatalogCache& Cache() {
  static CatalogCache* cache = new CatalogCache;  // lives to the end: dialogs may outlive statics
  return *cache;
}

struct LanguageInUse {
  std::mutex mutex;
  std::string language;
};

LanguageInUse& TheLanguageInUse() {
  static LanguageInUse* inUse = new LanguageInUse;  // read by windows that may outlive statics
  return *inUse;
}

void SetLanguageInUse(const std::string& language) {
  LanguageInUse& inUse = TheLanguageInUse();
  std::lock_guard<std::mutex> lock(inUse.mutex);
  inUse.language = language;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find(':', start);
    const std::string item = list.substr(start, end == std::string::npos ? end : end - start);
    if (!item.empty()) {
      items.push_back(item);
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return items;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirectoryOfThisLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DirectoryOfThisLibrary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const std::string file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::vector<std::string> CatalogFolders() {
  if (const char* list = std::getenv("ZIN_MSGCATALOG_PATH"); list != nullptr) {
    return Split(list);
  }
  const std::string libDir = DirectoryOfThisLibrary();
  if (!libDir.empty()) {
    const std::string installed = libDir + "/" + ZINFW_INSTALL_MSG_FROM_LIB;
    if (IsDirectory(installed)) {
      return {installed};
    }
  }
  return {ZINFW_SOURCE_MSG_DIR};
}

bool IsLanguageName(const std::string& name) {
  if (name.empty()) {
    return false;
  }
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// "fr_FR.UTF-8@euro" gives fr_FR, fr, en; "C" and "POSIX" give en.
std::vector<std::string> Languages() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      locale = value;
      break;
    }
  }
  std::vector<std::string> languages;
  const std::string full = locale.substr(0, locale.find_first_of(".@"));
  if (full != "C" && full != "POSIX" && IsLanguageName(full)) {
    languages.push_back(full);
    const std::string base = full.substr(0, full.find('_'));
    if (base != full && IsLanguageName(base)) {
      languages.push_back(base);
    }
  }
  if (languages.empty() || languages.back() != "en") {
    languages.push_back("en");
  }
  return languages;
}

void WarnUnusable(const std::string& path) {
  QRVSysTrace trace("ZINFramework");
  trace.Warning("Message catalog %s is not a JSON object of texts; it is ignored", path.c_str());
}

// The whole file, or false on a read error.
bool ReadAll(int fd, QByteArray& bytes) {
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      return true;
    }
    bytes.append(block, static_cast<qsizetype>(n));
  }
}

std::shared_ptr<const Texts> Parse(int fd) {
  QByteArray bytes;
  if (!ReadAll(fd, bytes)) {
    return nullptr;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return nullptr;
  }
  auto texts = std::make_shared<Texts>();
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) {
      return nullptr;
    }
    const QString text = it.value().toString();
    (*texts)[it.key().toStdString()] = std::u16string(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  }
  return texts;
}

// The texts of the catalog file at `path`, or null when there is no usable file there.
std::shared_ptr<const Texts> Load(const std::string& path) {
  // Opened before it is looked at, and never waited on: whatever is at the name when it is
  // opened is what is checked, and a FIFO or device there is no catalog.
  struct stat st {};
  const QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(path.c_str(), st);
  const bool unreadable = !file.valid() && errno == EACCES;
  CatalogCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!file.valid()) {
    if (unreadable && cache.warned.insert(path).second) {
      WarnUnusable(path);
    }
    return nullptr;
  }
  auto it = cache.files.find(path);
  if (it != cache.files.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec && it->second.size == st.st_size) {
    return it->second.usable ? it->second.texts : nullptr;
  }
  CachedFile entry;
  entry.mtime = st.st_mtim;
  entry.size = st.st_size;
  entry.texts = Parse(file.get());
  entry.usable = entry.texts != nullptr;
  if (!entry.usable && cache.warned.insert(path).second) {
    WarnUnusable(path);
  }
  cache.files[path] = entry;
  return entry.texts;
}

// "%1".."%9" replaced by the parameters given; any other '%' stays as written.
ZINUnicodeString Substitute(const std::u16string& text, const ZINUnicodeString* parameters,
                            int count) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
      const int index = text[i + 1] - u'1';
      if (parameters != nullptr && index < count) {
        out += parameters[index].units();
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return ZINUnicodeString(std::move(out));
}

}  // namespace

ZINUnicodeString ZINMsgCatalog::BuildMessage(const ZINString& catalog, const ZINString& key,
                                             const ZINUnicodeString* parameters, int count,
                                             const ZINUnicodeString& defaultText,
                                             const ZINString* /*extra*/) {
  const std::string& name = catalog.str();
  const bool nameUsable = !name.empty() && name.find('/') == std::string::npos && name != "." &&
                          name != ".." && !key.IsEmpty();
  // The language of the first catalog file found speaks for the whole lookup, also when that file
  // lacks the key and a later language gives the text.
  std::string firstLanguage;
  if (nameUsable) {
    const std::vector<std::string> folders = CatalogFolders();
    for (const std::string& language : Languages()) {
      for (const std::string& folder : folders) {
        const std::shared_ptr<const Texts> texts =
            Load(folder + "/" + language + "/" + name + ".json");
        if (texts == nullptr) {
          continue;
        }
        if (firstLanguage.empty()) {
          firstLanguage = language;
        }
        const auto found = texts->find(key.str());
        if (found != texts->end()) {
          SetLanguageInUse(firstLanguage);
          return Substitute(found->second, parameters, count);
        }
      }
    }
  }
  SetLanguageInUse(firstLanguage);
  return Substitute(defaultText.units(), parameters, count);
}

namespace ZINCatalogLanguage {

std::string InUse() {
  LanguageInUse& inUse = TheLanguageInUse();
  std::lock_guard<std::mutex> lock(inUse.mutex);
  return inUse.language;
}

bool IsRightToLeft(const std::string& language) {
  const std::string base = language.substr(0, language.find_first_of("_-"));
  return base == "ar" || base == "he" || base == "fa" || base == "ur";
}

}  // namespace ZINCatalogLanguage
