// SPDX-License-Identifier: MIT
// What the toolkit's observed events say about one widget: how often something happened to it
// and the titles it was given, in order. Shared by the toolkit's and the dialog's fixtures.
#pragma once

#include <string>
#include <vector>

#include "ZINFramework/ZINScripting.h"

// How long a test waits for something that must happen (a dialog gone, a call made, a button
// active again). Long: a passing test never waits it out, and a loaded machine, or Wine, can take
// seconds to deliver what takes milliseconds alone.
inline constexpr int kEventWaitMs = 30000;

inline int CountEvents(const std::vector<ZINScript::Event>& events, ZINScript::EventKind kind,
                       const std::string& name) {
  int n = 0;
  for (const auto& e : events) {
    n += e.kind == kind && e.name == name;
  }
  return n;
}

inline std::vector<std::u16string> TitlesOf(const std::vector<ZINScript::Event>& events,
                                            const std::string& name) {
  std::vector<std::u16string> titles;
  for (const auto& e : events) {
    if (e.kind == ZINScript::EventKind::kTitleApplied && e.name == name) {
      titles.push_back(e.title);
    }
  }
  return titles;
}
