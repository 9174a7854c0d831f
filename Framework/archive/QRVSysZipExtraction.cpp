#include "QRVSysZipExtraction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "QRVSysZipEntryData.h"
#include "QRVSysZipTarget.h"
#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZip {
namespace {

using QRVSysZipRules::Bounds;
using QRVSysZipRules::EntryKind;
using QRVSysZipRules::kMaxEntries;

constexpr int kMaxWorkers = 8;
// Below this many entries the calling thread does everything: starting threads would not pay.
constexpr std::uint64_t kParallelFrom = 16;
constexpr std::uint64_t kEntriesPerWorker = 8;
// Admitted entries waiting for a worker: enough to keep every worker busy, few enough that their
// names (up to 4 KiB each) stay a small part of the memory.
constexpr std::size_t kQueued = 256;
// Entries at least this large are inflated on one thread and written on another (the tests ask
// for other sizes through QRVSYS_EXTRACT_OVERLAP_FROM, so that both ways meet every archive); at
// most this many at once, each with 2 MiB of blocks in flight.
constexpr std::uint64_t kOverlapFrom = 4u << 20;
constexpr int kMaxOverlapping = 2;
// How often the calling thread reports progress while workers write.
constexpr auto kProgressTick = std::chrono::milliseconds(20);
constexpr std::uint64_t kNoFailure = UINT64_MAX;

constexpr std::uint32_t kUnixSystem = 3;
// The Unix mode's file types, as the external attributes of an entry made on Unix carry them.
constexpr std::uint32_t kTypeMask = 0170000, kFifo = 0010000, kDirectory = 0040000,
                        kRegular = 0100000;

bool IsEncrypted(const CentralRecord& record) {
  return (record.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
}

// The type of an entry as the archive service has always read it: the Unix mode of the external
// attributes when the entry was made on Unix (none otherwise), a FIFO taken for a plain file (an
// old Info-ZIP habit), a name ending in a separator (`separators`) for a folder, no type for a
// plain file.
EntryKind KindOf(const CentralRecord& record, const std::string& name,
                 std::string_view separators) {
  const std::uint32_t mode =
      (record.madeBy >> 8) == kUnixSystem ? record.externalAttributes >> 16 : 0;
  std::uint32_t type = mode & kTypeMask;
  if (type == kFifo || type == 0) {
    type = kRegular;
  }
  if (type == kDirectory ||
      (!name.empty() && separators.find(name.back()) != std::string_view::npos)) {
    return EntryKind::kDirectory;
  }
  return type == kRegular ? EntryKind::kFile : EntryKind::kOther;
}

// A file of the archive, admitted and waiting for its data.
struct Job {
  std::uint64_t index = 0;
  std::string path;  // below the target, components joined by '/'
  CentralRecord record;
  std::uint64_t room = 0;  // the budget left when its data starts
  OwnedFile file;          // created already where the system creates files while planning
};

std::uint64_t OverlapFrom() {
  if (const char* asked = std::getenv("QRVSYS_EXTRACT_OVERLAP_FROM");
      asked != nullptr && *asked != 0) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(asked, &end, 10);
    if (end != nullptr && *end == '\0') {
      return value;
    }
  }
  return kOverlapFrom;
}

class Extraction {
 public:
  Extraction(const ExtractionRequest& request, CentralDirectory& directory, Bounds& bounds)
      : request_(request), directory_(directory), bounds_(bounds), overlapFrom_(OverlapFrom()) {}

  std::int32_t Run() {
    std::vector<std::thread> threads;
    if (request_.workers > 1) {
      std::lock_guard lock(mutex_);
      for (int i = 0; i < request_.workers; ++i) {
        try {
          threads.emplace_back([this] { WorkerLoop(); });
          ++running_;
        } catch (const std::system_error&) {
          break;  // no more threads to be had: those there are will do
        }
      }
    }
    const bool parallel = !threads.empty();
    Plan(parallel);
    if (parallel) {
      {
        std::lock_guard lock(mutex_);
        planned_ = true;
        work_.notify_all();
      }
      // Workers finish what they hold; progress goes on being reported meanwhile.
      for (;;) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, kProgressTick, [&] { return running_ == 0; })) {
          break;
        }
        lock.unlock();
        Stopped();
      }
      for (auto& t : threads) {
        t.join();
      }
    }
    written_total_ = written_.load();
    if (cancelled_ && !failedBeforeCancel_) {
      return QRVSysStatus::kCancelled;
    }
    std::lock_guard lock(mutex_);
    return failIndex_ == kNoFailure ? QRVSysStatus::kOk : failStatus_;
  }

  std::uint64_t Written() const { return written_total_; }

 private:
  class Observer : public DataObserver {
   public:
    Observer(Extraction& x, std::uint64_t index, bool reports)
        : x_(x), index_(index), reports_(reports) {}
    bool Block(std::uint64_t read, std::uint64_t written) override {
      x_.read_ += read;
      x_.written_ += written;
      if (reports_ && x_.Stopped()) {
        return false;
      }
      return !x_.cancelled_ && x_.failIndex_.load() > index_;
    }

   private:
    Extraction& x_;
    std::uint64_t index_;
    bool reports_;
  };

  // Asks the caller whether to stop (calling thread only). True once it has asked.
  bool Stopped() {
    if (cancelled_) {
      return true;
    }
    if (request_.progress != nullptr &&
        request_.progress(request_.progressContext, read_.load(), request_.archiveSize) != 0) {
      failedBeforeCancel_ = failIndex_.load() != kNoFailure;
      cancelled_ = true;
      std::lock_guard lock(mutex_);
      work_.notify_all();
      return true;
    }
    return false;
  }

  void Fail(std::uint64_t index, std::int32_t status) {
    std::lock_guard lock(mutex_);
    if (index < failIndex_.load()) {
      failIndex_ = index;
      failStatus_ = status;
    }
  }

  // The calling thread: every entry in the directory's order, until the first that fails.
  void Plan(bool parallel) {
    directory_.Rewind();
    EntryDataWriter writer;  // for the entries this thread writes itself
    for (std::uint64_t index = 0;; ++index) {
      CentralRecord record;
      const Read read = directory_.Next(record);
      if (read == Read::kEnd) {
        return;
      }
      if (read == Read::kDamaged) {
        Fail(index, QRVSysStatus::kBadArchive);
        return;
      }
      Job job;
      bool admitted = false;
      const std::int32_t status = Admit(index, std::move(record), job, admitted);
      if (status < 0) {
        Fail(index, status);
        return;
      }
      if (admitted) {
        if (parallel) {
          Queue(std::move(job));
        } else {
          Observer observer(*this, index, true);
          const std::int32_t written = Write(job, writer, observer);
          if (written < 0 && written != QRVSysStatus::kCancelled) {
            Fail(index, written);
          }
        }
      }
      if (Stopped() || failIndex_.load() < index) {
        return;  // nothing after an earlier failure counts
      }
    }
  }

  // Hands `job` to the workers, waiting while the queue is full.
  void Queue(Job&& job) {
    std::unique_lock lock(mutex_);
    while (queue_.size() >= kQueued && !cancelled_) {
      if (!space_.wait_for(lock, kProgressTick,
                           [&] { return queue_.size() < kQueued || cancelled_.load(); })) {
        lock.unlock();
        Stopped();
        lock.lock();
      }
    }
    queue_.push_back(std::move(job));
    work_.notify_one();
  }

  void WorkerLoop() {
    EntryDataWriter writer;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !queue_.empty() || planned_ || cancelled_; });
        if (cancelled_ || queue_.empty()) {
          break;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
        space_.notify_one();
      }
      if (job.index > failIndex_.load()) {
        continue;  // after the first failure: a single thread would never have come here
      }
      Observer observer(*this, job.index, false);
      const std::int32_t status = Write(job, writer, observer);
      if (status < 0 && status != QRVSysStatus::kCancelled) {
        Fail(job.index, status);
      }
    }
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }

  // Applies the rules to one entry, in order: its name, the depth and entry bounds, what it
  // spends, its type, its folders (made here, in order, so that the outcome never depends on
  // the workers' timing) and, for a file, the data it may write. `admitted` says whether a file
  // is to be written.
  std::int32_t Admit(std::uint64_t index, CentralRecord&& record, Job& job, bool& admitted) {
    std::string name = record.name;
    // Windows archivers sometimes use backslash as the folder separator: a name without any
    // slash is read with its backslashes as slashes.
    if ((record.versionNeeded >> 8) == 0 && name.find('/') == std::string::npos &&
        name.find('\\') != std::string::npos) {
      std::replace(name.begin(), name.end(), '\\', '/');
    }
    if (!QRVSysZipRules::SafeComponents(name, Target::Names(), components_)) {
      return QRVSysStatus::kUnsafeEntry;
    }
    // Links, devices and sockets are never created; their data is never read.
    const EntryKind kind = KindOf(record, name, Target::Names().separators);
    const bool isDirectory = kind == EntryKind::kDirectory;
    bool make = false;
    std::int32_t status = QRVSysZipRules::AdmitEntry(
        bounds_, components_, name.size(), kind, IsEncrypted(record), request_.keepFolders, make);
    if (status < 0 || !make) {
      return status;
    }

    const std::size_t folders = isDirectory ? components_.size() : components_.size() - 1;
    std::string path;
    status = request_.target->MakeFolders(bounds_, components_, folders, isDirectory, made_, path);
    if (status < 0 || isDirectory) {
      return status;
    }

    if (!path.empty()) {
      path += '/';
    }
    path += components_.back();
    if (record.size > bounds_.budget - bounds_.spent) {
      return QRVSysStatus::kLimitExceeded;  // stopped before a byte of it is written
    }
    const std::size_t key = std::hash<std::string>{}(path);
    if (made_.files.count(key) != 0 || made_.dirs.count(key) != 0) {
      return QRVSysStatus::kExists;  // a second entry of the same name, or an earlier folder
    }
    status = request_.target->Prepare(components_.back(), job.file);
    if (status < 0) {
      return status;
    }
    // The data is spent now, in the entries' order; a worker never writes more than this.
    job.room = bounds_.budget - bounds_.spent;
    bounds_.spent += record.size;
    made_.files.insert(key);
    job.index = index;
    job.path = std::move(path);
    job.record = std::move(record);
    admitted = true;
    return QRVSysStatus::kOk;
  }

  std::int32_t Write(Job& job, EntryDataWriter& writer, DataObserver& observer) {
    std::uint64_t data = 0;
    if (!LocateData(request_.archive, request_.archiveSize, job.record, data)) {
      return QRVSysStatus::kBadArchive;
    }
    std::int32_t status = QRVSysStatus::kOk;
    if (!job.file.valid()) {
      status = request_.target->Create(job.path, job.file);
      if (status < 0) {
        return status;
      }
    }
    const bool overlap = job.record.size >= overlapFrom_ && ++overlapping_ <= kMaxOverlapping;
    status = writer.Write(request_.archive, data, job.record, job.room, job.file.get(), overlap,
                          observer);
    if (job.record.size >= overlapFrom_) {
      --overlapping_;
    }
    if (const std::int32_t closed = job.file.Close(); status == QRVSysStatus::kOk) {
      status = closed;
    }
    return status;
  }

  const ExtractionRequest& request_;
  CentralDirectory& directory_;
  Bounds& bounds_;  // the calling thread's alone
  const std::uint64_t overlapFrom_;

  // The calling thread's view of what the archive has made so far.
  std::vector<std::string> components_;
  MadePaths made_;

  std::mutex mutex_;
  std::condition_variable work_;     // workers: a job, the end of planning, a stop
  std::condition_variable space_;    // the calling thread: room in the queue
  std::condition_variable changed_;  // the calling thread: a worker has ended
  std::deque<Job> queue_;
  bool planned_ = false;
  int running_ = 0;
  std::int32_t failStatus_ = QRVSysStatus::kOk;
  std::atomic<std::uint64_t> failIndex_{kNoFailure};
  std::atomic<bool> cancelled_{false};
  bool failedBeforeCancel_ = false;  // calling thread
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<int> overlapping_{0};
  std::uint64_t written_total_ = 0;
};

}  // namespace

bool Extractable(CentralDirectory& directory) {
  directory.Rewind();
  CentralRecord record;
  // Past the entry bound an extraction stops whatever the rest holds.
  for (std::uint64_t i = 0; i <= kMaxEntries; ++i) {
    const Read read = directory.Next(record);
    if (read == Read::kEnd) {
      return true;
    }
    if (read == Read::kDamaged || record.unicodePath ||
        (record.method != kStored && record.method != kDeflated) || !Target::NameAsStored(record)) {
      return false;
    }
  }
  return true;
}

bool OwnReaderWanted() {
  const char* asked = std::getenv("QRVSYS_EXTRACT_LIBARCHIVE");
  return asked == nullptr || std::string(asked) != "1";
}

int WorkerCount(std::uint64_t entries) {
  // The cores this process may run on, not all the machine's: more workers than those only take
  // turns on them, the one inflating a large entry included.
  const int most = std::min(Cores(), kMaxWorkers);
  if (const char* asked = std::getenv("QRVSYS_EXTRACT_WORKERS"); asked != nullptr && *asked != 0) {
    char* end = nullptr;
    const long value = std::strtol(asked, &end, 10);
    if (end != nullptr && *end == '\0' && value > 0) {
      return static_cast<int>(std::min<long>(value, most));
    }
  }
  if (entries < kParallelFrom) {
    return 1;
  }
  return static_cast<int>(std::clamp<std::uint64_t>(entries / kEntriesPerWorker, 1, most));
}

std::int32_t ExtractDirectory(const ExtractionRequest& request, CentralDirectory& directory,
                              QRVSysZipRules::Bounds& bounds, std::uint64_t& written) {
  Extraction extraction(request, directory, bounds);
  const std::int32_t status = extraction.Run();
  written = extraction.Written();
  return status;
}

}  // namespace QRVSysZip
