#include <windows.h>

#include <map>

#include "HostRunner.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a blank or a quote, or is
// empty; backslashes doubled only before a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring quoted = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    quoted.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted.push_back(arg[i]);
  }
  return quoted + L"\"";
}

struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

// This process's environment with `env` over it, as the block CreateProcessW takes (variable
// names are case-insensitive on Windows).
std::wstring EnvironmentBlock(const HostEnv& env) {
  std::map<std::wstring, std::wstring, NoCase> variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text = entry;
      // Names of the drives' current folders ("=C:") start with '='.
      const std::size_t equals = text.find(L'=', 1);
      if (equals != std::wstring::npos) {
        variables[text.substr(0, equals)] = text.substr(equals + 1);
      }
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : env) {
    variables[Wide(name)] = Wide(value);
  }
  std::wstring block;
  for (const auto& [name, value] : variables) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string HostPath() {
  return QRVSYS_HOST_PROGRAM;
}

HostEnv TempDirEnv(const std::string& dir) {
  // GetTempPathW takes TMP first, then TEMP.
  return {{"TMP", dir}, {"TEMP", dir}};
}

struct HostProcess::State {
  ScopedTempDir dir;
  PROCESS_INFORMATION process{};
  bool started = false;
  bool ended = false;
  std::string error;
};

HostProcess::HostProcess(const std::vector<std::string>& args, const HostEnv& env)
    : state_(std::make_unique<State>()) {
  std::wstring command = QuoteArgument(Wide(HostPath()));
  for (const std::string& arg : args) {
    command += L" " + QuoteArgument(Wide(arg));
  }
  std::wstring block = EnvironmentBlock(env);
  HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = Inheritable(Wide(state_->dir.Join("out")), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = Inheritable(Wide(state_->dir.Join("err")), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  state_->started =
      in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     block.data(), nullptr, &startup, &state_->process);
  if (!state_->started) {
    state_->error = "the host could not be started: error " + std::to_string(GetLastError());
  }
  for (HANDLE handle : {in, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  if (state_->started) {
    CloseHandle(state_->process.hThread);
  }
}

HostProcess::~HostProcess() {
  if (state_->started) {
    if (!state_->ended) {
      TerminateProcess(state_->process.hProcess, 1);
      WaitForSingleObject(state_->process.hProcess, INFINITE);
    }
    CloseHandle(state_->process.hProcess);
  }
}

bool HostProcess::Started() const {
  return state_->started;
}

unsigned long HostProcess::Id() const {
  return state_->process.dwProcessId;
}

std::string HostProcess::OutSoFar() const {
  return ReadFile(state_->dir.Join("out"));
}

HostRun HostProcess::Wait(int timeoutSeconds) {
  HostRun run;
  if (!state_->started) {
    run.err = state_->error;
    return run;
  }
  if (state_->ended) {
    return run;
  }
  if (WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) ==
      WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(state_->process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
  } else {
    TerminateProcess(state_->process.hProcess, 1);
    WaitForSingleObject(state_->process.hProcess, INFINITE);
  }
  state_->ended = true;
  run.out = ReadFile(state_->dir.Join("out"));
  run.err = ReadFile(state_->dir.Join("err"));
  return run;
}

HostRun RunHost(const std::vector<std::string>& args, const HostEnv& env, int timeoutSeconds) {
  HostProcess host(args, env);
  return host.Wait(timeoutSeconds);
}
