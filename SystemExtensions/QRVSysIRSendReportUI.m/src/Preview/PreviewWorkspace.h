// SPDX-License-Identifier: MIT
// The preview directory of a dialog: a private directory made for the preview (removed on
// release) or the report's own directory (left alone). Interface thread only, but for the
// extraction, which may run on another thread while the workspace stays untouched.
#pragma once

#include <cstdint>

inline constexpr int kPreviewPathCapacity = 520;  // UTF-16 units, terminator included

class PreviewMark;

struct PreviewWorkspace {
  bool removeOnRelease;                 // made for the preview: removed by ReleasePreview
  char16_t path[kPreviewPathCapacity];  // full path, NUL-terminated
  // A folder made for the preview: its mark, locked for as long as the workspace lives (owned).
  PreviewMark* mark;
};

inline constexpr std::int32_t kPreviewOk = 0;
inline constexpr std::int32_t kPreviewFailed = -1;
// The temporary directory is writable by others without the sticky bit, or not owned by this user
// or root: another user could swap the preview directory for their own. Nothing was made.
inline constexpr std::int32_t kPreviewUnsafeDirectory =
    static_cast<std::int32_t>(0x80070005u);  // access denied: no status of the extraction

// Unpacks the archive `reportPath` into a new private directory "apprp_XXXXXX" in the temporary
// directory, marked as a preview folder and locked (PreviewMark.h) before anything is unpacked
// into it, or takes `reportPath` itself when it names a directory. `*slot` must be null on
// entry. Negative on failure (kPreviewUnsafeDirectory when the temporary directory cannot hold a
// private directory safely); the slot then holds the workspace only when the directory was made
// (an extraction that failed leaves it there, to be released).
std::int32_t PreparePreview(PreviewWorkspace** slot, const char16_t* reportPath);

// PreparePreview without its extraction, for a caller that unpacks elsewhere (on a worker):
// the same results, and `*extract` true when the archive is still to be unpacked into the new
// workspace's path with ExtractArchive.
std::int32_t PreparePreviewWorkspace(PreviewWorkspace** slot, const char16_t* reportPath,
                                     bool* extract);

// Stores a new workspace for `directory` in `*slot`. 0, or -1 (slot untouched) for a null
// argument or a path of 520 units or more.
std::int32_t CreatePreviewWorkspace(PreviewWorkspace** slot, const char16_t* directory,
                                    bool removeOnRelease);

// Stores the address of the workspace's path in `*path` (left alone for a null workspace).
// -1 when `path` is null, else 0.
std::int32_t GetPreviewPath(PreviewWorkspace* workspace, char16_t** path);

// Removes a directory made for the preview with all it holds, frees the record and clears the
// slot. -1 when there is nothing to release or the removal failed (the record then stays).
std::int32_t ReleasePreview(PreviewWorkspace** slot);
