#include "ZINFramework/ZINDlgProgressBar.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "ZINDialogPrivate.h"

namespace {

// The bar counts in thousandths of the total, as the Qt one does.
constexpr int kSteps = 1000;
// How often a busy bar moves, in milliseconds.
constexpr int kMarqueeStepMs = 30;

}  // namespace

ZINDlgProgressBar::ZINDlgProgressBar(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(parent, name,
                new ZINDialogPrivate(ZINWidgetKind::kProgressBar, "ZINDlgProgressBar", parent,
                                     name.str(), style)) {
  SetProgress(0, 0);
}

ZINDlgProgressBar::~ZINDlgProgressBar() = default;

int ZINDlgProgressBar::SetProgress(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
  const HWND bar = GetPrivate()->hwnd;
  if (bar == nullptr) {
    return 0;
  }
  const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  if (total == 0) {
    // The busy bar: a marquee, with no figures.
    if ((style & PBS_MARQUEE) == 0) {
      SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
    }
    SendMessageW(bar, PBM_SETMARQUEE, TRUE, kMarqueeStepMs);
    return 0;
  }
  if ((style & PBS_MARQUEE) != 0) {
    SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  }
  const long double share = static_cast<long double>(std::min(done, total)) / total;
  SendMessageW(bar, PBM_SETRANGE32, 0, kSteps);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(share * kSteps), 0);
  return 0;
}
