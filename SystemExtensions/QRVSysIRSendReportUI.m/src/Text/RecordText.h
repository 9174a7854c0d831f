// Reading the record's narrow strings. The host is asked to terminate every string inside its
// field, but a missing terminator must never make the dialog read past the field.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// The field's text up to its terminator, or the whole field when it has none.
template <std::size_t N>
std::string RecordText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The field's text when it is terminated inside the field, else "". For what the dialog acts on
// (the archive it sends, previews and deletes, the server it sends to): a string that fills its
// field without a terminator would be one unit too long for its wide copy, and the cut copy could
// name another file or another server.
template <std::size_t N>
std::string TerminatedRecordText(const char (&field)[N]) {
  const std::size_t length = strnlen(field, N);
  return length < N ? std::string(field, length) : std::string();
}
