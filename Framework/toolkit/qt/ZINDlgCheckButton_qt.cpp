#include "ZINFramework/ZINDlgCheckButton.h"

#include <QCheckBox>

#include "ZINDialogPrivate.h"

namespace {

QCheckBox* CheckBoxOf(const ZINDialog* object) {
  return static_cast<QCheckBox*>(object->GetPrivate()->widget.data());
}

}  // namespace

std::uint32_t ZINDlgCheckButton::GetState() const {
  const QCheckBox* box = CheckBoxOf(this);
  return box != nullptr && box->isChecked() ? ZINDlg::kChecked : ZINDlg::kUnchecked;
}

int ZINDlgCheckButton::SetState(std::uint32_t state, int flags) {
  (void)flags;
  if (state != ZINDlg::kChecked && state != ZINDlg::kUnchecked) {
    return -1;
  }
  if (QCheckBox* box = CheckBoxOf(this)) {
    box->setChecked(state == ZINDlg::kChecked);
  }
  return 0;
}
