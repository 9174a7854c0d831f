#include <winsock2.h>
// After winsock2.h:
#include <ws2tcpip.h>

#include <mutex>

#include "LoopbackSocket.h"

namespace {

// Winsock is started once for the test program and left running until it ends.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET Native(LoopbackFd fd) {
  return static_cast<SOCKET>(fd);
}

}  // namespace

LoopbackFd BoundLoopbackSocket(int& port) {
  StartWinsock();
  const SOCKET fd =
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) {
    return kNoSocket;
  }
  // The port is this socket's alone, as on POSIX: no other may bind it meanwhile.
  BOOL exclusive = TRUE;
  setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(fd);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool ListenOn(LoopbackFd fd) {
  return listen(Native(fd), 8) == 0;
}

LoopbackFd AcceptWithin(LoopbackFd listener, int timeoutMs) {
  if (!ReadableWithin(listener, timeoutMs)) {
    return kNoSocket;
  }
  const SOCKET client = accept(Native(listener), nullptr, nullptr);
  return client == INVALID_SOCKET ? kNoSocket : client;
}

LoopbackFd ConnectLoopback(int port) {
  StartWinsock();
  const SOCKET fd =
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (fd != INVALID_SOCKET &&
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(fd);
    return kNoSocket;
  }
  return fd == INVALID_SOCKET ? kNoSocket : fd;
}

void CloseSocket(LoopbackFd fd) {
  if (fd != kNoSocket) {
    closesocket(Native(fd));
  }
}

bool ReadableWithin(LoopbackFd fd, int timeoutMs) {
  WSAPOLLFD wait{};
  wait.fd = Native(fd);
  wait.events = POLLRDNORM;
  return WSAPoll(&wait, 1, timeoutMs) > 0;
}

long long Receive(LoopbackFd fd, char* buffer, std::size_t size) {
  const int n = recv(Native(fd), buffer, static_cast<int>(size > (1u << 30) ? 1u << 30 : size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool SendAll(LoopbackFd fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const std::size_t left = bytes.size() - sent;
    const int n = send(Native(fd), bytes.data() + sent,
                       static_cast<int>(left > (1u << 30) ? 1u << 30 : left), 0);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void ShutdownSending(LoopbackFd fd) {
  shutdown(Native(fd), SD_SEND);
}
