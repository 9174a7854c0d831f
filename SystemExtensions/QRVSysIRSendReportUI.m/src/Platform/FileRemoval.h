// SPDX-License-Identifier: MIT
// Deleting a file named by a UTF-16 path.
#pragma once

#include <cstdint>

// Removes the file (a symbolic link itself, never its target; never a directory). Gives 0 when it
// was removed, -1 when `path` is null, has no file-system form (a lone surrogate) or the removal
// failed. Writes no trace. On Windows (DeleteFileW) the path is taken as written, in its \\?\ form
// (see ToSystemPath), and a path naming an alternate data stream is refused.
std::int32_t RemoveFile(const char16_t* path);
