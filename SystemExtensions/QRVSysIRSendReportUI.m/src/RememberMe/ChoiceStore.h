// SPDX-License-Identifier: MIT
// The remembered choice: the decision of a dialog whose Remember Me was ticked, and the state of
// its "Generate Full Report Now", kept in a small keyed line file for the next dialog.
//
// The file has a fixed name in a directory every user can write, so it is handled as hostile:
// a symbolic link there is never followed; a load trusts only a regular file of ours, with one
// link, not writable by group or others, of a sane size (anything else counts as no file); a save
// writes a new private file beside it and renames it over the name only when what is there is
// absent or a file of ours; a forget removes only a file or a symbolic link of ours, never what a
// link points to. Nothing here traces or shows anything. Any thread, one call at a time per path.
#pragma once

#include <optional>

// What a choice file holds; either record may be missing.
struct Choice {
  std::optional<bool> sendReport;  // true: Send Report was chosen, false: Do Not Send
  std::optional<bool> fullReport;  // "Generate Full Report Now" was ticked
};

class ChoiceStore {
 public:
  // The choice in the file at `path` (UTF-16), or nothing when there is no file that can be
  // trusted or it holds neither record.
  static std::optional<Choice> Load(const char16_t* path);
  // Replaces the file with one holding both records (a missing value is stored as "NO"). False
  // when nothing was replaced: an earlier file then stays as it was.
  static bool Save(const char16_t* path, const Choice& choice);
  // Removes the file. True when no file of ours is left at the path (a missing one included).
  static bool Forget(const char16_t* path);
};
