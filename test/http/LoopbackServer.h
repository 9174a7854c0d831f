// SPDX-License-Identifier: MIT
// Misbehaving HTTP servers on 127.0.0.1 for the communication plug-in's tests. Each serves on its
// own thread, one connection at a time, and stops (closing every socket) when the object goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "LoopbackSocket.h"

class LoopbackServer {
 public:
  enum class Behaviour {
    kSilent,          // accepts and reads, never answers
    kStatus500,       // reads the whole request, answers 500
    kRedirect,        // reads the whole request, answers 302 to a file: address
    kCloseMidUpload,  // reads the headers and a little of the body, then closes
    kTrickle,         // reads the whole request, then answers five bytes a second, without end
  };

  explicit LoopbackServer(Behaviour behaviour);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/upload") const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }
  // Everything the first connection sent, as far as it was read.
  std::string FirstRequest() const;

 private:
  void Serve();
  void Handle(LoopbackFd client);
  void Trickle(LoopbackFd client);
  // Waits up to `ms` for the object to go; true once it is going.
  bool StopWithin(int ms);

  Behaviour behaviour_;
  LoopbackFd listener_ = kNoSocket;
  std::atomic<bool> stop_{false};
  int port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string firstRequest_;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound, then closed again).
int ClosedLoopbackPort();
