// SPDX-License-Identifier: MIT
// Entry names that every reader of report archives must read alike whatever the locale of the
// process: ASCII, accented Latin, Japanese, an emoji, each marked UTF-8, and names that are not
// marked so (bytes of an old DOS archiver, and Info-ZIP's Unicode Path field beside them).
// Shared by the suites of the collector forms, the analysis summary, the preview's extraction and
// the host's sending later.
#pragma once

#include <string>
#include <vector>

#include "ZipBuilder.h"

struct EntryNameCase {
  const char* why;
  NamedZipEntry entry;  // as the archive stores it
  std::string name;     // read: UTF-8, or the bytes as stored where they are not UTF-8
  std::string shown;    // where the name is UTF-8 text: each byte that is not UTF-8 as U+FFFD
};

// The locales every case runs in: the C locale, and on POSIX a UTF-8 one; on Windows, whose C
// runtime has no UTF-8 locale, the ANSI code page 1252 ("English_United States.1252").
std::vector<std::string> EntryNameLocales();
// A locale as a test's name may hold it: "C", "C_UTF_8", "code_page_1252".
std::string LocaleLabel(const std::string& locale);

// The cases with the names this platform reads in `locale`. A name not marked UTF-8 is read as
// its bytes on POSIX, whatever the locale; on Windows libarchive reads it in the OEM code page
// (437) once the C runtime has a locale, and byte by byte as Latin-1 in the C locale.
std::vector<EntryNameCase> EntryNameCases(const std::string& locale);
