#include "FakeCollector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "ScopedTempDir.h"
#include "TestJson.h"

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
  if (!options.commentField.empty()) {
    arguments.insert(arguments.end(), {"--comment-field", options.commentField});
  }
  if (!options.emailField.empty()) {
    arguments.insert(arguments.end(), {"--email-field", options.emailField});
  }
  if (options.ignoreContentEncoding) {
    arguments.push_back("--ignore-content-encoding");
  }
  if (options.keepAlive) {
    arguments.push_back("--keep-alive");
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

bool FakeCollector::WaitForRequests(std::size_t count, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Requests().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
