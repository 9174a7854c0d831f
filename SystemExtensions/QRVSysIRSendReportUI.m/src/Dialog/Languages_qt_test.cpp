// SPDX-License-Identifier: MIT
// The dialog in every language the product ships: nothing clipped or overlapping at the default
// size, the editors at their fixed sizes, and Arabic and Hebrew mirrored with a count that reads as
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DialogTestFixture.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINMsgCatalog.h"

namespace {

constexpr const char* kLanguages[] = {"en", "fr", "de", "es",    "it", "pt_BR", "nl",
                                      "pl", "ru", "ja", "zh_CN", "ko", "ar",    "he"};

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool IsRightToLeft(const std::string& language) {
  return language == "ar" || language == "he";
}

QDialog* QtDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(kDialogName)) {
      return qobject_cast<QDialog*>(widget);
    }
  }
  return nullptr;
}

template <class W>
W* QtWidget(const char* name) {
  QDialog* dialog = QtDialog();
  return dialog != nullptr ? dialog->findChild<W*>(QLatin1String(name)) : nullptr;
}

// What the user reads on a button or check box: a doubled '&' is one '&'.
QString ReadText(QString text) {
  return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

// The room a push button or check box gives its text, as its style draws it.
QRect TextRoom(const QAbstractButton* button, QStyle::SubElement element) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  if (const auto* push = qobject_cast<const QPushButton*>(button)) {
    if (push->isDefault()) {
      option.features |= QStyleOptionButton::DefaultButton;
    }
    if (push->autoDefault()) {
      option.features |= QStyleOptionButton::AutoDefaultButton;
    }
  }
  return button->style()->subElementRect(element, &option, button);
}

// Every text widget whose text does not fit where it stands, every pair that overlaps, and every
// widget outside the window, one line each; empty when the dialog shows everything.
std::string LayoutProblems(QDialog* dialog) {
  std::ostringstream problems;
  std::vector<QWidget*> placed;
  for (QWidget* widget : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!widget->isVisible()) {
      continue;
    }
    const std::string name = widget->objectName().toStdString();
    const QFontMetrics metrics(widget->font());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty()) {
        continue;  // the grid's spacers and the icon
      }
      const QRect room = label->contentsRect();
      if (label->wordWrap()) {
        const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap, label->text());
        if (needed.height() > room.height() || needed.width() > room.width()) {
          problems << name << ": wrapped text needs " << needed.width() << "x" << needed.height()
                   << ", has " << room.width() << "x" << room.height() << "\n";
        }
      } else if (metrics.horizontalAdvance(label->text()) > room.width() ||
                 metrics.height() > room.height()) {
        problems << name << ": text needs " << metrics.horizontalAdvance(label->text())
                 << " px, has " << room.width() << "\n";
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      const bool check = qobject_cast<QCheckBox*>(button) != nullptr;
      const QRect room =
          TextRoom(button, check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents);
      const int needed = metrics.horizontalAdvance(ReadText(button->text()));
      if (needed > room.width() || metrics.height() > room.height()) {
        problems << name << ": text needs " << needed << "x" << metrics.height() << " px, has "
                 << room.width() << "x" << room.height() << "\n";
      }
    } else if (qobject_cast<QLineEdit*>(widget) == nullptr &&
               qobject_cast<QPlainTextEdit*>(widget) == nullptr &&
               qobject_cast<QProgressBar*>(widget) == nullptr) {
      continue;
    }
    if (!dialog->rect().contains(widget->geometry())) {
      problems << name << ": outside the window\n";
    }
    placed.push_back(widget);
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      if (placed[i]->geometry().intersects(placed[j]->geometry())) {
        problems << placed[i]->objectName().toStdString() << " overlaps "
                 << placed[j]->objectName().toStdString() << "\n";
      }
    }
  }
  return problems.str();
}

// Whether `line` shows the whole of its text: a line edit scrolls its text to keep the cursor in
// view, so it draws the same with the cursor at the end as at the start only when none is hidden.
bool ShowsWholeText(QLineEdit* line) {
  const int cursor = line->cursorPosition();
  line->setCursorPosition(0);
  const QImage start = line->grab().toImage();
  line->setCursorPosition(static_cast<int>(line->text().size()));
  const QImage end = line->grab().toImage();
  line->setCursorPosition(cursor);
  return start == end;
}

// The visual left edge of each character of `text` laid out in `direction`, by logical index (the
// left edge of the glyphs drawn for it; NaN for a character that draws nothing).
std::vector<qreal> VisualLeftEdges(const QString& text, const QFont& font,
                                   Qt::LayoutDirection direction) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  std::vector<qreal> edges;
  for (int i = 0; i < text.size(); ++i) {
    qreal left = std::numeric_limits<qreal>::quiet_NaN();
    for (const QGlyphRun& run : line.glyphRuns(i, 1)) {
      for (const QPointF& position : run.positions()) {
        left = std::isnan(left) ? position.x() : std::min(left, position.x());
      }
    }
    edges.push_back(left);
  }
  return edges;
}

// "(05)" or "(-1)" at the end of `text` reads left to right in its written order, and stands on the
// side where the text ends: after it in reading order (left of it when right to left).
void ExpectCountReadsAsWritten(const QString& text, const QFont& font,
                               Qt::LayoutDirection direction) {
  SCOPED_TRACE(text.toStdString());
  const qsizetype open = text.lastIndexOf(QLatin1Char('('));
  const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
  ASSERT_GT(open, 0);
  ASSERT_GT(close, open);
  const std::vector<qreal> x = VisualLeftEdges(text, font, direction);
  for (qsizetype i = open; i < close; ++i) {
    EXPECT_LT(x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i + 1)])
        << "character " << i << " of the count is out of order";
  }
  // The words before the count: the first visible character of the text.
  const qreal textStart = x[0];
  for (qsizetype i = open; i <= close; ++i) {
    if (direction == Qt::RightToLeft) {
      EXPECT_LT(x[static_cast<std::size_t>(i)], textStart) << "the count left its place";
    } else {
      EXPECT_GT(x[static_cast<std::size_t>(i)], textStart) << "the count left its place";
    }
  }
}

class DialogLanguageTest : public DialogTest, public testing::WithParamInterface<const char*> {
 protected:
  DialogLanguageTest()
      : catalogs_("ZIN_MSGCATALOG_PATH", std::string(QRVSYS_SOURCE_DIR) + "/resources/msg"),
        locale_("LC_ALL", std::string(GetParam()) + ".UTF-8") {}

  void SetUp() override {
    DialogTest::SetUp();
    // The observer sees each title as its widget gets it, before anything else runs.
    shownTexts_ = ZINScript::AddObserver([this](const ZINScript::Event& event) {
      if (event.kind == ZINScript::EventKind::kTitleApplied && event.name == "SendReportNO") {
        if (auto* button = QtWidget<QPushButton>("SendReportNO")) {
          qtTexts_[event.title] = button->text();
        }
      }
    });
  }
  void TearDown() override {
    ZINScript::RemoveObserver(shownTexts_);
    DialogTest::TearDown();
  }

  // A detailed crash record, for a dialog with every row.
  SendReportRecord DetailedCrash() const {
    return RecordBuilder()
        .Detailed(true)
        .Crash(true)
        .Uuid("3f6e0c5a-9b1d-4c2e-8f7a-123456789abc")
        .CommPlugin(kRecordingPlugin)
        .ReportPath(tmp_.Join("report.zip"))
        .Build();
  }

  // A detailed crash dialog with every row, its count at its first number.
  QDialog* OpenCounting(SendReportRecord* record) {
    Open(record);
    const auto counting = [this] {
      const auto titles = Titles("SendReportNO");
      return !titles.empty() && titles.back().size() > 4 &&
             titles.back().substr(titles.back().size() - 4) == u"(05)";
    };
    EXPECT_TRUE(ZINScript::RunUntil(counting, kEventWaitMs));
    ZINScript::RunFor(20);  // the grid takes the longer label
    return QtDialog();
  }

  ScopedEnv catalogs_, locale_;
  int shownTexts_ = 0;
  std::map<std::u16string, QString> qtTexts_;  // title -> text of the Qt button
};

TEST_P(DialogLanguageTest, showsEveryTextWholeAndMirrorsRightToLeftLanguages) {
  const std::string language = GetParam();
  SetCountdownStep(std::chrono::milliseconds(2000));
  SendReportRecord record = DetailedCrash();
  QDialog* dialog = OpenCounting(&record);
  ASSERT_NE(dialog, nullptr);
  // The texts are the catalog's, not the defaults.
  EXPECT_EQ(ZINScript::Inspect("SendReportYES").title.find(u"(Default)"), std::u16string::npos);

  EXPECT_EQ(LayoutProblems(dialog), "");

  // The editors keep their sizes whatever the language, and scroll what does not fit.
  auto* description = QtWidget<QPlainTextEdit>("QRVSysWatchDogSendReportCmdPanelInfoEditor");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->minimumHeight(), description->maximumHeight());
  EXPECT_EQ(description->height(), description->maximumHeight());
  EXPECT_NE(description->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  auto* uuid = QtWidget<QLineEdit>("QRVSysWatchDogSendReportCmdUuidEditor");
  ASSERT_NE(uuid, nullptr);
  EXPECT_GE(uuid->width(), uuid->minimumWidth());
  // The whole identifier, as the font's metrics and as the field draws it.
  const ZINScript::WidgetInfo field = ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor");
  EXPECT_LE(field.textWidth, field.textRoom) << "the identifier is cut";
  EXPECT_TRUE(ShowsWholeText(uuid)) << "the identifier is cut";

  // Right to left: the grid is mirrored, the icon stands right of the description.
  const bool rightToLeft = IsRightToLeft(language);
  EXPECT_EQ(dialog->layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  auto* icon = QtWidget<QLabel>("QRVSysWatchDogSendReportCmdPanelInfoLabel");
  ASSERT_NE(icon, nullptr);
  if (rightToLeft) {
    EXPECT_GT(icon->geometry().left(), description->geometry().right());
  } else {
    EXPECT_LT(icon->geometry().right(), description->geometry().left());
  }

  // The count reads as written, on the side where the text ends; the toolkit's title itself is
  // the plain text in every language. Closing declines: one more numbered label, then the base.
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  ASSERT_TRUE(WaitDestroyed());
  const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
  int numbered = 0;
  for (const std::u16string& title : Titles("SendReportNO")) {
    if (title.empty() || title.back() != u')') {
      continue;
    }
    ++numbered;
    ASSERT_EQ(qtTexts_.count(title), 1u);
    EXPECT_EQ(title.find(kLeftToRightIsolate), std::u16string::npos);
    ExpectCountReadsAsWritten(qtTexts_[title], QApplication::font(), direction);
  }
  EXPECT_GE(numbered, 1);
}

// The row that appears while the report is sent: its text and Cancel whole as well.
TEST_P(DialogLanguageTest, showsTheSendingRowWhole) {
  SetCountdownStep(std::chrono::milliseconds(2000));
  PluginGate gate(tmp_);  // the send lasts until the row has been looked at
  SendReportRecord record = DetailedCrash();
  QDialog* dialog = OpenCounting(&record);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::RunUntil(
      [] {
        auto* status = QtWidget<QLabel>("SendStatus");
        return status != nullptr && status->isVisible() && !status->text().isEmpty();
      },
      kEventWaitMs));
  ZINScript::RunFor(20);  // the grid takes the new row
  EXPECT_EQ(ZINScript::Inspect("SendStatus").title.find(u"(Default)"), std::u16string::npos);
  EXPECT_EQ(LayoutProblems(dialog), "");
  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
}

// A vendor's dialog in every language: the names in the texts and the restart row, each whole.
TEST_P(DialogLanguageTest, showsAVendorsDialogWhole) {
  SetCountdownStep(std::chrono::milliseconds(2000));
  const std::string config = tmp_.Join("QRVSysIRSendReportUI.json");
  ASSERT_TRUE(WriteFile(config, R"({"vendorName": "Acme", "applicationName": "Acme Draw",
                                    "restart": ["/opt/acme/bin/draw"]})"));
  ScopedEnv vendor("QRVSYS_UI_CONFIG", config);
  SendReportRecord record = DetailedCrash();
  QDialog* dialog = OpenCounting(&record);
  ASSERT_NE(dialog, nullptr);
  const std::u16string restart = ZINScript::Inspect("RestartCheck").title;
  EXPECT_NE(restart.find(u"Acme Draw"), std::u16string::npos) << ZINUtf16ToUtf8(restart);
  EXPECT_EQ(restart.find(u"(Default)"), std::u16string::npos);
  EXPECT_EQ(LayoutProblems(dialog), "");
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  ASSERT_TRUE(WaitDestroyed());
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogLanguageTest, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// An identifier longer than the canonical form keeps the field at its size and scrolls; the
// check above sees the difference.
TEST_F(DialogTest, aLongerIdentifierScrollsInAFieldOfTheSameSize) {
  SetCountdownStep(std::chrono::milliseconds(2000));
  int widths[2] = {};
  bool whole[2] = {};
  const char* identifiers[2] = {"3f6e0c5a-9b1d-4c2e-8f7a-5d2b1c0e9a47",
                                "3f6e0c5a-9b1d-4c2e-8f7a-5d2b1c0e9a47-0001-9b1d-4c2e-8f7a-5d2b"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(identifiers[i]);
    SendReportRecord record = RecordBuilder().Detailed(true).Uuid(identifiers[i]).Build();
    Open(&record);
    ZINScript::RunFor(20);
    auto* uuid = QtWidget<QLineEdit>("QRVSysWatchDogSendReportCmdUuidEditor");
    ASSERT_NE(uuid, nullptr);
    EXPECT_EQ(uuid->text().toStdString(), identifiers[i]);
    widths[i] = uuid->width();
    whole[i] = ShowsWholeText(uuid);
    const ZINScript::WidgetInfo field = ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor");
    EXPECT_EQ(field.textWidth <= field.textRoom, whole[i]);
    ASSERT_TRUE(ZINScript::Close(kDialogName));
    ASSERT_TRUE(WaitDestroyed());
    events_.clear();
  }
  EXPECT_TRUE(whole[0]);
  EXPECT_FALSE(whole[1]) << "the longer identifier scrolls";
  EXPECT_EQ(widths[1], widths[0]);
}

// The check itself sees a button squeezed below its text, and widgets pushed onto each other.
TEST_F(DialogTest, layoutCheckSeesClippedAndOverlappingText) {
  SetCountdownStep(std::chrono::milliseconds(2000));
  SendReportRecord record = RecordBuilder().Detailed(true).Crash(true).Build();
  Open(&record);
  ZINScript::RunFor(20);
  QDialog* dialog = QtDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(LayoutProblems(dialog), "");
  auto* yes = QtWidget<QPushButton>("SendReportYES");
  ASSERT_NE(yes, nullptr);
  yes->setFixedWidth(yes->width() / 3);
  ZINScript::RunFor(20);
  EXPECT_NE(LayoutProblems(dialog).find("SendReportYES: text needs"), std::string::npos)
      << LayoutProblems(dialog);
  auto* check = QtWidget<QCheckBox>("DoNotAskAgain");
  ASSERT_NE(check, nullptr);
  dialog->layout()->removeWidget(check);
  check->move(yes->pos());
  EXPECT_NE(LayoutProblems(dialog).find("overlaps"), std::string::npos) << LayoutProblems(dialog);
}

// The toolkit itself, on the count's last label "(-1)", which plain right-to-left layout would turn
// into "(1-)": in a window of an Arabic catalog the button reads as written.
TEST_F(DialogTest, aNegativeCountReadsAsWrittenRightToLeft) {
  const std::string folder = tmp_.Join("msg/ar");
  ASSERT_EQ(mkdir(tmp_.Join("msg").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(folder + "/Count.json", "{\"Label\": \"عدم الإرسال\"}"));
  ScopedEnv catalogs("ZIN_MSGCATALOG_PATH", tmp_.Join("msg"));
  ScopedEnv locale("LC_ALL", "ar.UTF-8");
  const ZINUnicodeString base = ZINMsgCatalog::BuildMessage(
      ZINString("Count"), ZINString("Label"), nullptr, 0, ZINUnicodeString("missing"), nullptr);
  ASSERT_EQ(base.units(), u"عدم الإرسال");

  auto* window = new ZINDlgDialog(nullptr, ZINString("CountWindow"), 0);
  auto* button = new ZINDlgPushButton(window, ZINString("CountButton"), 0);
  button->SetGridConstraints(0, 0, 1, 1, 30);
  window->SetVisibility(ZINDlg::kShown);
  ZINUnicodeString title = base;
  title.Append(ZINUnicodeString(" (-1)"));
  button->SetTitle(title);
  QPushButton* qt = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("CountWindow")) {
      qt = widget->findChild<QPushButton*>(QLatin1String("CountButton"));
      EXPECT_EQ(widget->layoutDirection(), Qt::RightToLeft);
    }
  }
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(button->GetTitle().units(), u"عدم الإرسال (-1)") << "the title is the plain text";
  ExpectCountReadsAsWritten(qt->text(), qt->font(), Qt::RightToLeft);

  // The same text without the toolkit's care reads "(1-)": the check above can tell.
  const QString plain = QString::fromStdU16String(title.units());
  const std::vector<qreal> x = VisualLeftEdges(plain, qt->font(), Qt::RightToLeft);
  const auto minus = static_cast<std::size_t>(plain.indexOf(QLatin1Char('-')));
  EXPECT_GT(x[minus], x[minus + 1]);
  delete window;
}

// A screenshot of the Arabic dialog: the icon is drawn at the right, where the mirrored grid put
// it, and the privacy notice is mirrored too.
TEST_F(DialogTest, arabicDialogScreenshotShowsTheMirroredLayout) {
  ScopedEnv catalogs("ZIN_MSGCATALOG_PATH", std::string(QRVSYS_SOURCE_DIR) + "/resources/msg");
  ScopedEnv locale("LC_ALL", "ar_EG.UTF-8");
  SetCountdownStep(std::chrono::milliseconds(2000));
  SendReportRecord record = RecordBuilder().Detailed(true).Crash(true).Uuid("abc").Build();
  Open(&record);
  ZINScript::RunFor(20);
  QDialog* dialog = QtDialog();
  ASSERT_NE(dialog, nullptr);
  const std::string file = tmp_.Join("arabic.png");
  ASSERT_TRUE(ZINScript::GrabPng(kDialogName, file.c_str()));
  QImage shot;
  ASSERT_TRUE(shot.load(QString::fromStdString(file), "PNG"));
  auto* icon = QtWidget<QLabel>("QRVSysWatchDogSendReportCmdPanelInfoLabel");
  ASSERT_NE(icon, nullptr);
  EXPECT_GT(icon->geometry().center().x(), dialog->width() / 2);
  const qreal ratio = shot.devicePixelRatio();
  const QRect where((QPointF(icon->geometry().topLeft()) * ratio).toPoint(),
                    (QSizeF(icon->size()) * ratio).toSize());
  const QImage drawn = icon->grab().toImage().convertToFormat(shot.format());
  EXPECT_EQ(shot.copy(where), drawn.copy(QRect(QPoint(), where.size())))
      << "the screenshot does not show the icon where the layout put it";

  // The notice that View Privacy Policy opens is a window of its own, mirrored as well.
  Qt::LayoutDirection noticeDirection = Qt::LeftToRight;
  ZINScript::Post(50, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("DoPrivacyPolicyMessage") && widget->isVisible()) {
        noticeDirection = widget->layoutDirection();
      }
    }
    ZINScript::Dismiss("DoPrivacyPolicyMessage");
  });
  ASSERT_TRUE(ZINScript::Press("PrivacyPolicy"));
  EXPECT_EQ(noticeDirection, Qt::RightToLeft);
}

}  // namespace
