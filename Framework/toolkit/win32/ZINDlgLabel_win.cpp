#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDlgLabel.h"

int ZINDlgLabel::SetWrapWidth(int characters) {
  if (characters < 1) {
    return -1;
  }
  GetPrivate()->wrapWidth = characters;
  ZINToolkit::Relayout(this);
  return 0;
}
