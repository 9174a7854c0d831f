// SPDX-License-Identifier: MIT
// Sets or unsets an environment variable for the life of the object, then restores it.
#pragma once

#include <optional>
#include <string>

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);  // set
  ScopedEnv(const char* name, std::nullopt_t);            // unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};
