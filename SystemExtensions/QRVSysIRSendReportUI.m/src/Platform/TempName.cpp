#include "TempName.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "WideText.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

constexpr std::size_t kSuffixLength = 6;
// A few tries only skip names in use.
constexpr int kTries = 64;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;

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

bool AppendRandomLetters(std::size_t count, std::string* out) {
  std::string bytes(count, '\0');
  if (!RandomBytes(reinterpret_cast<unsigned char*>(bytes.data()), count)) {
    return false;
  }
  for (const char byte : bytes) {
    // 256 is not a multiple of 62: the slight bias does not matter for uniqueness.
    out->push_back(kAlphabet[static_cast<unsigned char>(byte) % kAlphabetSize]);
  }
  return true;
}

std::int32_t MakeTempName(char16_t* nameTemplate, std::size_t capacity, const char* directory) {
  if (nameTemplate == nullptr || directory == nullptr) {
    return kTempNameFailed;
  }
  const std::size_t length = BoundedWideLength(nameTemplate, capacity);
  if (length == capacity || length < kSuffixLength) {
    return kTempNameFailed;  // unterminated, or too short to hold the suffix
  }
  char16_t* suffix = nameTemplate + (length - kSuffixLength);
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    if (suffix[i] != u'X') {
      return kTempNameFailed;
    }
  }
  std::string stem;
  if (suffix != nameTemplate &&
      QRVSysNativePath(nameTemplate, static_cast<std::size_t>(suffix - nameTemplate), stem) !=
          QRVSysStatus::kOk) {
    return kTempNameFailed;
  }
  const std::string prefix = std::string(directory) + "/" + stem;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::string letters;
    if (!AppendRandomLetters(kSuffixLength, &letters)) {
      break;
    }
    struct stat st {};
    if (::lstat((prefix + letters).c_str(), &st) != 0 && errno == ENOENT) {
      for (std::size_t i = 0; i < kSuffixLength; ++i) {
        suffix[i] = static_cast<char16_t>(letters[i]);
      }
      return kTempNameOk;
    }
  }
  return kTempNameFailed;
}
