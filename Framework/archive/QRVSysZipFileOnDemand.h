// SPDX-License-Identifier: MIT
// The archive service of QRVSysZipFile.h for a library that unpacks only now and then (the
// dialog's preview): libZINArchive, with libarchive and ISA-L, is loaded from the framework's own
// folder by the first call, not when the library that calls is loaded. Any thread. An object made
// here is used only through these calls, each the QRVSysZipFile member of the same name.
#pragma once

#include <cstdint>
#include <string>

#include "ZINFramework/QRVSysZipFile.h"

// As QRVSysMakeZipFile; QRVSysStatus::kFailed, with `zip` null, when libZINArchive cannot be
// loaded.
std::int32_t QRVSysMakeZipFileOnDemand(QRVSysZipFile*& zip);
// The calls on an object QRVSysMakeZipFileOnDemand made.
std::int32_t QRVSysZipOpenOnDemand(QRVSysZipFile& zip, const QRVSysPath& archive, int mode,
                                   int flags);
std::int32_t QRVSysZipExtractOnDemand(QRVSysZipFile& zip, const QRVSysPath& target, int options,
                                      int flags);
std::int32_t QRVSysZipCloseOnDemand(QRVSysZipFile& zip, int flags);
std::int32_t QRVSysZipReleaseOnDemand(QRVSysZipFile& zip, int flags);
void QRVSysSetZipProgressOnDemand(QRVSysZipFile& zip, QRVSysZipFile::Progress progress,
                                  void* context);

// Empty when libZINArchive loads (this call loads it if nothing else has yet); else the loader's
// account of why it did not.
std::string QRVSysZipFileLoadFailure();
