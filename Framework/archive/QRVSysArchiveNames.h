// SPDX-License-Identifier: MIT
// The names of a ZIP archive's entries as libarchive reads them, in UTF-8 whatever the locale of
// the process. Used by every reader of entry names: the ZIP service and both reference plug-ins.
//
// libarchive converts a name the archive marks as UTF-8 into the character set of the current
// locale while it reads the entry's header, and where that set cannot hold the name the entry has
// none at all. In the C locale, which a program that never calls setlocale runs in (the host's
// --send-pending), that is every name beyond ASCII. The process's locale belongs to the host:
// it is never changed.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <locale.h>
#endif

struct archive_entry;

// On POSIX, while one lives, the calling thread's character type is UTF-8 (uselocale; every other
// category and every other thread as it was), so that libarchive keeps UTF-8 names as they are
// stored. A name not marked UTF-8 is never converted on reading: it still comes as its bytes.
// Make one before the archive's first header is read (libarchive takes the locale's character set
// once for each archive) and end it on the same thread after the last name is taken. Where the
// thread's character type is UTF-8 already, or the system has no C.UTF-8 locale, it does nothing.
// On Windows it does nothing: libarchive keeps names in UTF-16 there, whatever the locale.
class QRVSysArchiveNameLocale {
 public:
  QRVSysArchiveNameLocale();
  ~QRVSysArchiveNameLocale();
  QRVSysArchiveNameLocale(const QRVSysArchiveNameLocale&) = delete;
  QRVSysArchiveNameLocale& operator=(const QRVSysArchiveNameLocale&) = delete;

 private:
#if !defined(_WIN32)
  locale_t previous_ = nullptr;
  locale_t utf8_ = nullptr;  // null while the thread's own locale stays in force
#endif
};

// The name of `entry`, read while a QRVSysArchiveNameLocale lives, in UTF-8; a name that is not
// UTF-8 (on POSIX, one not marked so whose bytes are not UTF-8) as libarchive gives it. Empty
// when libarchive gives none.
std::string QRVSysArchiveEntryName(archive_entry* entry);
