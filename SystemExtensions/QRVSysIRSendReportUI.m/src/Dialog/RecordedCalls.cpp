#include "RecordedCalls.h"

#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>

#include "ZINFramework/ZINString.h"

namespace {

// A JSON value of the recording's objects: a string (as UTF-16), or anything else as its text.
struct Value {
  bool isString = false;
  std::u16string text;
};

class LineReader {
 public:
  explicit LineReader(const std::string& line) : s_(line) {}

  std::optional<std::map<std::string, Value>> Object() {
    std::map<std::string, Value> members;
    Blank();
    if (!Take('{')) {
      return std::nullopt;
    }
    Blank();
    if (Take('}')) {
      return End() ? std::optional(members) : std::nullopt;
    }
    do {
      Blank();
      std::optional<std::u16string> key = String();
      Blank();
      if (!key || !Take(':')) {
        return std::nullopt;
      }
      Blank();
      std::optional<Value> value = Member();
      if (!value) {
        return std::nullopt;
      }
      members[ZINUtf16ToUtf8(*key)] = *value;
      Blank();
    } while (Take(','));
    return Take('}') && End() ? std::optional(members) : std::nullopt;
  }

 private:
  bool Take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Blank() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) {
      ++at_;
    }
  }
  bool End() {
    Blank();
    return at_ == s_.size();
  }

  std::optional<Value> Member() {
    if (at_ < s_.size() && s_[at_] == '"') {
      std::optional<std::u16string> text = String();
      if (!text) {
        return std::nullopt;
      }
      return Value{true, *text};
    }
    // Numbers and literals: the recordings hold no nested values.
    const std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] != ',' && s_[at_] != '}' && s_[at_] != ' ') {
      ++at_;
    }
    if (at_ == start) {
      return std::nullopt;
    }
    return Value{false, ZINUtf8ToUtf16(s_.substr(start, at_ - start))};
  }

  std::optional<std::u16string> String() {
    if (!Take('"')) {
      return std::nullopt;
    }
    std::u16string out;
    std::string plain;  // UTF-8 bytes since the last escape
    const auto flush = [&] {
      out += ZINUtf8ToUtf16(plain);
      plain.clear();
    };
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') {
        flush();
        return out;
      }
      if (c != '\\') {
        plain += c;
        continue;
      }
      if (at_ >= s_.size()) {
        return std::nullopt;
      }
      flush();
      const char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += static_cast<char16_t>(e);
          break;
        case 'b':
          out += u'\b';
          break;
        case 'f':
          out += u'\f';
          break;
        case 'n':
          out += u'\n';
          break;
        case 'r':
          out += u'\r';
          break;
        case 't':
          out += u'\t';
          break;
        case 'u': {
          // A surrogate pair arrives as two escapes, each one UTF-16 unit.
          if (at_ + 4 > s_.size()) {
            return std::nullopt;
          }
          char* end = nullptr;
          const std::string hex = s_.substr(at_, 4);
          const unsigned long unit = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) {
            return std::nullopt;
          }
          out += static_cast<char16_t>(unit);
          at_ += 4;
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

std::u16string StringMember(const std::map<std::string, Value>& members, const char* name) {
  const auto found = members.find(name);
  return found != members.end() && found->second.isString ? found->second.text : u"";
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
    start = end + 1;
    const std::optional<std::map<std::string, Value>> members = LineReader(line).Object();
    if (!members) {
      calls.push_back({"<unreadable line: " + line + ">", u"", u"", u"", 0});
      continue;
    }
    PluginCall call;
    call.entry = ZINUtf16ToUtf8(StringMember(*members, "entry"));
    call.arg1 = StringMember(*members, "arg1");
    call.arg2 = StringMember(*members, "arg2");
    call.arg3 = StringMember(*members, "arg3");
    if (const auto number = members->find("number");
        number != members->end() && !number->second.isString) {
      call.number = std::atoi(ZINUtf16ToUtf8(number->second.text).c_str());
    }
    calls.push_back(call);
  }
  return calls;
}
