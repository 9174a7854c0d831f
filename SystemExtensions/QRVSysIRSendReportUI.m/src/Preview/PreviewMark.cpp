#include "PreviewMark.h"

namespace {

constexpr char kPrefix[] = "apprp_";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kSuffixLength = 6;

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsPreviewFolderName(const std::string& name) {
  if (name.size() != kPrefixLength + kSuffixLength ||
      name.compare(0, kPrefixLength, kPrefix) != 0) {
    return false;
  }
  for (std::size_t i = kPrefixLength; i < name.size(); ++i) {
    if (!IsLetterOrDigit(name[i])) {
      return false;
    }
  }
  return true;
}
