#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A progress bar inside a dialog: how much of a piece of work is done, or, without a known total,
// that the work is under way (a busy bar). Interface thread only.
class ZINFW_EXPORT ZINDlgProgressBar : public ZINDialog {
 public:
  ZINDlgProgressBar(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgProgressBar() override;

  // `done` of `total`, in any unit; `done` beyond `total` shows a full bar. A total of 0 makes the
  // bar busy. Gives 0.
  int SetProgress(std::uint64_t done, std::uint64_t total);
  std::uint64_t GetDone() const { return done_; }
  std::uint64_t GetTotal() const { return total_; }

 private:
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
};
