// SPDX-License-Identifier: MIT
// Test helpers: a JSON file as the tests read it, and an ISO 8601 UTC time in seconds, read
// without the plug-in's own parser.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "ScopedTempDir.h"

// The JSON object in the file `path`; discarded when it is not one.
inline nlohmann::json ReadJson(const std::string& path) {
  return nlohmann::json::parse(ReadFile(path), nullptr, false);
}

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SSZ" (days from the civil date, Howard Hinnant's
// algorithm); -1 when it is not such a time.
inline long long IsoSeconds(const nlohmann::json& value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!value.is_string() || std::sscanf(value.get<std::string>().c_str(), "%d-%d-%dT%d:%d:%dZ",
                                        &year, &month, &day, &hour, &minute, &second) != 6) {
    return -1;
  }
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The text of `object[key]`; "" when it is missing, null or not text.
inline std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Whether `object` holds `key` with the value null (a missing key is not).
inline bool IsNullField(const nlohmann::json& object, const char* key) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  return found != object.end() && found->is_null();
}
