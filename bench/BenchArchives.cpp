#include "BenchArchives.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

extern char** environ;

void FillDumpBlock(std::vector<unsigned char>& block, std::mt19937_64& random,
                   std::uint64_t index) {
  auto* words = reinterpret_cast<std::uint64_t*>(block.data());
  const std::size_t count = block.size() / sizeof(std::uint64_t);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t kind = (i / 512 + index) % 8;
    if (kind < 3) {
      words[i] = 0;
    } else if (kind < 6) {
      words[i] = 0x00007f0000000000ull + ((index * count + i) & 0xffff) * 16;
    } else if (kind == 6) {
      words[i] = i & 0xff;
    } else {
      words[i] = random();  // heap contents that do not compress
    }
  }
}

std::string LogText(std::mt19937_64& random, int i, std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "2024-05-%02d 12:%02d:%02d.%03d [thread %4d] module%02d: event %d value=%llu\n",
                  1 + i % 28, line % 60, (line * 7) % 60, (line * 13) % 1000, i % 97, line % 31,
                  line, static_cast<unsigned long long>(random() % 100000));
    text += buffer;
  }
  text.resize(size);
  return text;
}

namespace {

class ZipWriter {
 public:
  explicit ZipWriter(const std::string& path) : a_(archive_write_new(), &archive_write_free) {
    ok_ = archive_write_set_format_zip(a_.get()) == ARCHIVE_OK &&
          archive_write_zip_set_compression_deflate(a_.get()) == ARCHIVE_OK &&
          archive_write_open_filename(a_.get(), path.c_str()) == ARCHIVE_OK;
  }
  bool Header(const std::string& name, std::uint64_t size) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    &archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    ok_ = ok_ && archive_write_header(a_.get(), e.get()) == ARCHIVE_OK;
    return ok_;
  }
  bool Data(const void* data, std::size_t size) {
    ok_ = ok_ && archive_write_data(a_.get(), data, size) == static_cast<la_ssize_t>(size);
    return ok_;
  }
  bool File(const std::string& name, const std::string& text) {
    return Header(name, text.size()) && Data(text.data(), text.size());
  }
  bool Close() { return ok_ && archive_write_close(a_.get()) == ARCHIVE_OK; }

 private:
  std::unique_ptr<archive, decltype(&archive_write_free)> a_;
  bool ok_ = false;
};

}  // namespace

bool WriteDumpArchive(const std::string& path, std::uint64_t dumpBytes, int logs) {
  ZipWriter zip(path);
  std::mt19937_64 random(42);
  std::vector<unsigned char> block(kDumpBlock);
  if (!zip.Header("memory.dmp", dumpBytes)) {
    return false;
  }
  for (std::uint64_t done = 0, index = 0; done < dumpBytes; ++index) {
    FillDumpBlock(block, random, index);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kDumpBlock, dumpBytes - done));
    if (!zip.Data(block.data(), n)) {
      return false;
    }
    done += n;
  }
  for (int i = 0; i < logs; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "logs/session%02d/app%04d.log", i / 100, i);
    if (!zip.File(name, LogText(random, i, kLogSize))) {
      return false;
    }
  }
  return zip.Close();
}

bool WriteSmallArchive(const std::string& path, int files) {
  ZipWriter zip(path);
  std::mt19937_64 random(7);
  for (int i = 0; i < files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "files/folder%03d/file%05d.txt", i % 100, i);
    if (!zip.File(name, LogText(random, i, 1024 + random() % 7168))) {
      return false;
    }
  }
  return zip.Close();
}

bool RunTool(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return false;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
