// SPDX-License-Identifier: MIT
// Test helper: the few socket calls the loopback servers and clients of the tests make, the same
// on both systems (POSIX sockets; Winsock 2 on Windows, started by the first use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
using LoopbackFd = std::uintptr_t;  // a SOCKET
#else
using LoopbackFd = int;
#endif
inline constexpr LoopbackFd kNoSocket = static_cast<LoopbackFd>(-1);

// A TCP socket bound to 127.0.0.1 on a free port; kNoSocket on failure.
LoopbackFd BoundLoopbackSocket(int& port);
bool ListenOn(LoopbackFd fd);
// A connection waiting on `listener`, waited for at most `timeoutMs`; kNoSocket when none.
LoopbackFd AcceptWithin(LoopbackFd listener, int timeoutMs);
// A client connected to `port` on 127.0.0.1; kNoSocket on failure.
LoopbackFd ConnectLoopback(int port);
void CloseSocket(LoopbackFd fd);
// Whether something can be read (or the peer has gone) within `timeoutMs`.
bool ReadableWithin(LoopbackFd fd, int timeoutMs);
// Up to `size` bytes: how many, 0 when the peer has closed, -1 on failure.
long long Receive(LoopbackFd fd, char* buffer, std::size_t size);
// All of `bytes`; false when the peer is gone (never a signal).
bool SendAll(LoopbackFd fd, const std::string& bytes);
// No more to send: the peer reads its end.
void ShutdownSending(LoopbackFd fd);
