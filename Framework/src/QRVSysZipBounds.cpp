#include "QRVSysZipBounds.h"

#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZipRules {

// A refusal changes neither counter. The comparison subtracts instead of adding so that a huge
// `bytes` cannot wrap; this relies on `spent` never exceeding `budget`. With a budget of 4100, an
// entry named "a/b/f" costs 4096 + 5 = 4101 and is refused.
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

}  // namespace QRVSysZipRules
