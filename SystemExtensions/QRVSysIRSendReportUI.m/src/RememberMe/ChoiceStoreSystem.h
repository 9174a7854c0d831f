// SPDX-License-Identifier: MIT
// The choice file's checks, in the system's own terms. ChoiceStore_posix.cpp and
// ChoiceStore_win.cpp; the rules are ChoiceStore.h's.
#pragma once

#include <cstdint>
#include <functional>

#include "KeyedLineFile.h"

inline constexpr char16_t kChoiceSeparator[] = u".";
// The file holds four short lines; anything much larger is not ours to parse.
inline constexpr std::int64_t kChoiceMaxTrustedSize = 64 * 1024;

// A reader (with kChoiceSeparator) on the file at `path`, only when the file can be trusted.
std::int32_t OpenTrustedChoiceReader(const char16_t* path, KeyedLineReader** reader);

// Writes a new private file beside the one at `path` through `write` (true when every line was
// written and flushed) and puts it in its place, when what is there may be replaced. False when
// nothing was replaced; no temporary file is left behind.
bool ReplaceChoiceFile(const char16_t* path, const std::function<bool(KeyedLineWriter*)>& write);

// Removes the file or link of ours at `path`; true when none is left there.
bool ForgetChoiceFile(const char16_t* path);
