// SPDX-License-Identifier: MIT
// Example communication plug-in: "sends" a report by copying its archive into the folder named by
// the environment variable QRVSYS_EXAMPLE_SPOOL, as <uuid>.zip, for a separate uploader to pick up.
// It has the optional progress and extensible entry points too, so the dialog shows how far the
// copy has got, can stop it, and hears why a copy failed.
#include <QRVSysIRSendReportPlugin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#endif

namespace {

// The file-system calls, UTF-16 through and through on Windows (its narrow names would go through
// the code page and lose characters).
#ifdef _WIN32
std::filesystem::path SpoolFolder() {
  const wchar_t* spool = _wgetenv(L"QRVSYS_EXAMPLE_SPOOL");
  return spool == nullptr ? std::filesystem::path() : std::filesystem::path(spool);
}
std::FILE* OpenForReading(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"rb");
}
// A new file only: never replaces an existing file and never writes through a link.
std::FILE* CreateNew(const std::filesystem::path& path) {
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (fd >= 0 && file == nullptr) {
    _close(fd);
  }
  return file;
}
#else
std::filesystem::path SpoolFolder() {
  const char* spool = std::getenv("QRVSYS_EXAMPLE_SPOOL");
  return spool == nullptr ? std::filesystem::path() : std::filesystem::path(spool);
}
std::FILE* OpenForReading(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "rb");
}
// "x": never replaces an existing file and never writes through a link.
std::FILE* CreateNew(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wbx");
}
#endif

// The identifier becomes a file name, so only letters, digits and '-' are accepted.
bool IsPlainIdentifier(const std::u16string& id) {
  if (id.empty() || id.size() > 64) {
    return false;
  }
  for (char16_t c : id) {
    const bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                       (c >= u'A' && c <= u'Z') || c == u'-';
    if (!plain) {
      return false;
    }
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What the dialog may show when the copy did not happen; none after a copy.
const QRVSysChar16* ReasonOf(int result) {
  switch (result) {
    case 0:
      return nullptr;
    case 1:
      return u"the example plug-in is not configured, or the identifier is not plain";
    case QRVSYS_SEND_CANCELLED:
      return u"the copy was stopped";
    default:
      return u"the report could not be copied into the spool folder";
  }
}

}  // namespace

// 0: the archive was copied, so the dialog may delete it.
// 1: not configured (no QRVSYS_EXAMPLE_SPOOL), a null argument, or an identifier that is not plain.
// 2: the copy failed: no such archive or folder, or a file of that name is already there.
// QRVSYS_SEND_CANCELLED: `progress` asked to stop; the partial copy is gone.
QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginProgressW(
    const QRVSysChar16* serverUrl, const QRVSysChar16* uuid, const QRVSysChar16* reportPath,
    int* flags, QRVSysIRSendReportProgress_t progress, void* context) {
  (void)serverUrl;  // this plug-in does not use the network
  (void)flags;
  if (uuid == nullptr || reportPath == nullptr || !IsPlainIdentifier(uuid)) {
    return 1;
  }
  try {
    const std::filesystem::path spool = SpoolFolder();
    if (spool.empty()) {
      return 1;
    }
    // std::filesystem converts the UTF-16 strings to the file system's encoding.
    const std::filesystem::path source(std::u16string{reportPath});
    const std::filesystem::path target =
        spool / std::filesystem::path(std::u16string{uuid} + u".zip");
    std::error_code error;
    const std::uint64_t total = std::filesystem::file_size(source, error);
    const File in(OpenForReading(source));
    if (error || !in) {
      return 2;
    }
    File out(CreateNew(target));
    if (!out) {
      return 2;
    }
    std::vector<char> block(1 << 20);
    std::uint64_t done = 0;
    std::chrono::steady_clock::time_point lastReport{};  // the first block is reported
    int answer = QRVSYS_PROGRESS_GO_ON;
    bool copied = true;
    for (;;) {
      const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
      if (n == 0) {
        copied = std::ferror(in.get()) == 0;
        break;
      }
      if (std::fwrite(block.data(), 1, n, out.get()) != n) {
        copied = false;
        break;
      }
      done += n;
      // At most every 100 ms, as the header asks.
      const auto now = std::chrono::steady_clock::now();
      if (progress != nullptr && now - lastReport >= std::chrono::milliseconds(100)) {
        lastReport = now;
        answer = progress(context, done, total);
        if (answer != QRVSYS_PROGRESS_GO_ON) {
          break;
        }
      }
    }
    copied = std::fclose(out.release()) == 0 && copied;
    if (answer != QRVSYS_PROGRESS_GO_ON || !copied) {
      std::filesystem::remove(target, error);  // no half report for the uploader
      return answer != QRVSYS_PROGRESS_GO_ON ? QRVSYS_SEND_CANCELLED : 2;
    }
    if (progress != nullptr) {
      progress(context, done, total);  // and once at the end
    }
    return 0;
  } catch (...) {
    return 2;  // no exception may reach the dialog
  }
}

// The extensible entry point: the same copy, and its outcome for the dialog. It reads only the
// members that each structure's size covers, so an older dialog works with it too. A spool has
// no report ID to give; an uploader that sends the user's text fields reads request->fields.
QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginExW(const QRVSysSendRequest* request,
                                                        const QRVSysSendCallbacks* callbacks) {
  if (!QRVSYS_STRUCT_HAS(request, QRVSysSendRequest, flags)) {
    return 1;
  }
  const bool hasProgress = QRVSYS_STRUCT_HAS(callbacks, QRVSysSendCallbacks, progress);
  const int result = QRVSysIRSendReportComPluginProgressW(
      request->serverUrl, request->uuid, request->reportPath, request->flags,
      hasProgress ? callbacks->progress : nullptr, hasProgress ? callbacks->context : nullptr);
  if (QRVSYS_STRUCT_HAS(callbacks, QRVSysSendCallbacks, result) && callbacks->result != nullptr) {
    callbacks->result(callbacks->context, nullptr, nullptr, ReasonOf(result));
  }
  return result;
}

// The plain entry point: the same copy, without progress.
QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportComPluginW(const QRVSysChar16* serverUrl,
                                                          const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          int32_t* flags) {
  return QRVSysIRSendReportComPluginProgressW(serverUrl, uuid, reportPath, flags, nullptr, nullptr);
}
