// SPDX-License-Identifier: MIT
// The dialog and its widgets as the Qt backend shows them: classes, names, titles, grid cells,
// sensitivity, visibility, check states, icons, editor sizes, focus order, the tree description and
// a grab; and delayed destruction: after the handler that asked, once, and not while a callback
// further up the stack still runs a nested loop; widgets go with their dialog.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ScopedTempDir.h"
#include "ToolkitEvents.h"
#include "ToolkitTestFixture_qt.h"
#include "ZINDialogTestFixture.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgNotify.h"
#include "ZINFramework/ZINDlgProgressBar.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

class ToolkitWidgetsQtTest : public ToolkitDialogTest {
 protected:
  QGridLayout* Grid() const { return qobject_cast<QGridLayout*>(QtDialogNamed(kDialog)->layout()); }
};

TEST_F(ToolkitWidgetsQtTest, dialogIsATopLevelQtDialogHiddenUntilShownAndNeverTakesFocus) {
  QDialog* qt = QtDialogNamed(kDialog);
  ASSERT_NE(qt, nullptr);
  EXPECT_TRUE(qt->isWindow());
  // A screen reader names a window by its title, not by its toolkit name.
  EXPECT_TRUE(qt->accessibleName().isEmpty()) << qt->accessibleName().toStdString();
  EXPECT_NE(qobject_cast<QGridLayout*>(qt->layout()), nullptr);
  EXPECT_TRUE(qt->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(qt->isVisible());
  EXPECT_FALSE(ZINScript::Inspect(kDialog).visible);

  EXPECT_EQ(dialog_->SetVisibility(ZINDlg::kShown), 0);
  EXPECT_TRUE(qt->isVisible());
  EXPECT_EQ(dialog_->SetVisibility(ZINDlg::kHidden), 0);
  EXPECT_FALSE(qt->isVisible());
  EXPECT_EQ(dialog_->SetVisibility(3), -1);
  EXPECT_FALSE(qt->isVisible());

  EXPECT_EQ(dialog_->SetTitle(ZINUnicodeString("Report – Zoë")), 0);
  EXPECT_EQ(qt->windowTitle(), QString::fromUtf8("Report – Zoë"));
  EXPECT_EQ(dialog_->GetTitle().units(), u"Report – Zoë");
  EXPECT_EQ(Titles(kDialog), std::vector<std::u16string>{u"Report – Zoë"});
}

TEST_F(ToolkitWidgetsQtTest, eachWidgetIsItsQtClassNamedByItsToolkitName) {
  struct Case {
    const char* name;  // of a widget kind
    const char* qtClass;
  };
  const Case cases[] = {
      {"Label", "QLabel"},
      {"MultiLineEditor", "QPlainTextEdit"},
      {"SingleLineEditor", "QLineEdit"},
      {"Check", "QCheckBox"},
      {"Button", "QPushButton"},
      {"Bar", "QProgressBar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(MakeWidget(dialog_.get(), c.name), nullptr);
    QWidget* qt = QtChild<QWidget>(kDialog, c.name);
    ASSERT_NE(qt, nullptr) << "a child of the dialog's window, found by its object name";
    EXPECT_STREQ(qt->metaObject()->className(), c.qtClass);
    // Named by its text for a screen reader (Qt's own accessible name), not by its toolkit name.
    EXPECT_TRUE(qt->accessibleName().isEmpty()) << qt->accessibleName().toStdString();
  }
}

TEST_F(ToolkitWidgetsQtTest, titlesBecomeTheTextOfLabelsButtonsAndCheckBoxes) {
  auto* label = new ZINDlgLabel(dialog_.get(), "Label", 0);
  auto* button = new ZINDlgPushButton(dialog_.get(), "Button", 0);
  auto* check = new ZINDlgCheckButton(dialog_.get(), "Check", 0);
  ASSERT_EQ(label->SetTitle(ZINUnicodeString("Uuid")), 0);
  ASSERT_EQ(button->SetTitle(ZINUnicodeString("Send & go")), 0);
  ASSERT_EQ(check->SetTitle(ZINUnicodeString("Remember Me")), 0);
  EXPECT_EQ(QtChild<QLabel>(kDialog, "Label")->text(), "Uuid");
  // Shown as given: the '&' is no mnemonic.
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Button")->text(), "Send && go");
  EXPECT_EQ(QtChild<QCheckBox>(kDialog, "Check")->text(), "Remember Me");
  EXPECT_EQ(button->GetTitle().units(), u"Send & go");
  EXPECT_EQ(ZINScript::Inspect("Check").title, u"Remember Me");
  EXPECT_EQ(Titles("Button"), std::vector<std::u16string>{u"Send & go"});
}

TEST_F(ToolkitWidgetsQtTest, gridConstraintsPlaceTheWidgetWithItsJustification) {
  struct Case {
    const char* name;
    int row, column, columns, rows;
    std::uint32_t justification;
    Qt::Alignment alignment;
  };
  const Case cases[] = {
      {"fill_30", 0, 1, 3, 1, 30, {}},
      {"stick_left_2", 1, 0, 1, 1, 2, Qt::AlignLeft | Qt::AlignVCenter},
      {"stick_right_4", 1, 1, 1, 1, 4, Qt::AlignRight | Qt::AlignVCenter},
      {"stick_top_8", 2, 0, 1, 1, 8, Qt::AlignHCenter | Qt::AlignTop},
      {"stick_bottom_16", 2, 1, 1, 1, 16, Qt::AlignHCenter | Qt::AlignBottom},
      {"centred_0", 3, 0, 1, 1, 0, Qt::AlignCenter},
      {"wide_left_right_6", 3, 1, 2, 1, 6, Qt::AlignVCenter},
      {"tall_top_bottom_24", 4, 0, 1, 2, 24, Qt::AlignHCenter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = new ZINDlgLabel(dialog_.get(), c.name, 0);
    ASSERT_EQ(label->SetGridConstraints(c.row, c.column, c.columns, c.rows, c.justification), 0);
    QWidget* qt = QtChild<QWidget>(kDialog, c.name);
    const int index = Grid()->indexOf(qt);
    ASSERT_GE(index, 0) << "in the dialog's grid";
    int row, column, rows, columns;
    Grid()->getItemPosition(index, &row, &column, &rows, &columns);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(Grid()->itemAt(index)->alignment(), c.alignment);
    const ZINScript::WidgetInfo info = ZINScript::Inspect(c.name);
    EXPECT_TRUE(info.placed);
    EXPECT_EQ(info.row, c.row);
    EXPECT_EQ(info.columnsSpanned, c.columns);
    EXPECT_EQ(info.justification, c.justification);
  }
}

TEST_F(ToolkitWidgetsQtTest, fillStretchesAcrossItsCellsWhileStickLeftKeepsItsOwnWidth) {
  auto* wide = new ZINDlgLabel(dialog_.get(), "Wide", 0);
  wide->SetTitle(ZINUnicodeString("A rather long text that makes its columns wide"));
  wide->SetGridConstraints(0, 0, 2, 1, 30);
  auto* fill = new ZINDlgPushButton(dialog_.get(), "Fill", 0);
  fill->SetTitle(ZINUnicodeString("OK"));
  fill->SetGridConstraints(1, 0, 2, 1, ZINDlg::kFill);
  auto* left = new ZINDlgPushButton(dialog_.get(), "Left", 0);
  left->SetTitle(ZINUnicodeString("OK"));
  left->SetGridConstraints(2, 0, 2, 1, ZINDlg::kStickLeft);
  dialog_->SetVisibility(ZINDlg::kShown);
  ZINScript::RunFor(0);
  QWidget* w = QtChild<QWidget>(kDialog, "Wide");
  QWidget* f = QtChild<QWidget>(kDialog, "Fill");
  QWidget* l = QtChild<QWidget>(kDialog, "Left");
  EXPECT_EQ(f->width(), w->width());
  EXPECT_EQ(l->width(), l->sizeHint().width());
  EXPECT_LT(l->width(), f->width());
  EXPECT_EQ(l->x(), f->x());
}

TEST_F(ToolkitWidgetsQtTest, gridConstraintsRefuseBadCellsAndAWidgetWithoutParent) {
  auto* label = new ZINDlgLabel(dialog_.get(), "Label", 0);
  EXPECT_EQ(label->SetGridConstraints(-1, 0, 1, 1, 30), -1);
  EXPECT_EQ(label->SetGridConstraints(0, -1, 1, 1, 30), -1);
  EXPECT_EQ(label->SetGridConstraints(0, 0, 0, 1, 30), -1);
  EXPECT_EQ(label->SetGridConstraints(0, 0, 1, 0, 30), -1);
  EXPECT_FALSE(ZINScript::Inspect("Label").placed);
  EXPECT_EQ(dialog_->SetGridConstraints(0, 0, 1, 1, 30), -1);
  // Placing again moves the widget.
  ASSERT_EQ(label->SetGridConstraints(0, 0, 1, 1, 30), 0);
  ASSERT_EQ(label->SetGridConstraints(2, 3, 1, 1, 2), 0);
  EXPECT_EQ(Grid()->count(), 1);
  int row, column, rows, columns;
  Grid()->getItemPosition(Grid()->indexOf(QtChild<QWidget>(kDialog, "Label")), &row, &column, &rows,
                          &columns);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 3);
}

TEST_F(ToolkitWidgetsQtTest, sensitivityGreysAndRestoresAndRefusesOtherValues) {
  auto* button = new ZINDlgPushButton(dialog_.get(), "Button", 0);
  QWidget* qt = QtChild<QWidget>(kDialog, "Button");
  EXPECT_TRUE(qt->isEnabled());
  EXPECT_EQ(button->SetSensitivity(ZINDlg::kInsensitive), 0);
  EXPECT_FALSE(qt->isEnabled());
  EXPECT_FALSE(ZINScript::Inspect("Button").sensitive);
  EXPECT_EQ(button->SetSensitivity(0), -1);
  EXPECT_FALSE(qt->isEnabled());
  EXPECT_EQ(button->SetSensitivity(ZINDlg::kSensitive), 0);
  EXPECT_TRUE(qt->isEnabled());
}

TEST_F(ToolkitWidgetsQtTest, checkStatesFollowSetStateAndTheUsersClick) {
  auto* check = new ZINDlgCheckButton(dialog_.get(), "Check", 0);
  QCheckBox* qt = QtChild<QCheckBox>(kDialog, "Check");
  EXPECT_EQ(check->GetState(), ZINDlg::kUnchecked);
  EXPECT_EQ(check->SetState(ZINDlg::kChecked, 1), 0);
  EXPECT_TRUE(qt->isChecked());
  EXPECT_EQ(check->GetState(), ZINDlg::kChecked);
  EXPECT_EQ(ZINScript::Inspect("Check").checkState, ZINDlg::kChecked);
  EXPECT_EQ(check->SetState(0x1234, 1), -1);
  EXPECT_EQ(check->GetState(), ZINDlg::kChecked);
  ASSERT_TRUE(ZINScript::Toggle("Check"));
  EXPECT_FALSE(qt->isChecked());
  EXPECT_EQ(check->GetState(), ZINDlg::kUnchecked);
  EXPECT_EQ(check->SetState(ZINDlg::kUnchecked, 0), 0);
  EXPECT_EQ(check->GetState(), ZINDlg::kUnchecked);
  check->SetSensitivity(ZINDlg::kInsensitive);
  EXPECT_FALSE(ZINScript::Toggle("Check")) << "a greyed check box cannot be clicked";
  EXPECT_EQ(check->GetState(), ZINDlg::kUnchecked);
}

TEST_F(ToolkitWidgetsQtTest, iconNameShowsTheInformationIconOnALabel) {
  struct Case {
    const char* name;
    const char* names[4];
    int result;
  };
  const Case cases[] = {
      {"info_first", {"ZQPPopupInfo.png", "", "", ""}, 0},
      {"info_second", {"", "ZQPPopupInfo.png", "", ""}, 0},
      {"unknown", {"NoSuchIcon.png", "", "", ""}, -1},
      {"all_empty", {"", "", "", ""}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = new ZINDlgLabel(dialog_.get(), c.name, 0);
    EXPECT_EQ(label->SetIconName(c.names[0], c.names[1], c.names[2], c.names[3], 0), c.result);
    const QLabel* qt = QtChild<QLabel>(kDialog, c.name);
    EXPECT_EQ(!qt->pixmap().isNull(), c.result == 0);
    EXPECT_EQ(ZINScript::Inspect(c.name).hasIcon, c.result == 0);
    if (c.result == 0) {
      EXPECT_GE(qt->pixmap().width(), 16);
    }
  }
}

TEST_F(ToolkitWidgetsQtTest, editorsAreReadOnlyAndSizedInCharactersAndLines) {
  struct Case {
    const char* name;
    std::uint64_t style;
    int characters, lines;
    bool multiLine;
  };
  const Case cases[] = {
      {"crash_description", 0xc080000, 36, 4, true},
      {"session_description", 0xc080000, 36, 1, true},
      {"identifier", 0x4000000, 30, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* editor = new ZINDlgEditor(dialog_.get(), c.name, c.style);
    EXPECT_EQ(editor->SetVisibleTextWidth(c.characters), 0);
    EXPECT_EQ(editor->SetVisibleTextHeight(c.lines), 0);
    EXPECT_EQ(editor->SetVisibleTextWidth(0), -1);
    EXPECT_EQ(editor->SetVisibleTextHeight(0), -1);
    QWidget* qt = QtChild<QWidget>(kDialog, c.name);
    const QFontMetrics metrics(qt->font());
    // An identifier field's columns hold the widest canonical identifier, else each is an
    // average character.
    int columns = metrics.averageCharWidth() * c.characters;
    if (!c.multiLine) {
      int widest = 0;
      for (const char digit : std::string("0123456789abcdefABCDEF")) {
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
      }
      columns = 32 * widest + 4 * metrics.horizontalAdvance(QLatin1Char('-'));
      EXPECT_GT(columns, metrics.averageCharWidth() * c.characters) << "wider than average";
    }
    EXPECT_GE(qt->minimumWidth(), columns);
    EXPECT_LT(qt->minimumWidth(), columns + metrics.averageCharWidth() * 8);
    const ZINScript::WidgetInfo info = ZINScript::Inspect(c.name);
    EXPECT_EQ(info.visibleWidth, c.characters);
    EXPECT_EQ(info.visibleHeight, c.lines);
    EXPECT_TRUE(info.readOnly);
    if (c.multiLine) {
      auto* edit = qobject_cast<QPlainTextEdit*>(qt);
      ASSERT_NE(edit, nullptr);
      EXPECT_TRUE(edit->isReadOnly());
      EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
      EXPECT_GE(edit->height(), metrics.lineSpacing() * c.lines);
      EXPECT_LT(edit->height(), metrics.lineSpacing() * (c.lines + 1));
    } else {
      auto* line = qobject_cast<QLineEdit*>(qt);
      ASSERT_NE(line, nullptr);
      EXPECT_TRUE(line->isReadOnly());
    }
  }
}

TEST_F(ToolkitWidgetsQtTest, multiLineEditorShowsEveryLineOfItsText) {
  auto* editor = new ZINDlgEditor(dialog_.get(), "Description", 0xc080000);
  const char* text = "first line \nsecond line \nthird line";
  ASSERT_EQ(editor->SetText(ZINUnicodeString(text), 0), 0);
  auto* qt = QtChild<QPlainTextEdit>(kDialog, "Description");
  EXPECT_EQ(qt->toPlainText(), QString(text));
  EXPECT_EQ(qt->document()->blockCount(), 3);
  EXPECT_EQ(editor->GetText().units(), ZINUtf8ToUtf16(text));
  EXPECT_EQ(ZINScript::Inspect("Description").title, ZINUtf8ToUtf16(text));
}

TEST_F(ToolkitWidgetsQtTest, singleLineEditorTextCanBeSelectedAndCopied) {
  auto* editor = new ZINDlgEditor(dialog_.get(), "Identifier", 0x4000000);
  ASSERT_EQ(editor->SetText(ZINUnicodeString("7c9e6679-7425-40de"), 0), 0);
  auto* qt = QtChild<QLineEdit>(kDialog, "Identifier");
  EXPECT_EQ(qt->text(), "7c9e6679-7425-40de");
  qt->selectAll();
  EXPECT_EQ(qt->selectedText(), "7c9e6679-7425-40de");
  QApplication::clipboard()->clear();
  qt->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "7c9e6679-7425-40de");
  EXPECT_EQ(qt->text(), "7c9e6679-7425-40de") << "read-only: copying never cuts";
}

// The next widget in the focus chain that Tab reaches.
QWidget* NextTabStop(QWidget* from) {
  for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) != 0) {
      return w;
    }
  }
  return from;
}

TEST_F(ToolkitWidgetsQtTest, tabOrderFollowsTheGridRowThenColumnNotCreation) {
  PlaceButtonsOutOfGridOrder(dialog_.get());
  const auto& expected = kButtonsInGridOrder;
  for (std::size_t i = 0; i + 1 < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i]);
    QWidget* from = QtChild<QWidget>(kDialog, expected[i]);
    EXPECT_EQ(NextTabStop(from)->objectName(), QString(expected[i + 1]));
  }
}

TEST_F(ToolkitWidgetsQtTest, describeTreeListsTheDialogAndEveryWidgetInCreationOrder) {
  dialog_->SetTitle(ZINUnicodeString("Main"));
  auto* editor = new ZINDlgEditor(dialog_.get(), "Editor", 0x4000000);
  editor->SetText(ZINUnicodeString("abc"), 0);
  editor->SetGridConstraints(0, 1, 3, 1, 30);
  auto* check = new ZINDlgCheckButton(dialog_.get(), "Check", 0);
  check->SetState(ZINDlg::kChecked, 1);
  auto* button = new ZINDlgPushButton(dialog_.get(), "Button", 0);
  button->SetTitle(ZINUnicodeString("Go"));
  button->SetDefault(true);
  button->SetSensitivity(ZINDlg::kInsensitive);
  button->SetGridConstraints(2, 3, 1, 1, 2);
  dialog_->SetVisibility(ZINDlg::kShown);

  const std::string json = ZINScript::DescribeTree(kDialog);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
  const QJsonObject tree = doc.object();
  EXPECT_EQ(tree["class"].toString(), "ZINDlgDialog");
  EXPECT_EQ(tree["name"].toString(), kDialog);
  EXPECT_EQ(tree["title"].toString(), "Main");
  EXPECT_TRUE(tree["visible"].toBool());
  const QJsonArray widgets = tree["widgets"].toArray();
  ASSERT_EQ(widgets.size(), 3);
  const QJsonObject e = widgets[0].toObject();
  EXPECT_EQ(e["class"].toString(), "ZINDlgEditor");
  EXPECT_EQ(e["title"].toString(), "abc");
  EXPECT_EQ(e["grid"].toObject()["column"].toInt(), 1);
  EXPECT_EQ(e["grid"].toObject()["columnsSpanned"].toInt(), 3);
  EXPECT_EQ(e["grid"].toObject()["justification"].toInt(), 30);
  const QJsonObject c = widgets[1].toObject();
  EXPECT_EQ(c["name"].toString(), "Check");
  EXPECT_EQ(c["checkState"].toInteger(), 0x40000);
  EXPECT_TRUE(c["grid"].isNull());
  const QJsonObject b = widgets[2].toObject();
  EXPECT_EQ(b["class"].toString(), "ZINDlgPushButton");
  EXPECT_EQ(b["title"].toString(), "Go");
  EXPECT_TRUE(b["default"].toBool());
  EXPECT_FALSE(b["sensitive"].toBool());
  EXPECT_TRUE(b["visible"].toBool());
  EXPECT_EQ(b["grid"].toObject()["row"].toInt(), 2);
  EXPECT_EQ(b["grid"].toObject()["justification"].toInt(), 2);

  EXPECT_EQ(ZINScript::DescribeTree("NoSuchDialog"), "{}");
  EXPECT_EQ(ZINScript::DescribeTree("Button"), "{}") << "only a top-level dialog has a tree";
}

TEST_F(ToolkitWidgetsQtTest, grabWritesThePngOfTheDialog) {
  ScopedTempDir dir;
  const std::string file = dir.Join("shot.png");
  ASSERT_TRUE(GrabShownDialog(dialog_.get(), file));
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(file), "PNG"));
  EXPECT_EQ(image.size() / image.devicePixelRatio(), QtDialogNamed(kDialog)->size());
}

class ToolkitDestructionQtTest : public ToolkitDestructionTest {};

TEST_F(ToolkitDestructionQtTest, deletedAfterTheHandlerThatAskedOnceForTwoRequests) {
  bool usableAfterRequest = false;
  dialog_->whileHandling = [&](const HandlerCall&) {
    dialog_->RequestDelayedDestruction();
    // Still whole: the handler goes on using the dialog and its widgets.
    usableAfterRequest = dialog_->SetTitle(ZINUnicodeString("after")) == 0 &&
                         button_->SetSensitivity(ZINDlg::kInsensitive) == 0 && destructions_ == 0 &&
                         dialog_->IsDestructionRequested();
    dialog_->RequestDelayedDestruction();
  };
  ASSERT_TRUE(ZINScript::Press("Button"));
  EXPECT_TRUE(usableAfterRequest);
  EXPECT_EQ(destructions_, 0) << "returns at once; deletion comes from the event loop";
  ASSERT_TRUE(WaitDestroyed());
  ZINScript::RunFor(30);
  EXPECT_EQ(destructions_, 1);
  EXPECT_EQ(Count(ZINScript::EventKind::kDestructionRequested, kDialog), 1);
  EXPECT_EQ(Count(ZINScript::EventKind::kDestroyed, kDialog), 1);
  EXPECT_EQ(Count(ZINScript::EventKind::kDestroyed, "Button"), 1) << "its widgets went with it";
  EXPECT_EQ(QtDialogNamed(kDialog), nullptr) << "and so did its Qt window";
  EXPECT_EQ(ZINScript::Find(kDialog), nullptr);
}

TEST_F(ToolkitDestructionQtTest, aWidgetAskedToGoLeavesItsDialogWhole) {
  dialog_->whileHandling = [&](const HandlerCall&) { button_->RequestDelayedDestruction(); };
  ASSERT_TRUE(ZINScript::Press("Button"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Destroyed("Button"); }, kEventWaitMs));
  EXPECT_EQ(destructions_, 0);
  EXPECT_EQ(ZINScript::Find("Button"), nullptr);
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Button"), nullptr);
  // A new widget of the dialog works as before.
  auto* label = new ZINDlgLabel(dialog_, "Label", 0);
  EXPECT_EQ(label->SetGridConstraints(0, 0, 1, 1, 30), 0);
}

}  // namespace

// The information icon at the screen's resolution: the style's own image where it has one that
// large, never a smaller bitmap blown up. Run once as is and once more at QT_SCALE_FACTOR=2.
namespace {

constexpr const char* kIconDialog = "ToolkitIconDialog";
constexpr int kIconSize = 32;  // logical pixels, whatever the screen

class ToolkitIconsQtTest : public ToolkitTest {};

TEST_F(ToolkitIconsQtTest, theInformationIconIsDrawnAtTheDevicePixelRatio) {
  std::unique_ptr<RecordingDialog> dialog(new RecordingDialog(kIconDialog));
  auto* label = new ZINDlgLabel(dialog.get(), "Icon", 0);
  ASSERT_EQ(label->SetIconName(ZINString("ZQPPopupInfo.png"), ZINString(""), ZINString(""),
                               ZINString(""), 0),
            0);
  label->SetGridConstraints(0, 0, 1, 1, 30);
  dialog->SetVisibility(ZINDlg::kShown);
  const QLabel* qt = QtChild<QLabel>(kIconDialog, "Icon");
  ASSERT_NE(qt, nullptr);
  const qreal ratio = qt->devicePixelRatioF();
  // The run at scale 2 must really be at scale 2.
  if (const char* scale = std::getenv("QT_SCALE_FACTOR"); scale != nullptr) {
    ASSERT_EQ(ratio, std::atof(scale));
  }

  const QPixmap shown = qt->pixmap();
  EXPECT_EQ(shown.devicePixelRatio(), ratio);
  EXPECT_EQ(shown.size(), QSize(kIconSize, kIconSize) * ratio)
      << "one image pixel per device pixel";

  const QIcon style = qt->style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, qt);
  const QSize wanted = QSize(kIconSize, kIconSize) * ratio;
  const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (style.actualSize(wanted).width() >= wanted.width()) {
    // The style has an image for this resolution: it is the one shown.
    EXPECT_EQ(image, style.pixmap(QSize(kIconSize, kIconSize), ratio)
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied));
  } else {
    // Only a smaller bitmap: what is shown is none of its blow-ups.
    const QPixmap small = style.pixmap(style.actualSize(wanted));
    for (Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
      EXPECT_NE(image, small.scaled(wanted, Qt::IgnoreAspectRatio, mode)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    EXPECT_NE(shown.toImage().pixel(wanted.width() / 2, wanted.height() / 4), 0u)
        << "the sign is drawn";
  }
}

}  // namespace
