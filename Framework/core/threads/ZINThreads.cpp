#include "ZINFramework/ZINThreads.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "ZINThreadName.h"

class ZINThreadsPrivate {
 public:
  std::string name;
  void* argument = nullptr;
  int priority = -1;
  int stackSize = 0;
  int flags = 0;
  ZINThreads::Function function = nullptr;
  std::mutex mutex;      // guards the function, thread, threadId and started
  std::mutex joinMutex;  // one join at a time; never held by the thread itself
  std::thread thread;
  std::thread::id threadId;
  bool started = false;
  std::atomic<bool> joined{false};
  // Shared with the running thread, which may outlive the object when the object is deleted on
  // the thread itself.
  std::shared_ptr<std::atomic<int>> exitCode = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
};

namespace {

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t kMaxThreadName = 15;

std::string SystemName(const char* name) {
  std::string cut = name != nullptr ? name : "";
  if (cut.size() > kMaxThreadName) {
    cut.resize(kMaxThreadName);
  }
  return cut;
}

}  // namespace

ZINThreads::ZINThreads(const char* name, void* argument, int priority, int stackSize, int flags)
    : d_(std::make_unique<ZINThreadsPrivate>()) {
  d_->name = SystemName(name);
  d_->argument = argument;
  d_->priority = priority;
  d_->stackSize = stackSize;
  d_->flags = flags;
}

ZINThreads::~ZINThreads() {
  if (Join() != 0) {
    // Deleted by its own thread: that thread ends on its own.
    d_->thread.detach();
  }
}

int ZINThreads::SetFunction(Function function) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (function == nullptr || d_->started) {
    return -1;
  }
  d_->function = function;
  return 0;
}

int ZINThreads::Run(std::uint64_t flags) {
  (void)flags;
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (d_->function == nullptr || d_->started) {
    return -1;
  }
  d_->running->store(true);
  try {
    d_->thread = std::thread([name = d_->name, function = d_->function, argument = d_->argument,
                              exitCode = d_->exitCode, running = d_->running] {
      ZINSetCurrentThreadName(name);
      exitCode->store(function(argument));
      running->store(false);
    });
  } catch (const std::exception&) {
    d_->running->store(false);
    return -1;  // no thread (system_error) or no memory for it (bad_alloc)
  }
  d_->threadId = d_->thread.get_id();
  d_->started = true;
  return 0;
}

int ZINThreads::Join() {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (!d_->started) {
      return 0;
    }
    if (d_->threadId == std::this_thread::get_id()) {
      return -1;
    }
  }
  std::lock_guard<std::mutex> lock(d_->joinMutex);
  if (d_->joined.load()) {
    return 0;
  }
  d_->thread.join();
  d_->joined.store(true);
  return 0;
}

int ZINThreads::GetExitCode() const {
  return d_->joined.load() ? d_->exitCode->load() : 0;
}

bool ZINThreads::IsRunning() const {
  return d_->running->load();
}
