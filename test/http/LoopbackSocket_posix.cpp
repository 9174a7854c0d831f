#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "LoopbackSocket.h"

LoopbackFd BoundLoopbackSocket(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return kNoSocket;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool ListenOn(LoopbackFd fd) {
  return listen(fd, 8) == 0;
}

LoopbackFd AcceptWithin(LoopbackFd listener, int timeoutMs) {
  if (!ReadableWithin(listener, timeoutMs)) {
    return kNoSocket;
  }
  const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  return client < 0 ? kNoSocket : client;
}

LoopbackFd ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd < 0 ? kNoSocket : fd;
}

void CloseSocket(LoopbackFd fd) {
  if (fd != kNoSocket) {
    close(fd);
  }
}

bool ReadableWithin(LoopbackFd fd, int timeoutMs) {
  pollfd wait = {fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&wait, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    return ready > 0;
  }
}

long long Receive(LoopbackFd fd, char* buffer, std::size_t size) {
  return recv(fd, buffer, size, 0);
}

bool SendAll(LoopbackFd fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void ShutdownSending(LoopbackFd fd) {
  shutdown(fd, SHUT_WR);
}
