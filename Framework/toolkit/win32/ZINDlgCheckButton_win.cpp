#include "ZINFramework/ZINDlgCheckButton.h"

#include <windows.h>

#include "ZINDialogPrivate.h"

std::uint32_t ZINDlgCheckButton::GetState() const {
  const HWND box = GetPrivate()->hwnd;
  return box != nullptr && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? ZINDlg::kChecked
                                                                               : ZINDlg::kUnchecked;
}

int ZINDlgCheckButton::SetState(std::uint32_t state, int flags) {
  (void)flags;
  if (state != ZINDlg::kChecked && state != ZINDlg::kUnchecked) {
    return -1;
  }
  if (const HWND box = GetPrivate()->hwnd) {
    SendMessageW(box, BM_SETCHECK, state == ZINDlg::kChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return 0;
}
