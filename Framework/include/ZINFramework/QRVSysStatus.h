// SPDX-License-Identifier: MIT
// Statuses of the path and archive services: 0 or positive is success, negative is failure.
#pragma once

#include <cstdint>

namespace QRVSysStatus {
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFailed = -1;           // the operation failed
inline constexpr std::int32_t kInvalidArgument = -2;  // a missing or unusable argument
inline constexpr std::int32_t kNotFound = -3;         // the file or directory does not exist
inline constexpr std::int32_t kExists = -4;           // the path exists already
inline constexpr std::int32_t kUnsafeEntry = -5;    // an archive entry that would leave its target
inline constexpr std::int32_t kLimitExceeded = -6;  // the extraction's byte budget is spent
inline constexpr std::int32_t kNoSpace = -7;        // the disk is full
inline constexpr std::int32_t kBadArchive = -8;     // not a readable ZIP archive
inline constexpr std::int32_t kCancelled = -9;      // stopped at the caller's request
}  // namespace QRVSysStatus
