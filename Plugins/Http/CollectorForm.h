// SPDX-License-Identifier: MIT
// The request body a crash collector takes, built from the report archive: a multipart/form-data
// form, written as it is sent (its size known first from the archive's headers) or into an
// anonymous temporary file (a gzip body's size cannot be known any other way), optionally
// gzip-compressed as a whole.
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

#include <cstddef>
#include <cstdint>
#include <string>

#include "HttpConfig.h"
#include "ReportFields.h"

// Where the bytes of a body go as its form is written.
class BodyOutput {
 public:
  virtual ~BodyOutput() = default;
  // False when they cannot go anywhere (the form then stops).
  virtual bool Write(const void* data, std::size_t size) = 0;
  // Bytes that are deflate data already (the entries of an archive sent whole): an output that
  // compresses keeps them as they are.
  virtual bool WriteDeflated(const void* data, std::size_t size) { return Write(data, size); }
  virtual bool Compresses() const { return false; }
  // Whether only the body's size is wanted: the data of archive entries is then counted from
  // the sizes their headers give, never read, and comes through Count.
  virtual bool Counting() const { return false; }
  virtual void Count(long long) {}
  // Deflated data of the archive (see WriteDeflated), counted.
  virtual void CountDeflated(long long size) { Count(size); }
};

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
// file name, for the archive form. On anything but kBuilt, `why` says what went wrong. The form's
// boundary is `boundary`, a new random one when empty.
FormResult BuildCollectorBody(const HttpConfig& config, const std::string& uuid, int32_t flags,
                              const ReportFields& fields, int archive, long long archiveSize,
                              const std::string& reportName, CollectorBody& body, std::string& why,
                              const std::string& boundary = {});

// The event ID the sentry form gives the report `uuid`: 32 lower-case hex digits, empty for an
// empty identifier.
std::string SentryEventIdOf(const std::string& uuid);

// The form's names of the user's comment and contact address for `config.protocol`; empty for
// the sentry form, which does not carry them.
std::pair<std::string, std::string> UserFieldNames(const HttpConfig& config);

// The form's source: the archive open at `archive` (a regular file of `archiveSize` bytes, read
// from offset 0 whatever its position) with its file name `reportName`, the report's identity and
// what the user typed.
struct FormSource {
  const HttpConfig& config;
  std::string uuid;
  int32_t flags = 0;
  ReportFields fields;
  int archive = -1;
  long long archiveSize = 0;
  std::string reportName;
};

// A new boundary for a form, random.
std::string NewFormBoundary();

// How the data of archive entries is read: by libarchive alone, or where it can be (and this
// build has the inflate for it) straight from the archive, libarchive still reading every header
// and having the last word on an entry that does not read as its headers say.
enum class EntryReading { kLibarchive, kDirect };

// Writes the form of `source.config.protocol` with `boundary` into `output` (its bytes
// uncompressed). The same bytes, whatever `reading`, for every archive libarchive reads; the same
// result and `why` when it does not.
FormResult WriteCollectorForm(const FormSource& source, const std::string& boundary,
                              EntryReading reading, BodyOutput& output, std::string& why);

// The body as it is sent: the form, gzip-compressed when `source.config.gzip` says so.
FormResult WriteCollectorBody(const FormSource& source, const std::string& boundary,
                              EntryReading reading, BodyOutput& output, std::string& why);

// The bytes WriteCollectorBody gives for `source`, from the archive's headers (for a gzip body,
// its own bytes compressed, the deflated data of the archive counted): kBuilt with `size`, else a
// body that can only be known by building it (`why` says what stood in the way), such as a gzip
// body of inflated entries.
FormResult CollectorFormSize(const FormSource& source, const std::string& boundary, long long& size,
                             std::string& why);

// A name or file name as it may stand between the quotes of a Content-Disposition header, as
// browsers write it: '"' as %22, CR as %0D, LF as %0A, and so every other control (C0, DEL and
// the C1 controls U+0080 to U+009F, each UTF-8 byte); everything else, '\' included, unchanged.
std::string QuotedFormName(const std::string& name);
