// SPDX-License-Identifier: MIT
// The system's words for a Windows error, as every Warning gives them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ZINFramework/QRVSysErrorText.h"

namespace {

TEST(QRVSysErrorTextTest, isTheSystemsSentenceWithoutItsEndElseTheNumber) {
  const std::string missing = QRVSysErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(missing.empty());
  EXPECT_EQ(missing.find_first_of("\r\n"), std::string::npos) << missing;
  EXPECT_NE(missing.back(), '.') << missing;
  EXPECT_NE(missing, "error 2");
  // A code the system has no words for.
  EXPECT_EQ(QRVSysErrorText(0x2FFFFFFF), "error 805306367");
}

}  // namespace
