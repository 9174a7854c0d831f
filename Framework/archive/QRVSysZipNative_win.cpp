#include "QRVSysZipNative.h"

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

#include "QRVSysZipRules_win.h"
#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZip {
namespace {

// What one ReadFile or WriteFile call moves at most: a DWORD counts it.
constexpr std::size_t kMostPerCall = 1u << 30;

}  // namespace

NativeFile NoFile() {
  return INVALID_HANDLE_VALUE;
}

bool ReadAt(NativeFile file, void* buffer, std::size_t size, std::uint64_t at) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // On a handle opened for synchronous reads, the offset of the OVERLAPPED structure is where
    // this read starts, whatever another thread reads meanwhile.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(size, kMostPerCall));
    if (!ReadFile(file, p, chunk, &read, &where) || read == 0) {
      return false;
    }
    p += read;
    size -= read;
    at += read;
  }
  return true;
}

std::int32_t WriteAll(NativeFile file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(size, kMostPerCall));
    if (!WriteFile(file, data, chunk, &written, nullptr)) {
      return QRVSysZipRules::WriteFailure(GetLastError());
    }
    if (written == 0) {
      return QRVSysStatus::kFailed;
    }
    data += written;
    size -= written;
  }
  return QRVSysStatus::kOk;
}

int Cores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<int>(std::bitset<sizeof process * 8>(process).count());
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::int32_t OwnedFile::Close() {
  const HANDLE handle = file_;
  file_ = NoFile();
  if (handle == INVALID_HANDLE_VALUE || CloseHandle(handle)) {
    return QRVSysStatus::kOk;
  }
  return QRVSysZipRules::WriteFailure(GetLastError());
}

}  // namespace QRVSysZip
