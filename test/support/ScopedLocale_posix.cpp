#include "ScopedLocale.h"

ScopedLocale::ScopedLocale(const std::string& name) {
  locale_ = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  if (locale_ == nullptr) {
    return;
  }
  previous_ = uselocale(locale_);
  ok_ = true;
}

ScopedLocale::~ScopedLocale() {
  if (ok_) {
    uselocale(previous_);
    freelocale(locale_);
  }
}
