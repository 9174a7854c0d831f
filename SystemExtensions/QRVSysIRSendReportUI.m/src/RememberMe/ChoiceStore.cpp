#include "ChoiceStore.h"

#include <cstdio>
#include <string_view>

#include "ChoiceStoreSystem.h"
#include "KeyedLineFile.h"

namespace {

constexpr std::uint32_t kBeginGroup = 0;
constexpr std::int32_t kBeginKey = 0;
constexpr std::uint32_t kChoiceGroup = 70;
constexpr std::int32_t kDecisionKey = 14;
constexpr std::int32_t kFullReportKey = 18;
constexpr std::uint32_t kEndGroup = 1;
constexpr std::int32_t kEndKey = 1;
constexpr char16_t kBeginMarker[] = u"-- DO NOT ASK BEGIN --";
constexpr char16_t kEndMarker[] = u"-- DO NOT ASK END --";
constexpr char16_t kYes[] = u"YES";
constexpr char16_t kNo[] = u"NO";

// Room for a looked-up value, terminator included.
constexpr std::size_t kValueCapacity = 512;

// The value of one record, when the file holds it: true for exactly "YES".
std::optional<bool> LookupYes(KeyedLineReader* reader, std::int32_t key) {
  char16_t value[kValueCapacity] = {};
  if (KeyedLineReader::Lookup(reader, kChoiceGroup, key, value, kValueCapacity) != kKeyedLineOk) {
    return std::nullopt;
  }
  return std::u16string_view(value) == kYes;
}

}  // namespace

std::optional<Choice> ChoiceStore::Load(const char16_t* path) {
  KeyedLineReader* reader = nullptr;
  if (path == nullptr || OpenTrustedChoiceReader(path, &reader) != kKeyedLineOk) {
    return std::nullopt;
  }
  Choice choice;
  choice.sendReport = LookupYes(reader, kDecisionKey);
  choice.fullReport = LookupYes(reader, kFullReportKey);
  KeyedLineReader::Close(&reader);
  if (!choice.sendReport.has_value() && !choice.fullReport.has_value()) {
    return std::nullopt;
  }
  return choice;
}

// Writes the four lines into a new file that replaces the choice file. Nothing is replaced when a
// line could not be written: an earlier file stays as it was.
bool ChoiceStore::Save(const char16_t* path, const Choice& choice) {
  if (path == nullptr) {
    return false;
  }
  return ReplaceChoiceFile(path, [&choice](KeyedLineWriter* writer) {
    // Every line is attempted, as a plain write of the file would; the rename needs them all.
    const bool sent = choice.sendReport.value_or(false);
    const bool fullReport = choice.fullReport.value_or(false);
    std::int32_t results = 0;
    results |= KeyedLineWriter::WriteFormatted(writer, kBeginGroup, kBeginKey, kBeginMarker);
    results |= KeyedLineWriter::WriteText(writer, kChoiceGroup, kDecisionKey, sent ? kYes : kNo);
    results |=
        KeyedLineWriter::WriteText(writer, kChoiceGroup, kFullReportKey, fullReport ? kYes : kNo);
    results |= KeyedLineWriter::WriteFormatted(writer, kEndGroup, kEndKey, kEndMarker);
    return results == kKeyedLineOk && std::fflush(writer->stream) == 0;
  });
}

bool ChoiceStore::Forget(const char16_t* path) {
  return path != nullptr && ForgetChoiceFile(path);
}
