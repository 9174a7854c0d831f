#include "ScopedEnv.h"

#include <cstdlib>

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    saved_ = old;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const char* name, std::nullopt_t) : name_(name) {
  if (const char* old = std::getenv(name)) {
    saved_ = old;
  }
  unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}
