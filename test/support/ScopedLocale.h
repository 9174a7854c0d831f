// SPDX-License-Identifier: MIT
// Runs the code of the calling thread in another locale for the life of the object, then restores
// the one before. On POSIX only the calling thread's locale changes (uselocale); on Windows, whose
// C runtime keeps one locale for the process, the process's (setlocale).
#pragma once

#include <string>

#if !defined(_WIN32)
#include <locale.h>
#endif

class ScopedLocale {
 public:
  explicit ScopedLocale(const std::string& name);  // "C", "C.UTF-8", ".1252"...
  ~ScopedLocale();
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // False when the system has no such locale; nothing changed then.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
#if defined(_WIN32)
  std::string previous_;
#else
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
#endif
};
