// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversions over counted buffers, for texts that are not NUL-terminated.
#pragma once

#include <cstddef>
#include <string>

std::u16string ZINUtf8ToUtf16(const char* utf8, std::size_t size);
std::string ZINUtf16ToUtf8(const char16_t* units, std::size_t size);
