#include "ArchiveSummary.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "CentralDirectoryScan.h"
#include "FastEntryCheck.h"
#include "QRVSysArchiveNames.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
// The dialog waits for this call, so a hostile archive must not hold it for long. What makes a
// decompression bomb is refused before anything is inflated: entries whose data overlap in the
// file (one deflate stream shared by thousands of entries expands a few hundred kilobytes into
// tens of gigabytes), and sizes that add up to more than deflate can expand the whole archive
// into (a stream gives at most 1,032 bytes per byte; with no overlap, that bounds all the reading
// too). Within those, every entry is read, however large, for at most 30 seconds; an archive
// that takes longer (terabytes of zeros in a large file) is summarised as far as it got, and so
// is one of more entries than the preview's extraction takes.
constexpr std::uint64_t kMaxEntries = 100000;
constexpr std::uint64_t kDeflateRatio = 1032;
constexpr std::chrono::seconds kReadingTime(30);

struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

const char* EntryType(const archive_entry* entry) {
  switch (archive_entry_filetype(const_cast<archive_entry*>(entry))) {
    case AE_IFREG:
      return "file";
    case AE_IFDIR:
      return "directory";
    case AE_IFLNK:
      return "symlink";
    default:
      return "other";
  }
}

// The CRC-32 as 8 lowercase hex digits.
std::string Crc32Text(std::uint32_t crc) {
  char text[17];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
  return text;
}

// Why a summary stops short: the text of its "error" and of the Warning.
constexpr const char* kTooManyEntries = "the archive holds more than 100000 entries";
constexpr const char* kTooLong = "the archive takes more than 30 seconds to read";
constexpr const char* kOverlapping = "the data of the archive's entries overlap";
static_assert(kMaxEntries == 100000 && kReadingTime.count() == 30, "the texts name the bounds");

bool PastTheRatio(std::uint64_t declared, std::uint64_t archiveSize) {
  return archiveSize <= UINT64_MAX / kDeflateRatio && declared > archiveSize * kDeflateRatio;
}

std::string RatioText(std::uint64_t declared, std::uint64_t archiveSize) {
  return "the archive's entries declare " + std::to_string(declared) +
         " bytes, more than deflate expands its " + std::to_string(archiveSize) + " bytes into";
}

void TraceWarning(const std::string& path, const std::string& reason) {
  QRVSysTrace trace("WATCHDOG");
  trace.Warning("Report analysis of '%s' stopped: %s; the summary is truncated", path.c_str(),
                reason.c_str());
}

// libarchive's message, without the line break some of its messages end in.
std::string ErrorText(archive* reader) {
  const char* text = archive_error_string(reader);
  std::string error = text != nullptr ? text : "unreadable";
  while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
    error.pop_back();
  }
  return error;
}

// Empty when the archive's central directory lists exactly the `read` entries the reader gave;
// else why the summary is not the whole archive. The reader takes the entries from the directory
// and shows entries that share one local header once: a directory of 2,000 such entries reads as
// one, and only the directory's own count tells.
std::string DirectoryDisagreement(bool scanned, const DirectoryScan& scan, std::uint64_t read) {
  if (!scanned) {
    return "the archive's central directory cannot be read whole";
  }
  if (scan.records != read) {
    return "the central directory lists " + std::to_string(scan.records) +
           " entries; the summary has " + std::to_string(read);
  }
  if (scan.declared != read) {
    return "the central directory's end record counts " + std::to_string(scan.declared) +
           " entries; the summary has " + std::to_string(read);
  }
  return std::string();
}

// zlib's crc32 takes at most a uInt at a time.
std::uint32_t AddCrc(std::uint32_t crc, const void* block, std::size_t length) {
  const auto* bytes = static_cast<const Bytef*>(block);
  uLong sum = crc;
  for (std::size_t done = 0; done < length;) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(length - done, 1u << 30));
    sum = crc32(sum, bytes + done, step);
    done += step;
  }
  return static_cast<std::uint32_t>(sum);
}

}  // namespace

Outcome SummariseEntries(const ArchiveName& name, Json& summary, const SummaryOptions& options,
                         SummaryCounts* counts) {
  const std::chrono::steady_clock::time_point deadline = options.now() + kReadingTime;
  const auto late = [&] { return options.now() >= deadline; };
  Json entries = Json::array();
  bool damaged = false;
  auto finish = [&](const std::string& error, bool truncated = false) {
    summary["entries"] = std::move(entries);
    if (!error.empty()) {
      summary["error"] = error;
      damaged = true;
    }
    summary["complete"] = !damaged;
    summary["truncated"] = truncated;
    return truncated ? Outcome::kTruncated : damaged ? Outcome::kDamaged : Outcome::kComplete;
  };
  auto stop = [&](const std::string& reason) {
    TraceWarning(name.utf8, reason);
    return finish(reason, true);
  };
  // The entry the reading stopped in is listed as far as it was read, without a checksum of a
  // part.
  auto stopIn = [&](Json& item, std::uint64_t size) {
    item["size"] = size;
    item["truncated"] = true;
    entries.push_back(std::move(item));
    return stop(kTooLong);
  };

  const ArchiveFile file(name);
  if (!file.valid()) {
    return finish("the archive cannot be opened");
  }
  summary["archiveSize"] = file.size();

  DirectoryScan scan;
  const bool scanned = ScanCentralDirectory(
      file.size(),
      [&file](std::uint64_t offset, void* buffer, std::size_t size) {
        return file.ReadAt(offset, buffer, size);
      },
      kMaxEntries, scan);
  if (scanned && scan.overlap) {
    return stop(kOverlapping);
  }
  if (scanned && PastTheRatio(scan.declaredBytes, file.size())) {
    return stop(RatioText(scan.declaredBytes, file.size()));
  }

  // Every header is read below, on this thread, while it lives.
  const QRVSysArchiveNameLocale names;
  const ArchiveReader reader(archive_read_new());
  if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
      file.OpenReader(reader.get(), kReadBlock) != ARCHIVE_OK) {
    return finish(reader ? ErrorText(reader.get()) : "out of memory");
  }
  // libarchive gives the entries of the scan, in its order, when it reads this directory: the
  // fast check then reads each one's data from where the scan found it.
  const std::unique_ptr<FastEntryCheck> fast =
      options.fastData && scanned && scan.sameAsReader ? MakeFastEntryCheck(file) : nullptr;
  const std::function<bool(std::uint64_t)> keepGoing = [&](std::uint64_t) { return !late(); };
  for (std::uint64_t count = 0;; ++count) {
    if (late()) {
      return stop(kTooLong);
    }
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header == ARCHIVE_EOF) {
      break;
    }
    if (header < ARCHIVE_WARN) {
      return finish(ErrorText(reader.get()));
    }
    if (count == kMaxEntries) {
      return stop(kTooManyEntries);
    }
    Json item = Json::object();
    // The name as the archive holds it; bytes that are not UTF-8 are replaced when the summary is
    // written (see Serialise).
    item["name"] = QRVSysArchiveEntryName(entry);
    item["type"] = EntryType(entry);
    // Only a file has data that libarchive reads; of the others it gives none.
    if (fast && count < scan.entries.size() && scan.entries[count].agrees &&
        archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) == scan.entries[count].size) {
      std::uint64_t produced = 0;
      const FastEntryCheck::Result checked = fast->Check(scan.entries[count], keepGoing, produced);
      if (checked == FastEntryCheck::Result::kStopped) {
        return stopIn(item, produced);
      }
      if (checked == FastEntryCheck::Result::kChecked) {
        item["size"] = produced;
        item["crc32"] = Crc32Text(scan.entries[count].crc);
        entries.push_back(std::move(item));
        if (counts != nullptr) {
          ++counts->checkedFast;
        }
        continue;
      }
    }
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    for (;;) {
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader.get(), &block, &length, &offset);
      if (read == ARCHIVE_EOF) {
        break;
      }
      if (read < ARCHIVE_WARN) {
        // A damaged or encrypted entry: say so and go on with the next one, unless the
        // archive itself can no longer be read.
        item["error"] = ErrorText(reader.get());
        damaged = true;
        if (read == ARCHIVE_FATAL) {
          entries.push_back(std::move(item));
          return finish(ErrorText(reader.get()));
        }
        break;
      }
      crc = AddCrc(crc, block, length);
      size += length;
      if (read == ARCHIVE_WARN) {
        // Its last block, with what libarchive found wrong with the whole: a size or a CRC-32
        // other than recorded.
        item["error"] = ErrorText(reader.get());
        damaged = true;
        break;
      }
      if (late()) {
        return stopIn(item, size);
      }
    }
    item["size"] = size;
    item["crc32"] = Crc32Text(crc);
    entries.push_back(std::move(item));
  }
  return finish(DirectoryDisagreement(scanned, scan, entries.size()));
}

std::string Serialise(const Json& summary) {
  return summary.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}
