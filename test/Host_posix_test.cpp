// The host tests' POSIX cases: FIFOs, devices and symbolic links at a record file's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>

#include "HostTestCases.h"

// Call it once per directory: mkfifo and mkdir fail on a name that exists. No case has anything to
// hold open, so `keep` is null in each.
std::vector<NotARegularFile> NotRegularRecordFiles(const ScopedTempDir& dir) {
  EXPECT_EQ(mkfifo(dir.Join("record.fifo").c_str(), 0600), 0);
  EXPECT_EQ(mkdir(dir.Join("record.dir").c_str(), 0700), 0);
  return {{"fifo", dir.Join("record.fifo"), nullptr},
          {"character_device", "/dev/null", nullptr},
          {"directory", dir.Join("record.dir"), nullptr}};
}

std::vector<RecordSwap> SystemRecordSwaps() {
  return {{"fifo",
           [](const std::string& file, const std::string&) {
             // The name has to be freed first, as mkfifo and symlink do not replace an existing
             // file.
             ASSERT_EQ(unlink(file.c_str()), 0);
             ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
           },
           false},
          {"link_to_another_file",
           [](const std::string& file, const std::string& other) {
             ASSERT_EQ(unlink(file.c_str()), 0);
             ASSERT_EQ(symlink(other.c_str(), file.c_str()), 0);
           },
           false}};
}

std::vector<UnwritableOutput> SystemUnwritableOutputs(const ScopedTempDir& dir) {
  EXPECT_EQ(mkfifo(dir.Join("unread.fifo").c_str(), 0600), 0);
  EXPECT_EQ(mkfifo(dir.Join("stalled.fifo").c_str(), 0600), 0);
  // A reader that takes nothing, behind the smallest pipe the system makes: more than a page
  // waits for it.
  const int reader = open(dir.Join("stalled.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(reader, 0);
  EXPECT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  std::shared_ptr<void> keep(new int(reader), [](void* fd) {
    close(*static_cast<int*>(fd));
    delete static_cast<int*>(fd);
  });
  return {
      {"fifo_without_reader", dir.Join("unread.fifo"), nullptr,
       "a FIFO or device that nobody reads"},
      {"fifo_whose_reader_takes_nothing", dir.Join("stalled.fifo"), keep, "the reader took only "},
      {"full_device", "/dev/full", nullptr, "No space left on device"}};
}

// Each component ends in the path's length so far. From 20 bytes with `length` 40,
// "/deep-folder-20" makes 35 and "/deep-folder-35" makes 50, which ends the loop.
std::string DeepDirectory(const ScopedTempDir& dir, std::size_t length) {
  std::string path = dir.path();
  while (path.size() < length) {
    path += "/deep-folder-" + std::to_string(path.size());
  }
  // Without an error_code argument this throws on failure.
  std::filesystem::create_directories(path);
  return path;
}

std::string OpenableName(const std::string& name) {
  return name;
}

std::string ScreenshotLimitation() {
  return {};
}
