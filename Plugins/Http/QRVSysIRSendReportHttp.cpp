// SPDX-License-Identifier: MIT
// Reference communication plug-in: uploads the report archive to the report server with one
// multipart/form-data POST over HTTP or HTTPS (libcurl). Results and settings are documented in
// QRVSysIRSendReportHttp.h.
#include "QRVSysIRSendReportHttp.h"
#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "BodyStream.h"
#include "CollectorForm.h"
#include "Delivery.h"
#include "HttpConfig.h"
#include "HttpUpload.h"
#include "PendingReports.h"
#include "PluginFiles.h"
#include "QRVSysUrlRedaction.h"
#include "ReportFields.h"
#include "ServerAnswer.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr long kDefaultConnectTimeoutMs = 10000;
constexpr long kDefaultTotalTimeoutMs = 120000;
// A transfer slower than this for this long is as good as stalled: it fails instead of making
// the dialog wait the whole timeout for a server that trickles.
constexpr long kDefaultLowSpeedLimit = 1024;  // bytes per second
constexpr long kDefaultLowSpeedTime = 30;     // seconds
// A longer setting is a typo rather than a wish: the dialog waits for the whole upload to end.
constexpr long long kLongestTimeoutMs = 24LL * 3600 * 1000;
constexpr long long kLongestLowSpeedTime = 24LL * 3600;
constexpr long long kHighestLowSpeedLimit = 1LL << 30;
constexpr const char* kAllowedProtocols = "http,https";
// A bundle of every public CA is a few hundred kilobytes; anything far larger is not one.
constexpr long long kLargestCaFile = 4LL << 20;
// How libcurl's error text starts when the low-speed limit ended the transfer.
constexpr const char kTooSlow[] = "Operation too slow";
constexpr std::size_t kTooSlowLength = sizeof(kTooSlow) - 1;

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// The dialog hears of the upload at most this often; its answer is read as often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How long one wait for the sockets lasts at most, so that a stalled upload still reports and
// can be stopped.
constexpr int kPollMs = 50;

// Trace lines only for failures: the dialog itself traces a successful send, and traces nothing
// when a send fails, so this is where the reason shows. Addresses are always redacted first.
const char* TraceText(const std::string& text) {
  return text.c_str();
}

template <typename... Texts>
void TraceWarning(const char* format, const Texts&... texts) {
  QRVSysTrace trace("WATCHDOG");
  trace.Warning(format, TraceText(texts)...);
}

// The positive whole number in the environment variable `name`, at most `highest`; `fallback` for
// anything else.
long PositiveSetting(const char* name, long fallback, long long highest) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return fallback;
  }
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > highest) {
    return fallback;
  }
  return static_cast<long>(value);
}

void InitialiseCurlOnce() {
  static std::once_flag once;
  // Never paired with curl_global_cleanup: plug-in libraries are never unloaded.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Parses `address` as an absolute http or https URL with a host; null otherwise.
CurlUrl ParseServerAddress(const std::string& address) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return nullptr;
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) {
    return nullptr;
  }
  const CurlString ownedScheme(scheme);
  if (!curl_strequal(scheme, "http") && !curl_strequal(scheme, "https")) {
    return nullptr;
  }
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
    return nullptr;
  }
  const CurlString ownedHost(host);
  if (*host == '\0') {
    return nullptr;
  }
  return url;
}

// Whether the parsed address is an https one, where a CA counts.
bool IsHttps(CURLU* url) {
  char* scheme = nullptr;
  if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) {
    return false;
  }
  const CurlString owned(scheme);
  return curl_strequal(scheme, "https") != 0;
}

// The archive as libcurl reads it: from the descriptor that was checked, so the bytes sent are
// those of the regular file that was opened, whatever happens to the name meanwhile.
struct ReportSource {
  int fd = -1;
  curl_off_t size = 0;
  curl_off_t offset = 0;
  bool failed = false;
};

size_t ReadReport(char* buffer, size_t size, size_t count, void* argument) {
  auto* source = static_cast<ReportSource*>(argument);
  const curl_off_t left = source->size - source->offset;
  if (left <= 0) {
    return 0;
  }
  const size_t wanted =
      static_cast<curl_off_t>(size * count) < left ? size * count : static_cast<size_t>(left);
  const long long got = ReadAt(source->fd, buffer, wanted, source->offset);
  if (got <= 0) {
    // Unreadable, or shorter than announced: a truncated body must not pass for the report.
    source->failed = true;
    return CURL_READFUNC_ABORT;
  }
  source->offset += got;
  return static_cast<size_t>(got);
}

int SeekReport(void* argument, curl_off_t offset, int origin) {
  auto* source = static_cast<ReportSource*>(argument);
  if (origin != SEEK_SET || offset < 0 || offset > source->size) {
    return CURL_SEEKFUNC_FAIL;
  }
  source->offset = offset;
  return CURL_SEEKFUNC_OK;
}

// The caller's progress callback: called at most every kProgressInterval and once at the end, on
// the calling thread. The first answer that asks to stop is kept.
class ProgressReporter {
 public:
  ProgressReporter(QRVSysIRSendReportProgress_t callback, void* context)
      : callback_(callback), context_(context) {}

  // New figures from libcurl; gives true once stopping was asked for.
  bool Update(curl_off_t done, curl_off_t total) {
    done_ = done > 0 ? static_cast<std::uint64_t>(done) : 0;
    total_ = total > 0 ? static_cast<std::uint64_t>(total) : 0;
    return Tick();
  }
  // Calls the callback with the latest figures when it is due.
  bool Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (stop_ == QRVSYS_PROGRESS_GO_ON && (!called_ || now - last_ >= kProgressInterval)) {
      Call();
    }
    return stop_ != QRVSYS_PROGRESS_GO_ON;
  }
  // The call at the end of an upload that was not stopped: everything sent.
  void End() {
    if (stop_ == QRVSYS_PROGRESS_GO_ON) {
      Call();
    }
  }
  int stop() const { return stop_; }

 private:
  void Call() {
    called_ = true;
    const int answer = callback_(context_, done_, total_);
    // Counted from the callback's return, so that the caller's own clock sees at least the
    // interval between two calls however long a call took to start.
    last_ = std::chrono::steady_clock::now();
    if (answer == QRVSYS_PROGRESS_STOP || answer == QRVSYS_PROGRESS_KEEP) {
      stop_ = answer;
    }
  }

  QRVSysIRSendReportProgress_t callback_;
  void* context_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  bool called_ = false;
  std::chrono::steady_clock::time_point last_{};
  int stop_ = QRVSYS_PROGRESS_GO_ON;
};

int TransferInfo(void* argument, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                 curl_off_t uploaded) {
  // Non-zero aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<ProgressReporter*>(argument)->Update(uploaded, uploadTotal) ? 1 : 0;
}

// The transfer, with the caller told of its progress when there is a reporter. libcurl calls the
// transfer-info function about once a second while nothing moves, so the transfer is driven here
// with short waits and the reporter gets its turn after each.
CURLcode Perform(CURL* handle, ProgressReporter* reporter) {
  if (reporter == nullptr) {
    return curl_easy_perform(handle);
  }
  if (curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, TransferInfo) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, reporter) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) != CURLE_OK) {
    return CURLE_FAILED_INIT;
  }
  const CurlMulti multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
    return CURLE_OUT_OF_MEMORY;
  }
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      int left = 0;
      const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
      result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                  : CURLE_RECV_ERROR;
      break;
    }
    if (reporter->Tick()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  curl_multi_remove_handle(multi.get(), handle);
  if (result != CURLE_ABORTED_BY_CALLBACK) {
    reporter->End();
  }
  return result;
}

// The answer's body, of which only the first kKeptAnswerBytes are kept: it holds the report ID.
size_t KeepResponse(char* data, size_t size, size_t count, void* argument) {
  auto* body = static_cast<std::string*>(argument);
  const std::size_t bytes = size * count;
  if (body->size() < kKeptAnswerBytes) {
    body->append(data, std::min(bytes, kKeptAnswerBytes - body->size()));
  }
  return bytes;
}

// Network failures are worth another attempt; an address that cannot work is not.
bool IsTemporaryResult(int32_t result) {
  return result == QRVSYS_HTTP_CONNECT_FAILED || result == QRVSYS_HTTP_TIMEOUT ||
         result == QRVSYS_HTTP_TRANSFER_FAILED || result == QRVSYS_HTTP_TLS_FAILED;
}

int32_t ResultOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return QRVSYS_HTTP_CONNECT_FAILED;
    case CURLE_OPERATION_TIMEDOUT:
      return QRVSYS_HTTP_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return QRVSYS_HTTP_TLS_FAILED;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return QRVSYS_HTTP_BAD_ADDRESS;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
      return QRVSYS_HTTP_INTERNAL_ERROR;
    default:
      return QRVSYS_HTTP_TRANSFER_FAILED;
  }
}

// How every request of the plug-in travels: an environment variable with a valid value overrides
// the configuration's key.
struct Transport {
  long connectTimeout = kDefaultConnectTimeoutMs;
  long totalTimeout = kDefaultTotalTimeoutMs;
  long lowSpeedLimit = kDefaultLowSpeedLimit;
  long lowSpeedTime = kDefaultLowSpeedTime;
};

Transport TransportOf(const HttpConfig& config) {
  Transport transport;
  transport.connectTimeout = PositiveSetting(
      "QRVSYS_HTTP_CONNECT_TIMEOUT_MS", config.connectTimeoutMs.value_or(kDefaultConnectTimeoutMs),
      kLongestTimeoutMs);
  transport.totalTimeout =
      PositiveSetting("QRVSYS_HTTP_TIMEOUT_MS", config.timeoutMs.value_or(kDefaultTotalTimeoutMs),
                      kLongestTimeoutMs);
  transport.lowSpeedLimit = PositiveSetting(
      "QRVSYS_HTTP_LOW_SPEED_LIMIT", config.lowSpeedBytesPerSecond.value_or(kDefaultLowSpeedLimit),
      kHighestLowSpeedLimit);
  transport.lowSpeedTime =
      PositiveSetting("QRVSYS_HTTP_LOW_SPEED_TIME",
                      config.lowSpeedSeconds.value_or(kDefaultLowSpeedTime), kLongestLowSpeedTime);
  return transport;
}

// The options every request of the plug-in is made with.
bool SetTransportOptions(CURL* handle, CURLU* url, const Transport& transport, curl_slist* headers,
                         char* errorText, std::string* answerBody) {
  return curl_easy_setopt(handle, CURLOPT_CURLU, url) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         // The library's defaults, stated so that nobody "fixes" a certificate problem here.
         curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         // In the host's process: no signals for timeouts, the host owns its signal handlers.
         curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, transport.connectTimeout) ==
             CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, transport.totalTimeout) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, transport.lowSpeedLimit) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, transport.lowSpeedTime) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, KeepResponse) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEDATA, answerBody) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_USERAGENT, "QRVSysIRSendReportHttp/1.0") == CURLE_OK;
}

// The configured CA file's bytes, trusted alone.
bool TrustCaBytes(CURL* handle, std::string& caBytes) {
  curl_blob blob{caBytes.data(), caBytes.size(), CURL_BLOB_COPY};
  if (curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) {
    return false;
  }
  // The blob replaces the built-in bundle but not the built-in certificate folder, which would
  // still trust every system CA beside the one configured. A TLS library without folders
  // (Schannel) has nothing to clear.
  const CURLcode noFolder = curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  return noFolder == CURLE_OK || noFolder == CURLE_NOT_BUILT_IN;
}

// The plug-in's result for a form that could not be written, traced; QRVSYS_HTTP_SENT for one
// that was.
int32_t FormFailure(FormResult result, const std::string& why, const std::string& path,
                    const std::string& shownUrl) {
  switch (result) {
    case FormResult::kBuilt:
      return QRVSYS_HTTP_SENT;
    case FormResult::kNoDump:
      TraceWarning("Report upload to '%s' refused: the archive '%s' holds no minidump", shownUrl,
                   path);
      return QRVSYS_HTTP_NO_DUMP;
    case FormResult::kUnreadable:
      TraceWarning("Report upload to '%s' refused: the archive '%s' is not usable: %s", shownUrl,
                   path, why);
      return QRVSYS_HTTP_UNREADABLE_FILE;
    case FormResult::kFailed:
      break;
  }
  TraceWarning("Report upload to '%s' failed: %s", shownUrl, why);
  return QRVSYS_HTTP_INTERNAL_ERROR;
}

// The collector's form for `config`, built from the open archive into `body`; QRVSYS_HTTP_SENT
// when it was built, else the plug-in's result, traced.
int32_t BuildBody(const HttpConfig& config, const std::string& uuid, int32_t flags,
                  const ReportFields& fields, int archive, long long archiveSize,
                  const std::string& path, const std::string& shownUrl, CollectorBody& body) {
  std::string why;
  const FormResult result = BuildCollectorBody(config, uuid, flags, fields, archive, archiveSize,
                                               LastPathComponent(path), body, why);
  return FormFailure(result, why, path, shownUrl);
}

// A minidump form sent as it is written, when its size is known from the archive's headers;
// null when it is not (the form is then built ahead, which says what is wrong with it).
std::unique_ptr<BodyStream> StreamedBody(const FormSource& source, std::string& contentType) {
  const std::string boundary = NewFormBoundary();
  long long size = 0;
  std::string why;
  if (CollectorFormSize(source, boundary, size, why) != FormResult::kBuilt) {
    return nullptr;
  }
  contentType = "multipart/form-data; boundary=" + boundary;
  return std::make_unique<BodyStream>(
      [source, boundary](BodyOutput& output, std::string& failure) {
        return WriteCollectorBody(source, boundary, EntryReading::kDirect, output, failure);
      },
      size);
}

size_t ReadStream(char* buffer, size_t size, size_t count, void* argument) {
  const long long n = static_cast<BodyStream*>(argument)->Read(buffer, size * count);
  return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// libcurl goes back to the start of a body it sends again on a new connection.
int SeekStream(void* argument, curl_off_t offset, int origin) {
  if (origin != SEEK_SET || offset != 0) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  return static_cast<BodyStream*>(argument)->Start() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// The event ID of a sentry answer when it is one (32 hex digits, or a UUID with its dashes), in
// the form relay writes it; empty otherwise.
std::string AnsweredEventId(const std::string& reportId) {
  std::string hex;
  for (const char c : reportId) {
    if (c == '-') {
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return {};
    }
    hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const bool shaped = (reportId.size() == 32 && hex.size() == 32) ||
                      (reportId.size() == 36 && hex.size() == 32 && reportId[8] == '-' &&
                       reportId[13] == '-' && reportId[18] == '-' && reportId[23] == '-');
  return shaped ? hex : std::string();
}

// The project's envelope endpoint beside its minidump endpoint, /api/<project>/envelope/ for
// /api/<project>/minidump/, with the same query (the key); null for any other address.
CurlUrl EnvelopeAddress(CURLU* minidump) {
  CurlUrl url(curl_url_dup(minidump));
  char* path = nullptr;
  if (!url || curl_url_get(url.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK || path == nullptr) {
    return nullptr;
  }
  const CurlString ownedPath(path);
  std::string text = path;
  if (!text.empty() && text.back() == '/') {
    text.pop_back();
  }
  const std::string head = "/api/";
  const std::string tail = "/minidump";
  const bool shaped = text.size() > head.size() + tail.size() &&
                      text.compare(0, head.size(), head) == 0 &&
                      text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  const std::string project =
      shaped ? text.substr(head.size(), text.size() - head.size() - tail.size()) : std::string();
  if (project.empty() || project.find('/') != std::string::npos) {
    return nullptr;
  }
  const std::string envelope = head + project + "/envelope/";
  if (curl_url_set(url.get(), CURLUPART_PATH, envelope.c_str(), 0) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

// The user's texts for an accepted sentry upload: a user report of its event, in an envelope
// posted to the project's envelope endpoint with the same key (relay reads a key in the query on
// every endpoint). Relay requires the event ID, in the envelope's headers and in the item; it takes
// a missing name or address as empty, which older relays required, so all three are sent. The
// outcome goes to `outcome`; the upload's own result stays what it was.
void SendSentryUserReport(const Transport& transport, CURLU* minidumpUrl, std::string* caBytes,
                          const std::string& uuid, const ReportFields& fields,
                          UploadOutcome& outcome) {
  outcome.userReport = UploadOutcome::UserReport::kFailed;
  std::string eventId = AnsweredEventId(outcome.answer.reportId);
  if (eventId.empty()) {
    eventId = SentryEventIdOf(uuid);  // what the form sent, and relay took first
  }
  const CurlUrl url = EnvelopeAddress(minidumpUrl);
  if (eventId.empty() || !url) {
    outcome.userReportReason = eventId.empty()
                                   ? "the report has no event ID"
                                   : "the server address is not a Sentry minidump endpoint";
    return;
  }
  const nlohmann::json report = {{"event_id", eventId},
                                 {"name", ""},
                                 {"email", fields.email.value_or("")},
                                 {"comments", fields.comment.value_or("")}};
  const std::string payload = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const nlohmann::json envelopeHeaders = {{"event_id", eventId}};
  const nlohmann::json itemHeaders = {
      {"type", "user_report"}, {"length", payload.size()}, {"content_type", "application/json"}};
  const std::string body =
      envelopeHeaders.dump() + "\n" + itemHeaders.dump() + "\n" + payload + "\n";

  const CurlEasy easy(curl_easy_init());
  const CurlList headers(curl_slist_append(nullptr, "Expect:"));
  char errorText[CURL_ERROR_SIZE] = {};
  std::string answer;
  bool configured =
      easy && headers &&
      curl_slist_append(headers.get(), "Content-Type: application/x-sentry-envelope") != nullptr &&
      SetTransportOptions(easy.get(), url.get(), transport, headers.get(), errorText, &answer) &&
      curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body.size())) == CURLE_OK &&
      curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK;
  if (configured && caBytes != nullptr) {
    configured = TrustCaBytes(easy.get(), *caBytes);
  }
  if (!configured) {
    outcome.userReportReason = "libcurl could not be set up";
    return;
  }
  const CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) {
    outcome.userReportReason = curl_easy_strerror(code);
    return;
  }
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    outcome.userReportReason = "the server answered HTTP " + std::to_string(status);
    return;
  }
  outcome.userReport = UploadOutcome::UserReport::kDelivered;
}

// The upload of the archive open at `archiveFd` (`archiveSize` bytes; `path` names it). A
// minidump form is sent as it is written unless `streamed` is false.
int32_t UploadOpen(const HttpConfig& config, const std::string& address, const std::string& uuid,
                   int archiveFd, long long archiveSize, const std::string& path, int32_t flags,
                   const ReportFields& fields, ProgressReporter* reporter, UploadOutcome& outcome,
                   CURLSH* share = nullptr, bool streamed = true) {
  // Addresses are only ever traced redacted, as libcurl itself would read them.
  const std::string shownUrl = QRVSysRedactUrlUtf8(address);
  const CurlUrl url = ParseServerAddress(address);
  if (!url) {
    TraceWarning("Report upload to '%s' refused: the server address is not an http or https URL",
                 shownUrl);
    return QRVSYS_HTTP_BAD_ADDRESS;
  }
  // The CA file is read here, through the open that never waits and only takes a regular file,
  // and libcurl gets its bytes: the TLS library would open the name itself, and a FIFO there
  // would hold the send for ever. A name, so read as UTF-8 on Windows too. The environment
  // variable, when set, overrides the configuration's key; plain HTTP needs no CA.
  const std::optional<std::string> caFromEnvironment = EnvironmentText("QRVSYS_HTTP_CA_FILE");
  std::string caFile = caFromEnvironment ? *caFromEnvironment : std::string();
  if (caFile.empty() && config.caFile) {
    caFile = *config.caFile;
  }
  const bool trustsCaFile = !caFile.empty() && IsHttps(url.get());
  std::string caBytes;
  if (trustsCaFile) {
    std::string why;
    bool usable = ReadSmallRegularFile(caFile, kLargestCaFile, caBytes, why);
    if (usable && caBytes.empty()) {
      usable = false;  // it trusts nothing, and must not pass for the system's CAs
      why = "it is empty";
    }
    if (!usable) {
      outcome.reason = "the CA file '" + caFile + "' cannot be used: " + why;
      outcome.temporary = IsTemporaryResult(QRVSYS_HTTP_TLS_FAILED);
      TraceWarning("Report upload to '%s' failed: %s", shownUrl, outcome.reason);
      return QRVSYS_HTTP_TLS_FAILED;
    }
  }
  ReportSource source;
  source.fd = archiveFd;
  source.size = static_cast<curl_off_t>(archiveSize);

  // The collector forms (and the archive form compressed) are written as they are sent when the
  // archive's headers give their size; otherwise (a gzip body of inflated entries, or headers that
  // say too little) the body is built ahead into a temporary file of known size, which is read and
  // sent then.
  std::string streamType;
  std::unique_ptr<BodyStream> stream;
  if (streamed && (config.protocol != CollectorProtocol::kArchive || config.gzip)) {
    const FormSource formSource{
        config, uuid, flags, fields, archiveFd, archiveSize, LastPathComponent(path)};
    stream = StreamedBody(formSource, streamType);
  }
  CollectorBody body;
  if (!stream && (config.protocol != CollectorProtocol::kArchive || config.gzip)) {
    const int32_t built =
        BuildBody(config, uuid, flags, fields, archiveFd, archiveSize, path, shownUrl, body);
    if (built != QRVSYS_HTTP_SENT) {
      return built;
    }
    source.fd = body.file;
    source.size = static_cast<curl_off_t>(body.size);
  }
  const bool prebuilt = body.file >= 0;
  const bool gzipped = stream ? config.gzip : body.gzip;

  InitialiseCurlOnce();
  const CurlEasy easy(curl_easy_init());
  if (!easy) {
    return QRVSYS_HTTP_INTERNAL_ERROR;
  }
  CURL* handle = easy.get();
  const CurlMime mime(curl_mime_init(handle));
  // Without "Expect: 100-continue" a server that never sends the interim answer costs no delay.
  const CurlList headers(curl_slist_append(nullptr, "Expect:"));
  if (!mime || !headers) {
    return QRVSYS_HTTP_INTERNAL_ERROR;
  }
  if (stream || prebuilt) {
    const std::string contentType = "Content-Type: " + (stream ? streamType : body.contentType);
    if (curl_slist_append(headers.get(), contentType.c_str()) == nullptr ||
        (gzipped && curl_slist_append(headers.get(), "Content-Encoding: gzip") == nullptr)) {
      return QRVSYS_HTTP_INTERNAL_ERROR;
    }
  } else {
    const std::string flagsText = std::to_string(flags);
    const std::string fileName = LastPathComponent(path);
    const auto textPart = [&mime](const std::string& name, const std::string& value) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      return part != nullptr && curl_mime_name(part, name.c_str()) == CURLE_OK &&
             curl_mime_data(part, value.data(), value.size()) == CURLE_OK;
    };
    const auto [commentName, emailName] = UserFieldNames(config);
    bool texts = textPart("uuid", uuid) && textPart("flags", flagsText);
    texts = texts && (!fields.comment || textPart(commentName, *fields.comment)) &&
            (!fields.email || textPart(emailName, *fields.email));
    curl_mimepart* reportPart = texts ? curl_mime_addpart(mime.get()) : nullptr;
    if (reportPart == nullptr || curl_mime_name(reportPart, "report") != CURLE_OK ||
        curl_mime_filename(reportPart, fileName.c_str()) != CURLE_OK ||
        curl_mime_type(reportPart, "application/zip") != CURLE_OK ||
        curl_mime_data_cb(reportPart, source.size, ReadReport, SeekReport, nullptr, &source) !=
            CURLE_OK) {
      return QRVSYS_HTTP_INTERNAL_ERROR;
    }
  }

  const Transport transport = TransportOf(config);
  const long lowSpeedLimit = transport.lowSpeedLimit;
  const long lowSpeedTime = transport.lowSpeedTime;
  // Only read to tell a stall from the timeout; its texts are not traced, they may hold more of
  // the address than the redaction shows.
  char errorText[CURL_ERROR_SIZE] = {};
  std::string answerBody;

  bool configured =
      SetTransportOptions(handle, url.get(), transport, headers.get(), errorText, &answerBody) &&
      (share == nullptr || curl_easy_setopt(handle, CURLOPT_SHARE, share) == CURLE_OK);
  if (configured && stream) {
    configured = curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(stream->size())) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadStream) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_READDATA, stream.get()) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, SeekStream) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SEEKDATA, stream.get()) == CURLE_OK;
  } else if (configured && prebuilt) {
    configured = curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, source.size) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadReport) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_READDATA, &source) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, SeekReport) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SEEKDATA, &source) == CURLE_OK;
  } else if (configured) {
    configured = curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get()) == CURLE_OK;
  }
  if (configured && trustsCaFile) {
    configured = TrustCaBytes(handle, caBytes);
  }
  if (!configured) {
    return QRVSYS_HTTP_INTERNAL_ERROR;
  }

  if (stream && !stream->Start()) {
    return UploadOpen(config, address, uuid, archiveFd, archiveSize, path, flags, fields, reporter,
                      outcome, share, false);
  }
  const CURLcode code = Perform(handle, reporter);
  const bool stopped = reporter != nullptr && reporter->stop() != QRVSYS_PROGRESS_GO_ON;
  if (stream) {
    // However the transfer ended, the form is written to its end (unless the dialog asked to
    // stop): an archive that cannot be sent fails as it did when the form was built first, before
    // any answer or failure of the transfer counts.
    FormResult formResult = FormResult::kBuilt;
    std::string why;
    const BodyStream::End end = stream->Finish(!stopped, formResult, why);
    if (end == BodyStream::End::kFormFailed) {
      return FormFailure(formResult, why, path, shownUrl);
    }
    if (end == BodyStream::End::kWrongSize) {
      // The headers gave another size than the data: the form built ahead tells what holds.
      return UploadOpen(config, address, uuid, archiveFd, archiveSize, path, flags, fields,
                        reporter, outcome, share, false);
    }
  }
  if (stopped) {
    // The archive stays where it is either way; a request to keep it keeps a copy in the spool.
    TraceWarning("Report upload to '%s' stopped at the dialog's request", shownUrl);
    outcome.stoppedToKeep = reporter->stop() == QRVSYS_PROGRESS_KEEP;
    outcome.temporary = outcome.stoppedToKeep;
    outcome.reason = "stopped at the dialog's request";
    return QRVSYS_SEND_CANCELLED;
  }
  if (source.failed) {
    TraceWarning("Report upload to '%s' failed: the archive '%s' could not be read whole", shownUrl,
                 path);
    return QRVSYS_HTTP_UNREADABLE_FILE;
  }
  if (code == CURLE_OPERATION_TIMEDOUT && std::strncmp(errorText, kTooSlow, kTooSlowLength) == 0) {
    outcome.reason = "less than " + std::to_string(lowSpeedLimit) + " bytes per second for " +
                     std::to_string(lowSpeedTime) + " s";
    outcome.temporary = true;
    TraceWarning("Report upload to '%s' failed: %s", shownUrl, outcome.reason);
    return QRVSYS_HTTP_TIMEOUT;
  }
  if (code != CURLE_OK) {
    outcome.reason = curl_easy_strerror(code);
    outcome.temporary = IsTemporaryResult(ResultOf(code));
    TraceWarning("Report upload to '%s' failed: %s", shownUrl, outcome.reason);
    return ResultOf(code);
  }
  long statusCode = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &statusCode);
  curl_off_t retryAfter = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
    outcome.retryAfterSeconds = static_cast<long long>(retryAfter);
  }
  outcome.answer = ReadServerAnswer(statusCode, answerBody);
  if (statusCode < 200 || statusCode > 299) {
    outcome.reason = "the server answered HTTP " + std::to_string(statusCode);
    outcome.temporary = outcome.answer.kind == AnswerKind::kTemporary;
    TraceWarning("Report upload to '%s' failed: %s", shownUrl, outcome.reason);
    if (gzipped && statusCode >= 500 && statusCode <= 599) {
      // A server whose form parser ignores Content-Encoding fails on every compressed body: to
      // the plug-in that looks like an outage, retried until the report is dropped.
      TraceWarning(
          "Report upload to '%s' sent a gzip-compressed body and got HTTP %s: the server may not "
          "accept \"gzip\"; set it to false for this collector",
          shownUrl, std::to_string(statusCode));
    }
    return QRVSYS_HTTP_STATUS_ERROR;
  }
  if (outcome.answer.kind != AnswerKind::kAccepted) {
    outcome.reason = "the server discarded the report (Discarded=" + outcome.answer.discarded + ")";
    TraceWarning("Report upload to '%s' failed: %s", shownUrl, outcome.reason);
    return QRVSYS_HTTP_REJECTED;
  }
  if (config.protocol == CollectorProtocol::kSentry && !fields.empty()) {
    SendSentryUserReport(transport, url.get(), trustsCaFile ? &caBytes : nullptr, uuid, fields,
                         outcome);
  }
  return QRVSYS_HTTP_SENT;
}

int32_t Upload(const HttpConfig& config, const std::string& address, const std::string& uuid,
               const std::string& path, int32_t flags, const ReportFields& fields,
               ProgressReporter* reporter, UploadOutcome& outcome) {
  // The address is checked before the archive is opened, as it always was.
  if (!ParseServerAddress(address)) {
    TraceWarning("Report upload to '%s' refused: the server address is not an http or https URL",
                 QRVSysRedactUrlUtf8(address));
    return QRVSYS_HTTP_BAD_ADDRESS;
  }
  // The descriptor of PluginFiles.h, closed on every way out.
  struct Archive {
    int fd = -1;
    long long size = 0;
    ~Archive() { CloseFile(fd); }
  } file;
  file.fd = OpenRegularFileForRead(path, file.size);
  if (file.fd < 0) {
    TraceWarning("Report upload to '%s' refused: cannot read the archive '%s'",
                 QRVSysRedactUrlUtf8(address), path);
    return QRVSYS_HTTP_UNREADABLE_FILE;
  }
  return UploadOpen(config, address, uuid, file.fd, file.size, path, flags, fields, reporter,
                    outcome);
}

// The configuration, or one Warning naming the file and the key when it is refused: nothing is
// sent then, whatever the address, rather than something the vendor did not ask for.
bool LoadUsableConfig(HttpConfig& config) {
  ConfigRefusal refusal;
  const bool usable = LoadHttpConfig(config, refusal);
  if (!config.notice.empty()) {
    TraceWarning("%s", config.notice);
  }
  if (usable) {
    return true;
  }
  TraceWarning("Report upload refused: the configuration '%s' is not usable, %s", refusal.file,
               refusal.why);
  return false;
}

}  // namespace

// libcurl's connection cache (and the names it has looked up), shared by the uploads of a
// session: one thread at a time uses it, so it needs no locks.
struct UploadSession::Shared {
  struct Deleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
  };
  std::unique_ptr<CURLSH, Deleter> share;
};

UploadSession::UploadSession() {
  InitialiseCurlOnce();
  auto shared = std::make_unique<Shared>();
  shared->share.reset(curl_share_init());
  if (shared->share &&
      curl_share_setopt(shared->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) ==
          CURLSHE_OK &&
      curl_share_setopt(shared->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK) {
    shared_ = std::move(shared);
  }
}

UploadSession::~UploadSession() = default;

int32_t UploadReport(const HttpConfig& config, const std::string& address, const std::string& uuid,
                     int archive, long long size, const std::string& path, int32_t flags,
                     const ReportFields& fields, UploadOutcome& outcome, UploadSession* session) {
  CURLSH* share =
      session != nullptr && session->shared() != nullptr ? session->shared()->share.get() : nullptr;
  return UploadOpen(config, address, uuid, archive, size, path, flags, fields, nullptr, outcome,
                    share);
}

namespace {

// What became of a send from the dialog, for the extensible entry point's result callback.
struct SendAccount {
  UploadOutcome outcome;
  bool kept = false;  // kept in the spool for a later attempt
};

// A short reason for a send that failed, fit to show: the one traced, without the address.
std::string FailureMessage(int32_t result, const UploadOutcome& outcome) {
  if (!outcome.reason.empty()) {
    return outcome.reason;
  }
  switch (result) {
    case QRVSYS_HTTP_BAD_ARGUMENT:
      return "the plug-in's configuration is not usable";
    case QRVSYS_HTTP_BAD_ADDRESS:
      return "the server address is not an http or https URL";
    case QRVSYS_HTTP_UNREADABLE_FILE:
      return "the report archive cannot be read";
    case QRVSYS_HTTP_NO_DUMP:
      return "the report holds no minidump";
    default:
      return "the request could not be prepared";
  }
}

// Every entry point's send: the plain one gives no progress and no fields.
int32_t SendFromDialog(const QRVSysChar16* serverUrl, const QRVSysChar16* uuid,
                       const QRVSysChar16* reportPath, const int32_t* flags,
                       const ReportFields& fields, QRVSysIRSendReportProgress_t progress,
                       void* context, SendAccount& account) {
  if (serverUrl == nullptr || uuid == nullptr || reportPath == nullptr) {
    return QRVSYS_HTTP_BAD_ARGUMENT;
  }
  HttpConfig config;
  if (!LoadUsableConfig(config)) {
    return QRVSYS_HTTP_BAD_ARGUMENT;
  }
  std::unique_ptr<ProgressReporter> reporter;
  if (progress != nullptr) {
    reporter = std::make_unique<ProgressReporter>(progress, context);
  }
  // The archive's name must be exact: a lone surrogate would name another file.
  std::string path;
  if (QRVSysNativePath(reportPath, path) != 0) {
    TraceWarning("Report upload to '%s' refused: the archive name is not valid UTF-16",
                 QRVSysRedactUrlUtf8(ZINUtf16ToUtf8(serverUrl)));
    return QRVSYS_HTTP_UNREADABLE_FILE;
  }
  const std::string address = ZINUtf16ToUtf8(serverUrl);
  const std::string id = ZINUtf16ToUtf8(uuid);
  const int32_t sendFlags = flags != nullptr ? *flags : 0;
  UploadOutcome& outcome = account.outcome;
  const int32_t result =
      Upload(config, address, id, path, sendFlags, fields, reporter.get(), outcome);
  if (result == QRVSYS_HTTP_SENT) {
    RecordAcceptance(config, address, id, outcome);
  } else if (outcome.temporary &&
             KeepForLater(config, address, id, path, sendFlags, fields, outcome)) {
    account.kept = true;
    if (outcome.stoppedToKeep) {
      return QRVSYS_SEND_KEPT_FOR_LATER;
    }
  }
  return result;
}

// A UTF-16 copy of `text` for the result callback, or null for none.
const QRVSysChar16* Utf16OrNull(const std::string& text, std::u16string& storage) {
  if (text.empty()) {
    return nullptr;
  }
  storage = ZINUtf8ToUtf16(text);
  return storage.c_str();
}

}  // namespace

QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginExW(const QRVSysSendRequest* request,
                                                        const QRVSysSendCallbacks* callbacks) {
  if (!QRVSYS_STRUCT_HAS(request, QRVSysSendRequest, flags)) {
    return QRVSYS_HTTP_BAD_ARGUMENT;
  }
  try {
    const bool hasProgress = QRVSYS_STRUCT_HAS(callbacks, QRVSysSendCallbacks, progress);
    SendAccount account;
    int32_t result =
        SendFromDialog(request->serverUrl, request->uuid, request->reportPath, request->flags,
                       FieldsOfRequest(request), hasProgress ? callbacks->progress : nullptr,
                       hasProgress ? callbacks->context : nullptr, account);
    // A report kept for later says so: the dialog tells the user that it will be sent.
    if (account.kept) {
      result = QRVSYS_SEND_KEPT_FOR_LATER;
    }
    if (QRVSYS_STRUCT_HAS(callbacks, QRVSysSendCallbacks, result) && callbacks->result != nullptr) {
      const ServerAnswer& answer = account.outcome.answer;
      std::u16string id, view, message;
      const bool sent = result == QRVSYS_HTTP_SENT;
      callbacks->result(
          callbacks->context, sent ? Utf16OrNull(answer.reportId, id) : nullptr,
          sent ? Utf16OrNull(answer.viewUrl, view) : nullptr,
          sent ? nullptr : Utf16OrNull(FailureMessage(result, account.outcome), message));
    }
    return result;
  } catch (...) {
    // Nothing may cross into the dialog; only exhausted memory can land here.
    return QRVSYS_HTTP_INTERNAL_ERROR;
  }
}

QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginProgressW(
    const QRVSysChar16* serverUrl, const QRVSysChar16* uuid, const QRVSysChar16* reportPath,
    int* flags, QRVSysIRSendReportProgress_t progress, void* context) {
  try {
    SendAccount account;
    return SendFromDialog(serverUrl, uuid, reportPath, flags, ReportFields(), progress, context,
                          account);
  } catch (...) {
    // Nothing may cross into the dialog; only exhausted memory can land here.
    return QRVSYS_HTTP_INTERNAL_ERROR;
  }
}

QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportComPluginW(const QRVSysChar16* serverUrl,
                                                          const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          int32_t* flags) {
  return QRVSysIRSendReportComPluginProgressW(serverUrl, uuid, reportPath, flags, nullptr, nullptr);
}
