// SPDX-License-Identifier: MIT
// A program for the restart tests: it writes what it was started with into a file of its own in
// the folder QRVSYS_RESTART_RECORD names, renamed into place so that a reader never sees half of
// it: its arguments exactly as it got them (on Windows as CommandLineToArgvW reads its command
// line back), and how it was started: its own session, its standard streams, what else it holds.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) {
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  }
  return text;
}

nlohmann::json What() {
  nlohmann::json what;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  what["args"] = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    what["args"].push_back(Utf8(arguments[i]));
  }
  LocalFree(arguments);
  what["console"] = GetConsoleWindow() != nullptr;
  for (const auto& [name, which] : {std::pair<const char*, DWORD>{"stdin", STD_INPUT_HANDLE},
                                    {"stdout", STD_OUTPUT_HANDLE},
                                    {"stderr", STD_ERROR_HANDLE}}) {
    const HANDLE handle = GetStdHandle(which);
    // The NUL device is a character device, which a console, a pipe or a file is not.
    DWORD mode = 0;
    const bool console = GetConsoleMode(handle, &mode) != FALSE;
    what[name] = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                         GetFileType(handle) == FILE_TYPE_CHAR && !console
                     ? "null"
                     : "other";
  }
  return what;
}

std::string Folder() {
  const wchar_t* folder = _wgetenv(L"QRVSYS_RESTART_RECORD");
  return folder != nullptr ? Utf8(folder) : std::string();
}

void Publish(const std::string& folder, const std::string& text) {
  const std::string name = folder + "\\record." + std::to_string(GetCurrentProcessId());
  {
    std::ofstream out(name + ".part", std::ios::binary);
    out << text;
  }
  MoveFileExA((name + ".part").c_str(), (name + ".json").c_str(), MOVEFILE_REPLACE_EXISTING);
}
#else
// What the standard stream `fd` is: the null device, or something else.
const char* StreamKind(int fd) {
  struct stat stream {};
  struct stat null {};
  return fstat(fd, &stream) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(stream.st_mode) &&
                 stream.st_rdev == null.st_rdev
             ? "null"
             : "other";
}

nlohmann::json What(int argc, char** argv) {
  nlohmann::json what;
  what["args"] = nlohmann::json::array();
  for (int i = 0; i < argc; ++i) {
    what["args"].push_back(argv[i]);
  }
  what["sessionLeader"] = getsid(0) == getpid();
  what["stdin"] = StreamKind(0);
  what["stdout"] = StreamKind(1);
  what["stderr"] = StreamKind(2);
  // Every descriptor it holds besides the listing's own.
  what["descriptors"] = nlohmann::json::array();
  if (DIR* listing = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && std::stoi(name) != dirfd(listing)) {
        what["descriptors"].push_back(std::stoi(name));
      }
    }
    closedir(listing);
  }
  return what;
}

std::string Folder() {
  const char* folder = std::getenv("QRVSYS_RESTART_RECORD");
  return folder != nullptr ? folder : std::string();
}

void Publish(const std::string& folder, const std::string& text) {
  const std::string name = folder + "/record." + std::to_string(getpid());
  {
    std::ofstream out(name + ".part", std::ios::binary);
    out << text;
  }
  std::rename((name + ".part").c_str(), (name + ".json").c_str());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = Folder();
  if (folder.empty()) {
    return 2;
  }
#ifdef _WIN32
  (void)argc;
  (void)argv;
  const nlohmann::json what = What();
#else
  const nlohmann::json what = What(argc, argv);
#endif
  Publish(folder, what.dump());
  return 0;
}
