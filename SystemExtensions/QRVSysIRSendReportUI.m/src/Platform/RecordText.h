// Reading the record's narrow strings. The host is asked to terminate every string inside its
// field, but a missing terminator must never make the dialog read past the field.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

template <std::size_t N>
std::string RecordText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
