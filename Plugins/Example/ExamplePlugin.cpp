// Example communication plug-in: "sends" a report by copying its archive into the folder named by
// the environment variable QRVSYS_EXAMPLE_SPOOL, as <uuid>.zip, for a separate uploader to pick up.
#include <QRVSysIRSendReportPlugin.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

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

}  // namespace

// 0: the archive was copied, so the dialog may delete it.
// 1: not configured (no QRVSYS_EXAMPLE_SPOOL), a null argument, or an identifier that is not plain.
// 2: the copy failed: no such archive or folder, or a file of that name is already there.
QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportComPluginW(const QRVSysChar16* serverUrl,
                                                          const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          int32_t* flags) {
  (void)serverUrl;  // this plug-in does not use the network
  (void)flags;
  const char* spool = std::getenv("QRVSYS_EXAMPLE_SPOOL");
  if (spool == nullptr || *spool == '\0' || uuid == nullptr || reportPath == nullptr ||
      !IsPlainIdentifier(uuid)) {
    return 1;
  }
  try {
    // std::filesystem converts the UTF-16 strings to the file system's encoding.
    const std::filesystem::path source(std::u16string{reportPath});
    const std::filesystem::path target =
        std::filesystem::path(spool) / std::filesystem::path(std::u16string{uuid} + u".zip");
    std::error_code error;
    // copy_options::none never replaces an existing file and never writes through a link.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, error);
    return error ? 2 : 0;
  } catch (...) {
    return 2;  // no exception may reach the dialog
  }
}
