// SPDX-License-Identifier: MIT
// Unpacks a report archive below a directory through the framework's archive service.
#pragma once

#include <cstdint>

// Statuses: negative is failure. Statuses of the archive service pass
// through unchanged.
inline constexpr std::int32_t kExtractOk = 0;
inline constexpr std::int32_t kExtractFail =
    static_cast<std::int32_t>(0x80004005u);  // unspecified failure
inline constexpr std::int32_t kExtractOpenFailed =
    static_cast<std::int32_t>(0x80030020u);  // the archive could not be opened

// Writes the entries of the ZIP archive `archive` below the existing directory `target`. Gives
// kExtractFail for a null argument, the factory's status when it fails, kExtractOpenFailed when the
// archive cannot be opened, else the extraction's status (negative) or the close's.
std::int32_t ExtractArchive(const char16_t* archive, const char16_t* target);

// The same, telling `progress` (from the calling thread, after each entry and block written) the
// bytes of the archive read so far and its size; a non-zero answer stops the extraction, which
// then gives a negative status. Any thread.
using ExtractProgress = int (*)(void* context, std::uint64_t done, std::uint64_t total);
std::int32_t ExtractArchive(const char16_t* archive, const char16_t* target,
                            ExtractProgress progress, void* context);
