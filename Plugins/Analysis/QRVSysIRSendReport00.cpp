// Reference analysis plug-in: writes a summary of the report archive beside it, so that
// "Generate Full Report Now" leaves something a person can read. Results are documented in
// QRVSysIRSendReport00.h.
#include "QRVSysIRSendReport00.h"
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "QRVSysUrlRedaction.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr const char* kSummarySuffix = ".analysis.json";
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

QString FromUtf16(const QRVSysChar16* text) {
  return QString::fromUtf16(text);
}

// The address as the communication plug-in's trace shows it: credentials, query and fragment
// masked as libcurl would read the address.
QString ShownServerAddress(const QRVSysChar16* address) {
  const std::u16string shown = QRVSysRedactUrlUtf16(address);
  return QString::fromStdU16String(shown);
}

QString EntryType(const archive_entry* entry) {
  switch (archive_entry_filetype(const_cast<archive_entry*>(entry))) {
    case AE_IFREG:
      return QStringLiteral("file");
    case AE_IFDIR:
      return QStringLiteral("directory");
    case AE_IFLNK:
      return QStringLiteral("symlink");
    default:
      return QStringLiteral("other");
  }
}

QString EntryName(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
    return QString::fromUtf8(utf8);
  }
  const char* raw = archive_entry_pathname(entry);
  return raw != nullptr ? QString::fromUtf8(raw) : QString();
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

QString ErrorText(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? QString::fromUtf8(text) : QStringLiteral("unreadable");
}

// How far the summary got.
enum class Outcome { kComplete, kDamaged, kTruncated };

// Reads the archive entry by entry, streaming each entry's data through CRC-32, up to the bounds.
// `summary` says where and why when the archive could not be read whole.
Outcome SummariseEntries(const std::string& path, QJsonObject& summary) {
  QJsonArray entries;
  bool damaged = false;
  auto finish = [&](const QString& error, bool truncated = false) {
    summary.insert(QStringLiteral("entries"), entries);
    if (!error.isEmpty()) {
      summary.insert(QStringLiteral("error"), error);
      damaged = true;
    }
    summary.insert(QStringLiteral("complete"), !damaged);
    summary.insert(QStringLiteral("truncated"), truncated);
    return truncated ? Outcome::kTruncated : damaged ? Outcome::kDamaged : Outcome::kComplete;
  };
  auto stop = [&](const char* reason) {
    TraceWarning(path, reason);
    return finish(QString::fromUtf8(reason), true);
  };

  struct stat status {};
  const QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(path.c_str(), status);
  if (!file.valid()) {
    return finish(QStringLiteral("the archive cannot be opened"));
  }
  summary.insert(QStringLiteral("archiveSize"), static_cast<qint64>(status.st_size));

  const ArchiveReader reader(archive_read_new());
  if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
      archive_read_open_fd(reader.get(), file.get(), kReadBlock) != ARCHIVE_OK) {
    return finish(reader ? ErrorText(reader.get()) : QStringLiteral("out of memory"));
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
    QJsonObject item;
    item.insert(QStringLiteral("name"), EntryName(entry));
    item.insert(QStringLiteral("type"), EntryType(entry));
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
        item.insert(QStringLiteral("error"), ErrorText(reader.get()));
        damaged = true;
        if (read == ARCHIVE_FATAL) {
          entries.append(item);
          return finish(ErrorText(reader.get()));
        }
        break;
      }
      if (length > kMaxBytes - totalBytes) {
        // The entry is listed as far as it was read, without a checksum of a part.
        item.insert(QStringLiteral("size"), static_cast<qint64>(size + (kMaxBytes - totalBytes)));
        item.insert(QStringLiteral("truncated"), true);
        entries.append(item);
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
    item.insert(QStringLiteral("size"), static_cast<qint64>(size));
    item.insert(QStringLiteral("crc32"),
                QStringLiteral("%1").arg(static_cast<qulonglong>(crc), 8, 16, QLatin1Char('0')));
    entries.append(item);
  }
  return finish(QString());
}

bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.constData() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    written += n;
  }
  return true;
}

// Writes `bytes` to `target` through a new temporary file in the same folder and a rename, so
// readers see the old summary or the new one, never a part; a link or file planted at `target`
// is replaced as a name, never written through.
bool WriteAtomically(const std::string& target, const QByteArray& bytes) {
  std::string temporary = target + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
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
    std::string path;
    if (QRVSysNativePath(reportPath, path) != 0) {
      return QRVSYS_ANALYSIS_BAD_ARGUMENT;
    }
    const QString archivePath = QString::fromStdString(path);
    QJsonObject summary;
    summary.insert(QStringLiteral("uuid"), FromUtf16(uuid));
    summary.insert(QStringLiteral("server"), ShownServerAddress(serverUrl));
    summary.insert(QStringLiteral("archive"), archivePath.section(QLatin1Char('/'), -1));
    const Outcome outcome = SummariseEntries(path, summary);
    if (!WriteAtomically(path + kSummarySuffix,
                         QJsonDocument(summary).toJson(QJsonDocument::Indented))) {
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
