// SPDX-License-Identifier: MIT
// The preview workspace tests' fixture: a private temporary directory the preview makes its
// directories in, a slot released at the end, and the archive and directory the tests of both
// systems fill their workspaces from.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PreviewWorkspace.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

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

  // A report archive in tmp_ with a file below a folder and one at the top.
  std::string WriteTwoFileReport() {
    const std::string archive = tmp_.Join("report.zip");
    EXPECT_TRUE(
        ZipBuilder().File("logs/app.log", "started\n").File("info.txt", "i").WriteTo(archive));
    return archive;
  }
  // Checks that `dir` holds what WriteTwoFileReport packed.
  static void ExpectTwoFileReportIn(const std::string& dir) {
    EXPECT_EQ(ReadFile(dir + "/logs/app.log"), "started\n");
    EXPECT_EQ(ReadFile(dir + "/info.txt"), "i");
  }

  // A directory of tmp_ for a workspace made over it, with a file two folders down.
  std::string MakeFilledDirectory() {
    const std::string dir = tmp_.Join("made");
    std::filesystem::create_directories(dir + "/logs/deep");
    EXPECT_TRUE(WriteFile(dir + "/logs/deep/a.log", "a"));
    return dir;
  }

  // Releases the slot's workspace, made for the preview over `dir`: the record and the directory
  // go.
  void ExpectReleaseRemoves(const std::string& dir) {
    EXPECT_EQ(ReleasePreview(&slot_), 0);
    EXPECT_EQ(slot_, nullptr);
    EXPECT_FALSE(PathExists(dir));
  }

  ScopedTempDir tmp_;
  ScopedEnv tmpEnv_;
  PreviewWorkspace* slot_ = nullptr;
};
