#include "ScopedLocale.h"

#include <clocale>

ScopedLocale::ScopedLocale(const std::string& name) {
  const char* current = std::setlocale(LC_ALL, nullptr);
  previous_ = current != nullptr ? current : "C";
  ok_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

ScopedLocale::~ScopedLocale() {
  if (ok_) {
    std::setlocale(LC_ALL, previous_.c_str());
  }
}
