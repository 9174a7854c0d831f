// SPDX-License-Identifier: MIT
// Reading the record's narrow strings. The host is asked to terminate every string inside its
// field, but a missing terminator must never make the dialog read past the field.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "ZINFramework/ZINString.h"

// The field's text up to its terminator, or the whole field when it has none.
template <std::size_t N>
std::string RecordText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Why a field that names something the dialog acts on cannot be used.
enum class RecordTextProblem {
  kNone,
  kUnterminated,  // fills its field: one unit too long for its wide copy, which would be cut
  kNotUtf8,       // its wide copy would replace bytes
};

// For what the dialog acts on (the archive it sends, previews and deletes, the server it sends
// to): the field's text when it is terminated inside the field and is well-formed UTF-8, else ""
// with the reason in `*problem`. A cut or replaced copy could name another file or another server.
template <std::size_t N>
std::string UsableRecordText(const char (&field)[N], RecordTextProblem* problem) {
  const std::size_t length = strnlen(field, N);
  *problem = RecordTextProblem::kNone;
  if (length == N) {
    *problem = RecordTextProblem::kUnterminated;
    return std::string();
  }
  if (!ZINIsWellFormedUtf8(field, length)) {
    *problem = RecordTextProblem::kNotUtf8;
    return std::string();
  }
  return std::string(field, length);
}
