#include "ServerAnswer.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ZINFramework/QRVSysJsonDepth.h"

namespace {

constexpr std::size_t kLongestViewUrl = 2048;

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Printable ASCII only: an ID goes into traces, file names' neighbours and lines a script reads.
bool Printable(std::string_view text, std::size_t longest) {
  if (text.empty() || text.size() > longest) {
    return false;
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      return false;
    }
  }
  return true;
}

// A view address the outcome may show as a link: http or https, with a host, and nothing a link
// could hide behind (no space; controls are already excluded). Another scheme ("javascript:",
// "file:", "data:") is no view address at all.
bool ViewAddress(std::string_view text) {
  if (!Printable(text, kLongestViewUrl) || text.find(' ') != std::string_view::npos) {
    return false;
  }
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (text.size() > scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
      const char first = text[scheme.size()];
      return first != '/' && first != '?' && first != '#' && first != '@';
    }
  }
  return false;
}

// "key=value" lines; true when the body has at least one line of a known key.
bool ReadKeyValueLines(std::string_view body, ServerAnswer& answer) {
  bool known = false;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) {
      end = body.size();
    }
    const std::string_view line = Trimmed(body.substr(start, end - start));
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (key == "CrashID") {
      known = true;
      if (answer.reportId.empty() && Printable(value, kLongestReportId)) {
        answer.reportId = value;
      }
    } else if (key == "ViewURL") {
      known = true;
      if (answer.viewUrl.empty() && ViewAddress(value)) {
        answer.viewUrl = value;
      }
    } else if (key == "Discarded") {
      known = true;
      answer.discarded = Printable(value, kLongestReportId) ? std::string(value) : "(no reason)";
    }
  }
  return known;
}

// The ID of a JSON object's first known key that holds a text or a whole number.
bool ReadJson(std::string_view body, ServerAnswer& answer) {
  if (!QRVSysJsonNestingWithin(body)) {
    return true;  // deeper than any answer needs: read as no place for an ID
  }
  // Not valid JSON: discarded, without an exception.
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_array()) {
    return true;  // JSON, but no place for an ID
  }
  if (!document.is_object()) {
    return false;
  }
  for (const char* key : {"id", "crashId", "_rxid", "event_id"}) {
    const auto found = document.find(key);
    if (found == document.end()) {
      continue;
    }
    std::string id;
    const double number = found->is_number() ? found->get<double>() : 0.5;
    if (found->is_string()) {
      id = found->get<std::string>();
    } else if (std::floor(number) == number && std::fabs(number) < 9.007199254740992e15) {
      id = std::to_string(static_cast<long long>(number));
    }
    if (Printable(id, kLongestReportId)) {
      answer.reportId = id;
      return true;
    }
  }
  return true;
}

}  // namespace

bool IsTemporaryStatus(long status) {
  if (status >= 200 && status <= 299) {
    return false;
  }
  if (status == 408 || status == 429) {
    return true;
  }
  // Client errors do not mend by waiting: a wrong address, key or form stays wrong.
  return !(status >= 400 && status <= 499);
}

ServerAnswer ReadServerAnswer(long status, const std::string& body) {
  ServerAnswer answer;
  const std::string_view text =
      std::string_view(body).substr(0, std::min(body.size(), kKeptAnswerBytes));
  const bool keyValue = ReadKeyValueLines(text, answer);
  if (!answer.discarded.empty()) {
    // A refusal, whatever the status says.
    answer.reportId.clear();
    answer.viewUrl.clear();
    answer.kind = AnswerKind::kFinal;
    return answer;
  }
  if (status < 200 || status > 299) {
    answer.reportId.clear();
    answer.viewUrl.clear();
    answer.kind = IsTemporaryStatus(status) ? AnswerKind::kTemporary : AnswerKind::kFinal;
    return answer;
  }
  answer.kind = AnswerKind::kAccepted;
  if (keyValue || ReadJson(text, answer)) {
    return answer;
  }
  const std::string_view line = Trimmed(text);
  if (line.find('\n') == std::string_view::npos && Printable(line, kLongestReportId)) {
    answer.reportId = line;
  }
  return answer;
}
