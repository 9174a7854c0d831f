// SPDX-License-Identifier: MIT
// The fake crash collector of fake_collector.py for a test: started on a free loopback port,
// stopped when the object goes. What it received is read back from its store.
//
// On Linux the collector is a child process of the test. A Windows test under Wine cannot keep a
// Linux child (Wine starts an ELF program, but gives no process handle, exit code or pipe), so it
// asks collector_launcher.py, which CTest starts beside it, to run one for as long as the request's
// connection stays open.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SmallMinidump.h"

// The collector's (or the receiver's) process, however it is run.
class CollectorProcess {
 public:
  virtual ~CollectorProcess() = default;
  // The port the program listens on, 0 when it did not start.
  virtual int port() const = 0;
  // Ends it with SIGTERM (killed when that takes more than 10 s); true when it then exited with
  // status 0. Later calls answer the same.
  virtual bool Stop() = 0;
  // Its process ID where the test owns the process, else -1.
  virtual long long ProcessId() const { return -1; }
};

// The Python programs a test runs: fake_collector.py and tools/receiver/receiver.py.
enum class HelperProgram { kCollector, kReceiver };

// Starts `python PROGRAM arguments...`; paths in `arguments` are as CollectorPath gives them.
std::unique_ptr<CollectorProcess> StartHelper(HelperProgram program,
                                              const std::vector<std::string>& arguments);
inline std::unique_ptr<CollectorProcess> StartCollector(const std::vector<std::string>& arguments) {
  return StartHelper(HelperProgram::kCollector, arguments);
}
// The path `path` as the collector (a Linux program) names it.
std::string CollectorPath(const std::string& path);

class FakeCollector {
 public:
  struct Options {
    std::string protocol = "archive";  // archive, minidump, socorro, sentry
    std::string answers = "accept";    // tokens, one per request, the last repeated
    std::string style;       // plain[:ID], keyvalue, json[:KEY]; empty: the protocol's own
    std::string retryAfter;  // a Retry-After on every answer that is not a success
    std::string sentryKey;
    bool ignoreContentEncoding = false;  // parses a gzip body as it comes, as Electron's server
    bool keepAlive = false;              // keeps each connection open after its answer
    // A minidump collector's names of the user's comment and contact address; empty: its own.
    std::string commentField;
    std::string emailField;
    int port = 0;  // 0: a free one
  };

  // `store` is made when missing.
  FakeCollector(const std::string& store, const Options& options);
  ~FakeCollector();
  FakeCollector(const FakeCollector&) = delete;
  FakeCollector& operator=(const FakeCollector&) = delete;

  int port() const { return process_ ? process_->port() : 0; }
  std::string Url(const std::string& pathAndQuery = "/submit") const;
  // Every request recorded so far, in the order they came.
  std::vector<nlohmann::json> Requests() const;
  // How many requests were answered with a 2xx success that was not a "Discarded".
  int Accepted() const;
  // Replaces the answers from the next request on.
  void SetAnswers(const std::string& tokens) const;
  // Waits until request `number` stalls half-way through its body.
  bool WaitForStall(int number, int timeoutMs) const;
  // Waits until `count` requests are recorded (one cut short is recorded once the collector has
  // seen its connection end, which may be after the client has returned).
  bool WaitForRequests(std::size_t count, int timeoutMs) const;
  void Stop();

 private:
  std::string store_;
  std::unique_ptr<CollectorProcess> process_;
};

// SHA-256 of `bytes`, in lower-case hex, as the collector reports parts.
std::string Sha256Hex(const std::string& bytes);
