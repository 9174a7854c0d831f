#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "HostWide_win.h"
#include "OutputFile.h"

namespace {

using Clock = std::chrono::steady_clock;

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) {
      CloseHandle(handle_);
    }
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Closes now and reports the result: a failed close of a written file is a failed write.
  bool Close() {
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

}  // namespace

bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& why) {
  // A pipe that no server offers, or whose one instance is taken, fails the open at once.
  // Overlapped, so that a pipe whose reader stops never holds the write: it is waited for, up to
  // the bound, and then cancelled.
  OwnedHandle file(CreateFileW(HostFullPath(path, true).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED, nullptr));
  if (!file.valid()) {
    why = HostErrorText(GetLastError());
    return false;
  }
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) {
    why = HostErrorText(GetLastError());
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kOutputReaderWaitMs);
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
    at.hEvent = event.get();
    ResetEvent(event.get());
    DWORD n = 0;
    if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                   nullptr, &at)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        why = HostErrorText(error);
        return false;
      }
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (WaitForSingleObject(event.get(), left > 0 ? static_cast<DWORD>(left) : 0) !=
          WAIT_OBJECT_0) {
        CancelIoEx(file.get(), &at);
        GetOverlappedResult(file.get(), &at, &n, TRUE);  // the write is over before `at` goes
        why = "the reader took only " + std::to_string(done + n) + " of " +
              std::to_string(bytes.size()) + " bytes";
        return false;
      }
    }
    if (!GetOverlappedResult(file.get(), &at, &n, FALSE)) {
      why = HostErrorText(GetLastError());
      return false;
    }
    if (n == 0) {
      why = "nothing more could be written";
      return false;
    }
    done += n;
  }
  if (!file.Close()) {
    why = HostErrorText(GetLastError());
    return false;
  }
  return true;
}
