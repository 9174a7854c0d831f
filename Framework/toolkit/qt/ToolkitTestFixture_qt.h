// SPDX-License-Identifier: MIT
// What the Qt backend's tests look at besides the scripting API: the Qt widgets themselves, found
// as any Qt user would find them.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <string>

#include "ToolkitTestFixture.h"

// The Qt window of the top-level dialog named `name`, found as any Qt user would find it.
inline QDialog* QtDialogNamed(const std::string& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QString::fromStdString(name)) {
      if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        return dialog;
      }
    }
  }
  return nullptr;
}

template <class W>
W* QtChild(const std::string& dialogName, const std::string& name) {
  QDialog* dialog = QtDialogNamed(dialogName);
  return dialog != nullptr ? dialog->findChild<W*>(QString::fromStdString(name)) : nullptr;
}
