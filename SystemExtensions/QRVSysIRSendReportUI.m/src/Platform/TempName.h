// SPDX-License-Identifier: MIT
// Unique names for new entries of a directory, and the random letters they are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::int32_t kTempNameOk = 0;
inline constexpr std::int32_t kTempNameFailed = -1;

// Replaces the six 'X' that end the NUL-terminated `nameTemplate` (at most `capacity` units) with
// random letters and digits, so that `directory`/name does not exist yet. Gives 0, or -1 for a
// null pointer, a template that does not end in six 'X', a template without a file-system form,
// or no free name found (template then unchanged). The name is only free at the time of the call:
// create the entry exclusively.
std::int32_t MakeTempName(char16_t* nameTemplate, std::size_t capacity, const char* directory);

// `count` random letters and digits appended to `*out`. False (nothing appended) when the system's
// random source fails. A guessed name gains an attacker nothing as long as the entry is created
// exclusively; the randomness only keeps names in use from colliding.
bool AppendRandomLetters(std::size_t count, std::string* out);
