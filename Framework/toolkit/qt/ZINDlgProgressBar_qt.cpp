#include "ZINFramework/ZINDlgProgressBar.h"

#include <QProgressBar>

#include "ZINDialogPrivate.h"

namespace {

QProgressBar* BarOf(const ZINDialog* object) {
  return static_cast<QProgressBar*>(object->GetPrivate()->widget.data());
}

}  // namespace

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
  bar->setRange(0, ZINToolkit::kProgressSteps);
  bar->setValue(ZINToolkit::ProgressStep(done, total));
  return 0;
}
