// SPDX-License-Identifier: MIT
// The start-up benchmark's peer: the least a Qt 6 Widgets program does to show a dialog, a
// QMessageBox with a question and two buttons, closed as soon as its event loop runs. Same Qt,
// same platform plug-in as the dialog it is measured against.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMessageBox box(QMessageBox::Information, "Send a report",
                  "The application has recently crashed. Send a report to its vendor?",
                  QMessageBox::Yes | QMessageBox::No);
  box.show();
  // Closing the last window ends the loop.
  QTimer::singleShot(0, &box, &QMessageBox::close);
  return app.exec();
}
