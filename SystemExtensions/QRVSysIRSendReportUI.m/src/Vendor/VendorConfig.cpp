#include "VendorConfig.h"

#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "QRVSysUrlRedactionOnDemand.h"
#include "VendorConfigSystem.h"
#include "ZINFramework/QRVSysJsonDepth.h"

namespace {

// The first problem of a configuration, with the full name of its key.
class Problem {
 public:
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  void Fail(const std::string& key, const std::string& why) {
    if (ok()) {
      why_ = "key '" + key + "': " + why;
    }
  }

 private:
  std::string why_;
};

void Text(const nlohmann::json& value, const std::string& key, Problem& problem,
          std::optional<std::string>& out) {
  if (!value.is_string()) {
    problem.Fail(key, "a text is expected");
  } else if (value.get_ref<const std::string&>().empty()) {
    problem.Fail(key, "a text is expected; leave the key out for none");
  } else {
    out = value.get<std::string>();
  }
}

void Bool(const nlohmann::json& value, const std::string& key, Problem& problem, bool& out) {
  if (!value.is_boolean()) {
    problem.Fail(key, "true or false is expected");
  } else {
    out = value.get<bool>();
  }
}

void Integer(const nlohmann::json& value, const std::string& key, long long lowest,
             long long highest, Problem& problem, long long& out) {
  const double number = value.is_number() ? value.get<double>() : 0;
  if (!value.is_number() || std::floor(number) != number || number < static_cast<double>(lowest) ||
      number > static_cast<double>(highest)) {
    problem.Fail(key, "a whole number from " + std::to_string(lowest) + " to " +
                          std::to_string(highest) + " is expected");
    return;
  }
  out = static_cast<long long>(number);
}

// "http://" or "https://" in any case, a host after it, nothing libcurl would not take as an
// address, no space or control character (which a browser's command line could split at), and none
// of the characters an address holds only escaped (RFC 3986), which a link's markup could read as
// its own.
bool IsWebAddress(const std::string& address) {
  std::string scheme;
  const std::size_t colon = address.find("://");
  if (colon == std::string::npos) {
    return false;
  }
  for (char c : address.substr(0, colon)) {
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (scheme != "http" && scheme != "https") {
    return false;
  }
  const std::size_t host = colon + 3;
  if (host >= address.size() || address[host] == '/' || address[host] == '?' ||
      address[host] == '#') {
    return false;
  }
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f ||
        std::string_view("<>\"{}|\\^`").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return QRVSysRedactUrlUtf8OnDemand(address) != kQRVSysUnparsableAddress;
}

// A language as the catalogs name their folders: letters, then letters, digits and '_' ("de",
// "pt_BR", "zh_CN").
bool IsLanguageName(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      return false;
    }
  }
  return true;
}

void Texts(const nlohmann::json& value, const CatalogKeyTest& isCatalogKey, Problem& problem,
           VendorConfig& config) {
  if (!value.is_object()) {
    problem.Fail("texts", "an object of languages is expected");
    return;
  }
  for (auto language = value.begin(); problem.ok() && language != value.end(); ++language) {
    const std::string languageKey = "texts." + language.key();
    if (!IsLanguageName(language.key())) {
      problem.Fail(languageKey,
                   "a language is named as the catalogs' folders are, as 'de' or 'pt_BR'");
      break;
    }
    if (!language.value().is_object()) {
      problem.Fail(languageKey, "an object of catalog keys and texts is expected");
      break;
    }
    std::map<std::string, std::string>& texts = config.texts[language.key()];
    for (auto text = language.value().begin(); problem.ok() && text != language.value().end();
         ++text) {
      const std::string key = languageKey + "." + text.key();
      if (!isCatalogKey(text.key())) {
        problem.Fail(key, "not a key of the dialog's catalog");
      } else if (!text.value().is_string()) {
        problem.Fail(key, "a text is expected");
      } else {
        texts[text.key()] = text.value().get<std::string>();
      }
    }
  }
}

void Restart(const nlohmann::json& value, Problem& problem, std::vector<std::string>& restart) {
  if (!value.is_array() || value.empty()) {
    problem.Fail("restart", "an array of the program and its arguments is expected");
    return;
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string key = "restart[" + std::to_string(i) + "]";
    const nlohmann::json& item = value[i];
    if (!item.is_string()) {
      problem.Fail(key, "a text is expected");
      return;
    }
    const std::string& text = item.get_ref<const std::string&>();
    // A program's arguments end at their first NUL: the program would be given less than this.
    if (text.find('\0') != std::string::npos) {
      problem.Fail(key, "a text without a NUL character is expected");
      return;
    }
    if (i == 0 && !IsAbsoluteProgram(text)) {
      problem.Fail(key, "the program is named by its absolute path, never looked for");
      return;
    }
    restart.push_back(text);
  }
}

}  // namespace

bool ParseVendorConfig(const std::string& text, const std::string& file,
                       const CatalogKeyTest& isCatalogKey, VendorConfig& config,
                       VendorConfigRefusal& refusal) {
  config = VendorConfig();
  refusal.file = file;
  const auto refuse = [&config, &refusal](const std::string& why) {
    config = VendorConfig();
    refusal.why = why;
    return false;
  };
  if (!QRVSysJsonNestingWithin(text)) {
    return refuse("not valid JSON for it: nested deeper than " +
                  std::to_string(kQRVSysJsonDeepest) + " levels");
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // The library's own words, after its "[json.exception...] ... column N: " preamble.
    const std::string what = error.what();
    const std::size_t column = what.find("column ");
    const std::size_t words = column == std::string::npos ? column : what.find(": ", column);
    return refuse("not valid JSON at offset " + std::to_string(error.byte) + ": " +
                  (words == std::string::npos ? what : what.substr(words + 2)));
  } catch (const nlohmann::json::exception& error) {
    // Valid JSON the library cannot hold, such as a number beyond a double's range, which would
    // otherwise leave the dialog's factory as an exception: its words after the preamble.
    const std::string what = error.what();
    const std::size_t words = what.find("] ");
    return refuse("not valid JSON for it: " +
                  (words == std::string::npos ? what : what.substr(words + 2)));
  }
  if (!document.is_object()) {
    return refuse("not valid JSON for it: an object of settings is expected");
  }
  Problem problem;
  config.file = file;
  // Keys in the document's order (nlohmann's objects are sorted by name): the first problem is
  // the same whatever order the file gives them in.
  for (auto it = document.begin(); problem.ok() && it != document.end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::json& value = it.value();
    if (key == "vendorName") {
      Text(value, key, problem, config.vendorName);
    } else if (key == "applicationName") {
      Text(value, key, problem, config.applicationName);
    } else if (key == "privacyUrl") {
      Text(value, key, problem, config.privacyUrl);
      if (problem.ok() && !IsWebAddress(*config.privacyUrl)) {
        problem.Fail(key, "an http or https address is expected");
      }
    } else if (key == "texts") {
      Texts(value, isCatalogKey, problem, config);
    } else if (key == "restart") {
      Restart(value, problem, config.restart);
    } else if (key == "comment") {
      Bool(value, key, problem, config.comment);
    } else if (key == "email") {
      Bool(value, key, problem, config.email);
    } else if (key == "outcome") {
      Bool(value, key, problem, config.outcome);
    } else if (key == "outcomeSeconds") {
      Integer(value, key, kOutcomeSecondsLeast, kOutcomeSecondsMost, problem,
              config.outcomeSeconds);
    } else {
      // Most often a misspelt key, which must not pass for one left out.
      problem.Fail(key, "not a known key");
    }
  }
  if (!problem.ok()) {
    return refuse(problem.why());
  }
  return true;
}
