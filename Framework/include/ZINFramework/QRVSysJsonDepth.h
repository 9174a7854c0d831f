// SPDX-License-Identifier: MIT
// How deep a JSON text nests, told before anything is parsed into a tree. Every JSON reader of the
// product asks this first and refuses a deeper document: a tree of thousands of levels costs a
// stack frame per level in whatever walks, copies or compares it, and no document of ours needs
// more than a few.
#pragma once

#include <cstddef>
#include <string_view>

#include "ZINFramework/ZINExport.h"

// The deepest nesting of arrays and objects a document read by the product may have: "{}" is one
// level, "{\"a\": [1]}" two, a lone number or text none.
inline constexpr int kQRVSysJsonDeepest = 64;

// Whether `text`, read as JSON, opens at most `deepest` arrays or objects inside one another.
// Brackets inside strings (escapes included) do not count. The text need not be valid JSON: a
// parser that reads it stops at its first error, never deeper than this scan went up to there.
ZINCORE_EXPORT bool QRVSysJsonNestingWithin(std::string_view text, int deepest = kQRVSysJsonDeepest);
