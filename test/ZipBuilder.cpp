#include "ZipBuilder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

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
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) {
    return false;
  }
  for (const Entry& e : entries_) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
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
