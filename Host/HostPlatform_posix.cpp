#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include "HostPlatform.h"

namespace {

// By its soname first: a distribution ships the unversioned name only with the development files.
constexpr const char* kLibraryFiles[] = {QRVSYS_HOST_LIBRARY_SONAME, "libQRVSysIRSendReportUI.so"};

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    return ".";
  }
  std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

}  // namespace

bool HostArguments(int argc, char** argv, std::vector<std::string>& args, std::string&) {
  args.assign(argv + 1, argv + argc);
  return true;
}

void HostPrepareOutput() {}

std::string DefaultDialogLibrary() {
  const std::string dir = ExecutableDirectory();
  for (const std::string& relative :
       {std::string(QRVSYS_HOST_LIBDIR_RELATIVE), std::string("../lib")}) {
    for (const char* file : kLibraryFiles) {
      const std::string candidate = dir + "/" + relative + "/" + file;
      if (access(candidate.c_str(), R_OK) == 0) {
        return candidate;
      }
    }
  }
  // Nothing readable was found: this path is returned all the same, so that the failed load can
  // name it.
  return dir + "/../lib/" + kLibraryFiles[0];
}

std::string HostDialogPart() {
  // In the product's private folder below the library folder, found as the dialog library is.
  const std::string dir = ExecutableDirectory();
  for (const std::string& relative :
       {std::string(QRVSYS_HOST_LIBDIR_RELATIVE), std::string("../lib")}) {
    const std::string candidate = dir + "/" + relative + "/" + QRVSYS_HOST_DIALOG_PART;
    if (access(candidate.c_str(), R_OK) == 0) {
      return candidate;
    }
  }
  return dir + "/" + QRVSYS_HOST_LIBDIR_RELATIVE + "/" + QRVSYS_HOST_DIALOG_PART;
}

void* LoadDialogLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW resolves all functions at once, so an unresolved symbol fails here and not at a later
  // call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = dlerror();
  }
  return handle;
}

void* DialogLibraryEntry(void* library, const char* name) {
  return dlsym(library, name);
}

void HostEndBySignal(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}
