// SPDX-License-Identifier: MIT
// The archive service of QRVSysZipFile.h for a library that unpacks only now and then (the
// dialog's preview): libZINArchive, with libarchive and ISA-L, is loaded from the framework's own
// folder by the first call, not when the library that calls is loaded. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ZINFramework/QRVSysZipFile.h"

// As QRVSysMakeZipFile; QRVSysStatus::kFailed, with `zip` null, when libZINArchive cannot be
// loaded.
std::int32_t QRVSysMakeZipFileOnDemand(QRVSysZipFile*& zip);
// As zip.SetProgress, for an object QRVSysMakeZipFileOnDemand made.
void QRVSysSetZipProgressOnDemand(QRVSysZipFile& zip, QRVSysZipFile::Progress progress,
                                  void* context);

// Empty when libZINArchive loads (this call loads it if nothing else has yet); else the loader's
// account of why it did not.
std::string QRVSysZipFileLoadFailure();
