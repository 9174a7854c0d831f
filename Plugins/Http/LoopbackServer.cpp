#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Bound on what a test server keeps of one request; it reads and drops the rest.
constexpr std::size_t kKeptBytes = 1 << 20;
constexpr std::size_t kMidUploadBytes = 4096;
constexpr int kTrickleIntervalMs = 200;

int BoundLoopbackSocket(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

void SendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

int ClosedLoopbackPort() {
  int port = 0;
  close(BoundLoopbackSocket(&port));
  return port;
}

LoopbackServer::LoopbackServer(Behaviour behaviour) : behaviour_(behaviour) {
  listener_ = BoundLoopbackSocket(&port_);
  if (listen(listener_, 8) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
    close(listener_);
    throw std::runtime_error("listen");
  }
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  const char stop = 1;
  (void)!write(stopPipe_[1], &stop, 1);
  thread_.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackServer::FirstRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstRequest_;
}

void LoopbackServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    if (fds[1].revents != 0) {
      return;
    }
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    ++connections_;
    Handle(client);
    close(client);
  }
}

// Reads the request until the behaviour has seen enough, then acts; returns early on stop.
void LoopbackServer::Handle(int client) {
  const bool first = connections_.load() == 1;
  std::string request;
  std::size_t bodyStart = std::string::npos;
  std::size_t contentLength = 0;
  std::size_t total = 0;
  char buffer[65536];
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
    pollfd fds[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    if (fds[1].revents != 0) {
      return;
    }
    const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      if (behaviour_ != Behaviour::kSilent) {
        return;
      }
      // A silent server keeps the connection until it is stopped.
      pollfd stop = {stopPipe_[0], POLLIN, 0};
      poll(&stop, 1, -1);
      return;
    }
    total += static_cast<std::size_t>(n);
    if (request.size() < kKeptBytes) {
      request.append(buffer, static_cast<std::size_t>(n));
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
void LoopbackServer::Trickle(int client) {
  const std::string start = "HTTP/1.1 200 OK\r\nX-Trickle: ";
  for (std::size_t sent = 0;; ++sent) {
    const char byte = sent < start.size() ? start[sent] : 'x';
    if (send(client, &byte, 1, MSG_NOSIGNAL) != 1) {
      return;
    }
    pollfd stop = {stopPipe_[0], POLLIN, 0};
    if (poll(&stop, 1, kTrickleIntervalMs) != 0) {
      return;
    }
  }
}
