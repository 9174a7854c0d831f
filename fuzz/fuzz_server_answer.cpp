// SPDX-License-Identifier: MIT
// A collector's answer -> its meaning. The first two bytes are the HTTP status (100 to 599), the
// rest the body. Whatever the body holds, a report ID is taken only from a 2xx answer that is not
// a refusal, and it is printable ASCII of at most 128 characters, as are the view address and the
// refusal's reason; the same answer always means the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ServerAnswer.h"

namespace {

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool Printable(const std::string& text, std::size_t longest) {
  if (text.size() > longest) {
    return false;
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const long status = 100 + ((data[0] << 8) | data[1]) % 500;
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  const ServerAnswer answer = ReadServerAnswer(status, body);
  const bool success = status >= 200 && status <= 299;
  Require(answer.kind != AnswerKind::kAccepted || (success && answer.discarded.empty()));
  Require(answer.kind == AnswerKind::kAccepted || answer.reportId.empty());
  Require(answer.discarded.empty() || answer.kind == AnswerKind::kFinal);
  Require(answer.kind != AnswerKind::kTemporary || IsTemporaryStatus(status));
  Require(Printable(answer.reportId, kLongestReportId));
  Require(Printable(answer.viewUrl, 2048));
  Require(Printable(answer.discarded, kLongestReportId));
  const ServerAnswer again = ReadServerAnswer(status, body);
  Require(again.kind == answer.kind && again.reportId == answer.reportId &&
          again.viewUrl == answer.viewUrl && again.discarded == answer.discarded);
  return 0;
}
