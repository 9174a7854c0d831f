#include "ZINFramework/ZINDlgProgressBar.h"

#include <algorithm>

#include "ZINDialogPrivate.h"

ZINDlgProgressBar::ZINDlgProgressBar(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(parent, name,
                new ZINDialogPrivate(ZINWidgetKind::kProgressBar, "ZINDlgProgressBar", parent,
                                     name.str(), style)) {
  SetProgress(0, 0);
}

ZINDlgProgressBar::~ZINDlgProgressBar() = default;

namespace ZINToolkit {

int ProgressStep(std::uint64_t done, std::uint64_t total) {
  const long double share = static_cast<long double>(std::min(done, total)) / total;
  return static_cast<int>(share * kProgressSteps);
}

}  // namespace ZINToolkit
