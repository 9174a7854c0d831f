// SPDX-License-Identifier: MIT
// An archive's bytes (after one byte that picks the form and what the user typed) -> the
// collector form's request body, parsed back as a collector's multipart parser would. Whatever
// the archive holds, a body that is built is one multipart/form-data document: its boundary opens
// it, closes it and stands nowhere inside a part; every part has a Content-Disposition with a
// name, and its quoted names hold no quote or control character; and every regular entry of the
// archive (as libarchive reads it) is there as a part of its own bytes, with the dump in
// upload_file_minidump, or the whole archive as one part, as the form asks. An archive without a
// dump is refused only when it has none. A body written while it is sent is the body built
// ahead, byte for byte (compressed ones included), with the same result and reason.
#include <archive.h>
#include <archive_entry.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CollectorForm.h"
#include "FormPaths.h"
#include "HttpConfig.h"
#include "PluginFiles.h"
#include "ReportFields.h"
#include "ScopedEnv.h"

namespace {

constexpr const char* kUuid = "5d41402a-bc4b-2a76-b971-9d911017c592";
constexpr std::int32_t kFlags = 0x110;

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

struct Entry {
  std::string name;
  std::string bytes;  // as far as they could be read
  bool whole = false;
};

// What libarchive reads of the archive at `fd`: its regular entries, each as far as its bytes
// could be read. `headers`: the entries' headers were read to the end; `data`: every entry's
// bytes were too.
void ReadEntries(int fd, std::vector<Entry>& entries, bool& headers, bool& data) {
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  headers = lseek(fd, 0, SEEK_SET) == 0 && archive_read_open_fd(reader, fd, 1 << 16) == ARCHIVE_OK;
  data = headers;
  archive_entry* header = nullptr;
  int result = ARCHIVE_OK;
  while (headers && (result = archive_read_next_header(reader, &header)) != ARCHIVE_EOF) {
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
      headers = data = false;
      break;
    }
    Entry entry;
    const char* utf8 = archive_entry_pathname_utf8(header);
    const char* raw = archive_entry_pathname(header);
    entry.name = utf8 != nullptr ? utf8 : raw != nullptr ? raw : "";
    char buffer[1 << 14];
    la_ssize_t got = 0;
    while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0) {
      entry.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    entry.whole = got == 0;
    data = data && entry.whole;
    if (archive_entry_filetype(header) == AE_IFREG) {
      entries.push_back(std::move(entry));
    }
  }
  archive_read_free(reader);
}

std::string Inflated(const std::string& gzip) {
  z_stream stream{};
  Require(inflateInit2(&stream, 15 + 16) == Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  int result = Z_OK;
  while (result == Z_OK) {
    char buffer[1 << 14];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  Require(result == Z_STREAM_END && stream.avail_in == 0);  // one whole gzip member
  return out;
}

struct Part {
  std::string name;
  bool file = false;  // it has a filename
  std::string bytes;
};

// A quoted header value, as a collector's parser takes it: no quote, CR, LF or other control.
std::string Quoted(const std::string& headers, const std::string& key, bool& found) {
  const std::string start = "; " + key + "=\"";
  const std::size_t at = headers.find(start);
  found = at != std::string::npos;
  if (!found) {
    return {};
  }
  const std::size_t end = headers.find('"', at + start.size());
  Require(end != std::string::npos);
  const std::string value = headers.substr(at + start.size(), end - at - start.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    Require(byte >= 0x20 && byte != 0x7F);
  }
  return value;
}

// The parts of `body`, split at `boundary` as RFC 2046 reads a multipart body.
std::vector<Part> Parse(const std::string& body, const std::string& boundary) {
  const std::string open = "--" + boundary + "\r\n";
  const std::string between = "\r\n--" + boundary;
  const std::string close = "--" + boundary + "--\r\n";
  Require(body.compare(0, open.size(), open) == 0);
  Require(body.size() >= close.size() &&
          body.compare(body.size() - close.size(), close.size(), close) == 0);
  std::vector<Part> parts;
  std::size_t at = open.size();
  for (;;) {
    const std::size_t headersEnd = body.find("\r\n\r\n", at);
    Require(headersEnd != std::string::npos);
    const std::string headers = "\r\n" + body.substr(at, headersEnd - at);
    // The next delimiter ends the part: the boundary is nowhere inside its bytes.
    const std::size_t end = body.find(between, headersEnd + 4);
    Require(end != std::string::npos);
    Part part;
    part.bytes = body.substr(headersEnd + 4, end - headersEnd - 4);
    const std::size_t disposition = headers.find("\r\nContent-Disposition: form-data");
    Require(disposition != std::string::npos);
    const std::string line =
        headers.substr(disposition, headers.find("\r\n", disposition + 2) - disposition);
    bool named = false;
    part.name = Quoted(line, "name", named);
    Require(named && !part.name.empty());
    Quoted(line, "filename", part.file);
    parts.push_back(std::move(part));
    const std::size_t next = end + between.size();
    if (body.compare(next, 4, "--\r\n") == 0) {
      Require(next + 4 == body.size());
      return parts;
    }
    Require(body.compare(next, 2, "\r\n") == 0);
    at = next + 2;
  }
}

bool EndsWithDmp(const std::string& name) {
  if (name.size() < 4) {
    return false;
  }
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](char c) { return std::tolower(c); });
  return end == ".dmp";
}

std::multiset<std::string> Contents(const std::vector<Entry>& entries) {
  std::multiset<std::string> bytes;
  for (const Entry& entry : entries) {
    bytes.insert(entry.bytes);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The request bodies go to anonymous files of the temporary folder: in memory where it can be.
  static ScopedEnv tmp("TMPDIR", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  if (size < 1) {
    return 0;
  }
  HttpConfig config;
  const std::uint8_t form = data[0];
  config.protocol = static_cast<CollectorProtocol>(form & 3);
  config.attachments = static_cast<AttachmentMode>(((form >> 2) & 3) % 3);
  config.gzip = (form & 0x10) != 0;
  if ((form & 0x20) != 0) {
    config.product = "Acme Writer";
    config.version = "4.2";
    config.clientId = "install-1";
    config.annotations = {{"channel", "beta"}};
  }
  // What the user typed, which travels as fields of the form.
  ReportFields typed;
  if ((form & 0x40) != 0) {
    typed.comment = "It crashed\r\nwhile saving \"draft\"\r\n--";
    typed.email = "someone@example.com";
  }
  const int archive = memfd_create("archive", MFD_CLOEXEC);
  Require(archive >= 0);
  Require(WriteAll(archive, data + 1, size - 1));
  const long long archiveSize = static_cast<long long>(size - 1);

  CollectorBody body;
  std::string why;
  const FormResult result = BuildCollectorBody(config, kUuid, kFlags, typed, archive, archiveSize,
                                               "crash-5d41.zip", body, why);
  // Written while it is sent (sized first, or built ahead where it cannot be): the same result,
  // reason and bytes as the body built ahead.
  {
    const FormSource source{config, kUuid, kFlags, typed, archive, archiveSize, "crash-5d41.zip"};
    const FormVerdict ahead = FormBuiltAhead(source);
    const FormVerdict streamed = FormStreamed(source, 1 + data[size - 1] * 257u);
    Require(ahead.result == result && ahead.why == why);
    Require(streamed.result == ahead.result && streamed.why == ahead.why &&
            streamed.body == ahead.body);
  }
  std::vector<Entry> entries;
  bool headers = false;
  bool whole = false;
  ReadEntries(archive, entries, headers, whole);
  std::string archiveBytes(reinterpret_cast<const char*>(data + 1), size - 1);
  close(archive);
  Require(result != FormResult::kFailed);  // the temporary folder is there and has room
  const bool hasDump = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
    return e.bytes.compare(0, 4, "MDMP") == 0 || EndsWithDmp(e.name);
  });
  // The dump is told by the entries' names and first bytes alone.
  if (result == FormResult::kNoDump) {
    Require(config.protocol != CollectorProtocol::kArchive && headers && !hasDump);
  }
  if (result != FormResult::kBuilt) {
    Require(!why.empty());
    return 0;
  }

  std::string bytes(static_cast<std::size_t>(body.size), '\0');
  Require(ReadAt(body.file, bytes.data(), bytes.size(), 0) == body.size);
  Require(body.gzip == config.gzip);
  if (body.gzip) {
    bytes = Inflated(bytes);
  }
  const std::string prefix = "multipart/form-data; boundary=";
  Require(body.contentType.compare(0, prefix.size(), prefix) == 0);
  const std::string boundary = body.contentType.substr(prefix.size());
  Require(!boundary.empty() && boundary.size() <= 70);
  const std::vector<Part> parts = Parse(bytes, boundary);

  std::multiset<std::string> files;
  std::map<std::string, std::string> fields;
  std::vector<std::string> dumps;
  for (const Part& part : parts) {
    if (part.name == "upload_file_minidump") {
      dumps.push_back(part.bytes);
    }
    if (part.file) {
      files.insert(part.bytes);
    } else {
      fields[part.name] = part.bytes;
    }
  }
  if (config.protocol == CollectorProtocol::kArchive) {
    Require(fields["uuid"] == kUuid && fields["flags"] == std::to_string(kFlags));
    Require(files == std::multiset<std::string>{archiveBytes});
    return 0;
  }
  // The minidump forms: with a dump, in upload_file_minidump; read whole when every entry is sent
  // (otherwise what follows the dump is not the form's to read).
  Require(hasDump && dumps.size() == 1);
  Require(whole || config.attachments != AttachmentMode::kEntries);
  const auto dump = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.whole && e.bytes == dumps[0]; });
  Require(dump != entries.end());
  std::multiset<std::string> expected;
  switch (config.attachments) {
    case AttachmentMode::kEntries:
      expected = Contents(entries);
      break;
    case AttachmentMode::kArchive:
      expected = {dumps[0], archiveBytes};
      break;
    case AttachmentMode::kNone:
      expected = {dumps[0]};
      break;
  }
  Require(files == expected);
  return 0;
}
