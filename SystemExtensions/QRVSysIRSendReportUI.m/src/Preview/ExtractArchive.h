// Unpacks a report archive below a directory through the framework's archive service.
#pragma once

#include <cstdint>

// Statuses in the Windows convention: negative is failure. Statuses of the archive service pass
// through unchanged.
inline constexpr std::int32_t kExtractOk = 0;
inline constexpr std::int32_t kExtractFail = static_cast<std::int32_t>(0x80004005u);  // E_FAIL
inline constexpr std::int32_t kExtractOpenFailed =
    static_cast<std::int32_t>(0x80030020u);  // STG_E_SHAREVIOLATION

// Writes the entries of the ZIP archive `archive` below the existing directory `target`. Gives
// kExtractFail for a null argument, the factory's status when it fails, kExtractOpenFailed when the
// archive cannot be opened, else the extraction's status (negative) or the close's.
std::int32_t ExtractArchive(const char16_t* archive, const char16_t* target);
