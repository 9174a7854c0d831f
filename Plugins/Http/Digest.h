// SPDX-License-Identifier: MIT
// SHA-256 from the system's own cryptography (OpenSSL's libcrypto, which libcurl already brings,
// on Linux; CNG on Windows).
#pragma once

#include <array>
#include <cstddef>

using Sha256Digest = std::array<unsigned char, 32>;

// The digest of `size` bytes at `data`; false when the system gives none.
bool Sha256(const void* data, std::size_t size, Sha256Digest& digest);
