// SPDX-License-Identifier: MIT
#include "UploadSink.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBuffer = 1u << 20;

std::atomic<int> requests{0};

class Connection {
 public:
  // `capture`: where the requests go, none when empty.
  Connection(int fd, std::string capture)
      : fd_(fd), capture_(std::move(capture)), buffer_(kBuffer) {}
  ~Connection() { ::close(fd_); }

  void Serve() {
    std::string line;
    while (Line(line)) {
      long long length = 0;
      bool chunked = false;
      std::string headers = line + "\r\n";
      for (;;) {
        std::string header;
        if (!Line(header)) {
          return;
        }
        if (header.empty()) {
          break;
        }
        headers += header + "\r\n";
        if (strncasecmp(header.c_str(), "content-length:", 15) == 0) {
          length = std::atoll(header.c_str() + 15);
        } else if (strncasecmp(header.c_str(), "transfer-encoding:", 18) == 0 &&
                   std::strstr(header.c_str(), "chunked") != nullptr) {
          chunked = true;
        }
      }
      const int number = ++requests;
      FILE* body = nullptr;
      if (!capture_.empty()) {
        const std::string base = capture_ + "/" + std::to_string(number);
        if (FILE* out = std::fopen((base + ".headers").c_str(), "wb")) {
          std::fwrite(headers.data(), 1, headers.size(), out);
          std::fclose(out);
        }
        body = std::fopen((base + ".body").c_str(), "wb");
      }
      const bool read = chunked ? Chunks(body) : Take(length, body);
      if (body != nullptr) {
        std::fclose(body);
      }
      if (!read) {
        return;
      }
      static const char kAnswer[] =
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nok\n";
      if (::send(fd_, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL) !=
          static_cast<ssize_t>(sizeof kAnswer - 1)) {
        return;
      }
    }
  }

 private:
  bool Fill() {
    if (start_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == buffer_.size()) {
      return false;  // a header longer than the buffer
    }
    const ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
    if (n <= 0) {
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }
  bool Line(std::string& line) {
    for (;;) {
      for (std::size_t i = start_; i + 1 < end_; ++i) {
        if (buffer_[i] == '\r' && buffer_[i + 1] == '\n') {
          line.assign(buffer_.data() + start_, i - start_);
          start_ = i + 2;
          return true;
        }
      }
      if (!Fill()) {
        return false;
      }
    }
  }
  // `length` bytes of body: what is buffered, then straight from the socket into the buffer.
  bool Take(long long length, FILE* body) {
    while (length > 0) {
      if (start_ == end_) {
        start_ = end_ = 0;
        const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (n <= 0) {
          return false;
        }
        end_ = static_cast<std::size_t>(n);
      }
      const std::size_t n = static_cast<std::size_t>(
          std::min<long long>(length, static_cast<long long>(end_ - start_)));
      if (body != nullptr) {
        std::fwrite(buffer_.data() + start_, 1, n, body);
      }
      start_ += n;
      length -= static_cast<long long>(n);
    }
    return true;
  }
  bool Chunks(FILE* body) {
    for (;;) {
      std::string size;
      if (!Line(size)) {
        return false;
      }
      const long long n = std::strtoll(size.c_str(), nullptr, 16);
      if (n == 0) {
        std::string trailer;
        do {
          if (!Line(trailer)) {
            return false;
          }
        } while (!trailer.empty());
        return true;
      }
      std::string end;
      if (!Take(n, body) || !Line(end)) {
        return false;
      }
    }
  }

  int fd_;
  std::string capture_;
  std::vector<char> buffer_;
  std::size_t start_ = 0, end_ = 0;
};

}  // namespace

void ServeUploadSink(int listener, const std::string& capture, bool bodies) {
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) {
      continue;
    }
    if (!capture.empty()) {
      if (FILE* out = std::fopen((capture + "/connections").c_str(), "a")) {
        std::fputs("connection\n", out);
        std::fclose(out);
      }
    }
    std::thread([fd, folder = bodies ? capture : std::string()] {
      Connection(fd, folder).Serve();
    }).detach();
  }
}
