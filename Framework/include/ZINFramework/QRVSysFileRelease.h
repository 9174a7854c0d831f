// SPDX-License-Identifier: MIT
// Removing a big file's last name makes the system drop its cached pages and free its blocks
// there and then: about half a second for a gigabyte just written, on whichever thread removed
// it. QRVSysUnlink and QRVSysPath::Remove therefore take a reference to such a file before its
// name goes and hand the reference to a worker thread, whose closing it then does the freeing.
// The name is gone at once all the same, so nothing that follows a removal sees the file. Here
// are the limits of that, and what tests need to watch it.
#pragma once

#include <cstddef>

#include "ZINFramework/ZINExport.h"

// At most this many references wait for the worker at a time; past it a removal frees the data
// itself, so that the process never runs short of descriptors.
inline constexpr std::size_t kQRVSysMaxHeldReleases = 256;
// Files smaller than this are freed in passing.
inline constexpr long kQRVSysDeferredReleaseMinBytes = 64 * 1024;

#ifndef _WIN32
// unlinkat(dirFd, name, 0), with the file's last reference handed to the release worker when the
// name was the only one of a regular file of at least kQRVSysDeferredReleaseMinBytes. Its result
// and errno. For code that removes by a held directory's descriptor.
ZINCORE_EXPORT int QRVSysUnlinkAt(int dirFd, const char* name);
#endif

// For tests: the references taken and not yet let go of.
ZINCORE_EXPORT std::size_t QRVSysHeldReleases();
// For tests: true once every reference taken has been let go of, false after `timeoutMs`.
ZINCORE_EXPORT bool QRVSysWaitForReleases(int timeoutMs);

// For tests: while one exists the worker lets go of nothing, so a test sees what it holds.
class ZINCORE_EXPORT QRVSysReleasePause {
 public:
  QRVSysReleasePause();
  ~QRVSysReleasePause();
  QRVSysReleasePause(const QRVSysReleasePause&) = delete;
  QRVSysReleasePause& operator=(const QRVSysReleasePause&) = delete;
};
