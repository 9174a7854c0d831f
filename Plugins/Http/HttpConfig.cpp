#include "HttpConfig.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "HttpConfigFile.h"
#include "ZINFramework/QRVSysJsonDepth.h"
#include "ZINFramework/QRVSysStateFolder.h"

namespace {

constexpr const char* kConfigFileName = "QRVSysIRSendReportHttp.json";
constexpr long long kDayMs = 24LL * 3600 * 1000;
constexpr long long kDaySeconds = 24LL * 3600;

// Reads the keys of one JSON object, each at most once, into typed settings; the first problem
// is kept with the full name of its key.
class KeyReader {
 public:
  KeyReader(const nlohmann::json& object, std::string prefix)
      : object_(object), prefix_(std::move(prefix)) {}

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  void String(const char* key, std::string& out) {
    const nlohmann::json& value = Take(key);
    if (value.is_discarded() || !ok()) {
      return;
    }
    if (!value.is_string()) {
      Fail(key, "a text is expected");
      return;
    }
    out = value.get<std::string>();
  }
  void OptionalString(const char* key, std::optional<std::string>& out) {
    if (object_.count(key) != 0) {
      std::string text;
      String(key, text);
      out = text;
    }
  }
  void Bool(const char* key, bool& out) {
    const nlohmann::json& value = Take(key);
    if (value.is_discarded() || !ok()) {
      return;
    }
    if (!value.is_boolean()) {
      Fail(key, "true or false is expected");
      return;
    }
    out = value.get<bool>();
  }
  void Integer(const char* key, long long lowest, long long highest, long long& out) {
    const nlohmann::json& value = Take(key);
    if (value.is_discarded() || !ok()) {
      return;
    }
    const double number = value.is_number() ? value.get<double>() : 0;
    if (!value.is_number() || std::floor(number) != number ||
        number < static_cast<double>(lowest) || number > static_cast<double>(highest)) {
      Fail(key, "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                    " is expected");
      return;
    }
    out = static_cast<long long>(number);
  }
  void OptionalInteger(const char* key, long long lowest, long long highest,
                       std::optional<long>& out) {
    if (object_.count(key) != 0) {
      long long number = 0;
      Integer(key, lowest, highest, number);
      out = static_cast<long>(number);
    }
  }
  // One of `names`, by its position in the list.
  template <typename Enum>
  void Choice(const char* key, const std::vector<std::pair<const char*, Enum>>& names, Enum& out,
              const char* what) {
    const nlohmann::json& value = Take(key);
    if (value.is_discarded() || !ok()) {
      return;
    }
    if (!value.is_string()) {
      Fail(key, "a text is expected");
      return;
    }
    const std::string text = value.get<std::string>();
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
  // The object itself, never a copy: copying a tree walks it level by level.
  const nlohmann::json& Object(const char* key) {
    static const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& value = Take(key);
    if (value.is_discarded() || !ok()) {
      return empty;
    }
    if (!value.is_object()) {
      Fail(key, "an object is expected");
      return empty;
    }
    return value;
  }
  // After every known key was taken: any key left is one this plug-in does not know, most often
  // a misspelt one, which must not pass for the default.
  void NoOtherKeys() {
    if (!ok()) {
      return;
    }
    for (const auto& [key, value] : object_.items()) {
      if (taken_.count(key) == 0) {
        Fail(key, "not a known key");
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
  // The value of `key`; a discarded value (never one a document holds) when it is missing.
  const nlohmann::json& Take(const char* key) {
    static const nlohmann::json missing(nlohmann::json::value_t::discarded);
    taken_[key] = true;
    const auto found = object_.find(key);
    return found == object_.end() ? missing : *found;
  }

  const nlohmann::json& object_;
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
      // A Socorro-style collector discards any report that names its own identifier; the user's
      // comment and address go under the names its processor knows.
      return name == "ProductName" || name == "Version" || name == "guid" || name == "uuid" ||
             name == "Comments" || name == "Email";
    case CollectorProtocol::kMinidump:
      return name == "prod" || name == "ver" || name == "guid";
    case CollectorProtocol::kSentry:
      // The event fields the sentry form sets from the report and the configuration.
      return name == "prod" || name == "ver" || name == "guid" || name == "sentry[event_id]" ||
             name == "sentry[release]" || name == "sentry[tags][product]";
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

const char* AttachmentModeName(AttachmentMode mode) {
  switch (mode) {
    case AttachmentMode::kEntries:
      return "entries";
    case AttachmentMode::kArchive:
      return "archive";
    case AttachmentMode::kNone:
      return "none";
  }
  return "entries";
}

bool ProtocolByName(const std::string& name, CollectorProtocol& protocol) {
  for (const CollectorProtocol known : {CollectorProtocol::kArchive, CollectorProtocol::kMinidump,
                                        CollectorProtocol::kSocorro, CollectorProtocol::kSentry}) {
    if (name == ProtocolName(known)) {
      protocol = known;
      return true;
    }
  }
  return false;
}

bool AttachmentModeByName(const std::string& name, AttachmentMode& mode) {
  for (const AttachmentMode known :
       {AttachmentMode::kEntries, AttachmentMode::kArchive, AttachmentMode::kNone}) {
    if (name == AttachmentModeName(known)) {
      mode = known;
      return true;
    }
  }
  return false;
}

bool ParseHttpConfig(const std::string& text, const std::string& file, HttpConfig& config,
                     ConfigRefusal& refusal) {
  config = HttpConfig();
  config.file = file;
  refusal.file = file;
  if (!QRVSysJsonNestingWithin(text)) {
    refusal.why = "not valid JSON for it: nested deeper than " +
                  std::to_string(kQRVSysJsonDeepest) + " levels";
    return false;
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // The library's own words, after its "[json.exception...] ... column N: " preamble.
    const std::string what = error.what();
    const std::size_t column = what.find("column ");
    const std::size_t words = column == std::string::npos ? column : what.find(": ", column);
    refusal.why = "not valid JSON at offset " + std::to_string(error.byte) + ": " +
                  (words == std::string::npos ? what : what.substr(words + 2));
    return false;
  } catch (const nlohmann::json::exception& error) {
    // Valid JSON the library cannot hold, such as a number beyond a double's range: its words
    // after the "[json.exception...] " preamble.
    const std::string what = error.what();
    const std::size_t words = what.find("] ");
    refusal.why =
        "not valid JSON for it: " + (words == std::string::npos ? what : what.substr(words + 2));
    return false;
  }
  if (!document.is_object()) {
    refusal.why = "not valid JSON for it: an object of settings is expected";
    return false;
  }
  KeyReader keys(document, "");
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
  keys.String("commentField", config.commentField);
  keys.String("emailField", config.emailField);
  keys.OptionalString("caFile", config.caFile);
  keys.OptionalInteger("connectTimeoutMs", 1, kDayMs, config.connectTimeoutMs);
  keys.OptionalInteger("timeoutMs", 1, kDayMs, config.timeoutMs);
  keys.OptionalInteger("lowSpeedBytesPerSecond", 1, 1LL << 30, config.lowSpeedBytesPerSecond);
  keys.OptionalInteger("lowSpeedSeconds", 1, kDaySeconds, config.lowSpeedSeconds);
  const nlohmann::json& annotations = keys.Object("annotations");
  const nlohmann::json& spool = keys.Object("spool");
  keys.NoOtherKeys();

  if (keys.ok() && config.clientId && config.clientId->empty()) {
    keys.Fail("clientId", "an identifier is expected; leave the key out to send none");
  }
  if (keys.ok() && config.caFile && config.caFile->empty()) {
    keys.Fail("caFile", "a file is expected; leave the key out for the system's CAs");
  }
  for (const auto& [key, name] :
       {std::pair<const char*, const std::string*>{"commentField", &config.commentField},
        {"emailField", &config.emailField}}) {
    if (!keys.ok()) {
      break;
    }
    if (name->empty()) {
      keys.Fail(key, "a field needs a name; leave the key out for the default");
    } else if (ReservedField(CollectorProtocol::kMinidump, *name)) {
      keys.Fail(key, "the minidump form sets this field itself");
    }
  }
  if (keys.ok() && config.commentField == config.emailField) {
    keys.Fail("emailField", "the comment has that name already");
  }
  for (auto it = annotations.begin(); keys.ok() && it != annotations.end(); ++it) {
    const std::string& name = it.key();
    const std::string key = "annotations." + name;
    if (!it.value().is_string()) {
      keys.Fail(key, "a text is expected");
    } else if (name.empty()) {
      keys.Fail(key, "a field needs a name");
    } else if (ReservedField(config.protocol, name)) {
      keys.Fail(key, std::string("the protocol '") + ProtocolName(config.protocol) +
                         "' sets this field itself or must not send it");
    } else if (config.protocol == CollectorProtocol::kMinidump &&
               (name == config.commentField || name == config.emailField)) {
      keys.Fail(key, "the user's comment or contact address is sent under this name");
    } else {
      config.annotations.emplace_back(name, it.value().get<std::string>());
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
    if (spoolKeys.ok() && spool.count("dir") != 0 && config.spool.dir.empty()) {
      spoolKeys.Fail("dir", "a folder is expected; leave the key out for the default");
    }
    if (spoolKeys.ok() && !config.spool.dir.empty() && !QRVSysIsAbsoluteFolder(config.spool.dir)) {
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
  std::string named;
  if (!ConfigFileFromEnvironment(named)) {
    refusal.file = "QRVSYS_HTTP_CONFIG";
    refusal.why = "cannot be read: the name is not valid Unicode";
    return false;
  }
  const bool explicitFile = !named.empty();
  std::string path;
  std::string formerPath;
  if (explicitFile) {
    path = named;
  } else {
    const std::string folder = PluginFolder();
    if (folder.empty()) {
      config = HttpConfig();
      return true;
    }
    path = folder + kFolderSeparator + kConfigFileName;
    const std::string libraries = LibraryFolderAbove(folder);
    if (!libraries.empty()) {
      formerPath = libraries + kFolderSeparator + kConfigFileName;
    }
  }
  std::string text;
  std::string why;
  ConfigReadResult read = ReadConfigFile(path, text, why);
  std::string moved;
  if (read == ConfigReadResult::kMissing && !formerPath.empty()) {
    // Where a vendor put it while the plug-ins lay in the library folder: still read, never
    // silently lost, with a word that it belongs beside the plug-in now.
    read = ReadConfigFile(formerPath, text, why);
    if (read != ConfigReadResult::kMissing) {
      moved = "The configuration '" + formerPath + "' has moved: it is read there still, but " +
              "belongs beside the plug-in, at '" + path + "'";
      path = formerPath;
    }
  }
  switch (read) {
    case ConfigReadResult::kRead: {
      const bool parsed = ParseHttpConfig(text, path, config, refusal);
      config.notice = moved;
      return parsed;
    }
    case ConfigReadResult::kMissing:
      if (!explicitFile) {
        config = HttpConfig();
        return true;
      }
      // A file that was named and is not there is a mistake, not a wish for the defaults.
      why = std::strerror(ENOENT);
      break;
    case ConfigReadResult::kFailed:
      break;
  }
  refusal.file = path;
  refusal.why = "cannot be read: " + why;
  config.notice = moved;
  return false;
}
