// The fake crash collector of fake_collector.py as a child process of a test: started on a free
// loopback port, stopped when the object goes. What it received is read back from its store.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <string>
#include <vector>

#include "SmallMinidump.h"

class FakeCollector {
 public:
  struct Options {
    std::string protocol = "archive";  // archive, minidump, socorro, sentry
    std::string answers = "accept";    // tokens, one per request, the last repeated
    std::string style;                 // plain, keyvalue, json[:KEY]; empty: the protocol's own
    std::string retryAfter;            // a Retry-After on every answer that is not a success
    std::string sentryKey;
    int port = 0;  // 0: a free one
  };

  // `store` is made when missing.
  FakeCollector(const std::string& store, const Options& options);
  ~FakeCollector();
  FakeCollector(const FakeCollector&) = delete;
  FakeCollector& operator=(const FakeCollector&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& pathAndQuery = "/submit") const;
  // Every request recorded so far, in the order they came.
  std::vector<QJsonObject> Requests() const;
  // How many requests were answered with a 2xx success that was not a "Discarded".
  int Accepted() const;
  // Replaces the answers from the next request on.
  void SetAnswers(const std::string& tokens) const;
  // Waits until request `number` stalls half-way through its body.
  bool WaitForStall(int number, int timeoutMs) const;
  void Stop();

 private:
  std::string store_;
  QProcess process_;
  int port_ = 0;
};

// SHA-256 of `bytes`, in lower-case hex, as the collector reports parts.
std::string Sha256Hex(const std::string& bytes);
