// SPDX-License-Identifier: MIT
// The archive service's factory and the calls on its objects under one C name, for a library that
// loads libZINArchive only when it first unpacks (QRVSysZipFileOnDemand.h). The calls are made
// here, inside the service, so that the caller needs nothing of the class but its name (not even
// its type information, which a sanitizer's checks of a virtual call would ask for).
#pragma once

#include <cstdint>

#include "ZINFramework/QRVSysZipFile.h"

struct QRVSysZipFileEntries {
  std::int32_t (*makeZipFile)(QRVSysZipFile*& zip);
  std::int32_t (*open)(QRVSysZipFile& zip, const QRVSysPath& archive, int mode, int flags);
  std::int32_t (*extract)(QRVSysZipFile& zip, const QRVSysPath& target, int options, int flags);
  std::int32_t (*close)(QRVSysZipFile& zip, int flags);
  std::int32_t (*release)(QRVSysZipFile& zip, int flags);
  void (*setProgress)(QRVSysZipFile& zip, QRVSysZipFile::Progress progress, void* context);
};
inline constexpr const char* kQRVSysZipFileEntriesName = "QRVSysZipFileGetEntries";
// Never null.
extern "C" ZINARCHIVE_EXPORT const QRVSysZipFileEntries* QRVSysZipFileGetEntries();
