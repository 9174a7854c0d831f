// SPDX-License-Identifier: MIT
// The request body a crash collector takes, built from the report archive: a multipart/form-data
// form in an anonymous temporary file (its size must be known before the upload starts, and a
// gzip body cannot be known any other way), optionally gzip-compressed as a whole.
//
// Forms, part by part, with the user's comment and contact address where there are any:
//   archive   uuid, flags, [comment], [email], report (the archive, filename its own name,
//             application/zip)
//   minidump  prod, ver, [guid], annotations..., [commentField], [emailField],
//             upload_file_minidump (<uuid>.dmp, application/octet-stream), attachments...
//   socorro   ProductName, Version, [guid], annotations..., [Comments], [Email],
//             upload_file_minidump, attachments...
//   sentry    [sentry[event_id]], [sentry[release]], [sentry[tags][product]], then as minidump
//             without the user's texts, which go to Sentry as a user report of their own
// The dump is the first archive entry whose bytes start with "MDMP", else the first entry whose
// name ends in ".dmp". Entries are read under the names they are stored with (libarchive's
// backslash-to-slash rewriting is kept from them). Attachments: every other regular entry as a
// part named by its entry name ("attachment_<name>" for a name the protocol keeps for itself or
// the collector reads as something else; filename its last component, application/octet-stream,
// text/plain for a text attachment of the sentry form), or the whole archive as "report.zip".
// For socorro a part's name is what Antenna files it under (letters, digits and '_', at most
// 30), made unique, and its filename the entry's path.
#pragma once

#include <cstdint>
#include <string>

#include "HttpConfig.h"
#include "ReportFields.h"

struct CollectorBody {
  CollectorBody() = default;
  ~CollectorBody();
  CollectorBody(const CollectorBody&) = delete;
  CollectorBody& operator=(const CollectorBody&) = delete;

  int file = -1;            // owned: the body, from offset 0
  long long size = 0;       // its bytes, as sent
  std::string contentType;  // multipart/form-data with its boundary
  bool gzip = false;        // sent with Content-Encoding: gzip
};

enum class FormResult {
  kBuilt,
  kUnreadable,  // the archive is not a ZIP that can be read whole within the bounds
  kNoDump,      // the protocol needs a minidump and the archive holds none
  kFailed,      // the temporary file could not be written (disk full, no temporary folder)
};

// Builds the body for `config.protocol` from the archive open at `archive` (a regular file of
// `archiveSize` bytes, read from offset 0 whatever its position). `reportName` is the archive's
// file name, for the archive form. On anything but kBuilt, `why` says what went wrong.
FormResult BuildCollectorBody(const HttpConfig& config, const std::string& uuid, int32_t flags,
                              const ReportFields& fields, int archive, long long archiveSize,
                              const std::string& reportName, CollectorBody& body, std::string& why);

// The event ID the sentry form gives the report `uuid`: 32 lower-case hex digits, empty for an
// empty identifier.
std::string SentryEventIdOf(const std::string& uuid);

// The form's names of the user's comment and contact address for `config.protocol`; empty for
// the sentry form, which does not carry them.
std::pair<std::string, std::string> UserFieldNames(const HttpConfig& config);

// A name or file name as it may stand between the quotes of a Content-Disposition header, as
// browsers write it: '"' as %22, CR as %0D, LF as %0A, and so every other control (C0, DEL and
// the C1 controls U+0080 to U+009F, each UTF-8 byte); everything else, '\' included, unchanged.
std::string QuotedFormName(const std::string& name);
