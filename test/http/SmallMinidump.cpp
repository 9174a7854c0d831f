#include "SmallMinidump.h"

#include <cstdint>

namespace {

void Put32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void Put16(std::string& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

}  // namespace

std::string SmallMinidump() {
  constexpr std::uint32_t kHeader = 32, kDirectory = 3 * 12;
  constexpr std::uint32_t kThreads = kHeader + kDirectory, kModules = kThreads + 4,
                          kSystem = kModules + 4, kCsdVersion = kSystem + 56,
                          kEnd = kCsdVersion + 6;
  std::string dump(kEnd, '\0');
  dump.replace(0, 4, "MDMP");
  Put32(dump, 4, 0xA793);  // MINIDUMP_VERSION
  Put32(dump, 8, 3);       // streams
  Put32(dump, 12, kHeader);
  Put32(dump, 20, 0x66000000);  // time stamp
  const std::uint32_t streams[3][3] = {
      {3, 4, kThreads}, {4, 4, kModules}, {7, 56, kSystem}};  // type, size, offset
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      Put32(dump, kHeader + 12 * static_cast<std::uint32_t>(i) + 4 * static_cast<std::uint32_t>(k),
            streams[i][k]);
    }
  }
  Put16(dump, kSystem, 9);            // PROCESSOR_ARCHITECTURE_AMD64
  dump[kSystem + 6] = 4;              // processors
  Put32(dump, kSystem + 20, 0x8201);  // MD_OS_LINUX
  Put32(dump, kSystem + 24, kCsdVersion);
  return dump;
}
