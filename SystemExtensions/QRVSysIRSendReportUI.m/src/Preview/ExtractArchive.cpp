#include "ExtractArchive.h"

#include "QRVSysZipFileOnDemand.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysZipFile.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr int kOpenForReading = 3;
constexpr int kKeepFolders = 1;
constexpr int kReleaseObject = 1;

}  // namespace

std::int32_t ExtractArchive(const char16_t* archive, const char16_t* target) {
  return ExtractArchive(archive, target, nullptr, nullptr);
}

std::int32_t ExtractArchive(const char16_t* archive, const char16_t* target,
                            ExtractProgress progress, void* context) {
  if (archive == nullptr || target == nullptr) {
    return kExtractFail;
  }
  QRVSysZipFile* zip = nullptr;
  std::int32_t result = QRVSysMakeZipFileOnDemand(zip);
  if (result != 0) {
    if (zip != nullptr) {
      QRVSysZipReleaseOnDemand(*zip, kReleaseObject);
    }
    return result;
  }
  if (zip == nullptr) {
    return kExtractOk;  // a service without archives: nothing to unpack
  }

  // A path that cannot be set leaves the object empty, and the open or extraction then fails.
  ZINUnicodeString archiveText;
  archiveText.BuildFromWChar(archive);
  QRVSysPath archivePath;
  archivePath.Set(archiveText);
  if (QRVSysZipOpenOnDemand(*zip, archivePath, kOpenForReading, 0) != 0) {
    result = kExtractOpenFailed;
  } else {
    ZINUnicodeString targetText;
    targetText.BuildFromWChar(target);
    QRVSysPath targetPath;
    targetPath.Set(targetText);
    QRVSysSetZipProgressOnDemand(*zip, progress, context);
    result = QRVSysZipExtractOnDemand(*zip, targetPath, kKeepFolders, 0);
    if (result >= 0) {
      result = QRVSysZipCloseOnDemand(*zip, 0);
    }
  }
  QRVSysZipReleaseOnDemand(*zip, kReleaseObject);
  return result;
}
