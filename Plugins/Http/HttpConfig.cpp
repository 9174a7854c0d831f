#include "HttpConfig.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {

constexpr const char* kConfigVariable = "QRVSYS_HTTP_CONFIG";
constexpr const char* kConfigFileName = "QRVSysIRSendReportHttp.json";
// A configuration is a few hundred bytes; anything much larger is not one.
constexpr off_t kLargestConfig = 1 << 20;
constexpr long long kDayMs = 24LL * 3600 * 1000;
constexpr long long kDaySeconds = 24LL * 3600;

// The folder of this plug-in library, found from the address of a function inside it.
std::string PluginFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PluginFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

enum class ReadResult { kRead, kMissing, kFailed };

ReadResult ReadConfigFile(const std::string& path, std::string& text, std::string& why) {
  struct stat status {};
  const QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(path.c_str(), status);
  if (!file.valid()) {
    if (errno == ENOENT) {
      return ReadResult::kMissing;
    }
    why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return ReadResult::kFailed;
  }
  if (status.st_size > kLargestConfig) {
    why = "larger than " + std::to_string(kLargestConfig) + " bytes";
    return ReadResult::kFailed;
  }
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      why = std::strerror(errno);
      return ReadResult::kFailed;
    }
    if (got == 0) {
      return ReadResult::kRead;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<off_t>(text.size()) > kLargestConfig) {
      why = "larger than " + std::to_string(kLargestConfig) + " bytes";
      return ReadResult::kFailed;
    }
  }
}

// Reads the keys of one JSON object, each at most once, into typed settings; the first problem
// is kept with the full name of its key.
class KeyReader {
 public:
  KeyReader(const QJsonObject& object, std::string prefix)
      : object_(object), prefix_(std::move(prefix)) {}

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  void String(const char* key, std::string& out) {
    const QJsonValue value = Take(key);
    if (value.isUndefined() || !ok()) {
      return;
    }
    if (!value.isString()) {
      Fail(key, "a text is expected");
      return;
    }
    out = value.toString().toStdString();
  }
  void OptionalString(const char* key, std::optional<std::string>& out) {
    if (object_.contains(QString::fromUtf8(key))) {
      std::string text;
      String(key, text);
      out = text;
    }
  }
  void Bool(const char* key, bool& out) {
    const QJsonValue value = Take(key);
    if (value.isUndefined() || !ok()) {
      return;
    }
    if (!value.isBool()) {
      Fail(key, "true or false is expected");
      return;
    }
    out = value.toBool();
  }
  void Integer(const char* key, long long lowest, long long highest, long long& out) {
    const QJsonValue value = Take(key);
    if (value.isUndefined() || !ok()) {
      return;
    }
    const double number = value.toDouble();
    if (!value.isDouble() || std::floor(number) != number || number < static_cast<double>(lowest) ||
        number > static_cast<double>(highest)) {
      Fail(key, "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                    " is expected");
      return;
    }
    out = static_cast<long long>(number);
  }
  void OptionalInteger(const char* key, long long lowest, long long highest,
                       std::optional<long>& out) {
    if (object_.contains(QString::fromUtf8(key))) {
      long long number = 0;
      Integer(key, lowest, highest, number);
      out = static_cast<long>(number);
    }
  }
  // One of `names`, by its position in the list.
  template <typename Enum>
  void Choice(const char* key, const std::vector<std::pair<const char*, Enum>>& names, Enum& out,
              const char* what) {
    const QJsonValue value = Take(key);
    if (value.isUndefined() || !ok()) {
      return;
    }
    if (!value.isString()) {
      Fail(key, "a text is expected");
      return;
    }
    const std::string text = value.toString().toStdString();
    for (const auto& [name, choice] : names) {
      if (text == name) {
        out = choice;
        return;
      }
    }
    std::string known;
    for (const auto& [name, choice] : names) {
      known += std::string(known.empty() ? "" : ", ") + name;
    }
    Fail(key, std::string("unknown ") + what + " '" + text + "' (known: " + known + ")");
  }
  QJsonObject Object(const char* key) {
    const QJsonValue value = Take(key);
    if (value.isUndefined() || !ok()) {
      return {};
    }
    if (!value.isObject()) {
      Fail(key, "an object is expected");
      return {};
    }
    return value.toObject();
  }
  // After every known key was taken: any key left is one this plug-in does not know, most often
  // a misspelt one, which must not pass for the default.
  void NoOtherKeys() {
    if (!ok()) {
      return;
    }
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (taken_.count(it.key().toStdString()) == 0) {
        Fail(it.key().toStdString().c_str(), "not a known key");
        return;
      }
    }
  }
  void Fail(const std::string& key, const std::string& why) {
    if (ok()) {
      why_ = "key '" + prefix_ + key + "': " + why;
    }
  }
  std::string Name(const std::string& key) const { return prefix_ + key; }

 private:
  QJsonValue Take(const char* key) {
    taken_[key] = true;
    return object_.value(QString::fromUtf8(key));
  }

  const QJsonObject& object_;
  std::string prefix_;
  std::map<std::string, bool> taken_;
  std::string why_;
};

}  // namespace

bool ReservedField(CollectorProtocol protocol, const std::string& name) {
  if (name == "upload_file_minidump") {
    return true;
  }
  switch (protocol) {
    case CollectorProtocol::kSocorro:
      // A Socorro-style collector discards any report that names its own identifier.
      return name == "ProductName" || name == "Version" || name == "guid" || name == "uuid";
    case CollectorProtocol::kMinidump:
    case CollectorProtocol::kSentry:
      return name == "prod" || name == "ver" || name == "guid";
    case CollectorProtocol::kArchive:
      return false;
  }
  return false;
}

const char* ProtocolName(CollectorProtocol protocol) {
  switch (protocol) {
    case CollectorProtocol::kArchive:
      return "archive";
    case CollectorProtocol::kMinidump:
      return "minidump";
    case CollectorProtocol::kSocorro:
      return "socorro";
    case CollectorProtocol::kSentry:
      return "sentry";
  }
  return "archive";
}

bool ParseHttpConfig(const std::string& text, const std::string& file, HttpConfig& config,
                     ConfigRefusal& refusal) {
  config = HttpConfig();
  config.file = file;
  refusal.file = file;
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError) {
    refusal.why = "not valid JSON at offset " + std::to_string(error.offset) + ": " +
                  error.errorString().toStdString();
    return false;
  }
  if (!document.isObject()) {
    refusal.why = "not valid JSON for it: an object of settings is expected";
    return false;
  }
  const QJsonObject root = document.object();
  KeyReader keys(root, "");
  keys.Choice<CollectorProtocol>("protocol",
                                 {{"archive", CollectorProtocol::kArchive},
                                  {"minidump", CollectorProtocol::kMinidump},
                                  {"socorro", CollectorProtocol::kSocorro},
                                  {"sentry", CollectorProtocol::kSentry}},
                                 config.protocol, "protocol");
  keys.String("product", config.product);
  keys.String("version", config.version);
  keys.OptionalString("clientId", config.clientId);
  keys.Choice<AttachmentMode>("attachments",
                              {{"entries", AttachmentMode::kEntries},
                               {"archive", AttachmentMode::kArchive},
                               {"none", AttachmentMode::kNone}},
                              config.attachments, "attachment mode");
  keys.Bool("gzip", config.gzip);
  keys.OptionalString("caFile", config.caFile);
  keys.OptionalInteger("connectTimeoutMs", 1, kDayMs, config.connectTimeoutMs);
  keys.OptionalInteger("timeoutMs", 1, kDayMs, config.timeoutMs);
  keys.OptionalInteger("lowSpeedBytesPerSecond", 1, 1LL << 30, config.lowSpeedBytesPerSecond);
  keys.OptionalInteger("lowSpeedSeconds", 1, kDaySeconds, config.lowSpeedSeconds);
  const QJsonObject annotations = keys.Object("annotations");
  const QJsonObject spool = keys.Object("spool");
  keys.NoOtherKeys();

  if (keys.ok() && config.clientId && config.clientId->empty()) {
    keys.Fail("clientId", "an identifier is expected; leave the key out to send none");
  }
  if (keys.ok() && config.caFile && config.caFile->empty()) {
    keys.Fail("caFile", "a file is expected; leave the key out for the system's CAs");
  }
  for (auto it = annotations.begin(); keys.ok() && it != annotations.end(); ++it) {
    const std::string name = it.key().toStdString();
    const std::string key = "annotations." + name;
    if (!it.value().isString()) {
      keys.Fail(key, "a text is expected");
    } else if (name.empty()) {
      keys.Fail(key, "a field needs a name");
    } else if (ReservedField(config.protocol, name)) {
      keys.Fail(key, std::string("the protocol '") + ProtocolName(config.protocol) +
                         "' sets this field itself or must not send it");
    } else {
      config.annotations.emplace_back(name, it.value().toString().toStdString());
    }
  }
  if (keys.ok()) {
    KeyReader spoolKeys(spool, "spool.");
    spoolKeys.String("dir", config.spool.dir);
    spoolKeys.Integer("maxReports", 0, 100000, config.spool.maxReports);
    spoolKeys.Integer("maxBytes", 0, 1LL << 40, config.spool.maxBytes);
    spoolKeys.Integer("maxAgeDays", 0, 3650, config.spool.maxAgeDays);
    spoolKeys.Integer("maxAttempts", 1, 1000, config.spool.maxAttempts);
    spoolKeys.Integer("firstRetrySeconds", 0, 30 * kDaySeconds, config.spool.firstRetrySeconds);
    spoolKeys.NoOtherKeys();
    if (spoolKeys.ok() && spool.contains("dir") && config.spool.dir.empty()) {
      spoolKeys.Fail("dir", "a folder is expected; leave the key out for the default");
    }
    if (spoolKeys.ok() && !config.spool.dir.empty() && config.spool.dir[0] != '/') {
      spoolKeys.Fail("dir", "an absolute folder is expected");
    }
    if (!spoolKeys.ok()) {
      refusal.why = spoolKeys.why();
      return false;
    }
  }
  if (!keys.ok()) {
    refusal.why = keys.why();
    return false;
  }
  return true;
}

bool LoadHttpConfig(HttpConfig& config, ConfigRefusal& refusal) {
  const char* named = std::getenv(kConfigVariable);
  const bool explicitFile = named != nullptr && *named != '\0';
  std::string path;
  if (explicitFile) {
    path = named;
  } else {
    const std::string folder = PluginFolder();
    if (folder.empty()) {
      config = HttpConfig();
      return true;
    }
    path = folder + "/" + kConfigFileName;
  }
  std::string text;
  std::string why;
  switch (ReadConfigFile(path, text, why)) {
    case ReadResult::kRead:
      return ParseHttpConfig(text, path, config, refusal);
    case ReadResult::kMissing:
      if (!explicitFile) {
        config = HttpConfig();
        return true;
      }
      // A file that was named and is not there is a mistake, not a wish for the defaults.
      why = std::strerror(ENOENT);
      break;
    case ReadResult::kFailed:
      break;
  }
  refusal.file = path;
  refusal.why = "cannot be read: " + why;
  return false;
}
