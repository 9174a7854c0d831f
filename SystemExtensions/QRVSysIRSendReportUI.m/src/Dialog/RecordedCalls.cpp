/*
 * Cuts recorded text at newlines and parses each piece by itself, so one bad line leaves the
 * others readable and the calls keep their order. Text makes a missing member and one that is no
 * string look the same.
 */
#include "RecordedCalls.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "ZINFramework/ZINString.h"

namespace {

// A string member as UTF-16; "" when there is none.
std::u16string Text(const nlohmann::json& call, const char* name) {
  const auto found = call.find(name);
  return found != call.end() && found->is_string()
             ? ZINUtf8ToUtf16(found->get_ref<const std::string&>())
             : std::u16string();
}

}  // namespace

std::vector<PluginCall> ParseRecordedCalls(const std::string& text) {
  std::vector<PluginCall> calls;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string line = text.substr(start, end - start);
    // With no final newline this puts start past text.size(), which ends the loop. An empty line
    // between two others is still parsed and comes out as unreadable.
    start = end + 1;
    // No exceptions: a line that is no JSON gives a discarded value.
    const nlohmann::json call = nlohmann::json::parse(line, nullptr, false);
    if (!call.is_object()) {
      calls.push_back({"<unreadable line: " + line + ">", u"", u"", u"", 0});
      continue;
    }
    const auto number = call.find("number");
    calls.push_back({ZINUtf16ToUtf8(Text(call, "entry")), Text(call, "arg1"), Text(call, "arg2"),
                     Text(call, "arg3"),
                     number != call.end() && number->is_number_integer() ? number->get<int>() : 0});
  }
  return calls;
}
