// SPDX-License-Identifier: MIT
// Conversions into the dialog's bounded UTF-16 buffers.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t kWideOk = 0;
inline constexpr std::int32_t kWideFailed = -1;

// Clears all `capacity` units of `destination`, then writes `source` (UTF-8) as UTF-16, cut to
// capacity - 1 units and a terminator. Gives 0 (also when cut), or -1 when a pointer is null or
// `capacity` is 0 (nothing written).
std::int32_t ToWide(char16_t* destination, std::size_t capacity, const char* source);

// Copies `source` up to its terminator or capacity - 1 units, then a terminator; units behind it
// are not touched. Gives 0, or -1 when a pointer is null or `capacity` is 0 (nothing written).
std::int32_t CopyWide(char16_t* destination, std::size_t capacity, const char16_t* source);

// Length of a NUL-terminated UTF-16 string.
std::size_t WideLength(const char16_t* text);

// Length of `text` up to its terminator, but at most `limit`: a result of `limit` means no
// terminator within the first `limit` units.
std::size_t BoundedWideLength(const char16_t* text, std::size_t limit);
