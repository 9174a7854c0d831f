// SPDX-License-Identifier: MIT
// A request body written on a thread of its own while libcurl sends it: the form's writer fills
// a small ring of bytes, libcurl's read callback empties it. The body's size is known before (a
// Content-Length); the writer must give exactly that many bytes, and a complete body is always
// one whose form was written whole (its last bytes come after every check of the archive).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CollectorForm.h"

class BodyStream {
 public:
  using Writer = std::function<FormResult(BodyOutput& output, std::string& why)>;

  BodyStream(Writer writer, long long size);
  ~BodyStream();
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  long long size() const { return size_; }

  // Starts the writer, or starts it again from the body's first byte (for a request sent again
  // on a new connection); false when no thread can be had.
  bool Start();

  // The next bytes of the body, at most `capacity`, waiting for the writer while there are
  // none: how many, 0 at the body's end, -1 once it cannot go on (the form failed, or gives
  // another size than announced).
  long long Read(char* buffer, std::size_t capacity);

  enum class End {
    kWhole,       // every byte was written and taken
    kFormFailed,  // the form failed: `result` and `why` say how
    kWrongSize,   // the form was written whole, but not in the announced size
    kStopped,     // the writer was stopped before its end
  };
  // Ends the writer. With `complete` a writer still under way runs on to the form's end (its
  // bytes dropped), so that how the form ends is known however the transfer ended; without, it
  // is stopped.
  End Finish(bool complete, FormResult& result, std::string& why);

 private:
  class Output;
  void Run();
  void Stop();

  Writer writer_;
  long long size_;
  std::vector<char> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  std::size_t head_ = 0;     // next byte written into the ring
  std::size_t filled_ = 0;   // bytes in the ring
  long long produced_ = 0;   // by the writer, dropped ones included
  long long delivered_ = 0;  // to libcurl
  bool stop_ = false;        // the writer is to stop at its next write
  bool drop_ = false;        // the writer's bytes are dropped
  bool done_ = false;        // the writer has returned
  bool overflow_ = false;    // the writer went past the announced size
  FormResult result_ = FormResult::kFailed;
  std::string why_;
  std::thread thread_;
};
