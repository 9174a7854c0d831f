#include "ZINFramework/ZINMsgCatalog.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZINCatalogLanguage.h"
#include "ZINFramework/QRVSysJsonDepth.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINMsgCatalogSystem.h"

namespace {

using Texts = std::unordered_map<std::string, std::u16string>;

// A parsed catalog file, valid while the file keeps its stamp.
struct CachedFile {
  ZINMsgCatalogSystem::Stamp stamp;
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

// Each locale name in turn gives its folders: "fr_FR.UTF-8@euro" gives fr_FR, then fr; "C" and
// "POSIX" give none. English comes last.
std::vector<std::string> Languages() {
  std::vector<std::string> languages;
  const auto add = [&languages](const std::string& language) {
    for (const std::string& known : languages) {
      if (known == language) {
        return;
      }
    }
    languages.push_back(language);
  };
  for (const std::string& locale : ZINMsgCatalogSystem::LocaleNames()) {
    const std::string full = locale.substr(0, locale.find_first_of(".@"));
    if (full == "C" || full == "POSIX" || !IsLanguageName(full)) {
      continue;
    }
    add(full);
    const std::string base = full.substr(0, full.find('_'));
    if (base != full && IsLanguageName(base)) {
      add(base);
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

// Takes the parser's events for one JSON object whose every value is a string, and gives up at
// the first event that does not belong to one: a nested value, a number, a second document.
class FlatTextsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit FlatTextsReader(Texts& texts) : texts_(texts) {}

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool start_object(std::size_t) override {
    if (opened_) {
      return false;
    }
    opened_ = true;
    return true;
  }
  bool key(string_t& key) override {
    key_ = key;
    return true;
  }
  bool string(string_t& text) override {
    if (!opened_) {
      return false;  // a document that is a string, not an object
    }
    // A key given twice keeps its last text.
    texts_[key_] = ZINUtf8ToUtf16(text);
    return true;
  }
  bool end_object() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  Texts& texts_;
  std::string key_;
  bool opened_ = false;
};

// The texts of a catalog's bytes, or null when they are not one JSON object of strings. The
// reading is RFC 8259's: a raw control character in a text, or an escape of half a surrogate
// pair, makes the file unusable. A NUL byte does too (the parser would take it for the end), and
// so does nesting beyond the bound of every JSON the product reads.
std::shared_ptr<const Texts> Parse(const std::string& bytes) {
  if (bytes.find('\0') != std::string::npos || !QRVSysJsonNestingWithin(bytes)) {
    return nullptr;
  }
  auto texts = std::make_shared<Texts>();
  FlatTextsReader reader(*texts);
  try {
    if (!nlohmann::json::sax_parse(bytes, &reader)) {
      return nullptr;
    }
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
  return texts;
}

// The texts of the catalog file at `path`, or null when there is no usable file there.
std::shared_ptr<const Texts> Load(const std::string& path) {
  ZINMsgCatalogSystem::File file;
  const ZINMsgCatalogSystem::File::Opened opened = file.Open(path);
  CatalogCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (opened != ZINMsgCatalogSystem::File::Opened::kRegularFile) {
    if (opened == ZINMsgCatalogSystem::File::Opened::kUnreadable &&
        cache.warned.insert(path).second) {
      WarnUnusable(path);
    }
    return nullptr;
  }
  auto it = cache.files.find(path);
  if (it != cache.files.end() && it->second.stamp == file.Stamp()) {
    return it->second.usable ? it->second.texts : nullptr;
  }
  CachedFile entry;
  entry.stamp = file.Stamp();
  std::string bytes;
  entry.texts = file.ReadAll(bytes) ? Parse(bytes) : nullptr;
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
  const bool nameUsable = ZINMsgCatalogSystem::IsFileName(name) && !key.IsEmpty();
  // The language of the first catalog file found speaks for the whole lookup, also when that file
  // lacks the key and a later language gives the text.
  std::string firstLanguage;
  if (nameUsable) {
    const std::vector<std::string> folders = ZINMsgCatalogSystem::Folders();
    for (const std::string& language : Languages()) {
      for (const std::string& folder : folders) {
        const std::shared_ptr<const Texts> texts =
            Load(ZINMsgCatalogSystem::Join(folder, language, name + ".json"));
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

std::vector<std::string> ZINMsgCatalog::Languages() {
  return ::Languages();
}

bool ZINMsgCatalog::LookUp(const ZINString& catalog, const ZINString& key,
                           const std::string& language, ZINUnicodeString& text) {
  const std::string& name = catalog.str();
  if (!ZINMsgCatalogSystem::IsFileName(name) || key.IsEmpty() || !IsLanguageName(language)) {
    return false;
  }
  for (const std::string& folder : ZINMsgCatalogSystem::Folders()) {
    const std::shared_ptr<const Texts> texts =
        Load(ZINMsgCatalogSystem::Join(folder, language, name + ".json"));
    if (texts == nullptr) {
      continue;
    }
    const auto found = texts->find(key.str());
    if (found != texts->end()) {
      text = ZINUnicodeString(found->second);
      return true;
    }
  }
  return false;
}

ZINUnicodeString ZINMsgCatalog::FillIn(const ZINUnicodeString& text,
                                       const ZINUnicodeString* parameters, int count) {
  return Substitute(text.units(), parameters, count);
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
