#include "ZINFramework/ZINDlgProgressBar.h"

#include <windows.h>

#include <commctrl.h>

#include "ZINDialogPrivate.h"

namespace {

// How often a busy bar moves, in milliseconds.
constexpr int kMarqueeStepMs = 30;

}  // namespace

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
  SendMessageW(bar, PBM_SETRANGE32, 0, ZINToolkit::kProgressSteps);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(ZINToolkit::ProgressStep(done, total)), 0);
  return 0;
}
