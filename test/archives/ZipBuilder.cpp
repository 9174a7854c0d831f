#include "ZipBuilder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

ZipBuilder& ZipBuilder::File(const std::string& name, const std::string& content, bool deflate) {
  entries_.push_back({Entry::kFile, name, content, content.size(), deflate});
  return *this;
}
ZipBuilder& ZipBuilder::ZeroFile(const std::string& name, std::uint64_t size) {
  entries_.push_back({Entry::kZeros, name, "", size, true});
  return *this;
}
ZipBuilder& ZipBuilder::Directory(const std::string& name) {
  entries_.push_back({Entry::kDirectory, name, "", 0, false});
  return *this;
}
ZipBuilder& ZipBuilder::Symlink(const std::string& name, const std::string& target) {
  entries_.push_back({Entry::kSymlink, name, target, 0, false});
  return *this;
}
ZipBuilder& ZipBuilder::Hardlink(const std::string& name, const std::string& target) {
  entries_.push_back({Entry::kHardlink, name, target, 0, false});
  return *this;
}
ZipBuilder& ZipBuilder::Encrypt(const std::string& passphrase) {
  passphrase_ = passphrase;
  return *this;
}

namespace {

#if defined(_WIN32)
// Windows' C runtime reads a narrow name in the ANSI code page: names go in as UTF-16 and are
// stored as UTF-8, and the archive file is named in UTF-16.
bool OpenArchive(archive* a, const std::string& path) {
  const std::u16string wide = ZINUtf8ToUtf16(path);
  return archive_write_set_options(a, "zip:hdrcharset=UTF-8") == ARCHIVE_OK &&
         archive_write_open_filename_w(a, reinterpret_cast<const wchar_t*>(wide.c_str())) ==
             ARCHIVE_OK;
}
void SetName(archive_entry* entry, const std::string& name) {
  const std::u16string wide = ZINUtf8ToUtf16(name);
  archive_entry_copy_pathname_w(entry, reinterpret_cast<const wchar_t*>(wide.c_str()));
}
#else
bool OpenArchive(archive* a, const std::string& path) {
  return archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
}
void SetName(archive_entry* entry, const std::string& name) {
  archive_entry_set_pathname(entry, name.c_str());
}
#endif

}  // namespace

bool ZipBuilder::WriteTo(const std::string& path) const {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            &archive_write_free);
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK) {
    return false;
  }
  if (!passphrase_.empty()) {
    if (archive_write_set_options(a.get(), "zip:encryption=zipcrypt") != ARCHIVE_OK ||
        archive_write_set_passphrase(a.get(), passphrase_.c_str()) != ARCHIVE_OK) {
      return false;
    }
  }
  if (!OpenArchive(a.get(), path)) {
    return false;
  }
  for (const Entry& e : entries_) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    SetName(entry.get(), e.name);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case Entry::kFile:
      case Entry::kZeros:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.size));
        // Per entry: the writer takes the method that is set when the header is written.
        if (e.deflate) {
          archive_write_zip_set_compression_deflate(a.get());
        } else {
          archive_write_zip_set_compression_store(a.get());
        }
        break;
      case Entry::kDirectory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case Entry::kSymlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case Entry::kHardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        archive_entry_set_size(entry.get(), 0);
        break;
    }
    if (archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN) {
      return false;
    }
    if (e.kind == Entry::kFile && !e.content.empty()) {
      if (archive_write_data(a.get(), e.content.data(), e.content.size()) < 0) {
        return false;
      }
    } else if (e.kind == Entry::kZeros) {
      static const std::string zeros(1 << 20, '\0');
      for (std::uint64_t left = e.size; left > 0;) {
        std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
        if (archive_write_data(a.get(), zeros.data(), n) < 0) {
          return false;
        }
        left -= n;
      }
    }
  }
  return archive_write_close(a.get()) == ARCHIVE_OK;
}

namespace {

void Put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The raw deflate stream (no zlib header) of `size` zero bytes, and their CRC-32.
bool DeflatedZeros(std::uint64_t size, std::string& stream, uLong& crc) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  static const std::string zeros(1 << 20, '\0');
  std::string out(1 << 16, '\0');
  crc = crc32(0L, Z_NULL, 0);
  std::uint64_t left = size;
  int status = Z_OK;
  do {
    const uInt chunk = static_cast<uInt>(left < zeros.size() ? left : zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = chunk;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), chunk);
    left -= chunk;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      stream.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (left > 0);
  deflateEnd(&z);
  return status == Z_STREAM_END;
}

struct OverlapEntry {
  std::string name;
  std::string localHeader;
  std::uint32_t crc = 0;
  std::uint32_t compressed = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

std::string LocalHeader(const OverlapEntry& entry) {
  std::string header;
  Put32(header, 0x04034b50);
  Put16(header, 20);    // version needed
  Put16(header, 0);     // flags
  Put16(header, 8);     // deflate
  Put16(header, 0);     // time
  Put16(header, 0x21);  // date: 1980-01-01
  Put32(header, entry.crc);
  Put32(header, entry.compressed);
  Put32(header, entry.size);
  Put16(header, static_cast<std::uint32_t>(entry.name.size()));
  Put16(header, 0);  // extra field
  return header + entry.name;
}

}  // namespace

bool WriteOverlappingZip(const std::string& path, std::size_t entries, std::uint64_t kernelBytes) {
  std::string kernel;
  uLong kernelCrc = 0;
  if (entries == 0 || entries > 0xFFFF || kernelBytes >= (1ull << 32) - (1ull << 24) ||
      !DeflatedZeros(kernelBytes, kernel, kernelCrc)) {
    return false;
  }
  // From the last entry back: each one's data is its successors' headers, then the kernel.
  std::vector<OverlapEntry> list(entries);
  std::uint64_t size = kernelBytes;
  std::uint64_t compressed = kernel.size();
  uLong crc = kernelCrc;
  for (std::size_t i = entries; i-- > 0;) {
    OverlapEntry& entry = list[i];
    char name[32];
    std::snprintf(name, sizeof name, "bomb/%06zu.bin", i);
    entry.name = name;
    if (i + 1 < entries) {
      const std::string& next = list[i + 1].localHeader;
      crc = crc32_combine(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(next.data()),
                                static_cast<uInt>(next.size())),
                          crc, static_cast<z_off_t>(size));
      size += next.size();
      compressed += 5 + next.size();
    }
    entry.crc = static_cast<std::uint32_t>(crc);
    entry.size = static_cast<std::uint32_t>(size);
    entry.compressed = static_cast<std::uint32_t>(compressed);
    entry.localHeader = LocalHeader(entry);
  }

  std::string archive;
  for (std::size_t i = 0; i < entries; ++i) {
    list[i].offset = static_cast<std::uint32_t>(archive.size());
    archive += list[i].localHeader;
    if (i + 1 < entries) {
      // A stored, non-final deflate block that holds the next local header.
      const std::uint32_t length = static_cast<std::uint32_t>(list[i + 1].localHeader.size());
      archive.push_back('\0');
      Put16(archive, length);
      Put16(archive, ~length & 0xFFFF);
    }
  }
  archive += kernel;
  const std::size_t directoryStart = archive.size();
  for (const OverlapEntry& entry : list) {
    Put32(archive, 0x02014b50);
    Put16(archive, 20);  // made by: MS-DOS, so the attributes say "file"
    Put16(archive, 20);
    Put16(archive, 0);
    Put16(archive, 8);
    Put16(archive, 0);
    Put16(archive, 0x21);
    Put32(archive, entry.crc);
    Put32(archive, entry.compressed);
    Put32(archive, entry.size);
    Put16(archive, static_cast<std::uint32_t>(entry.name.size()));
    Put16(archive, 0);  // extra field
    Put16(archive, 0);  // comment
    Put16(archive, 0);  // disk
    Put16(archive, 0);  // internal attributes
    Put32(archive, 0);  // external attributes
    Put32(archive, entry.offset);
    archive += entry.name;
  }
  const std::size_t directorySize = archive.size() - directoryStart;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(entries));
  Put16(archive, static_cast<std::uint32_t>(entries));
  Put32(archive, static_cast<std::uint32_t>(directorySize));
  Put32(archive, static_cast<std::uint32_t>(directoryStart));
  Put16(archive, 0);

  // Through the tests' own writer, which names the file in UTF-16 on Windows.
  return WriteFile(path, archive);
}

namespace {

std::string UnicodePathField(const NamedZipEntry& entry) {
  if (entry.unicodePath.empty()) {
    return std::string();
  }
  // Version 1, the CRC-32 of the name it stands beside, the name in UTF-8.
  std::string data(1, '\1');
  Put32(data, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                               reinterpret_cast<const Bytef*>(entry.name.data()),
                                               static_cast<uInt>(entry.name.size()))));
  data += entry.unicodePath;
  std::string field;
  Put16(field, 0x7075);
  Put16(field, static_cast<std::uint32_t>(data.size()));
  return field + data;
}

}  // namespace

bool WriteNamedZip(const std::string& path, const std::vector<NamedZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const NamedZipEntry& entry : entries) {
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(entry.content.data()),
              static_cast<uInt>(entry.content.size())));
    const std::uint32_t size = static_cast<std::uint32_t>(entry.content.size());
    const std::uint32_t flags = entry.utf8 ? 0x0800 : 0;
    const std::string extra = UnicodePathField(entry);
    const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
    Put32(archive, 0x04034b50);
    Put16(archive, 10);  // version needed: stored data
    Put16(archive, flags);
    Put16(archive, 0);  // stored
    Put16(archive, 0);
    Put16(archive, 0x21);  // 1980-01-01
    Put32(archive, crc);
    Put32(archive, size);
    Put32(archive, size);
    Put16(archive, static_cast<std::uint32_t>(entry.name.size()));
    Put16(archive, static_cast<std::uint32_t>(extra.size()));
    archive += entry.name + extra + entry.content;

    Put32(directory, 0x02014b50);
    Put16(directory, 0x031E);  // made by Unix, version 3.0: the attributes hold a mode
    Put16(directory, 10);
    Put16(directory, flags);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x21);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    Put16(directory, static_cast<std::uint32_t>(extra.size()));
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0100644u << 16);
    Put32(directory, offset);
    directory += entry.name + extra;
  }
  const std::uint32_t directoryStart = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put32(archive, static_cast<std::uint32_t>(directory.size()));
  Put32(archive, directoryStart);
  Put16(archive, 0);
  return WriteFile(path, archive);
}
