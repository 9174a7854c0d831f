#include "FastEntryCheck.h"

#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/QRVSysZipEntryCheck.h"

namespace {

class ServiceEntryCheck final : public FastEntryCheck {
 public:
  explicit ServiceEntryCheck(const ArchiveFile& file) : file_(file) {}

  Result Check(const ScannedEntry& entry,
               const std::function<bool(std::uint64_t produced)>& keepGoing,
               std::uint64_t& produced) override {
    QRVSysZipEntryRecord record;
    record.name = entry.name;
    record.madeBy = entry.madeBy;
    record.flags = entry.flags;
    record.method = entry.method;
    record.crc = entry.crc;
    record.externalAttributes = entry.externalAttributes;
    record.compressedSize = entry.compressedSize;
    record.size = entry.size;
    record.localOffset = entry.localOffset;
    const auto progress = [](void* context, std::uint64_t bytes) {
      return (*static_cast<const std::function<bool(std::uint64_t)>*>(context))(bytes);
    };
    const std::int32_t status =
        checker_.Check(file_.descriptor(), file_.size(), record, progress,
                       const_cast<void*>(static_cast<const void*>(&keepGoing)), produced);
    if (status == QRVSysStatus::kOk) {
      return Result::kChecked;
    }
    return status == QRVSysStatus::kCancelled ? Result::kStopped : Result::kNotChecked;
  }

 private:
  const ArchiveFile& file_;
  QRVSysZipEntryChecker checker_;
};

}  // namespace

std::unique_ptr<FastEntryCheck> MakeFastEntryCheck(const ArchiveFile& file) {
  return std::make_unique<ServiceEntryCheck>(file);
}
