#include "ZINFramework/ZINDlgProgressBar.h"

#include <QProgressBar>

#include <algorithm>

#include "ZINDialogPrivate.h"

namespace {

// Qt's bar counts in int: the figures are shown in thousandths of the total.
constexpr int kSteps = 1000;

QProgressBar* BarOf(const ZINDialog* object) {
  return static_cast<QProgressBar*>(object->GetPrivate()->widget.data());
}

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
  QProgressBar* bar = BarOf(this);
  if (bar == nullptr) {
    return 0;
  }
  if (total == 0) {
    bar->setRange(0, 0);  // Qt's busy bar
    return 0;
  }
  const long double share = static_cast<long double>(std::min(done, total)) / total;
  bar->setRange(0, kSteps);
  bar->setValue(static_cast<int>(share * kSteps));
  return 0;
}
