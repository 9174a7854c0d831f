// SPDX-License-Identifier: MIT
// Reference analysis plug-in: writes a summary of the report archive beside it, so that
// "Generate Full Report Now" leaves something a person can read. Results are documented in
// QRVSysIRSendReport00.h.
#include "QRVSysIRSendReport00.h"
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "AnalysisFiles.h"
#include "CentralDirectoryCount.h"
#include "QRVSysArchiveNames.h"
#include "QRVSysUrlRedaction.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
// The dialog waits for this call, so a hostile archive must not hold it for long: entries whose
// data overlap in one deflate stream expand a few hundred kilobytes into tens of gigabytes. The
// bounds are the preview extraction's entry count and its smallest byte budget, 1 GiB, which
// inflates and checksums in about three seconds. The extraction's budget grows with the archive's
// size; this one does not, since what it bounds is the time the dialog waits. A report that
// expands further is summarised as far as the bound, and marked as truncated.
constexpr std::uint64_t kMaxEntries = 100000;
constexpr std::uint64_t kMaxBytes = 1ull << 30;

struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;
using Json = nlohmann::json;

// The address as the communication plug-in's trace shows it: credentials, query and fragment
// masked as libcurl would read the address.
std::string ShownServerAddress(const QRVSysChar16* address) {
  return ZINUtf16ToUtf8(QRVSysRedactUrlUtf16(address));
}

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
std::string Crc32Text(uLong crc) {
  char text[17];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
  return text;
}

// Why a summary stops short: the text of its "error" and of the Warning.
constexpr const char* kTooManyEntries = "the archive holds more than 100000 entries";
constexpr const char* kTooManyBytes = "the archive expands to more than 1073741824 bytes";
static_assert(kMaxEntries == 100000 && kMaxBytes == 1073741824, "the texts name the bounds");

void TraceWarning(const std::string& path, const char* reason) {
  QRVSysTrace trace("WATCHDOG");
  trace.Warning("Report analysis of '%s' stopped: %s; the summary is truncated", path.c_str(),
                reason);
}

std::string ErrorText(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "unreadable";
}

// Empty when the archive's central directory lists exactly the `read` entries the reader gave;
// else why the summary is not the whole archive. The reader takes the entries from the directory
// and shows entries that share one local header once: a directory of 2,000 such entries reads as
// one, and only the directory's own count tells.
std::string DirectoryDisagreement(const ArchiveFile& file, std::uint64_t read) {
  CentralDirectoryCount count;
  const bool counted = CountCentralDirectory(
      file.size(),
      [&file](std::uint64_t offset, void* buffer, std::size_t size) {
        return file.ReadAt(offset, buffer, size);
      },
      kMaxEntries, count);
  if (!counted) {
    return "the archive's central directory cannot be read whole";
  }
  if (count.records != read) {
    return "the central directory lists " + std::to_string(count.records) +
           " entries; the summary has " + std::to_string(read);
  }
  if (count.declared != read) {
    return "the central directory's end record counts " + std::to_string(count.declared) +
           " entries; the summary has " + std::to_string(read);
  }
  return std::string();
}

// How far the summary got.
enum class Outcome { kComplete, kDamaged, kTruncated };

// Reads the archive entry by entry, streaming each entry's data through CRC-32, up to the bounds.
// `summary` says where and why when the archive could not be read whole.
Outcome SummariseEntries(const ArchiveName& name, Json& summary) {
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
  auto stop = [&](const char* reason) {
    TraceWarning(name.utf8, reason);
    return finish(reason, true);
  };

  const ArchiveFile file(name);
  if (!file.valid()) {
    return finish("the archive cannot be opened");
  }
  summary["archiveSize"] = file.size();

  // Every header is read below, on this thread, while it lives.
  const QRVSysArchiveNameLocale names;
  const ArchiveReader reader(archive_read_new());
  if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
      file.OpenReader(reader.get(), kReadBlock) != ARCHIVE_OK) {
    return finish(reader ? ErrorText(reader.get()) : "out of memory");
  }
  std::uint64_t totalBytes = 0;
  for (std::uint64_t count = 0;; ++count) {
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
    uLong crc = crc32(0L, Z_NULL, 0);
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
      if (length > kMaxBytes - totalBytes) {
        // The entry is listed as far as it was read, without a checksum of a part.
        item["size"] = size + (kMaxBytes - totalBytes);
        item["truncated"] = true;
        entries.push_back(std::move(item));
        return stop(kTooManyBytes);
      }
      totalBytes += length;
      // zlib's crc32 takes at most a uInt at a time.
      const auto* bytes = static_cast<const Bytef*>(block);
      for (size_t done = 0; done < length;) {
        const uInt step = static_cast<uInt>(std::min<size_t>(length - done, 1u << 30));
        crc = crc32(crc, bytes + done, step);
        done += step;
      }
      size += length;
    }
    item["size"] = size;
    item["crc32"] = Crc32Text(crc);
    entries.push_back(std::move(item));
  }
  return finish(DirectoryDisagreement(file, entries.size()));
}

// The summary's text: keys in alphabetical order, four spaces of indentation and a final line
// break. Names are the archive's bytes; any that are not UTF-8 show U+FFFD in their place.
std::string Serialise(const Json& summary) {
  return summary.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportItfPluginW(const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          const QRVSysChar16* serverUrl,
                                                          int32_t* options) {
  (void)options;  // always 0 from the dialog; no options are defined
  if (uuid == nullptr || reportPath == nullptr || serverUrl == nullptr || reportPath[0] == u'\0') {
    return QRVSYS_ANALYSIS_BAD_ARGUMENT;
  }
  try {
    // The archive's name must be exact: a lone surrogate would name another file, and the
    // summary beside it too.
    ArchiveName name{reportPath, {}};
    if (QRVSysNativePath(reportPath, name.utf8) != 0) {
      return QRVSYS_ANALYSIS_BAD_ARGUMENT;
    }
    Json summary = Json::object();
    summary["uuid"] = ZINUtf16ToUtf8(uuid);
    summary["server"] = ShownServerAddress(serverUrl);
    summary["archive"] = ArchiveFileName(name.utf8);
    const Outcome outcome = SummariseEntries(name, summary);
    if (!WriteSummaryBeside(name, Serialise(summary))) {
      return QRVSYS_ANALYSIS_WRITE_FAILED;
    }
    switch (outcome) {
      case Outcome::kComplete:
        return QRVSYS_ANALYSIS_WRITTEN;
      case Outcome::kDamaged:
        return QRVSYS_ANALYSIS_ARCHIVE_DAMAGED;
      case Outcome::kTruncated:
        return QRVSYS_ANALYSIS_TRUNCATED;
    }
    return QRVSYS_ANALYSIS_ARCHIVE_DAMAGED;
  } catch (...) {
    // Nothing may cross into the dialog; only exhausted memory can land here.
    return QRVSYS_ANALYSIS_WRITE_FAILED;
  }
}
