#include "ZINCommonControls_win.h"

#include <string>

#include "ZINNativeWidget_win.h"

namespace {

// The resource id the loader and CreateActCtx take for a library's own manifest.
constexpr WORD kLibraryManifestId = 2;

// Made once and kept to the end of the process: windows made in it keep using its classes.
HANDLE FrameworkContext() {
  static const HANDLE context = [] {
    const HMODULE module = ZINToolkit::ThisModule();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) {
        return INVALID_HANDLE_VALUE;
      }
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);
    }
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.hModule = module;
    request.lpResourceName = MAKEINTRESOURCEW(kLibraryManifestId);
    return CreateActCtxW(&request);
  }();
  return context;
}

}  // namespace

ZINCommonControlsScope::ZINCommonControlsScope() {
  const HANDLE context = FrameworkContext();
  active_ = context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie_) != FALSE;
}

ZINCommonControlsScope::~ZINCommonControlsScope() {
  if (active_) {
    DeactivateActCtx(0, cookie_);
  }
}
