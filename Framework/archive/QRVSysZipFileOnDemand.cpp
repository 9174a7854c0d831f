#include "QRVSysZipFileOnDemand.h"

#include "QRVSysZipFileEntries.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

using Loaded = ZINFrameworkEntries<QRVSysZipFileEntries>;

// Loaded once, on the first call from any thread; libraries are never unloaded.
const Loaded& Service() {
  static const Loaded loaded =
      ZINLoadFrameworkEntries<QRVSysZipFileEntries>("ZINArchive", kQRVSysZipFileEntriesName);
  return loaded;
}

}  // namespace

std::int32_t QRVSysMakeZipFileOnDemand(QRVSysZipFile*& zip) {
  zip = nullptr;
  const Loaded& loaded = Service();
  return loaded.entries != nullptr ? loaded.entries->makeZipFile(zip) : QRVSysStatus::kFailed;
}

// Only an object the service made reaches the calls below: the service is loaded.
std::int32_t QRVSysZipOpenOnDemand(QRVSysZipFile& zip, const QRVSysPath& archive, int mode,
                                   int flags) {
  return Service().entries->open(zip, archive, mode, flags);
}

std::int32_t QRVSysZipExtractOnDemand(QRVSysZipFile& zip, const QRVSysPath& target, int options,
                                      int flags) {
  return Service().entries->extract(zip, target, options, flags);
}

std::int32_t QRVSysZipCloseOnDemand(QRVSysZipFile& zip, int flags) {
  return Service().entries->close(zip, flags);
}

std::int32_t QRVSysZipReleaseOnDemand(QRVSysZipFile& zip, int flags) {
  return Service().entries->release(zip, flags);
}

void QRVSysSetZipProgressOnDemand(QRVSysZipFile& zip, QRVSysZipFile::Progress progress,
                                  void* context) {
  Service().entries->setProgress(zip, progress, context);
}

std::string QRVSysZipFileLoadFailure() {
  return Service().failure;
}
