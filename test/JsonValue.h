// A small JSON reader for tests that look at what a program wrote (the host's --dump) on every
// system, without a toolkit's JSON classes.
#pragma once

#include <map>
#include <string>
#include <vector>

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  // The member `key` of an object; a null value when there is none or this is no object.
  const JsonValue& operator[](const std::string& key) const;
};

// Parses the whole of `text` (whitespace around it allowed). False for anything that is not one
// JSON value.
bool ParseJson(const std::string& text, JsonValue& value);
