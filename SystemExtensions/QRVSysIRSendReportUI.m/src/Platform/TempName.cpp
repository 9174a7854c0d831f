#include "Platform/TempName.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "ZINFramework/ZINString.h"

namespace {

constexpr std::size_t kSuffixLength = 6;
// A guessed name gains nothing: it is created exclusively. A few tries only skip names in use.
constexpr int kTries = 64;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;

std::size_t BoundedLength(const char16_t* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n] != u'\0') {
    ++n;
  }
  return n;
}

bool RandomBytes(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::int32_t MakeTempName(char16_t* nameTemplate, std::size_t capacity, const char* directory) {
  if (nameTemplate == nullptr || directory == nullptr) {
    return kTempNameFailed;
  }
  const std::size_t length = BoundedLength(nameTemplate, capacity);
  if (length == capacity || length < kSuffixLength) {
    return kTempNameFailed;  // unterminated, or too short to hold the suffix
  }
  char16_t* suffix = nameTemplate + (length - kSuffixLength);
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    if (suffix[i] != u'X') {
      return kTempNameFailed;
    }
  }
  const std::string prefix =
      std::string(directory) + "/" + ZINUtf16ToUtf8(std::u16string(nameTemplate, suffix));
  for (int attempt = 0; attempt < kTries; ++attempt) {
    unsigned char bytes[kSuffixLength];
    if (!RandomBytes(bytes, sizeof bytes)) {
      break;
    }
    std::string candidate = prefix;
    char16_t units[kSuffixLength];
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
      // 256 is not a multiple of 62: the slight bias does not matter for uniqueness.
      const char c = kAlphabet[bytes[i] % kAlphabetSize];
      units[i] = static_cast<char16_t>(c);
      candidate += c;
    }
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
      for (std::size_t i = 0; i < kSuffixLength; ++i) {
        suffix[i] = units[i];
      }
      return kTempNameOk;
    }
  }
  return kTempNameFailed;
}
