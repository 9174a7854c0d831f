// SPDX-License-Identifier: MIT
// The archive service's factory and its one non-virtual call under one C name, for a library that
// loads libZINArchive only when it first unpacks (QRVSysZipFileOnDemand.h).
#pragma once

#include <cstdint>

#include "ZINFramework/QRVSysZipFile.h"

struct QRVSysZipFileEntries {
  std::int32_t (*makeZipFile)(QRVSysZipFile*& zip);
  void (*setProgress)(QRVSysZipFile& zip, QRVSysZipFile::Progress progress, void* context);
};
inline constexpr const char* kQRVSysZipFileEntriesName = "QRVSysZipFileGetEntries";
// Never null.
extern "C" ZINARCHIVE_EXPORT const QRVSysZipFileEntries* QRVSysZipFileGetEntries();
