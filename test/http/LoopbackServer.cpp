#include "LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Bound on what a test server keeps of one request; it reads and drops the rest.
constexpr std::size_t kKeptBytes = 1 << 20;
constexpr std::size_t kMidUploadBytes = 4096;
constexpr int kTrickleIntervalMs = 200;
// How often a waiting server looks whether it is to stop.
constexpr int kStopCheckMs = 20;

}  // namespace

int ClosedLoopbackPort() {
  int port = 0;
  const LoopbackFd fd = BoundLoopbackSocket(port);
  if (fd == kNoSocket) {
    throw std::runtime_error("bind");
  }
  CloseSocket(fd);
  return port;
}

LoopbackServer::LoopbackServer(Behaviour behaviour) : behaviour_(behaviour) {
  listener_ = BoundLoopbackSocket(port_);
  if (listener_ == kNoSocket) {
    throw std::runtime_error("bind");
  }
  if (!ListenOn(listener_)) {
    CloseSocket(listener_);
    throw std::runtime_error("listen");
  }
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
  CloseSocket(listener_);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackServer::FirstRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRequest_;
}

bool LoopbackServer::StopWithin(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kStopCheckMs)));
  }
  return stop_;
}

void LoopbackServer::Serve() {
  while (!stop_) {
    const LoopbackFd client = AcceptWithin(listener_, kStopCheckMs);
    if (client == kNoSocket) {
      continue;
    }
    ++connections_;
    Handle(client);
    CloseSocket(client);
  }
}

// Reads the request until the behaviour has seen enough, then acts; returns early on stop.
void LoopbackServer::Handle(LoopbackFd client) {
  const bool first = connections_.load() == 1;
  std::string request;
  std::size_t bodyStart = std::string::npos;
  std::size_t contentLength = 0;
  std::size_t total = 0;
  std::string buffer(65536, '\0');
  for (;;) {
    if (bodyStart != std::string::npos) {
      const std::size_t body = total - bodyStart;
      if (behaviour_ == Behaviour::kCloseMidUpload && body >= kMidUploadBytes) {
        return;  // closing with unread data resets the connection under the client
      }
      if ((behaviour_ == Behaviour::kStatus500 || behaviour_ == Behaviour::kRedirect) &&
          body >= contentLength) {
        SendAll(client, behaviour_ == Behaviour::kStatus500
                            ? "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n"
                              "Connection: close\r\n\r\nerror"
                            : "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      if (behaviour_ == Behaviour::kTrickle && body >= contentLength) {
        Trickle(client);
        return;
      }
    }
    if (!ReadableWithin(client, kStopCheckMs)) {
      if (stop_) {
        return;
      }
      continue;
    }
    const long long n = Receive(client, buffer.data(), buffer.size());
    if (n <= 0) {
      if (behaviour_ != Behaviour::kSilent) {
        return;
      }
      // A silent server keeps the connection until it is stopped.
      while (!StopWithin(kStopCheckMs)) {
      }
      return;
    }
    total += static_cast<std::size_t>(n);
    if (request.size() < kKeptBytes) {
      request.append(buffer.data(), static_cast<std::size_t>(n));
      if (first) {
        std::lock_guard<std::mutex> lock(mutex_);
        firstRequest_ = request;
      }
    }
    if (bodyStart == std::string::npos) {
      const std::size_t end = request.find("\r\n\r\n");
      if (end != std::string::npos) {
        bodyStart = end + 4;
        const std::size_t field = request.find("Content-Length: ");
        if (field != std::string::npos && field < end) {
          contentLength = std::strtoull(request.c_str() + field + 16, nullptr, 10);
        }
      }
    }
  }
}

// A status line, then one header that never ends, a byte at a time: the connection is never idle
// and the answer never complete.
void LoopbackServer::Trickle(LoopbackFd client) {
  const std::string start = "HTTP/1.1 200 OK\r\nX-Trickle: ";
  for (std::size_t sent = 0;; ++sent) {
    const char byte = sent < start.size() ? start[sent] : 'x';
    if (!SendAll(client, std::string(1, byte)) || StopWithin(kTrickleIntervalMs)) {
      return;
    }
  }
}
