#include "CollectorForm.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "Digest.h"
#include "EntryInflate.h"
#include "GzipStream.h"
#include "PluginFiles.h"
#include "QRVSysArchiveNames.h"
#include "StoredNames.h"

namespace {

// Bounds on what one report may expand to, as for the preview's extraction: a hostile archive
// must not fill the disk with the temporary body.
constexpr long long kLargestExpansion = 1LL << 30;
constexpr long kMostEntries = 100000;
constexpr std::size_t kChunk = 1 << 16;
// Writes of the temporary file: few system calls for a large body.
constexpr std::size_t kFileBuffer = 1 << 20;
constexpr const char kMinidumpSignature[] = "MDMP";
// How much of an attachment decides whether it is text.
constexpr std::size_t kTextSample = 8192;
// Antenna keeps a file part under the letters, digits and '_' of its name, cut to this length.
constexpr std::size_t kAntennaKeyLength = 30;

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

const char kFailedWrite[] = "the temporary request body could not be written";

// Where the body goes: the temporary file, in large writes.
class FileOutput : public BodyOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) { buffer_.reserve(kFileBuffer); }
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  bool Write(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    if (buffer_.size() + size > kFileBuffer && !Drain()) {
      return false;
    }
    if (size >= kFileBuffer) {
      return WriteOut(bytes, size);
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
  }
  bool Finish() { return Drain() && FlushFile(fd_); }
  long long written() const { return written_; }

 private:
  bool Drain() {
    const bool drained = buffer_.empty() || WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return drained;
  }
  bool WriteOut(const char* data, std::size_t size) {
    if (!::WriteAll(fd_, data, size)) {
      return false;
    }
    written_ += static_cast<long long>(size);
    return true;
  }

  int fd_;
  std::vector<char> buffer_;
  long long written_ = 0;
};

// The form's bytes gzip-compressed on their way to `target`.
class GzipOutput : public BodyOutput {
 public:
  explicit GzipOutput(BodyOutput& target)
      : gzip_([&target](const void* data, std::size_t size) { return target.Write(data, size); }) {}
  bool Write(const void* data, std::size_t size) override { return gzip_.Compress(data, size); }
  bool WriteDeflated(const void* data, std::size_t size) override {
    return gzip_.Store(data, size);
  }
  bool Compresses() const override { return true; }
  bool Finish() { return gzip_.Finish(); }

 private:
  GzipStream gzip_;
};

// The size of a gzip body: the form's own bytes (and the archive's, but its entries' deflated
// data) compressed as they will be, the deflated data counted. The inflated data of entries can
// only be known by compressing it: a form that has any cannot be sized so.
class GzipCountOutput : public BodyOutput {
 public:
  GzipCountOutput()
      : gzip_(
            [this](const void*, std::size_t size) {
              size_ += static_cast<long long>(size);
              return true;
            },
            true) {}
  bool Write(const void* data, std::size_t size) override { return gzip_.Compress(data, size); }
  bool Compresses() const override { return true; }
  bool Counting() const override { return true; }
  void Count(long long) override { sizable_ = false; }
  void CountDeflated(long long size) override {
    sizable_ = sizable_ && gzip_.Store(static_cast<std::size_t>(size));
  }
  bool Finish() { return sizable_ && gzip_.Finish(); }
  long long size() const { return size_; }

 private:
  GzipStream gzip_;
  long long size_ = 0;
  bool sizable_ = true;
};

// Only the size of the body.
class CountOutput : public BodyOutput {
 public:
  bool Write(const void*, std::size_t size) override {
    size_ += static_cast<long long>(size);
    return true;
  }
  bool Counting() const override { return true; }
  void Count(long long size) override { size_ += size; }
  long long size() const { return size_; }

 private:
  long long size_ = 0;
};

// Writes the parts of one multipart/form-data body.
class FormWriter {
 public:
  FormWriter(BodyOutput& sink, std::string boundary)
      : sink_(sink), boundary_(std::move(boundary)) {}

  bool Field(const std::string& name, const std::string& value) {
    return Text("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" +
                QuotedFormName(name) + "\"\r\n\r\n") &&
           Text(value) && Text("\r\n");
  }
  bool BeginFile(const std::string& name, const std::string& fileName,
                 const std::string& contentType) {
    return Text("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" +
                QuotedFormName(name) + "\"; filename=\"" + QuotedFormName(fileName) +
                "\"\r\nContent-Type: " + contentType + "\r\n\r\n");
  }
  bool EndFile() { return Text("\r\n"); }
  bool Close() { return Text("--" + boundary_ + "--\r\n"); }
  BodyOutput& sink() { return sink_; }

 private:
  bool Text(const std::string& text) { return sink_.Write(text.data(), text.size()); }

  BodyOutput& sink_;
  std::string boundary_;
};

std::string LastComponent(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The key Antenna files a part under: the letters, digits and '_' of its name, at most 30.
std::string AntennaKey(const std::string& name) {
  std::string key;
  for (const char c : name) {
    if (key.size() == kAntennaKeyLength) {
      break;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      key += c;
    }
  }
  return key;
}

// Keys a Socorro-style collector keeps for itself: the minidumps' (upload_file_minidump and the
// further dumps named after it), the folders of its crash storage (Antenna refuses the whole
// report for a dump so named) and the form's own fields.
bool SocorroKeeps(const std::string& key) {
  return StartsWith(key, "upload_file_minidump") || key == "dump_names" ||
         key == "processed_crash" || key == "raw_crash" ||
         ReservedField(CollectorProtocol::kSocorro, key);
}

// Names relay reads as something other than an attachment: its event payload and breadcrumbs,
// the view hierarchy, and the event data of the form's fields ("sentry", "sentry[...]",
// "sentry__N" and "sentry___..."), which a part would be were it ever sent without a file name.
bool SentryKeeps(const std::string& name) {
  return ReservedField(CollectorProtocol::kSentry, name) || name == "__sentry-event" ||
         name == "__sentry-breadcrumb1" || name == "__sentry-breadcrumb2" ||
         name == "view-hierarchy.json" || name == "sentry" || StartsWith(name, "sentry[") ||
         StartsWith(name, "sentry__");
}

std::string Lower(std::string text) {
  for (char& c : text) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

// The part name and file name of each attachment, in archive order: the entry's own name unless
// the protocol keeps it, and for socorro a key that Antenna's reduction leaves as it is and that
// no other attachment has (its storage may not tell case apart either), with the entry's whole
// path as the file name.
class AttachmentNames {
 public:
  explicit AttachmentNames(CollectorProtocol protocol) : protocol_(protocol) {}

  void Name(const std::string& entry, std::string& part, std::string& file) {
    if (protocol_ != CollectorProtocol::kSocorro) {
      // An entry without a name (a damaged archive's) would be a part without one, which no
      // collector files anywhere.
      const bool kept = entry.empty() ||
                        (protocol_ == CollectorProtocol::kSentry ? SentryKeeps(entry)
                                                                 : ReservedField(protocol_, entry));
      part = kept ? "attachment_" + entry : entry;
      file = LastComponent(entry);
      if (file.empty()) {
        file = part;
      }
      return;
    }
    std::string key = AntennaKey(entry);
    if (key.empty() || SocorroKeeps(key)) {
      key = AntennaKey("attachment_" + key);
    }
    part = key;
    for (int n = 2; !taken_.insert(Lower(part)).second; ++n) {
      const std::string suffix = "_" + std::to_string(n);
      part = key.substr(0, kAntennaKeyLength - suffix.size()) + suffix;
    }
    file = entry.empty() ? part : entry;
  }

 private:
  CollectorProtocol protocol_;
  std::set<std::string> taken_;
};

// Whether an attachment that starts with these bytes is text a person reads: UTF-8 (a sequence
// the sample cuts excepted) without NUL or other controls than tab, line breaks, form feed and
// the escape of coloured logs.
bool LooksLikeText(const unsigned char* bytes, std::size_t size, bool whole) {
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) {
        return false;
      }
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || (c >= 0xF5)) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= size) {
        return !whole;  // cut by the sample's end
      }
      if ((bytes[i + k] & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// The event ID relay files a minidump under, from the report's identifier: the identifier's own
// 128 bits when it is a UUID (so that the event is found by it), else the name-based UUID
// (version 8) of its SHA-256. 32 lower-case hex digits; none for an empty identifier, which
// names no report.
std::string SentryEventId(const std::string& uuid) {
  std::string hex;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool dash = c == '-' && (i == 8 || i == 13 || i == 18 || i == 23) && uuid.size() == 36;
    if (dash) {
      continue;
    }
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      hex.clear();
      break;
    }
    hex += Lower(std::string(1, c));
  }
  if (hex.size() == 32 && (uuid.size() == 32 || uuid.size() == 36)) {
    return hex;
  }
  if (uuid.empty()) {
    return {};
  }
  Sha256Digest digest{};
  if (!Sha256(uuid.data(), uuid.size(), digest)) {
    return {};
  }
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x80);  // version 8
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 9562 variant
  static const char kDigits[] = "0123456789abcdef";
  hex.clear();
  for (std::size_t i = 0; i < 16; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

bool EndsWithDmp(const std::string& name) {
  if (name.size() < 4) {
    return false;
  }
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return end == ".dmp";
}

// One pass over the archive's entries from the start of the file.
class ArchivePass {
 public:
  ArchivePass(StoredNameSource& source, int archive, EntryReading reading, std::string& why)
      : source_(source), archive_(archive), why_(why) {
    reader_.reset(archive_read_new());
    if (!reader_ || archive_read_support_format_zip(reader_.get()) != ARCHIVE_OK ||
        source.Open(reader_.get()) != ARCHIVE_OK) {
      why_ = "it is not a ZIP archive";
      reader_.reset();
    }
    if (reading == EntryReading::kDirect && EntryInflater::Available()) {
      inflater_ = std::make_unique<EntryInflater>();
    }
  }
  bool ok() const { return reader_ != nullptr; }

  // The next entry, or false at the end (`failed` tells an error from the end).
  bool Next(std::string& name, bool& regular, bool& failed) {
    failed = false;
    if (!reader_) {
      failed = true;
      return false;
    }
    if (!ReadToEnd()) {
      failed = true;
      return false;
    }
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(reader_.get(), &entry);
    if (result == ARCHIVE_EOF) {
      return false;
    }
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
      Fail();
      failed = true;
      return false;
    }
    if (++entries_ > kMostEntries) {
      why_ = "it has more than " + std::to_string(kMostEntries) + " entries";
      failed = true;
      return false;
    }
    entry_ = entry;
    dataEnded_ = false;
    // Where libarchive stands now, past the entry's local header: where its data starts.
    dataStart_ = archive_filter_bytes(reader_.get(), 0);
    name = QRVSysArchiveEntryName(entry);
    regular = archive_entry_filetype(entry) == AE_IFREG;
    return true;
  }
  // Up to `size` first bytes of the current entry.
  bool Peek(char* out, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
      const la_ssize_t n = archive_read_data(reader_.get(), out + got, size - got);
      if (n < 0) {
        Fail();
        return false;
      }
      if (n == 0) {
        dataEnded_ = true;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Writes `size` bytes already read from the current entry, within the expansion budget.
  bool Put(BodyOutput& sink, const char* bytes, std::size_t size, long long& expanded) {
    expanded += static_cast<long long>(size);
    if (expanded > kLargestExpansion) {
      ExpansionFailure();
      return false;
    }
    if (!sink.Write(bytes, size)) {
      why_ = kFailedWrite;
      sinkFailed_ = true;
      return false;
    }
    return true;
  }
  // Copies the rest of the current entry's data into the sink, within the expansion budget; the
  // first `sampled` bytes (`sample`) were read and written already.
  bool Copy(BodyOutput& sink, long long& expanded, const char* sample, std::size_t sampled) {
    if (sink.Counting()) {
      return CountRest(sink, expanded, sampled);
    }
    EntryData data;
    if (!inflater_ || !source_.Locate(dataStart_, data) || !archive_entry_size_is_set(entry_) ||
        static_cast<std::uint64_t>(archive_entry_size(entry_)) != data.size) {
      return Read(sink, expanded, 0, 0, 0);
    }
    const std::uint32_t sampleCrc = Crc32(0, sample, sampled);
    const long long start = expanded;
    bool refused = false;
    std::uint64_t given = 0;
    std::uint32_t crc = 0;
    const bool copied = inflater_->Copy(
        archive_, data, sampled,
        [&](const char* bytes, std::size_t size) {
          // Past the budget libarchive gives the failure, in its own words.
          if (expanded + static_cast<long long>(size) > kLargestExpansion) {
            return false;
          }
          if (!sink.Write(bytes, size)) {
            refused = true;
            return false;
          }
          expanded += static_cast<long long>(size);
          return true;
        },
        given, crc);
    if (copied) {
      return true;
    }
    if (refused) {
      why_ = kFailedWrite;
      sinkFailed_ = true;
      return false;
    }
    // The data is not what its headers say, or not readable: libarchive reads it again from
    // where the sample ended and says what is wrong, or gives the rest if it reads it whole.
    expanded = start;
    return Read(sink, expanded, given, crc, given > 0 ? sampleCrc : 0);
  }
  bool sinkFailed() const { return sinkFailed_; }

 private:
  // libarchive's reading of the current entry's data from where it stands: the first `skip`
  // bytes only counted and checked against `skipCrc` (the CRC-32 of the entry up to their end,
  // `crc` that of the bytes before them), the rest written.
  bool Read(BodyOutput& sink, long long& expanded, std::uint64_t skip, std::uint32_t skipCrc,
            std::uint32_t crc) {
    char buffer[kChunk];
    std::uint64_t skipped = 0;
    for (;;) {
      const la_ssize_t n = archive_read_data(reader_.get(), buffer, sizeof buffer);
      if (n < 0) {
        Fail();
        return false;
      }
      if (n == 0) {
        dataEnded_ = true;
        if (skipped < skip) {
          return Differs();
        }
        return true;
      }
      expanded += static_cast<long long>(n);
      if (expanded > kLargestExpansion) {
        ExpansionFailure();
        return false;
      }
      std::size_t from = 0;
      if (skipped < skip) {
        from = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(n), skip - skipped));
        crc = Crc32(crc, buffer, from);
        skipped += from;
        if (skipped == skip && crc != skipCrc) {
          return Differs();
        }
      }
      if (from < static_cast<std::size_t>(n) &&
          !sink.Write(buffer + from, static_cast<std::size_t>(n) - from)) {
        why_ = kFailedWrite;
        sinkFailed_ = true;
        return false;
      }
    }
  }
  // Read as a stream, libarchive finds the next local header where the current entry's data
  // ends, which it only knows by reading the data: skipping data it has not read, it goes by the
  // sizes of the local header, and a header that gives a wrong one hides the entries behind it
  // from the pass (or shows ones that are not there). So the rest of the entry's data is read
  // first, within the expansion budget, and the pass lists the entries of a reading of the whole
  // archive, or fails in libarchive's words. Read from its directory, each local header is found
  // from its record whatever was read before.
  bool ReadToEnd() {
    if (entry_ == nullptr || dataEnded_ || source_.ReadsFromDirectory()) {
      return true;
    }
    char buffer[kChunk];
    for (;;) {
      const la_ssize_t n = archive_read_data(reader_.get(), buffer, sizeof buffer);
      if (n < 0) {
        Fail();
        return false;
      }
      if (n == 0) {
        dataEnded_ = true;
        return true;
      }
      passed_ += static_cast<long long>(n);
      if (passed_ > kLargestExpansion) {
        ExpansionFailure();
        return false;
      }
    }
  }
  // The size the entry's headers give for the rest of its data, counted.
  bool CountRest(BodyOutput& sink, long long& expanded, std::size_t sampled) {
    const long long size = archive_entry_size_is_set(entry_) ? archive_entry_size(entry_) : -1;
    if (size < static_cast<long long>(sampled)) {
      why_ = "the size of an entry is not known from its headers";
      return false;
    }
    const long long rest = size - static_cast<long long>(sampled);
    expanded += rest;
    if (expanded > kLargestExpansion) {
      ExpansionFailure();
      return false;
    }
    sink.Count(rest);
    return true;
  }
  bool Differs() {
    // Bytes already written were not libarchive's: nothing can mend the body.
    why_ = "an entry read past libarchive differs from libarchive's reading";
    sinkFailed_ = true;
    return false;
  }
  void ExpansionFailure() {
    why_ = "it expands to more than " + std::to_string(kLargestExpansion) + " bytes";
  }
  void Fail() {
    const char* text = archive_error_string(reader_.get());
    why_ = std::string("it cannot be read: ") + (text != nullptr ? text : "damaged");
  }

  // Made first and ended last: the pass reads every header, on the thread that makes it.
  QRVSysArchiveNameLocale names_;
  StoredNameSource& source_;
  int archive_;
  ArchiveReader reader_;
  std::unique_ptr<EntryInflater> inflater_;
  std::string& why_;
  archive_entry* entry_ = nullptr;
  long long dataStart_ = -1;
  bool dataEnded_ = true;  // libarchive gave the end of the current entry's data
  long long passed_ = 0;   // bytes of entries read only to find the next header
  long entries_ = 0;
  bool sinkFailed_ = false;
};

// Copies `size` bytes of `fd` from offset 0 into the sink; to a sink that compresses, the
// deflated data of the archive's entries as such (counted, not read, when the sink counts).
bool CopyFile(int fd, long long size, BodyOutput& sink, bool& sinkFailed) {
  if (sink.Counting() && !sink.Compresses()) {
    sink.Count(size);
    return true;
  }
  const std::vector<ByteRange> deflated =
      sink.Compresses() ? DeflatedData(fd, size) : std::vector<ByteRange>();
  auto range = deflated.begin();
  std::vector<char> buffer(kChunk);
  // Piece by piece, each of one kind, and each piece in blocks from its start.
  for (long long at = 0; at < size;) {
    while (range != deflated.end() && range->end <= at) {
      ++range;
    }
    const bool inside = range != deflated.end() && range->start <= at;
    const long long end = std::min(size, range == deflated.end() ? size
                                         : inside                ? range->end
                                                                 : range->start);
    if (inside && sink.Counting()) {
      sink.CountDeflated(end - at);
      at = end;
      continue;
    }
    while (at < end) {
      const std::size_t wanted = static_cast<std::size_t>(std::min<long long>(end - at, kChunk));
      const long long n = ReadAt(fd, buffer.data(), wanted, at);
      if (n <= 0) {
        return false;  // shorter than it was: not the archive that was checked
      }
      const auto length = static_cast<std::size_t>(n);
      if (!(inside ? sink.WriteDeflated(buffer.data(), length)
                   : sink.Write(buffer.data(), length))) {
        sinkFailed = true;
        return false;
      }
      at += n;
    }
  }
  return true;
}

// The user's comment and contact address, under the form's names for them.
bool WriteUserFields(const HttpConfig& config, const ReportFields& fields, FormWriter& form) {
  const auto [commentName, emailName] = UserFieldNames(config);
  if (commentName.empty()) {
    return true;
  }
  return (!fields.comment || form.Field(commentName, *fields.comment)) &&
         (!fields.email || form.Field(emailName, *fields.email));
}

FormResult WriteArchiveForm(const HttpConfig& config, FormWriter& form, const std::string& uuid,
                            int32_t flags, const ReportFields& fields, int archive,
                            long long archiveSize, const std::string& reportName,
                            std::string& why) {
  bool sinkFailed = false;
  if (!form.Field("uuid", uuid) || !form.Field("flags", std::to_string(flags)) ||
      !WriteUserFields(config, fields, form) ||
      !form.BeginFile("report", reportName, "application/zip")) {
    why = "the temporary request body could not be written";
    return FormResult::kFailed;
  }
  if (!CopyFile(archive, archiveSize, form.sink(), sinkFailed)) {
    why = sinkFailed ? "the temporary request body could not be written"
                     : "it could not be read whole";
    return sinkFailed ? FormResult::kFailed : FormResult::kUnreadable;
  }
  if (!form.EndFile() || !form.Close()) {
    why = "the temporary request body could not be written";
    return FormResult::kFailed;
  }
  return FormResult::kBuilt;
}

FormResult WriteMinidumpForm(const HttpConfig& config, FormWriter& form, const std::string& uuid,
                             const ReportFields& fields, int archive, long long archiveSize,
                             EntryReading reading, std::string& why) {
  // Every pass reads the entries under the names they are stored with.
  StoredNameSource source(archive, archiveSize);
  // First pass: which entry is the dump.
  long signedDump = -1;
  long namedDump = -1;
  {
    ArchivePass pass(source, archive, EntryReading::kLibarchive, why);
    if (!pass.ok()) {
      return FormResult::kUnreadable;
    }
    std::string name;
    bool regular = false;
    bool failed = false;
    for (long index = 0; pass.Next(name, regular, failed); ++index) {
      if (!regular) {
        continue;
      }
      char head[4];
      std::size_t got = 0;
      if (!pass.Peek(head, sizeof head, got)) {
        return FormResult::kUnreadable;
      }
      if (signedDump < 0 && got == 4 && std::memcmp(head, kMinidumpSignature, 4) == 0) {
        signedDump = index;
        break;
      }
      if (namedDump < 0 && EndsWithDmp(name)) {
        namedDump = index;
      }
    }
    if (failed) {
      return FormResult::kUnreadable;
    }
  }
  const long dump = signedDump >= 0 ? signedDump : namedDump;
  if (dump < 0) {
    why = "the archive holds no minidump";
    return FormResult::kNoDump;
  }

  const std::string failedWrite = "the temporary request body could not be written";
  const bool socorro = config.protocol == CollectorProtocol::kSocorro;
  const bool sentry = config.protocol == CollectorProtocol::kSentry;
  bool written = true;
  if (sentry) {
    // What relay takes from the form's fields rather than filing them as "extra": the event ID
    // first (relay takes the first it finds, so a report sent again is the same event), the
    // release and the product as a tag.
    const std::string eventId = SentryEventId(uuid);
    if (!eventId.empty()) {
      written = form.Field("sentry[event_id]", eventId);
    }
    if (written && !config.version.empty()) {
      written = form.Field("sentry[release]", config.product.empty()
                                                  ? config.version
                                                  : config.product + "@" + config.version);
    }
    if (written && !config.product.empty()) {
      written = form.Field("sentry[tags][product]", config.product);
    }
  }
  written = written && form.Field(socorro ? "ProductName" : "prod", config.product) &&
            form.Field(socorro ? "Version" : "ver", config.version);
  if (written && config.clientId) {
    written = form.Field("guid", *config.clientId);
  }
  for (const auto& [name, value] : config.annotations) {
    written = written && form.Field(name, value);
  }
  written = written && WriteUserFields(config, fields, form);
  if (!written) {
    why = failedWrite;
    return FormResult::kFailed;
  }

  // Second pass: the dump; third: the attachments, in archive order.
  long long expanded = 0;
  AttachmentNames names(config.protocol);
  for (int round = 0; round < 2; ++round) {
    const bool dumpRound = round == 0;
    if (!dumpRound && config.attachments == AttachmentMode::kNone) {
      break;
    }
    if (!dumpRound && config.attachments == AttachmentMode::kArchive) {
      bool sinkFailed = false;
      if (!form.BeginFile("report.zip", "report.zip", "application/zip")) {
        why = failedWrite;
        return FormResult::kFailed;
      }
      if (!CopyFile(archive, archiveSize, form.sink(), sinkFailed)) {
        why = sinkFailed ? failedWrite : "it could not be read whole";
        return sinkFailed ? FormResult::kFailed : FormResult::kUnreadable;
      }
      if (!form.EndFile()) {
        why = failedWrite;
        return FormResult::kFailed;
      }
      break;
    }
    ArchivePass pass(source, archive, reading, why);
    if (!pass.ok()) {
      return FormResult::kUnreadable;
    }
    std::string name;
    bool regular = false;
    bool failed = false;
    for (long index = 0; pass.Next(name, regular, failed); ++index) {
      if (!regular || (index == dump) != dumpRound) {
        continue;
      }
      // Sentry shows a text attachment as text: its type is known from its first bytes, read
      // before the part's header is written.
      char sample[kTextSample];
      std::size_t sampled = 0;
      if (!dumpRound && sentry && !pass.Peek(sample, sizeof sample, sampled)) {
        return FormResult::kUnreadable;
      }
      bool begun = false;
      if (dumpRound) {
        begun = form.BeginFile("upload_file_minidump",
                               (uuid.empty() ? std::string("report") : uuid) + ".dmp",
                               "application/octet-stream");
      } else {
        std::string part;
        std::string file;
        names.Name(name, part, file);
        const bool text = sentry && LooksLikeText(reinterpret_cast<const unsigned char*>(sample),
                                                  sampled, sampled < sizeof sample);
        begun = form.BeginFile(part, file, text ? "text/plain" : "application/octet-stream");
      }
      if (!begun) {
        why = failedWrite;
        return FormResult::kFailed;
      }
      if (!pass.Put(form.sink(), sample, sampled, expanded) ||
          !pass.Copy(form.sink(), expanded, sample, sampled)) {
        return pass.sinkFailed() ? FormResult::kFailed : FormResult::kUnreadable;
      }
      if (!form.EndFile()) {
        why = failedWrite;
        return FormResult::kFailed;
      }
      if (dumpRound) {
        break;
      }
    }
    if (failed) {
      return FormResult::kUnreadable;
    }
  }
  if (!form.Close()) {
    why = failedWrite;
    return FormResult::kFailed;
  }
  return FormResult::kBuilt;
}

}  // namespace

CollectorBody::~CollectorBody() {
  CloseFile(file);
}

std::string QuotedFormName(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string quoted;
  quoted.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                    static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c == '"' || c < 0x20 || c == 0x7F || c1) {
      for (std::size_t k = 0; k < (c1 ? 2u : 1u); ++k) {
        const auto byte = static_cast<unsigned char>(name[i + k]);
        quoted += '%';
        quoted += kDigits[byte >> 4];
        quoted += kDigits[byte & 0x0F];
      }
      i += c1 ? 1 : 0;
    } else {
      quoted += name[i];
    }
  }
  return quoted;
}

std::string SentryEventIdOf(const std::string& uuid) {
  return SentryEventId(uuid);
}

std::pair<std::string, std::string> UserFieldNames(const HttpConfig& config) {
  switch (config.protocol) {
    case CollectorProtocol::kArchive:
      return {"comment", "email"};
    case CollectorProtocol::kMinidump:
      return {config.commentField, config.emailField};
    case CollectorProtocol::kSocorro:
      // The names Socorro's processor reads and its privacy rules keep from the public.
      return {"Comments", "Email"};
    case CollectorProtocol::kSentry:
      break;
  }
  return {};
}

std::string NewFormBoundary() {
  return "------------------------qrvsys" + RandomHex(16);
}

FormResult WriteCollectorForm(const FormSource& source, const std::string& boundary,
                              EntryReading reading, BodyOutput& output, std::string& why) {
  FormWriter form(output, boundary);
  return source.config.protocol == CollectorProtocol::kArchive
             ? WriteArchiveForm(source.config, form, source.uuid, source.flags, source.fields,
                                source.archive, source.archiveSize, source.reportName, why)
             : WriteMinidumpForm(source.config, form, source.uuid, source.fields, source.archive,
                                 source.archiveSize, reading, why);
}

FormResult WriteCollectorBody(const FormSource& source, const std::string& boundary,
                              EntryReading reading, BodyOutput& output, std::string& why) {
  if (!source.config.gzip) {
    return WriteCollectorForm(source, boundary, reading, output, why);
  }
  GzipOutput gzip(output);
  FormResult result = WriteCollectorForm(source, boundary, reading, gzip, why);
  if (result == FormResult::kBuilt && !gzip.Finish()) {
    why = kFailedWrite;
    result = FormResult::kFailed;
  }
  return result;
}

FormResult CollectorFormSize(const FormSource& source, const std::string& boundary, long long& size,
                             std::string& why) {
  if (!source.config.gzip) {
    CountOutput count;
    const FormResult result =
        WriteCollectorForm(source, boundary, EntryReading::kLibarchive, count, why);
    size = count.size();
    return result;
  }
  GzipCountOutput count;
  const FormResult result =
      WriteCollectorForm(source, boundary, EntryReading::kLibarchive, count, why);
  if (result != FormResult::kBuilt) {
    return result;
  }
  if (!count.Finish()) {
    why = "the compressed size of inflated entries is only known by compressing them";
    return FormResult::kFailed;
  }
  size = count.size();
  return FormResult::kBuilt;
}

FormResult BuildCollectorBody(const HttpConfig& config, const std::string& uuid, int32_t flags,
                              const ReportFields& fields, int archive, long long archiveSize,
                              const std::string& reportName, CollectorBody& body, std::string& why,
                              const std::string& boundary) {
  CloseFile(body.file);
  std::string failure;
  body.file = AnonymousTemporaryFile(failure);
  if (body.file < 0) {
    why = "no temporary file for the request body: " + failure;
    return FormResult::kFailed;
  }
  const std::string formBoundary = boundary.empty() ? NewFormBoundary() : boundary;
  body.contentType = "multipart/form-data; boundary=" + formBoundary;
  body.gzip = config.gzip;
  FileOutput file(body.file);
  const FormSource source{config, uuid, flags, fields, archive, archiveSize, reportName};
  const FormResult result =
      WriteCollectorBody(source, formBoundary, EntryReading::kLibarchive, file, why);
  if (result != FormResult::kBuilt) {
    return result;
  }
  if (!file.Finish()) {
    why = kFailedWrite;
    return FormResult::kFailed;
  }
  body.size = file.written();
  return FormResult::kBuilt;
}
