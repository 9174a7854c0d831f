#include "FakeCollector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "ScopedTempDir.h"
#include "TestJson.h"

namespace {

std::uint32_t Rotated(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

}  // namespace

// FIPS 180-4; the tests compare it with what Python's hashlib reports.
std::string Sha256Hex(const std::string& bytes) {
  static constexpr std::array<std::uint32_t, 64> k = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message = bytes;
  message.push_back('\x80');
  while (message.size() % 64 != 56) {
    message.push_back('\0');
  }
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (int shift = 56; shift >= 0; shift -= 8) {
    message.push_back(static_cast<char>((bits >> shift) & 0xff));
  }
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 4; ++j) {
        w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + 4 * i + j]);
      }
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotated(w[i - 15], 7) ^ Rotated(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotated(w[i - 2], 17) ^ Rotated(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = Rotated(v[4], 6) ^ Rotated(v[4], 11) ^ Rotated(v[4], 25);
      const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + choice + k[i] + w[i];
      const std::uint32_t s0 = Rotated(v[0], 2) ^ Rotated(v[0], 13) ^ Rotated(v[0], 22);
      const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      std::rotate(v.rbegin(), v.rbegin() + 1, v.rend());
      v[4] += t1;
      v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) {
      h[i] += v[i];
    }
  }
  std::string hex;
  for (const std::uint32_t word : h) {
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(word));
    hex += digits;
  }
  return hex;
}

FakeCollector::FakeCollector(const std::string& store, const Options& options) : store_(store) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::u8path(store), error);
  std::vector<std::string> arguments{
      "--protocol", options.protocol, "--store", CollectorPath(store),
      "--answers",  options.answers,  "--port",  std::to_string(options.port)};
  if (!options.style.empty()) {
    arguments.insert(arguments.end(), {"--style", options.style});
  }
  if (!options.retryAfter.empty()) {
    arguments.insert(arguments.end(), {"--retry-after", options.retryAfter});
  }
  if (!options.sentryKey.empty()) {
    arguments.insert(arguments.end(), {"--sentry-key", options.sentryKey});
  }
  process_ = StartCollector(arguments);
}

FakeCollector::~FakeCollector() {
  Stop();
}

void FakeCollector::Stop() {
  process_.reset();
}

std::string FakeCollector::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port()) + pathAndQuery;
}

std::vector<nlohmann::json> FakeCollector::Requests() const {
  std::vector<std::pair<int, nlohmann::json>> numbered;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::u8path(store_ + "/requests"), error)) {
    const std::string name = entry.path().filename().string();
    // ".N.json" is one still being written.
    if (name.empty() || name[0] == '.' || entry.path().extension() != ".json") {
      continue;
    }
    nlohmann::json request = ReadJson(store_ + "/requests/" + name);
    if (request.is_object()) {
      numbered.emplace_back(request.value("number", 0), std::move(request));
    }
  }
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<nlohmann::json> requests;
  for (auto& [number, request] : numbered) {
    requests.push_back(std::move(request));
  }
  return requests;
}

int FakeCollector::Accepted() const {
  int accepted = 0;
  for (const nlohmann::json& request : Requests()) {
    const nlohmann::json answer = request.value("answer", nlohmann::json::array());
    if (answer.size() != 2 || !answer[0].is_number_integer() || !answer[1].is_string()) {
      continue;
    }
    const int status = answer[0].get<int>();
    if (status >= 200 && status <= 299 &&
        answer[1].get<std::string>().rfind("Discarded=", 0) != 0) {
      ++accepted;
    }
  }
  return accepted;
}

void FakeCollector::SetAnswers(const std::string& tokens) const {
  // Written whole, then renamed: the collector never reads half a list.
  if (WriteFile(store_ + "/answers.new", tokens)) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::u8path(store_ + "/answers.new"),
                            std::filesystem::u8path(store_ + "/answers"), error);
  }
}

bool FakeCollector::WaitForStall(int number, int timeoutMs) const {
  const std::string marker = store_ + "/stalled-" + std::to_string(number);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!PathExists(marker)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
