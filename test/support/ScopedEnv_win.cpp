#include <stdlib.h>

#include <string>

#include "ScopedEnv.h"
#include "ZINFramework/ZINString.h"

namespace {

// The wide form of the variable is set: the C runtime keeps the narrow one in step, and the
// system's own block (GetEnvironmentVariableW) is written as well.
void Put(const std::string& name, const std::string* value) {
  const std::u16string wideName = ZINUtf8ToUtf16(name);
  const std::u16string wideValue = value != nullptr ? ZINUtf8ToUtf16(*value) : u"";
  // An empty value removes the variable: Windows has no empty variables.
  _wputenv_s(reinterpret_cast<const wchar_t*>(wideName.c_str()),
             reinterpret_cast<const wchar_t*>(wideValue.c_str()));
}

// The variable's value in UTF-8, whatever the code page.
std::optional<std::string> Get(const std::string& name) {
  const std::u16string wideName = ZINUtf8ToUtf16(name);
  const wchar_t* value = _wgetenv(reinterpret_cast<const wchar_t*>(wideName.c_str()));
  if (value == nullptr) {
    return std::nullopt;
  }
  const std::wstring wide(value);
  return ZINUtf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  saved_ = Get(name_);
  Put(name_, &value);
}

ScopedEnv::ScopedEnv(const char* name, std::nullopt_t) : name_(name) {
  saved_ = Get(name_);
  Put(name_, nullptr);
}

ScopedEnv::~ScopedEnv() {
  Put(name_, saved_ ? &*saved_ : nullptr);
}
