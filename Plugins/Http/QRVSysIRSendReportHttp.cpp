// Reference communication plug-in: uploads the report archive to the report server with one
// multipart/form-data POST over HTTP or HTTPS (libcurl). Results and settings are documented in
// QRVSysIRSendReportHttp.h.
#include "QRVSysIRSendReportHttp.h"
#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "CollectorForm.h"
#include "Delivery.h"
#include "HttpConfig.h"
#include "HttpUpload.h"
#include "PendingReports.h"
#include "PluginFiles.h"
#include "QRVSysUrlRedaction.h"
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

// The collector's form for `config`, built from the open archive into `body`; QRVSYS_HTTP_SENT
// when it was built, else the plug-in's result, traced.
int32_t BuildBody(const HttpConfig& config, const std::string& uuid, int32_t flags, int archive,
                  long long archiveSize, const std::string& path, const std::string& shownUrl,
                  CollectorBody& body) {
  std::string why;
  switch (BuildCollectorBody(config, uuid, flags, archive, archiveSize, LastPathComponent(path),
                             body, why)) {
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

// The upload of the archive open at `archiveFd` (`archiveSize` bytes; `path` names it).
int32_t UploadOpen(const HttpConfig& config, const std::string& address, const std::string& uuid,
                   int archiveFd, long long archiveSize, const std::string& path, int32_t flags,
                   ProgressReporter* reporter, UploadOutcome& outcome) {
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

  // Every form but today's is built ahead, into a temporary file of known size; it is what is
  // read and sent then.
  CollectorBody body;
  if (config.protocol != CollectorProtocol::kArchive || config.gzip) {
    const int32_t built =
        BuildBody(config, uuid, flags, archiveFd, archiveSize, path, shownUrl, body);
    if (built != QRVSYS_HTTP_SENT) {
      return built;
    }
    source.fd = body.file;
    source.size = static_cast<curl_off_t>(body.size);
  }
  const bool prebuilt = body.file >= 0;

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
  if (prebuilt) {
    const std::string contentType = "Content-Type: " + body.contentType;
    if (curl_slist_append(headers.get(), contentType.c_str()) == nullptr ||
        (body.gzip && curl_slist_append(headers.get(), "Content-Encoding: gzip") == nullptr)) {
      return QRVSYS_HTTP_INTERNAL_ERROR;
    }
  } else {
    const std::string flagsText = std::to_string(flags);
    const std::string fileName = LastPathComponent(path);
    curl_mimepart* uuidPart = curl_mime_addpart(mime.get());
    curl_mimepart* flagsPart = curl_mime_addpart(mime.get());
    curl_mimepart* reportPart = curl_mime_addpart(mime.get());
    if (uuidPart == nullptr || flagsPart == nullptr || reportPart == nullptr ||
        curl_mime_name(uuidPart, "uuid") != CURLE_OK ||
        curl_mime_data(uuidPart, uuid.data(), uuid.size()) != CURLE_OK ||
        curl_mime_name(flagsPart, "flags") != CURLE_OK ||
        curl_mime_data(flagsPart, flagsText.data(), flagsText.size()) != CURLE_OK ||
        curl_mime_name(reportPart, "report") != CURLE_OK ||
        curl_mime_filename(reportPart, fileName.c_str()) != CURLE_OK ||
        curl_mime_type(reportPart, "application/zip") != CURLE_OK ||
        curl_mime_data_cb(reportPart, source.size, ReadReport, SeekReport, nullptr, &source) !=
            CURLE_OK) {
      return QRVSYS_HTTP_INTERNAL_ERROR;
    }
  }

  // An environment variable with a valid value overrides the configuration's key.
  const long connectTimeout = PositiveSetting(
      "QRVSYS_HTTP_CONNECT_TIMEOUT_MS", config.connectTimeoutMs.value_or(kDefaultConnectTimeoutMs),
      kLongestTimeoutMs);
  const long totalTimeout =
      PositiveSetting("QRVSYS_HTTP_TIMEOUT_MS", config.timeoutMs.value_or(kDefaultTotalTimeoutMs),
                      kLongestTimeoutMs);
  const long lowSpeedLimit = PositiveSetting(
      "QRVSYS_HTTP_LOW_SPEED_LIMIT", config.lowSpeedBytesPerSecond.value_or(kDefaultLowSpeedLimit),
      kHighestLowSpeedLimit);
  const long lowSpeedTime =
      PositiveSetting("QRVSYS_HTTP_LOW_SPEED_TIME",
                      config.lowSpeedSeconds.value_or(kDefaultLowSpeedTime), kLongestLowSpeedTime);
  // Only read to tell a stall from the timeout; its texts are not traced, they may hold more of
  // the address than the redaction shows.
  char errorText[CURL_ERROR_SIZE] = {};
  std::string answerBody;

  bool configured =
      curl_easy_setopt(handle, CURLOPT_CURLU, url.get()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      // The library's defaults, stated so that nobody "fixes" a certificate problem here.
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      // In the host's process: no signals for timeouts, the host owns its signal handlers.
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectTimeout) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalTimeout) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, lowSpeedTime) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, KeepResponse) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answerBody) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_USERAGENT, "QRVSysIRSendReportHttp/1.0") == CURLE_OK;
  if (configured && prebuilt) {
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
    curl_blob blob{caBytes.data(), caBytes.size(), CURL_BLOB_COPY};
    configured = curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    // The blob replaces the built-in bundle but not the built-in certificate folder, which would
    // still trust every system CA beside the one configured. A TLS library without folders
    // (Schannel) has nothing to clear.
    const CURLcode noFolder = curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    configured = configured && (noFolder == CURLE_OK || noFolder == CURLE_NOT_BUILT_IN);
  }
  if (!configured) {
    return QRVSYS_HTTP_INTERNAL_ERROR;
  }

  const CURLcode code = Perform(handle, reporter);
  if (reporter != nullptr && reporter->stop() != QRVSYS_PROGRESS_GO_ON) {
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
    if (body.gzip && statusCode >= 500 && statusCode <= 599) {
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
  return QRVSYS_HTTP_SENT;
}

int32_t Upload(const HttpConfig& config, const std::string& address, const std::string& uuid,
               const std::string& path, int32_t flags, ProgressReporter* reporter,
               UploadOutcome& outcome) {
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
  return UploadOpen(config, address, uuid, file.fd, file.size, path, flags, reporter, outcome);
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

int32_t UploadReport(const HttpConfig& config, const std::string& address, const std::string& uuid,
                     int archive, long long size, const std::string& path, int32_t flags,
                     UploadOutcome& outcome) {
  return UploadOpen(config, address, uuid, archive, size, path, flags, nullptr, outcome);
}

QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginProgressW(
    const QRVSysChar16* serverUrl, const QRVSysChar16* uuid, const QRVSysChar16* reportPath,
    int* flags, QRVSysIRSendReportProgress_t progress, void* context) {
  if (serverUrl == nullptr || uuid == nullptr || reportPath == nullptr) {
    return QRVSYS_HTTP_BAD_ARGUMENT;
  }
  try {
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
    UploadOutcome outcome;
    const int32_t result =
        Upload(config, address, id, path, flags != nullptr ? *flags : 0, reporter.get(), outcome);
    if (result == QRVSYS_HTTP_SENT) {
      RecordAcceptance(config, address, id, outcome);
    } else if (outcome.temporary &&
               KeepForLater(config, address, id, path, flags != nullptr ? *flags : 0, outcome) &&
               outcome.stoppedToKeep) {
      return QRVSYS_SEND_KEPT_FOR_LATER;
    }
    return result;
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
