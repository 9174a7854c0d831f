#include "StateFiles.h"

#include <cstdio>

#include "ZINFramework/QRVSysStateFolder.h"

bool PrivateFolder::Open(const std::string& path, std::string& why) {
  Close();
  path_ = path;
  std::intptr_t folder = kNone;
  if (!QRVSysOpenPrivateFolder(path, folder, why)) {
    return false;
  }
  native_ = folder;
  return true;
}

std::string PrivateFileProblem(const FileStatus& status) {
  switch (status.kind) {
    case FileStatus::Kind::kLink:
#ifdef _WIN32
      return "is a reparse point";
#else
      return "is a symbolic link";
#endif
    case FileStatus::Kind::kRegular:
      break;
    case FileStatus::Kind::kFolder:
    case FileStatus::Kind::kOther:
      return "is not a regular file";
  }
  if (!status.own) {
    return "is not owned by this user";
  }
  if (status.shared) {
    return "is writable by others";
  }
  if (status.links != 1) {
    return "has " + std::to_string(status.links) + " links";
  }
  return std::string();
}

std::string FileNameOf(const std::string& uuid) {
  if (uuid.empty()) {
    // No other identifier gives a lone "%", since a '%' in one becomes "%25".
    return "%";
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const auto c = static_cast<unsigned char>(uuid[i]);
    // A leading dot is encoded, so no identifier gives a hidden name, "." or "..": "../x" becomes
    // "%2E.%2Fx".
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || (c == '.' && i > 0);
    if (plain) {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    }
  }
  return name;
}

std::string IsoTime(std::time_t time) {
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &time);
#else
  gmtime_r(&time, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool ParseIsoTime(const std::string& text, std::time_t& time) {
  std::tm utc{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 6 ||
      static_cast<std::size_t>(consumed) != text.size() || text.size() != 20) {
    return false;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
#ifdef _WIN32
  time = _mkgmtime(&utc);
#else
  time = timegm(&utc);
#endif
  // The conversion normalises impossible dates: February 30 becomes a day in March, whose text
  // differs and is refused.
  return time != static_cast<std::time_t>(-1) && IsoTime(time) == text;
}
