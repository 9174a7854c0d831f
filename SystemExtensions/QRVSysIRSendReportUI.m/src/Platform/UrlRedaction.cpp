#include "UrlRedaction.h"

std::u16string RedactUrl(const char16_t* url) {
  if (url == nullptr) {
    return std::u16string();
  }
  std::u16string text(url);
  const std::size_t scheme = text.find(u"://");
  const std::size_t authorityStart = scheme == std::u16string::npos ? 0 : scheme + 3;
  const std::size_t authorityEnd = text.find_first_of(u"/?#", authorityStart);
  const std::size_t at =
      text.rfind(u'@', authorityEnd == std::u16string::npos ? text.size() : authorityEnd);
  if (at == std::u16string::npos || at < authorityStart) {
    return text;
  }
  return text.substr(0, authorityStart) + u"***" + text.substr(at);
}
