// SPDX-License-Identifier: MIT
// The dialog as a screen reader and a keyboard-only user meet it, through Qt's accessibility
// interface and key events: every control has a role and a name, the editors expose their texts,
// the tab order follows the grid, the count is announced as it changes, and the dialog can be
// worked with Tab, Space, Enter and Escape alone.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
// What a platform's accessibility bridge does when a screen reader starts: turn accessibility on.
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <string>
#include <vector>

#include "DialogTestFixture.h"

namespace {

struct AccessibleEvent {
  std::string object;  // the object's toolkit name
  QAccessible::Event type;
  QString name;  // the object's accessible name when the event came
};

std::vector<AccessibleEvent>& Events() {
  static std::vector<AccessibleEvent> events;
  return events;
}

void RecordEvent(QAccessibleEvent* event) {
  QAccessibleInterface* iface = event->accessibleInterface();
  Events().push_back(
      {event->object() != nullptr ? event->object()->objectName().toStdString() : std::string(),
       event->type(), iface != nullptr ? iface->text(QAccessible::Name) : QString()});
}

QDialog* QtDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(kDialogName)) {
      return qobject_cast<QDialog*>(widget);
    }
  }
  return nullptr;
}

QWidget* QtWidget(const char* name) {
  QDialog* dialog = QtDialog();
  return dialog != nullptr ? dialog->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

QAccessibleInterface* Accessible(const char* name) {
  QWidget* widget = QtWidget(name);
  return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// A key pressed and released, delivered where Qt delivers a typed key: to the focus widget.
void Type(int key) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) {
    target = QApplication::activeWindow();
  }
  ASSERT_NE(target, nullptr) << "no window has the keyboard";
  QPointer<QWidget> alive = target;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  if (!alive.isNull()) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(alive.data(), &release);
  }
  ZINScript::RunFor(5);
}

// Tab until `name` has the focus; false when a whole round did not reach it.
bool TabTo(const std::string& name);

std::string FocusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->objectName().toStdString() : std::string("(none)");
}

bool TabTo(const std::string& name) {
  for (int i = 0; i < 20 && FocusName() != name; ++i) {
    Type(Qt::Key_Tab);
  }
  return FocusName() == name;
}

// The controls of a detailed report in grid order: by row, then column.
const std::vector<std::string> kGridOrder = {
    "QRVSysWatchDogSendReportCmdPanelInfoEditor",  // 0, 1
    "QRVSysWatchDogSendReportCmdUuidEditor",       // 1, 1
    "AutoAnalyze",                                 // 2, 0
    "PreviewContent",                              // 3, 2
    "PrivacyPolicy",                               // 3, 3
    "DoNotAskAgain",                               // 4, 0
    "SendReportNO",                                // 5, 1
    "SendReportYES",                               // 5, 3
};

class AccessibilityTest : public DialogTest {
 protected:
  AccessibilityTest()
      : catalogs_("ZIN_MSGCATALOG_PATH", std::string(QRVSYS_SOURCE_DIR) + "/resources/msg"),
        locale_("LC_ALL", "en_US.UTF-8") {}

  void SetUp() override {
    DialogTest::SetUp();
    Events().clear();
    QAccessible::installUpdateHandler(&RecordEvent);
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(platform, nullptr);
    platform->setActive(true);
    ASSERT_TRUE(QAccessible::isActive());
  }
  // The user brings the window to the front (the window manager's part, not a key of ours); true
  // once it has the keyboard.
  static bool Activate(QDialog* dialog) {
    dialog->activateWindow();
    return ZINScript::RunUntil([&] { return QApplication::activeWindow() == dialog; },
                               kEventWaitMs);
  }

  // The dialog of `record`, brought to the front; null when it has no window or never got the
  // keyboard.
  QDialog* OpenActive(SendReportRecord* record) {
    Open(record);
    QDialog* dialog = QtDialog();
    return dialog != nullptr && Activate(dialog) ? dialog : nullptr;
  }

  void TearDown() override {
    DialogTest::TearDown();
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    Events().clear();
  }

  SendReportRecord DetailedCrash() {
    return RecordBuilder()
        .Detailed(true)
        .Crash(true)
        .Uuid("3f6e0c5a-9b1d-4c2e-8f7a-0123456789ab")
        .CommPlugin(kRecordingPlugin)
        .ReportPath(tmp_.Join("report.zip"))
        .Build();
  }

  ScopedEnv catalogs_, locale_;
};

TEST_F(AccessibilityTest, everyControlHasARoleANameAndTheEditorsTheirTexts) {
  SetCountdownStep(std::chrono::milliseconds(2000));
  SendReportRecord record = DetailedCrash();
  Open(&record);
  ZINScript::RunFor(20);

  struct Control {
    const char* name;
    QAccessible::Role role;
    const char16_t* accessibleName;
  };
  const Control controls[] = {
      {kDialogName, QAccessible::Dialog, u"Orbelune - Application Information Report"},
      {"QRVSysWatchDogSendReportCmdPanelInfoEditor", QAccessible::EditableText,
       u"Orbelune - Application Information Report"},
      {"QRVSysWatchDogSendReportCmdUuidLabel", QAccessible::StaticText, u"Uuid"},
      {"QRVSysWatchDogSendReportCmdUuidEditor", QAccessible::EditableText, u"Uuid"},
      {"AutoAnalyze", QAccessible::CheckBox, u"Generate Full Report Now"},
      {"PreviewContent", QAccessible::Button, u"Preview Content"},
      {"PrivacyPolicy", QAccessible::Button, u"View Privacy Policy"},
      {"DoNotAskAgain", QAccessible::CheckBox, u"Remember Me"},
      {"SendReportNO", QAccessible::Button, u"Do Not Send"},
      {"SendReportYES", QAccessible::Button, u"Send Report"},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.name);
    QAccessibleInterface* iface = control.name == std::string(kDialogName)
                                      ? QAccessible::queryAccessibleInterface(QtDialog())
                                      : Accessible(control.name);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), control.role);
    // The count may already stand on the default button: its name starts with the text.
    EXPECT_TRUE(iface->text(QAccessible::Name)
                    .startsWith(QString::fromStdU16String(control.accessibleName)))
        << iface->text(QAccessible::Name).toStdString();
    EXPECT_FALSE(iface->state().invisible);
  }
  EXPECT_TRUE(Accessible("AutoAnalyze")->state().checked);
  EXPECT_FALSE(Accessible("DoNotAskAgain")->state().checked);
  EXPECT_TRUE(Accessible("SendReportNO")->state().defaultButton);

  // The description: read-only, its whole text as value, description and text, also the part
  // that is scrolled out of view.
  const QString description = QString::fromStdU16String(
      ZINScript::Inspect("QRVSysWatchDogSendReportCmdPanelInfoEditor").title);
  ASSERT_TRUE(description.startsWith("Your application has recently crashed."));
  QAccessibleInterface* info = Accessible("QRVSysWatchDogSendReportCmdPanelInfoEditor");
  EXPECT_TRUE(info->state().readOnly);
  EXPECT_FALSE(info->state().editable);
  EXPECT_EQ(info->text(QAccessible::Description), description);
  EXPECT_EQ(info->text(QAccessible::Value), description);
  ASSERT_NE(info->textInterface(), nullptr);
  EXPECT_EQ(info->textInterface()->text(0, info->textInterface()->characterCount()), description);

  // The identifier: read-only text that can be selected (and so copied).
  QAccessibleInterface* uuid = Accessible("QRVSysWatchDogSendReportCmdUuidEditor");
  EXPECT_TRUE(uuid->state().readOnly);
  EXPECT_TRUE(uuid->state().selectableText);
  ASSERT_NE(uuid->textInterface(), nullptr);
  const int length = uuid->textInterface()->characterCount();
  EXPECT_EQ(uuid->textInterface()->text(0, length), "3f6e0c5a-9b1d-4c2e-8f7a-0123456789ab");
  uuid->textInterface()->addSelection(0, length);
  EXPECT_EQ(
      qobject_cast<QLineEdit*>(QtWidget("QRVSysWatchDogSendReportCmdUuidEditor"))->selectedText(),
      "3f6e0c5a-9b1d-4c2e-8f7a-0123456789ab");

  // With its plug-in found, Send Report is available.
  EXPECT_FALSE(Accessible("SendReportYES")->state().disabled);
}

TEST_F(AccessibilityTest, aGreyedSendReportIsAnnouncedAsUnavailable) {
  SendReportRecord record = RecordBuilder().Detailed(true).Build();  // no plug-in
  Open(&record);
  ASSERT_NE(Accessible("SendReportYES"), nullptr);
  EXPECT_TRUE(Accessible("SendReportYES")->state().disabled);
  EXPECT_EQ(Accessible("SendReportYES")->text(QAccessible::Name), "Send Report");
}

// While the report is sent, the bar is named by the status text above it and Cancel by its text.
TEST_F(AccessibilityTest, theSendingRowIsNamedByItsTexts) {
  ScopedEnv delay("QRVSYS_RECORDING_DELAY_MS", "1000");
  SetCountdownStep(std::chrono::milliseconds(2000));
  SendReportRecord record = DetailedCrash();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::RunUntil(
      [] {
        QWidget* bar = QtWidget("SendProgress");
        return bar != nullptr && bar->isVisible();
      },
      900));
  QAccessibleInterface* bar = Accessible("SendProgress");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  const QString status = QString::fromStdU16String(ZINScript::Inspect("SendStatus").title);
  EXPECT_TRUE(status.startsWith("Sending the report")) << status.toStdString();
  EXPECT_EQ(bar->text(QAccessible::Name), status);
  EXPECT_EQ(Accessible("SendStatus")->role(), QAccessible::StaticText);
  if (QAccessibleInterface* cancel = Accessible("SendCancel")) {
    EXPECT_EQ(cancel->role(), QAccessible::Button);
    EXPECT_EQ(cancel->text(QAccessible::Name), "Cancel");
  }
  ASSERT_TRUE(WaitDestroyed());
}

// A screen reader announces the remaining time: each numbered label of the count reaches it as a
// name change of the default button, carrying the new name.
TEST_F(AccessibilityTest, theCountRaisesANameChangeForEachNumber) {
  SendReportRecord record = DetailedCrash();
  Open(&record);
  QWidget* button = QtWidget("SendReportNO");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(WaitDestroyed());
  std::vector<std::u16string> announced;
  for (const AccessibleEvent& event : Events()) {
    if (event.type == QAccessible::NameChanged && event.object == "SendReportNO") {
      announced.push_back(event.name.toStdU16String());
    }
  }
  std::vector<std::u16string> numbered;
  for (const std::u16string& title : Titles("SendReportNO")) {
    if (!title.empty() && title.back() == u')') {
      numbered.push_back(title);
    }
  }
  ASSERT_EQ(numbered.size(), 7u) << "from (05) down to (-1)";
  EXPECT_EQ(numbered.front(), u"Do Not Send (05)");
  for (const std::u16string& title : numbered) {
    EXPECT_NE(std::find(announced.begin(), announced.end(), title), announced.end())
        << QString::fromStdU16String(title).toStdString() << " was not announced";
  }
}

// Keys alone, as a user without a mouse works: Tab walks the controls in grid order, Space ticks a
// check box and presses a button, Enter dismisses the privacy notice and Escape the window.
TEST_F(AccessibilityTest, theDialogIsOperableByTheKeyboardAlone) {
  SetCountdownStep(std::chrono::milliseconds(2000));
  SendReportRecord record = DetailedCrash();
  QDialog* dialog = OpenActive(&record);
  ASSERT_NE(dialog, nullptr);

  // Tab from the first control goes round the grid and back.
  std::vector<std::string> visited{FocusName()};
  for (std::size_t i = 1; i < kGridOrder.size() + 1; ++i) {
    Type(Qt::Key_Tab);
    visited.push_back(FocusName());
  }
  std::vector<std::string> expected = kGridOrder;
  expected.push_back(kGridOrder.front());
  EXPECT_EQ(visited, expected);

  // Space ticks the focused check box.
  ASSERT_TRUE(TabTo("DoNotAskAgain"));
  Type(Qt::Key_Space);
  EXPECT_EQ(ZINScript::Inspect("DoNotAskAgain").checkState, ZINDlg::kChecked);
  Type(Qt::Key_Space);
  EXPECT_EQ(ZINScript::Inspect("DoNotAskAgain").checkState, ZINDlg::kUnchecked);

  // Space on View Privacy Policy opens the notice; Enter closes it and the focus comes back.
  ASSERT_TRUE(TabTo("PrivacyPolicy"));
  bool noticeHadTheKeyboard = false;
  ZINScript::Post(100, [&] {
    noticeHadTheKeyboard =
        QApplication::activeModalWidget() != nullptr &&
        QApplication::activeModalWidget()->objectName() == QLatin1String("DoPrivacyPolicyMessage");
    Type(Qt::Key_Return);
  });
  Type(Qt::Key_Space);  // returns once the notice is gone
  EXPECT_TRUE(noticeHadTheKeyboard);
  ZINScript::RunUntil([] { return ZINScript::Find("DoPrivacyPolicyMessage") == nullptr; },
                      kEventWaitMs);
  EXPECT_EQ(ZINScript::Find("DoPrivacyPolicyMessage"), nullptr) << "the notice is gone";
  ASSERT_TRUE(ZINScript::Find(kDialogName) != nullptr);
  // A window manager gives the keyboard back to the dialog once its notice is gone; the offscreen
  // platform leaves no window active, so the test does that part.
  if (QApplication::activeWindow() != dialog) {
    ASSERT_TRUE(Activate(dialog));
  }
  EXPECT_EQ(FocusName(), "PrivacyPolicy") << "the focus stays where the user left it";

  // Space on Send Report sends.
  ASSERT_TRUE(TabTo("SendReportYES"));
  Type(Qt::Key_Space);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(record.status, 4u);
}

TEST_F(AccessibilityTest, escapeFromTheKeyboardDeclines) {
  SetCountdownStep(std::chrono::milliseconds(2000));
  SendReportRecord record = DetailedCrash();
  QDialog* dialog = OpenActive(&record);
  ASSERT_NE(dialog, nullptr);
  Type(Qt::Key_Tab);
  Type(Qt::Key_Escape);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(record.status, 4u);
}

}  // namespace
