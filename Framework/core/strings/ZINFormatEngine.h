// SPDX-License-Identifier: MIT
// The printf engine behind ZINFormat.h, open to the framework's own code: the engine takes its
// arguments from a source, so that one value (ZINUnicodeString::BuildFromNum) can be formatted as
// safely as a va_list, whatever length modifier the format names.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

enum class ZINFormatLength { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL };

class ZINFormatArgSource {
 public:
  virtual ~ZINFormatArgSource() = default;
  // The next argument, fetched as the type the conversion names (integers as passed, i.e. after
  // the default promotions; the engine narrows them to the modifier's width).
  virtual std::intmax_t Signed(ZINFormatLength length) = 0;
  virtual std::uintmax_t Unsigned(ZINFormatLength length) = 0;
  virtual int Int() = 0;  // '*', %c
  virtual double Double() = 0;
  virtual long double LongDouble() = 0;
  virtual void* Pointer() = 0;  // %p, %n
  virtual const char* NarrowString() = 0;
  virtual const char16_t* WideString() = 0;
};

// Arguments of a va_list; the list given is copied, the caller's stays untouched.
class ZINFormatVaSource final : public ZINFormatArgSource {
 public:
  explicit ZINFormatVaSource(va_list args);
  ~ZINFormatVaSource() override;
  ZINFormatVaSource(const ZINFormatVaSource&) = delete;
  ZINFormatVaSource& operator=(const ZINFormatVaSource&) = delete;

  std::intmax_t Signed(ZINFormatLength length) override;
  std::uintmax_t Unsigned(ZINFormatLength length) override;
  int Int() override;
  double Double() override;
  long double LongDouble() override;
  void* Pointer() override;
  const char* NarrowString() override;
  const char16_t* WideString() override;

 private:
  va_list args_;
};

// One integer value as the only argument: the first fetch gives it (converted to what is asked),
// later fetches give 0 or null.
class ZINFormatValueSource final : public ZINFormatArgSource {
 public:
  explicit ZINFormatValueSource(std::int64_t value) : value_(value) {}

  std::intmax_t Signed(ZINFormatLength) override { return Take(); }
  std::uintmax_t Unsigned(ZINFormatLength) override { return static_cast<std::uintmax_t>(Take()); }
  int Int() override { return static_cast<int>(Take()); }
  double Double() override { return static_cast<double>(Take()); }
  long double LongDouble() override { return static_cast<long double>(Take()); }
  void* Pointer() override {
    Take();
    return nullptr;
  }
  const char* NarrowString() override {
    Take();
    return nullptr;
  }
  const char16_t* WideString() override {
    Take();
    return nullptr;
  }

 private:
  std::int64_t Take() {
    const std::int64_t v = used_ ? 0 : value_;
    used_ = true;
    return v;
  }
  std::int64_t value_;
  bool used_ = false;
};

std::string ZINFormatNarrowFrom(const char* format, ZINFormatArgSource& args);
std::u16string ZINFormatWideFrom(const char16_t* format, ZINFormatArgSource& args);
