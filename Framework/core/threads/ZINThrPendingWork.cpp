#include "ZINFramework/ZINThrPendingWork.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZINThreadName.h"

namespace {

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t kMaxThreadName = 15;

struct Worker {
  std::thread thread;
  std::shared_ptr<bool> ended;  // under the registry's mutex
};

struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  std::vector<Worker> workers;  // every thread not yet joined
};

// Never destroyed: a work may still be ending when the process's static objects go, and a
// thread object that is still joinable would end the process as it went.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The threads whose work has returned, taken out of the registry to be joined without its lock.
std::vector<std::thread> TakeEnded(Registry& registry) {
  std::vector<std::thread> ended;
  for (auto it = registry.workers.begin(); it != registry.workers.end();) {
    if (*it->ended) {
      ended.push_back(std::move(it->thread));
      it = registry.workers.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) {
    thread.join();
  }
}

}  // namespace

void ZINThrPendingWork::Start(const char* name, std::function<void()> work) {
  Registry& registry = TheRegistry();
  std::string cut = name != nullptr ? name : "";
  if (cut.size() > kMaxThreadName) {
    cut.resize(kMaxThreadName);
  }
  auto ended = std::make_shared<bool>(false);
  std::vector<std::thread> finished;
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    finished = TakeEnded(registry);
    try {
      registry.workers.reserve(registry.workers.size() + 1);  // the thread is kept, whatever
      // The thread counts itself out under the lock held here, so after it is counted in.
      std::thread thread([&registry, cut, ended, work] {
        ZINSetCurrentThreadName(cut);
        work();
        std::lock_guard<std::mutex> done(registry.mutex);
        *ended = true;
        --registry.running;
        registry.ended.notify_all();
      });
      ++registry.running;
      registry.workers.push_back(Worker{std::move(thread), ended});
      started = true;
    } catch (const std::exception&) {
      // No thread (system_error) or no memory for one (bad_alloc): the work runs here.
    }
  }
  JoinAll(finished);
  if (!started && work) {
    work();
  }
}

bool ZINThrPendingWork::IsPending() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.running > 0;
}

void ZINThrPendingWork::WaitAll() {
  Registry& registry = TheRegistry();
  for (;;) {
    std::vector<std::thread> finished;
    {
      std::unique_lock<std::mutex> lock(registry.mutex);
      registry.ended.wait(lock, [&registry] { return registry.running == 0; });
      finished = TakeEnded(registry);
      if (finished.empty()) {
        return;
      }
    }
    JoinAll(finished);
  }
}
