#include <QFontMetrics>
#include <QLabel>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDlgLabel.h"

int ZINDlgLabel::SetWrapWidth(int characters) {
  if (characters < 1) {
    return -1;
  }
  ZINDialogPrivate* d = GetPrivate();
  d->wrapWidth = characters;
  if (auto* label = qobject_cast<QLabel*>(d->widget.data())) {
    label->setWordWrap(true);
    // Exactly that wide: a wrapping label would otherwise pick a narrower width of its own.
    label->setFixedWidth(QFontMetrics(label->font()).averageCharWidth() * characters);
  }
  return 0;
}
