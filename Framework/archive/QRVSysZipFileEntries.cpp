#include "QRVSysZipFileEntries.h"

const QRVSysZipFileEntries* QRVSysZipFileGetEntries() {
  static constexpr QRVSysZipFileEntries kEntries = {
      [](QRVSysZipFile*& zip) { return QRVSysMakeZipFile(zip); },
      [](QRVSysZipFile& zip, const QRVSysPath& archive, int mode, int flags) {
        return zip.Open(archive, mode, flags);
      },
      [](QRVSysZipFile& zip, const QRVSysPath& target, int options, int flags) {
        return zip.Extract(target, options, flags);
      },
      [](QRVSysZipFile& zip, int flags) { return zip.Close(flags); },
      [](QRVSysZipFile& zip, int flags) { return zip.Release(flags); },
      [](QRVSysZipFile& zip, QRVSysZipFile::Progress progress, void* context) {
        zip.SetProgress(progress, context);
      }};
  return &kEntries;
}
