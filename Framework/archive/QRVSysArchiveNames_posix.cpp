#include "QRVSysArchiveNames.h"

#include <archive_entry.h>
#include <langinfo.h>

#include <cstring>

QRVSysArchiveNameLocale::QRVSysArchiveNameLocale() {
  // nl_langinfo, like libarchive, reads the calling thread's locale.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    return;
  }
  // A copy of the thread's locale with only the character type replaced: numbers, dates and
  // messages stay as the host set them.
  const locale_t copy = duplocale(uselocale(nullptr));
  if (copy == nullptr) {
    return;
  }
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", copy);
  if (utf8 == nullptr) {
    freelocale(copy);
    return;
  }
  utf8_ = utf8;
  previous_ = uselocale(utf8);
}

QRVSysArchiveNameLocale::~QRVSysArchiveNameLocale() {
  if (utf8_ != nullptr) {
    uselocale(previous_);
    freelocale(utf8_);
  }
}

std::string QRVSysArchiveEntryName(archive_entry* entry) {
  // A name libarchive cannot give in UTF-8 is one not marked so whose bytes are not UTF-8: its
  // bytes as stored.
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
    return utf8;
  }
  const char* raw = archive_entry_pathname(entry);
  return raw != nullptr ? raw : std::string();
}
