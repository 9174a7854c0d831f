// SPDX-License-Identifier: MIT
// What a collector's answer means: accepted (with the report ID it gave, when it gave one), or
// refused for good, or worth another try later. The same for every protocol.
//
// The report ID comes from the body of a 2xx answer: "key=value" lines ("CrashID=", with
// "ViewURL=" when present and an http or https address with a host), else a JSON object's "id",
// "crashId", "_rxid" or "event_id", else the trimmed body when it is one short printable line, else
// none. "Discarded=..." in any answer is a refusal. 400, 401, 403, 404, 413 and every other 4xx but
// 408 and 429 are final; 408, 429, 5xx (and 1xx or 3xx, as a captive portal answers) are temporary.
#pragma once

#include <string>

enum class AnswerKind { kAccepted, kFinal, kTemporary };

struct ServerAnswer {
  AnswerKind kind = AnswerKind::kTemporary;
  std::string reportId;   // empty when the server gave none
  std::string viewUrl;    // empty when the server gave none
  std::string discarded;  // the reason of a "Discarded=" refusal; empty otherwise
};

// At most this much of an answer's body is kept; the rest is read and dropped.
inline constexpr std::size_t kKeptAnswerBytes = 64 * 1024;
// Longest report ID taken from a plain or "key=value" body.
inline constexpr std::size_t kLongestReportId = 128;

// The meaning of an HTTP answer with `status` and (the first bytes of) `body`.
ServerAnswer ReadServerAnswer(long status, const std::string& body);

// True for the statuses worth another attempt later.
bool IsTemporaryStatus(long status);

// What became of one upload, beyond the plug-in's result.
struct UploadOutcome {
  bool temporary = false;           // worth another attempt later
  std::string reason;               // why it failed, without any secret of the address
  long long retryAfterSeconds = 0;  // the server's Retry-After; 0 for none
  ServerAnswer answer;              // when the server answered
  bool stoppedToKeep = false;       // the caller stopped it, asking to keep the report
  // The user report that follows an accepted sentry upload with the user's texts: whether one
  // was made and, when it failed, why (without any secret or any of the texts).
  enum class UserReport { kNone, kDelivered, kFailed };
  UserReport userReport = UserReport::kNone;
  std::string userReportReason;
};
