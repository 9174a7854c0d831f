// SPDX-License-Identifier: MIT
// The titles a countdown sets from another thread, shared by the portable tests and the Qt
// backend's.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ZINFramework/ZINDlgPushButton.h"

// The push button "Counting", and every title it is given: its own "Do Not Send", then the
// countdown's "Do Not Send (100)" down to "Do Not Send (1)".
struct TitleCountdown {
  ZINDlgPushButton* button;
  std::vector<std::u16string> titles;
};

// Makes the button in `dialog` with its own title, then sets the countdown's titles on it from
// another thread, which has ended on return.
inline TitleCountdown CountDownFromAnotherThread(ZINDialog* dialog) {
  constexpr int kTitles = 100;
  TitleCountdown countdown{new ZINDlgPushButton(dialog, "Counting", 0), {u"Do Not Send"}};
  countdown.button->SetTitle(ZINUnicodeString(countdown.titles[0]));
  for (int i = kTitles; i > 0; --i) {
    countdown.titles.push_back(u"Do Not Send (" + ZINUtf8ToUtf16(std::to_string(i)) + u")");
  }
  std::thread counter([&countdown] {
    for (std::size_t i = 1; i < countdown.titles.size(); ++i) {
      EXPECT_EQ(countdown.button->SetTitle(ZINUnicodeString(countdown.titles[i])), 0);
    }
  });
  counter.join();
  return countdown;
}
