// SPDX-License-Identifier: MIT
// The choice store tests' fixture: a private directory and a choice file planted in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

inline constexpr char kGoodFile[] =
    "\xEF\xBB\xBF"
    "00.000.-- DO NOT ASK BEGIN --\r\n70.014.YES\r\n70.018.NO\r\n01.001.-- DO NOT ASK END --\r\n";

class ChoiceStoreTest : public testing::Test {
 public:
  std::string Folder() const { return folder_.empty() ? dir_.path() : folder_; }
  std::string Path() const { return Folder() + "/QRVSysIRSendReportNoAsk"; }
  std::u16string WidePath() const { return ZINUtf8ToUtf16(Path()); }
  // The file at the choice file's name, private to this user (mode 0600 on POSIX; on Windows a
  // new file is the user's already).
  void Plant(const std::string& bytes, int mode = 0600) {
    ASSERT_TRUE(WriteFile(Path(), bytes));
#ifndef _WIN32
    ASSERT_EQ(chmod(Path().c_str(), static_cast<mode_t>(mode)), 0);
#else
    (void)mode;
#endif
  }

  ScopedTempDir dir_;
  std::string folder_;  // where the file goes, when not dir_ itself
};
