// SPDX-License-Identifier: MIT
// When each program was last restarted by a dialog: a small private file per program in the
// reference plug-ins' state folder, so that an application that crashes as it starts is not
// restarted over and over. Knows no widget. Not shared between threads.
//
// The folder is the framework's state folder, opened as a private one (QRVSysStateFolder.h: made
// private when missing, refused when it is a link, another user's, or others may write to it). A
// stamp is read only from a regular file of the user's own, never through a link, and written
// through a new file renamed over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How long a restart keeps the same program from being restarted again.
inline constexpr std::int64_t kRestartIntervalSeconds = 10 * 60;

class RestartStamps {
 public:
  RestartStamps() = default;
  ~RestartStamps();
  RestartStamps(const RestartStamps&) = delete;
  RestartStamps& operator=(const RestartStamps&) = delete;

  // Opens the state folder, making it when missing. False with `why`.
  bool Open(std::string& why);
  const std::string& folder() const { return folder_; }

  // When `program` was last restarted (seconds since 1970, UTC); none when it never was or its
  // stamp cannot be read as one.
  std::optional<std::int64_t> Last(const std::string& program) const;
  // Records `when` as the last restart of `program`. False with `why`.
  bool Record(const std::string& program, std::int64_t when, std::string& why) const;
  // Forgets the last restart of `program`.
  void Forget(const std::string& program) const;

  // Whether a restart at `last` keeps one at `now` from happening: less than the interval apart,
  // either way (a clock set back does not make a recent restart old, and a stamp far in the future
  // keeps nothing from happening for ever).
  static bool TooSoon(std::int64_t last, std::int64_t now);
  // The stamp's file name for `program`: the same program, the same file.
  static std::string FileNameOf(const std::string& program);

 private:
  std::string folder_;
  std::intptr_t native_ = -1;  // the folder's descriptor, or its handle
};
