// SPDX-License-Identifier: MIT
// The HTTP plug-in's configuration: a JSON object read from the file named by QRVSYS_HTTP_CONFIG,
// else from QRVSysIRSendReportHttp.json beside the plug-in library, else the defaults (the form
// and settings the plug-in has always had). Every key is optional; a file that is not valid JSON,
// a key it does not know or a value of the wrong type or range is refused as a whole, never
// partly used.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class CollectorProtocol {
  kArchive,   // uuid, flags and the whole archive as "report"
  kMinidump,  // the Breakpad/Crashpad upload form: prod, ver, upload_file_minidump
  kSocorro,   // as kMinidump with ProductName and Version, never a field "uuid"
  kSentry,    // as kMinidump, to a Sentry minidump endpoint (key in the address's query)
};

enum class AttachmentMode {
  kEntries,  // every other archive entry as its own file part
  kArchive,  // the whole ZIP as one part "report.zip"
  kNone,
};

struct SpoolSettings {
  std::string dir;  // empty: pending/ in the plug-ins' state folder
  long long maxReports = 50;
  long long maxBytes = 512LL << 20;
  long long maxAgeDays = 30;
  long long maxAttempts = 6;
  long long firstRetrySeconds = 900;
};

struct HttpConfig {
  std::string file;  // the file it was read from; empty when there was none
  // A Warning for the trace about where the file was found (read at its former place), or empty.
  std::string notice;
  CollectorProtocol protocol = CollectorProtocol::kArchive;
  std::string product;
  std::string version;
  std::optional<std::string> clientId;
  std::vector<std::pair<std::string, std::string>> annotations;  // sorted by name
  AttachmentMode attachments = AttachmentMode::kEntries;
  bool gzip = false;
  // The minidump form's names of the user's comment and contact address.
  std::string commentField = "comments";
  std::string emailField = "email";
  // Unset: the environment variable of the same setting, else the built-in default.
  std::optional<std::string> caFile;
  std::optional<long> connectTimeoutMs;
  std::optional<long> timeoutMs;
  std::optional<long> lowSpeedBytesPerSecond;
  std::optional<long> lowSpeedSeconds;
  SpoolSettings spool;
};

// Why a configuration was refused: the file and one line that names the key.
struct ConfigRefusal {
  std::string file;
  std::string why;
};

// The configuration in effect now, or the reason it is refused. Reads the file at each call, so a
// vendor's change applies to the next report. Beside a plug-in in its private folder
// (<libraries>/QRVSysIRSendReportUI/plugins) and missing there, the file is looked for at its
// former place, <libraries>/QRVSysIRSendReportHttp.json, and `config.notice` says it has moved.
bool LoadHttpConfig(HttpConfig& config, ConfigRefusal& refusal);

// Parses `text` as the configuration read from `file`.
bool ParseHttpConfig(const std::string& text, const std::string& file, HttpConfig& config,
                     ConfigRefusal& refusal);

const char* ProtocolName(CollectorProtocol protocol);
const char* AttachmentModeName(AttachmentMode mode);
// The protocol or attachment mode of that name in a configuration; false for any other name.
bool ProtocolByName(const std::string& name, CollectorProtocol& protocol);
bool AttachmentModeByName(const std::string& name, AttachmentMode& mode);

// Field names `protocol` sets itself or must never send (a Socorro-style collector discards a
// report with a field "uuid"); neither an annotation nor an attachment may take them.
bool ReservedField(CollectorProtocol protocol, const std::string& name);
