#include "VendorTexts.h"

#include "ZINFramework/ZINMsgCatalog.h"

namespace {

// The vendor's text of `key` in `language`, when the configuration has one.
const std::string* OwnText(const VendorConfig& config, const std::string& language,
                           const char* key) {
  const auto texts = config.texts.find(language);
  if (key == nullptr || texts == config.texts.end()) {
    return nullptr;
  }
  const auto text = texts->second.find(key);
  return text == texts->second.end() ? nullptr : &text->second;
}

}  // namespace

ZINUnicodeString VendorText(const VendorConfig& config, const char* catalog,
                            const VendorTextRequest& request, const ZINUnicodeString& catalogText) {
  const bool named = request.namedKey != nullptr && request.name.has_value();
  const ZINUnicodeString name(named ? request.name->c_str() : "");
  const auto withName = [&name](const ZINUnicodeString& text) {
    return ZINMsgCatalog::FillIn(text, &name, 1);
  };
  for (const std::string& language : ZINMsgCatalog::Languages()) {
    if (named) {
      if (const std::string* own = OwnText(config, language, request.namedKey)) {
        return withName(ZINUnicodeString(own->c_str()));
      }
    }
    if (const std::string* own = OwnText(config, language, request.key)) {
      return ZINMsgCatalog::FillIn(ZINUnicodeString(own->c_str()), request.parameters,
                                   request.count);
    }
    ZINUnicodeString shipped;
    if (named &&
        ZINMsgCatalog::LookUp(ZINString(catalog), ZINString(request.namedKey), language, shipped)) {
      return withName(shipped);
    }
    if (ZINMsgCatalog::LookUp(ZINString(catalog), ZINString(request.key), language, shipped)) {
      return catalogText;  // what the catalogs give for the key: this language's text
    }
  }
  return named ? withName(request.namedDefault) : catalogText;
}
