// SPDX-License-Identifier: MIT
// gzip bodies: the stream inflates to what was written whichever way each piece took, and the
// archive's own deflated data goes in stored blocks as it is while the rest is compressed.
#include "GzipStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CollectorForm.h"
#include "FormPaths.h"
#include "HttpConfig.h"
#include "PluginFiles.h"
#include "RawZip.h"
#include "ScopedTempDir.h"
#include "ZipDirectory.h"

namespace {

// The one gzip member `gzip` holds, inflated by zlib; "not gzip" when it is not exactly one.
std::string Gunzip(const std::string& gzip) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    return "not gzip";
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  int result = Z_OK;
  while (result == Z_OK) {
    char buffer[1 << 16];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END && stream.avail_in == 0 ? out : "not gzip";
}

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
  }
  return bytes;
}

std::string Text(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "2027-01-03 12:00:00 watchdog[" + std::to_string(line % 97) + "]: heartbeat\n";
  }
  text.resize(size);
  return text;
}

struct Piece {
  bool stored;
  std::string bytes;
};

TEST(GzipStreamTest, inflatesToWhatWasWrittenWhicheverWayEachPieceTook) {
  const std::string text = Text(300000);
  const std::string noise = Noise(200000, 1);
  const struct {
    const char* name;
    std::vector<Piece> pieces;
  } cases[] = {
      {"nothing", {}},
      {"compressed_only", {{false, text}}},
      {"stored_only", {{true, noise}}},
      {"stored_first_then_compressed", {{true, noise}, {false, text}}},
      {"compressed_then_stored", {{false, text}, {true, noise}}},
      {"alternating", {{false, "a"}, {true, "b"}, {false, text}, {true, noise}, {false, "z"}}},
      {"empty_pieces", {{false, ""}, {true, ""}, {false, "x"}, {true, ""}}},
      {"many_small", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Piece> pieces = c.pieces;
    if (std::string(c.name) == "many_small") {
      for (int i = 0; i < 2000; ++i) {
        pieces.push_back({i % 3 == 0, text.substr(static_cast<std::size_t>(i) * 7, 1 + i % 50)});
      }
    }
    std::string member;
    GzipStream gzip([&](const void* data, std::size_t size) {
      member.append(static_cast<const char*>(data), size);
      return true;
    });
    std::string expected;
    for (const Piece& piece : pieces) {
      ASSERT_TRUE(piece.stored ? gzip.Store(piece.bytes.data(), piece.bytes.size())
                               : gzip.Compress(piece.bytes.data(), piece.bytes.size()));
      expected += piece.bytes;
    }
    ASSERT_TRUE(gzip.Finish());
    EXPECT_TRUE(Gunzip(member) == expected);
  }
}

TEST(GzipStreamTest, aSinkThatRefusesStopsTheStream) {
  int calls = 0;
  GzipStream gzip([&](const void*, std::size_t) { return ++calls < 2; });
  const std::string text = Text(1 << 20);
  EXPECT_FALSE(gzip.Store(text.data(), text.size()));
  EXPECT_FALSE(gzip.Compress("x", 1));
  EXPECT_FALSE(gzip.Finish());
}

// The archive form with gzip: the entries' deflated data is in the body as it is, in stored
// blocks (even data that would compress again), while the form's own bytes, the archive's headers
// and its stored entries are compressed; the body inflates to the plain form.
TEST(GzipBodyTest, theArchivesDeflatedDataTravelsAsItIsAndTheRestIsCompressed) {
  ScopedTempDir dir;
  const std::string path = dir.Join("report.zip");
  // Deflate data that is all stored blocks of text: compressible, yet deflated already.
  RawZipEntry log{"log.txt", Text(400000)};
  log.level = 0;
  ASSERT_TRUE(WriteFile(
      path,
      RawZipArchive({log, {"dump.dmp", Noise(300000, 2)}, {"stored.txt", Text(1 << 20), 0}})));
  long long size = 0;
  const int fd = OpenRegularFileForRead(path, size);
  ASSERT_GE(fd, 0);
  const std::string archive = ReadFile(path);
  for (const CollectorProtocol protocol :
       {CollectorProtocol::kArchive, CollectorProtocol::kMinidump}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    HttpConfig config;
    config.protocol = protocol;
    config.attachments = AttachmentMode::kArchive;  // the minidump forms send it whole too
    config.gzip = true;
    CollectorBody body;
    std::string why;
    ASSERT_EQ(BuildCollectorBody(config, "u", 0, {}, fd, size, "report.zip", body, why),
              FormResult::kBuilt)
        << why;
    ASSERT_TRUE(body.gzip);
    std::string bytes(static_cast<std::size_t>(body.size), '\0');
    ASSERT_EQ(ReadAt(body.file, bytes.data(), bytes.size(), 0), body.size);
    const std::vector<ByteRange> deflated = DeflatedData(fd, size);
    ASSERT_EQ(deflated.size(), 2u);
    for (const ByteRange& range : deflated) {
      const std::string start = archive.substr(static_cast<std::size_t>(range.start), 4096);
      EXPECT_NE(bytes.find(start), std::string::npos) << "deflated data at " << range.start;
    }
    // The stored megabyte of text is compressed: the body is far smaller than the archive.
    EXPECT_LT(body.size, size - 500000);
    const std::string plain = Gunzip(bytes);
    HttpConfig uncompressed = config;
    uncompressed.gzip = false;
    const FormVerdict ahead = FormBuiltAhead({uncompressed, "u", 0, {}, fd, size, "report.zip"});
    ASSERT_EQ(ahead.result, FormResult::kBuilt);
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(WithBoundaryReplaced(plain, body.contentType.substr(prefix.size())) ==
                WithBoundaryReplaced(ahead.body, kFormPathsBoundary));
  }
  CloseFile(fd);
}

}  // namespace
