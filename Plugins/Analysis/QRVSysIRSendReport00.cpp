// Reference analysis plug-in: writes a summary of the report archive beside it, so that
// "Generate Full Report Now" leaves something a person can read. Results are documented in
// QRVSysIRSendReportPlugin.h.
#include <QRVSysIRSendReportPlugin.h>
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
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "QRVSysPluginFileDescriptor.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr const char* kSummarySuffix = ".analysis.json";

struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

QString FromUtf16(const QRVSysChar16* text) {
  return QString::fromUtf16(text);
}

// Only an absolute URL with a host is shown, and then without anything that may be a secret:
// user name, password, query and fragment. Anything else is left out rather than guessed at.
QString ShownServerAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
    return QString();
  }
  return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::FullyEncoded);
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

QString ErrorText(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? QString::fromUtf8(text) : QStringLiteral("unreadable");
}

// Reads the archive entry by entry, streaming each entry's data through CRC-32. False when the
// archive could not be read whole; `summary` then says where and why.
bool SummariseEntries(const std::string& path, QJsonObject& summary) {
  QJsonArray entries;
  bool complete = true;
  auto finish = [&](const QString& error) {
    summary.insert(QStringLiteral("entries"), entries);
    if (!error.isEmpty()) {
      summary.insert(QStringLiteral("error"), error);
      complete = false;
    }
    summary.insert(QStringLiteral("complete"), complete);
    return complete;
  };

  // Non-blocking so that a FIFO at the name cannot hang the dialog; only a regular file is read.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return finish(QStringLiteral("the archive cannot be opened"));
  }
  summary.insert(QStringLiteral("archiveSize"), static_cast<qint64>(status.st_size));

  const ArchiveReader reader(archive_read_new());
  if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
      archive_read_open_fd(reader.get(), file.get(), kReadBlock) != ARCHIVE_OK) {
    return finish(reader ? ErrorText(reader.get()) : QStringLiteral("out of memory"));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header == ARCHIVE_EOF) {
      break;
    }
    if (header < ARCHIVE_WARN) {
      return finish(ErrorText(reader.get()));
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
        complete = false;
        if (read == ARCHIVE_FATAL) {
          entries.append(item);
          return finish(ErrorText(reader.get()));
        }
        break;
      }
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
    const QString archivePath = FromUtf16(reportPath);
    const std::string path = archivePath.toStdString();
    QJsonObject summary;
    summary.insert(QStringLiteral("uuid"), FromUtf16(uuid));
    summary.insert(QStringLiteral("server"), ShownServerAddress(FromUtf16(serverUrl)));
    summary.insert(QStringLiteral("archive"), archivePath.section(QLatin1Char('/'), -1));
    const bool complete = SummariseEntries(path, summary);
    if (!WriteAtomically(path + kSummarySuffix,
                         QJsonDocument(summary).toJson(QJsonDocument::Indented))) {
      return QRVSYS_ANALYSIS_WRITE_FAILED;
    }
    return complete ? QRVSYS_ANALYSIS_WRITTEN : QRVSYS_ANALYSIS_ARCHIVE_DAMAGED;
  } catch (...) {
    // Nothing may cross into the dialog; only exhausted memory can land here.
    return QRVSYS_ANALYSIS_WRITE_FAILED;
  }
}
