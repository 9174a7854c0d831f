// The preview workspace tests' fixture: a private temporary directory the preview makes its
// directories in, and a slot released at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "PreviewWorkspace.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

// The variable that names the temporary directory, and how the preview joins names to it.
#ifdef _WIN32
inline constexpr const char* kTemporaryVariable = "TMP";
inline constexpr const char* kPreviewSeparator = "\\";
#else
inline constexpr const char* kTemporaryVariable = "TMPDIR";
inline constexpr const char* kPreviewSeparator = "/";
#endif

inline std::u16string U(const std::string& text) {
  return ZINUtf8ToUtf16(text);
}

inline std::string Utf8(const char16_t* text) {
  return ZINUtf16ToUtf8(text);
}

class PreviewWorkspaceTest : public testing::Test {
 protected:
  PreviewWorkspaceTest() : tmpEnv_(kTemporaryVariable, tmp_.path()) {}
  ~PreviewWorkspaceTest() override {
    // A workspace a test left behind goes with it.
    if (slot_ != nullptr) {
      ReleasePreview(&slot_);
      delete slot_;
    }
  }
  ScopedTempDir tmp_;
  ScopedEnv tmpEnv_;
  PreviewWorkspace* slot_ = nullptr;
};
