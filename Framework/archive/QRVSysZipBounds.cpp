#include "QRVSysZipBounds.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZipRules {
namespace {

constexpr std::uint64_t kMinBudget = 1ull << 30;
constexpr std::uint64_t kBudgetRatio = 200;
constexpr std::uint64_t kFreeSpaceReserve = 64ull << 20;

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

std::int32_t Bounds::Spend(std::uint64_t bytes) {
  if (entries >= kMaxEntries) {
    return QRVSysStatus::kBadArchive;
  }
  if (bytes > budget - spent) {
    return QRVSysStatus::kLimitExceeded;
  }
  ++entries;
  spent += bytes;
  return QRVSysStatus::kOk;
}

std::uint64_t Budget(std::uint64_t archiveSize,
                     const std::function<bool(std::uint64_t& free)>& freeSpace) {
  if (const char* limit = std::getenv("QRVSYS_EXTRACT_LIMIT"); limit != nullptr && *limit != 0) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(limit, &end, 10);
    if (errno == 0 && end != nullptr && *end == '\0' && limit[0] != '-') {
      return value;
    }
  }
  std::uint64_t budget =
      std::max(kMinBudget,
               archiveSize > UINT64_MAX / kBudgetRatio ? UINT64_MAX : archiveSize * kBudgetRatio);
  std::uint64_t free = 0;
  if (freeSpace(free)) {
    budget = std::min(budget, free > kFreeSpaceReserve ? free - kFreeSpaceReserve : 0);
  }
  return budget;
}

bool SafeComponents(std::string_view name, const NameRules& rules,
                    std::vector<std::string>& components) {
  components.clear();
  if (name.empty() || name.size() > kMaxName ||
      rules.separators.find(name.front()) != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    if (IsControl(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(rules.separators, start);
    if (end == std::string_view::npos) {
      end = name.size();
    }
    const std::string_view part = name.substr(start, end - start);
    if (part == ".." || part.size() > kMaxComponent) {
      return false;
    }
    if (!part.empty() && part != ".") {
      if (rules.refused != nullptr && rules.refused(part)) {
        return false;
      }
      components.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

std::int32_t AdmitEntry(Bounds& bounds, std::vector<std::string>& components, std::size_t nameSize,
                        EntryKind kind, bool encrypted, bool keepFolders, bool& make) {
  make = false;
  // Refused before any folder of it is made.
  if (components.size() > kMaxDepth) {
    return QRVSysStatus::kBadArchive;
  }
  // Every entry spends, whatever it is and whether or not it is skipped below.
  const std::int32_t spent = bounds.Spend(kEntryCost + nameSize);
  if (spent < 0) {
    return spent;
  }
  if (kind == EntryKind::kOther) {
    return QRVSysStatus::kOk;
  }
  if (encrypted) {
    return QRVSysStatus::kBadArchive;
  }
  const bool isDirectory = kind == EntryKind::kDirectory;
  if (components.empty()) {
    return isDirectory ? QRVSysStatus::kOk : QRVSysStatus::kUnsafeEntry;  // "./" is the target
  }
  if (!keepFolders) {
    if (isDirectory) {
      return QRVSysStatus::kOk;
    }
    components.erase(components.begin(), components.end() - 1);
  }
  make = true;
  return QRVSysStatus::kOk;
}

}  // namespace QRVSysZipRules
