// SPDX-License-Identifier: MIT
// The calls the recording plug-ins made, read back from their file: one flat JSON object a line
// ({"entry": "com", "arg1": "...", ..., "number": 16}), read with nlohmann-json rather than a
// toolkit's JSON classes, so that the same tests run wherever the plug-ins do.
#pragma once

#include <string>
#include <vector>

struct PluginCall {
  std::string entry;
  std::u16string arg1, arg2, arg3;
  int number = 0;
};

// One call per line of `text`. A line that is not such an object gives a call whose entry says so
// ("<unreadable line: ...>"), so that a test comparing calls shows it rather than missing it.
std::vector<PluginCall> ParseRecordedCalls(const std::string& text);
