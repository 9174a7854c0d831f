#include "KeyedLineFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string_view>

#include "KeyedLineFileSystem.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINFormat.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// A file is read as 8-bit text only when its first line holds this word.
constexpr char kNarrowMarker[] = "BEGIN";

// The file-system form of a path; never a replaced one, which would name another file.
bool ToNativePath(const char16_t* path, std::string* native) {
  return QRVSysNativePath(path, *native) == QRVSysStatus::kOk;
}

// Writes UTF-16 text as UTF-8 with every line feed stored as CR LF, as a UTF-8 text stream does.
bool WriteUnits(const KeyedLineWriter* writer, std::u16string_view units) {
  std::FILE* const stream = writer->stream;
  if (writer->runtimeText) {
    return KeyedLineWriteRuntimeText(stream, units);
  }
  const std::string utf8 = ZINUtf16ToUtf8(std::u16string(units));
  std::string bytes;
  bytes.reserve(utf8.size() + 8);
  for (const char c : utf8) {
    if (c == '\n') {
      bytes.push_back('\r');
    }
    bytes.push_back(c);
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

bool CanWrite(const KeyedLineWriter* writer, const char16_t* text) {
  return writer != nullptr && text != nullptr && writer->stream != nullptr &&
         writer->groupSeparator != nullptr && writer->keySeparator != nullptr;
}

std::int32_t WriteLine(KeyedLineWriter* writer, std::uint32_t group, std::int32_t key,
                       std::u16string_view value) {
  const std::u16string prefix =
      ZINFormatWide(u"%02u%s%03u%s", static_cast<unsigned>(group), writer->groupSeparator,
                    static_cast<unsigned>(key), writer->keySeparator);
  if (!WriteUnits(writer, prefix) || !WriteUnits(writer, value) || !WriteUnits(writer, u"\n")) {
    return kKeyedLineFailed;
  }
  return kKeyedLineOk;
}

// Decimal as a C runtime's wide atoi reads it: leading white space, an optional sign, digits up to
// the first other unit; no digits read as 0; out of range gives the nearest limit.
std::int32_t ReadDecimal(const char16_t* text) {
  while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) {
    ++text;
  }
  bool negative = false;
  if (*text == u'+' || *text == u'-') {
    negative = *text == u'-';
    ++text;
  }
  constexpr std::int64_t kBeyond = std::int64_t{INT32_MAX} + 1;
  std::int64_t value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    value = value * 10 + (*text - u'0');
    if (value > kBeyond) {
      value = kBeyond;
    }
  }
  if (negative) {
    value = -value;
  }
  if (value > INT32_MAX) {
    return INT32_MAX;
  }
  return static_cast<std::int32_t>(value);
}

// Position of `separator` in the NUL-terminated text at `from`, or null.
char16_t* FindSeparator(char16_t* from, const char16_t* separator) {
  const std::u16string_view text(from);
  const std::size_t at = text.find(std::u16string_view(separator));
  return at == std::u16string_view::npos ? nullptr : from + at;
}

// Stage 1 of the parse: cuts the line at its group separator. Gives the position of the separator
// (null when the line has no group) and the group read from the text before it.
char16_t* ParseGroup(char16_t* line, const char16_t* groupSeparator, std::int32_t* group) {
  char16_t* separator = FindSeparator(line, groupSeparator);
  if (separator == nullptr) {
    return nullptr;
  }
  *separator = u'\0';
  *group = ReadDecimal(line);
  return separator;
}

// Stage 2: key and value after the group separator. False for an incomplete line: no key
// separator, or no line feed (every piece of an over-long line but the last, or a last line
// without its line end).
bool ParseKeyAndValue(char16_t* groupSeparatorAt, const char16_t* keySeparator,
                      KeyedLineRecord* record) {
  char16_t* const keyText = groupSeparatorAt + 1;
  char16_t* separator = FindSeparator(keyText, keySeparator);
  if (separator == nullptr) {
    return false;
  }
  char16_t* const value = separator + 1;
  *separator = u'\0';
  const std::int32_t key = ReadDecimal(keyText);
  char16_t* lineFeed = FindSeparator(value, u"\n");
  if (lineFeed == nullptr) {
    return false;
  }
  *lineFeed = u'\0';
  if (lineFeed > value && lineFeed[-1] == u'\r') {
    lineFeed[-1] = u'\0';
  }
  record->key = key;
  record->value = value;
  return true;
}

}  // namespace

std::int32_t KeyedLineNativePath(const char16_t* path, std::string* native) {
  if (path == nullptr || native == nullptr) {
    return kKeyedLineFailed;
  }
  std::size_t units = 0;
  while (units < kKeyedLineOpenPathUnits && path[units] != u'\0') {
    ++units;
  }
  std::string converted;
  if (units + 1 > kKeyedLineOpenPathUnits || !ToNativePath(path, &converted)) {
    return kKeyedLineFailed;
  }
  *native = std::move(converted);
  return kKeyedLineOk;
}

// KeyedLineWriter

std::int32_t KeyedLineWriter::Open(KeyedLineWriter** handle, const char16_t* path,
                                   const char16_t* groupSeparator, const char16_t* keySeparator) {
  if (handle == nullptr || path == nullptr) {
    return kKeyedLineFailed;
  }
  *handle = nullptr;
  std::string native;
  if (!ToNativePath(path, &native)) {
    return kKeyedLineFailed;
  }
  bool runtimeText = false;
  std::FILE* stream = KeyedLineCreateStream(native, &runtimeText);
  if (stream == nullptr) {
    return kKeyedLineFailed;
  }
  if (!runtimeText && std::fwrite(kByteOrderMark, 1, 3, stream) != 3) {
    std::fclose(stream);
    return kKeyedLineFailed;
  }
  *handle = new KeyedLineWriter{stream, keySeparator, groupSeparator, runtimeText};
  return kKeyedLineOk;
}

std::int32_t KeyedLineWriter::OpenDescriptor(KeyedLineWriter** handle, int fd,
                                             const char16_t* groupSeparator,
                                             const char16_t* keySeparator) {
  if (handle == nullptr) {
    if (fd >= 0) {
      close(fd);
    }
    return kKeyedLineFailed;
  }
  *handle = nullptr;
  if (fd < 0) {
    return kKeyedLineFailed;
  }
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    close(fd);
    return kKeyedLineFailed;
  }
  if (std::fwrite(kByteOrderMark, 1, 3, stream) != 3) {
    std::fclose(stream);
    return kKeyedLineFailed;
  }
  *handle = new KeyedLineWriter{stream, keySeparator, groupSeparator};
  return kKeyedLineOk;
}

std::int32_t KeyedLineWriter::WriteFormatted(KeyedLineWriter* writer, std::uint32_t group,
                                             std::int32_t key, const char16_t* format, ...) {
  if (!CanWrite(writer, format)) {
    return kKeyedLineFailed;
  }
  va_list args;
  va_start(args, format);
  const std::u16string value = ZINFormatWideV(format, args);
  va_end(args);
  return WriteLine(writer, group, key, value);
}

std::int32_t KeyedLineWriter::WriteText(KeyedLineWriter* writer, std::uint32_t group,
                                        std::int32_t key, const char16_t* text) {
  if (!CanWrite(writer, text)) {
    return kKeyedLineFailed;
  }
  return WriteLine(writer, group, key, text);
}

std::int32_t KeyedLineWriter::Close(KeyedLineWriter** handle) {
  if (handle == nullptr || *handle == nullptr) {
    return kKeyedLineFailed;
  }
  KeyedLineWriter* writer = *handle;
  if (writer->stream != nullptr) {
    // fclose releases the stream even when its flush fails; the writer goes all the same.
    std::fclose(writer->stream);
    writer->stream = nullptr;
  }
  delete writer;
  *handle = nullptr;
  return kKeyedLineOk;
}

// KeyedLineReader

KeyedLineReader::KeyedLineReader() {
  current.value = lineBuffer;
}

KeyedLineReader::~KeyedLineReader() {
  CloseStream();
  groupSeparator = nullptr;
  keySeparator = nullptr;
}

std::int32_t KeyedLineReader::Open(KeyedLineReader** handle, const char16_t* path,
                                   const char16_t* groupSeparator, const char16_t* keySeparator) {
  if (handle == nullptr || path == nullptr) {
    return kKeyedLineFailed;
  }
  auto reader = std::make_unique<KeyedLineReader>();
  if (reader->OpenStream(path) != kKeyedLineOk) {
    return kKeyedLineFailed;
  }
  return Adopt(std::move(reader), handle, groupSeparator, keySeparator);
}

std::int32_t KeyedLineReader::OpenDescriptor(KeyedLineReader** handle, int fd,
                                             const char16_t* groupSeparator,
                                             const char16_t* keySeparator) {
  if (handle == nullptr) {
    if (fd >= 0) {
      close(fd);
    }
    return kKeyedLineFailed;
  }
  auto reader = std::make_unique<KeyedLineReader>();
  if (reader->OpenStreamDescriptor(fd) != kKeyedLineOk) {
    return kKeyedLineFailed;
  }
  return Adopt(std::move(reader), handle, groupSeparator, keySeparator);
}

std::int32_t KeyedLineReader::OpenFromStream(KeyedLineReader** handle, std::FILE* stream,
                                             const char16_t* groupSeparator,
                                             const char16_t* keySeparator) {
  if (handle == nullptr) {
    if (stream != nullptr) {
      std::fclose(stream);
    }
    return kKeyedLineFailed;
  }
  auto reader = std::make_unique<KeyedLineReader>();
  if (reader->OpenStreamOf(stream) != kKeyedLineOk) {
    return kKeyedLineFailed;
  }
  return Adopt(std::move(reader), handle, groupSeparator, keySeparator);
}

// The last steps of the opens: keep the separators and hand the reader to the caller.
std::int32_t KeyedLineReader::Adopt(std::unique_ptr<KeyedLineReader> reader,
                                    KeyedLineReader** handle, const char16_t* groupSeparator,
                                    const char16_t* keySeparator) {
  reader->groupSeparator = groupSeparator;
  reader->keySeparator = keySeparator;
  *handle = reader.release();
  return kKeyedLineOk;
}

std::int32_t KeyedLineReader::OpenStream(const char16_t* path) {
  std::string native;
  if (KeyedLineNativePath(path, &native) != kKeyedLineOk) {
    return kKeyedLineFailed;
  }
  return OpenStreamDescriptor(KeyedLineOpenForReading(native));
}

std::int32_t KeyedLineReader::OpenStreamDescriptor(int fd) {
  if (fd < 0) {
    return kKeyedLineFailed;
  }
  struct stat status = {};
  // A directory opens on POSIX but is no file to read.
  if (stream != nullptr || fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return kKeyedLineFailed;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return kKeyedLineFailed;
  }
  return OpenStreamOf(file);
}

std::int32_t KeyedLineReader::OpenStreamOf(std::FILE* file) {
  if (file == nullptr) {
    return kKeyedLineFailed;
  }
  if (stream != nullptr) {
    std::fclose(file);
    return kKeyedLineFailed;
  }
  // The mode is decided on the very stream that is then read: sniffing the first line and reading
  // on from a second open could meet two different files. A stream that cannot be rewound (a pipe)
  // fails here.
  char firstLine[kKeyedLineOpenBufferBytes] = {};
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return kKeyedLineFailed;
  }
  if (std::fgets(firstLine, sizeof firstLine, file) != nullptr &&
      std::strstr(firstLine, kNarrowMarker) != nullptr) {
    wideMode = false;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return kKeyedLineFailed;
  }
  std::clearerr(file);
  stream = file;
  return kKeyedLineOk;
}

bool KeyedLineReader::FetchLine() {
  return wideMode ? FetchWideLine() : FetchNarrowLine();
}

// UTF-16LE, two bytes one unit, nothing translated; stops after a line feed unit, which stays.
bool KeyedLineReader::FetchWideLine() {
  std::size_t count = 0;
  while (count < kKeyedLineBufferUnits - 1) {
    const int low = std::getc(stream);
    if (low == EOF) {
      break;
    }
    const int high = std::getc(stream);
    if (high == EOF) {
      break;  // an odd last byte is no unit
    }
    const auto unit = static_cast<char16_t>(low | (high << 8));
    lineBuffer[count++] = unit;
    if (unit == u'\n') {
      break;
    }
  }
  lineBuffer[count] = u'\0';
  return count > 0 && std::ferror(stream) == 0;
}

// 8-bit text: CR LF reads as one line feed, which stays; then each byte becomes the unit of the
// same value, up to the first NUL byte.
bool KeyedLineReader::FetchNarrowLine() {
  char work[kKeyedLineWorkBytes] = {};
  std::size_t count = 0;
  while (count < kKeyedLineWorkBytes - 1) {
    int c = std::getc(stream);
    if (c == EOF) {
      break;
    }
    if (c == '\r') {
      const int next = std::getc(stream);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, stream);
      }
    }
    work[count++] = static_cast<char>(c);
    if (c == '\n') {
      break;
    }
  }
  const bool read = count > 0 && std::ferror(stream) == 0;
  if (!read) {
    work[0] = '\0';
  }
  std::size_t i = 0;
  for (; work[i] != '\0'; ++i) {
    lineBuffer[i] = static_cast<unsigned char>(work[i]);
  }
  lineBuffer[i] = u'\0';
  return read;
}

std::int32_t KeyedLineReader::CloseStream() {
  if (stream == nullptr || stream == stdout || stream == stderr) {
    return kKeyedLineOk;
  }
  const int result = std::fclose(stream);
  // fclose releases the stream even when it fails; keeping it would invite a second close.
  stream = nullptr;
  return result == 0 ? kKeyedLineOk : kKeyedLineFailed;
}

bool KeyedLineReader::HasSeparators() const {
  // An empty separator would match before every unit, and the parse would step past the line's
  // terminator; it counts as missing.
  return groupSeparator != nullptr && keySeparator != nullptr && *groupSeparator != u'\0' &&
         *keySeparator != u'\0';
}

KeyedLineRecord* KeyedLineReader::FindFirst(KeyedLineReader* reader, std::int32_t group) {
  if (reader == nullptr || reader->stream == nullptr || !reader->HasSeparators()) {
    return nullptr;
  }
  std::rewind(reader->stream);
  reader->searchGroup = kKeyedLineNoSearch;
  while (std::feof(reader->stream) == 0) {
    if (!reader->FetchLine()) {
      break;
    }
    std::int32_t lineGroup = 0;
    char16_t* separator = ParseGroup(reader->lineBuffer, reader->groupSeparator, &lineGroup);
    if (separator == nullptr || lineGroup != group) {
      continue;
    }
    if (ParseKeyAndValue(separator, reader->keySeparator, &reader->current)) {
      reader->searchGroup = group;
      return &reader->current;
    }
  }
  return nullptr;
}

KeyedLineRecord* KeyedLineReader::FindNext(KeyedLineReader* reader) {
  if (reader == nullptr || reader->stream == nullptr || !reader->HasSeparators() ||
      reader->searchGroup == kKeyedLineNoSearch) {
    return nullptr;
  }
  std::memset(reader->lineBuffer, 0, sizeof reader->lineBuffer);
  while (std::feof(reader->stream) == 0) {
    if (!reader->FetchLine()) {
      break;
    }
    std::int32_t lineGroup = 0;
    char16_t* separator = ParseGroup(reader->lineBuffer, reader->groupSeparator, &lineGroup);
    if (separator == nullptr) {
      continue;
    }
    if (lineGroup != reader->searchGroup) {
      return nullptr;  // a search covers one run of its group's lines
    }
    if (ParseKeyAndValue(separator, reader->keySeparator, &reader->current)) {
      return &reader->current;
    }
  }
  return nullptr;
}

std::int32_t KeyedLineReader::Lookup(KeyedLineReader* reader, std::int32_t group, std::int32_t key,
                                     char16_t* destination, std::uint64_t capacity) {
  if (reader == nullptr || destination == nullptr || capacity == 0) {
    return kKeyedLineFailed;
  }
  KeyedLineRecord* record = FindFirst(reader, group);
  while (record != nullptr && record->key != key) {
    record = FindNext(reader);
  }
  if (record == nullptr) {
    return kKeyedLineFailed;
  }
  const std::u16string_view value(record->value);
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(value.size(), capacity - 1));
  std::memcpy(destination, value.data(), count * sizeof(char16_t));
  destination[count] = u'\0';
  return kKeyedLineOk;
}

std::int32_t KeyedLineReader::Close(KeyedLineReader** handle) {
  if (handle == nullptr || *handle == nullptr) {
    return kKeyedLineFailed;
  }
  if ((*handle)->CloseStream() != kKeyedLineOk) {
    return kKeyedLineFailed;
  }
  delete *handle;
  *handle = nullptr;
  return kKeyedLineOk;
}
