#include "QRVSysZipFileEntries.h"

const QRVSysZipFileEntries* QRVSysZipFileGetEntries() {
  static constexpr QRVSysZipFileEntries kEntries = {
      [](QRVSysZipFile*& zip) { return QRVSysMakeZipFile(zip); },
      [](QRVSysZipFile& zip, QRVSysZipFile::Progress progress, void* context) {
        zip.SetProgress(progress, context);
      }};
  return &kEntries;
}
