// SPDX-License-Identifier: MIT
#include "BodyStream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

// Enough for the writer to run ahead of libcurl by a few of its reads, small beside the body.
constexpr std::size_t kRingBytes = 4u << 20;

}  // namespace

// The writer's side of the ring.
class BodyStream::Output : public BodyOutput {
 public:
  explicit Output(BodyStream& stream) : stream_(stream) {}

  bool Write(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    std::unique_lock lock(stream_.mutex_);
    while (size > 0) {
      stream_.changed_.wait(lock, [&] {
        return stream_.stop_ || stream_.drop_ || stream_.filled_ < stream_.ring_.size();
      });
      if (stream_.stop_) {
        return false;
      }
      if (stream_.produced_ + static_cast<long long>(size) > stream_.size_) {
        stream_.overflow_ = true;  // more than announced: a Content-Length that would lie
        return false;
      }
      std::size_t n = size;
      if (!stream_.drop_) {
        const std::size_t room = stream_.ring_.size() - stream_.filled_;
        const std::size_t end = stream_.ring_.size() - stream_.head_;
        n = std::min({size, room, end});
        std::memcpy(stream_.ring_.data() + stream_.head_, bytes, n);
        stream_.head_ = (stream_.head_ + n) % stream_.ring_.size();
        stream_.filled_ += n;
        stream_.changed_.notify_all();
      }
      stream_.produced_ += static_cast<long long>(n);
      bytes += n;
      size -= n;
    }
    return true;
  }

 private:
  BodyStream& stream_;
};

BodyStream::BodyStream(Writer writer, long long size)
    : writer_(std::move(writer)), size_(size), ring_(kRingBytes) {}

BodyStream::~BodyStream() {
  Stop();
}

bool BodyStream::Start() {
  Stop();
  std::lock_guard lock(mutex_);
  head_ = filled_ = 0;
  produced_ = delivered_ = 0;
  stop_ = drop_ = done_ = overflow_ = false;
  result_ = FormResult::kFailed;
  why_.clear();
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    done_ = true;
    why_ = "no thread to write the request body";
    return false;
  }
  return true;
}

void BodyStream::Run() {
  Output output(*this);
  std::string why;
  const FormResult result = writer_(output, why);
  std::lock_guard lock(mutex_);
  result_ = result;
  why_ = why;
  done_ = true;
  changed_.notify_all();
}

long long BodyStream::Read(char* buffer, std::size_t capacity) {
  std::unique_lock lock(mutex_);
  if (delivered_ == size_) {
    return 0;
  }
  changed_.wait(lock, [&] { return filled_ > 0 || done_; });
  if (filled_ == 0) {
    return -1;  // the writer ended short of the body's end
  }
  const std::size_t tail = (head_ + ring_.size() - filled_) % ring_.size();
  const std::size_t n = std::min({capacity, filled_, ring_.size() - tail});
  std::memcpy(buffer, ring_.data() + tail, n);
  filled_ -= n;
  delivered_ += static_cast<long long>(n);
  changed_.notify_all();
  return static_cast<long long>(n);
}

BodyStream::End BodyStream::Finish(bool complete, FormResult& result, std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() && !done_) {
      (complete ? drop_ : stop_) = true;
      changed_.notify_all();
    }
  }
  if (thread_.joinable()) {
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  result = result_;
  why = why_;
  if (stop_) {
    return End::kStopped;
  }
  if (overflow_) {
    return End::kWrongSize;
  }
  if (result_ != FormResult::kBuilt) {
    return End::kFormFailed;
  }
  return produced_ == size_ ? End::kWhole : End::kWrongSize;
}

void BodyStream::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}
