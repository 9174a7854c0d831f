/*
 * Replaces the six 'X' at the end of a name template with random letters that make a free name in
 * a directory. MakeTempName checks the template, converts the part before the suffix once, then
 * draws letters and asks IsFreeName until a name is free or the tries run out.
 */
#include "TempName.h"

#include <string>

#include "TempNameSystem.h"
#include "WideText.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

constexpr std::size_t kSuffixLength = 6;
// A few tries only skip names in use.
constexpr int kTries = 64;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The terminating NUL is left out: 63 array elements give 62 letters.
constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;

}  // namespace

bool AppendRandomLetters(std::size_t count, std::string* out) {
  std::string bytes(count, '\0');
  if (!SystemRandomBytes(reinterpret_cast<unsigned char*>(bytes.data()), count)) {
    return false;
  }
  // Byte 200 gives 200 % 62 = 14, the letter 'o'. The cast keeps bytes above 127 from becoming
  // negative indexes where char is signed.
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
  // A template of nothing but the six 'X' has no stem to convert.
  if (suffix != nameTemplate &&
      QRVSysNativePath(nameTemplate, static_cast<std::size_t>(suffix - nameTemplate), stem) !=
          QRVSysStatus::kOk) {
    return kTempNameFailed;
  }
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::string letters;
    if (!AppendRandomLetters(kSuffixLength, &letters)) {
      break;
    }
    if (IsFreeName(directory, stem + letters)) {
      for (std::size_t i = 0; i < kSuffixLength; ++i) {
        // The letters are ASCII, so each fills exactly one unit and the length stays the same.
        suffix[i] = static_cast<char16_t>(letters[i]);
      }
      return kTempNameOk;
    }
  }
  return kTempNameFailed;
}
