// SPDX-License-Identifier: MIT
// The send-report dialog: a top-level toolkit dialog that asks whether to send a gathered report,
// counts down on its default button, takes the decision, and tears itself down.
#pragma once

#include <cstdint>
#include <memory>

#include "BackgroundTask.h"
#include "CommPluginCall.h"
#include "QRVSysIRSendReportPlugin.h"
#include "QRVSysIRSendReportUI/SendReportRecord.h"
#include "VendorConfig.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgProgressBar.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrMessageQueue.h"
#include "ZINFramework/ZINThreads.h"

struct DialogText;
struct PreviewWorkspace;

// Sizes of the dialog's UTF-16 copies of the record's strings: each holds its whole field, so that
// a long path is never cut into the name of another file.
inline constexpr int kUuidWCapacity = 64;
inline constexpr int kReportPathWCapacity = 1040;
inline constexpr int kServerUrlWCapacity = 520;
// Capacity of the remembered-choice path, terminator included.
inline constexpr int kAskFilePathCapacity = 260;

class QRVSysWatchDogSendReportCmd : public ZINDlgDialog {
 public:
  // Does the whole start-up: the dialog is visible and counting down when this returns. `record`
  // may be null (a fallback record is made); otherwise it must stay valid until destruction.
  explicit QRVSysWatchDogSendReportCmd(SendReportRecord* record);
  ~QRVSysWatchDogSendReportCmd() override;

  // Handlers, run on the interface thread by the notification machinery.
  void OnSendReport(ZINCommand* sender, ZINNotification* notification, void* data);
  void OnDoNotSend(ZINCommand* sender, ZINNotification* notification, void* data);
  void OnWindowClose(ZINCommand* sender, ZINNotification* notification, void* data);
  void OnPreviewContent(ZINCommand* sender, ZINNotification* notification, void* data);
  void OnPrivacyPolicy(ZINCommand* sender, ZINNotification* notification, void* data);
  // The link of a vendor's privacy notice.
  void OnPrivacyLink(ZINCommand* sender, ZINNotification* notification, void* data);

  void OnCancelWork(ZINCommand* sender, ZINNotification* notification, void* data);
  // The process is asked to end from outside (a termination signal, the end of the session).
  void OnSessionEnd(ZINCommand* sender, ZINNotification* notification, void* data);

  // Countdown thread only.
  void UpdateCountdownTitle(std::int64_t counter);

 private:
  friend int CountdownThreadMain(void* argument);
  friend class QRVSysWatchDogSendReportCmdTestAccess;

  void LoadVendorConfiguration();
  // What the dialog shows for `text` (ShownTexts.cpp): the message catalog's text, taken as it
  // always is, and in a vendor's dialog then the vendor's texts and names over it.
  ZINUnicodeString Text(const DialogText& text, const ZINUnicodeString* parameters = nullptr,
                        int count = 0) const;
  ZINUnicodeString Text(const char* key, const ZINUnicodeString& defaultText) const;
  void PrepareRecord();
  void ResolveCommPlugin();
  void BuildLayout();
  void LoadRememberedChoice();
  void SaveRememberedChoice();
  void StartCountdown();
  void GreyDecisionButtons();
  // The work row (WorkRow.cpp).
  bool MakeWorkRow(bool cancellable);
  // `cancellable`: the task that Cancel stops, null for none.
  void ShowWork(const ZINUnicodeString& status, std::uint64_t done, std::uint64_t total,
                const BackgroundTask* cancellable);
  void HideWork();
  void ShowSendProgress(std::uint64_t done, std::uint64_t total);
  ZINUnicodeString Megabytes(std::uint64_t bytes) const;
  // The preview's unpacking (PreviewContent.cpp).
  bool StartPreviewExtraction();
  void ShowPreviewProgress(std::uint64_t done, std::uint64_t total);
  void EndPreviewExtraction(std::int32_t result);
  void StopPreviewExtraction();
  void OpenPreview();
  // Removes, on a worker, the preview folders that dialogs killed before they could left behind.
  void StartPreviewSweep();
  // The person's comment and address rows of a vendor's dialog, from `row` on, which they move
  // down (CommentRows.cpp); false when a widget could not be made.
  bool MakeCommentRows(std::int16_t& row);
  void OnPersonTyped(ZINCommand* sender, ZINNotification* notification, void* data);
  static bool LooksLikeEmailAddress(const std::u16string& address);
  // The outcome of a send the person asked for, in a vendor's dialog (OutcomeRow.cpp).
  bool WantsOutcome(const ZINNotification* notification) const;
  void OutcomeText(ZINUnicodeString& text, std::size_t& linkFrom, std::size_t& linkLength) const;
  // False when its widgets could not be made.
  bool ShowOutcome();
  void StartOutcomeTimer();
  void OnOutcomeClose(ZINCommand* sender, ZINNotification* notification, void* data);
  void OnOutcomeLink(ZINCommand* sender, ZINNotification* notification, void* data);
  // Finish's last step, held back while the outcome is shown; `restart`: then the vendor's
  // restart, as after any ending the person chose.
  void EndOutcome(bool restart);
  // The text fields the person gave for the send; none in the dialog as first specified.
  SendFields FieldsToSend() const;
  CommPluginEntries CommEntries() const;
  bool StartSend();
  void EndSend(std::int32_t result);
  // A send on its way is asked to stop and keep the report for a later attempt; false when none
  // is on its way.
  bool KeepSendForLater();
  // True while work that the window waits for (a send, the analysis) runs on a worker.
  bool IsWorking() const;
  void Finish(ZINCommand* sender, ZINNotification* notification, void* data);
  void RunAnalysisPlugin();
  // The analysis plug-in's entry when Finish is to call it, else null.
  QRVSysIRSendReportItfPluginW_t AnalysisEntry() const;
  bool StartAnalysis();
  // Finish's last steps, once the analysis has returned.
  void EndFinish();
  // Starts the vendor's application again when the person asked for it (Restart.cpp).
  void StartRestart();
  static bool IsChecked(const ZINDlgCheckButton* check);

  // Widget pointers are weak: the widgets go with the dialog.
  ZINInteractiveApplication* application = nullptr;
  std::int64_t countdownSeconds = 15;
  ZINThreads* countdownThread = nullptr;       // owned
  ZINThrMessageQueue* messageQueue = nullptr;  // owned
  bool ownsRecord = false;
  SendReportRecord* record = nullptr;  // owned when ownsRecord
  ZINDlgEditor* infoEditor = nullptr;
  ZINDlgEditor* uuidEditor = nullptr;
  ZINDlgCheckButton* autoAnalyzeCheck = nullptr;
  ZINDlgPushButton* previewButton = nullptr;
  ZINDlgPushButton* privacyButton = nullptr;
  ZINDlgCheckButton* rememberCheck = nullptr;
  ZINDlgCheckButton* restartCheck = nullptr;  // a vendor's crash dialog with a restart only
  ZINDlgPushButton* chosenButton = nullptr;
  ZINDlgPushButton* noButton = nullptr;
  ZINDlgPushButton* yesButton = nullptr;
  ZINDlgPushButton* defaultButton = nullptr;
  // A vendor's rows for the person's words; null without them.
  ZINDlgEditor* commentEditor = nullptr;
  ZINDlgEditor* emailEditor = nullptr;
  ZINDlgLabel* emailLabel = nullptr;
  bool emailHintShown = false;  // the label says the address does not look like one
  // The outcome row: wanted by an interactive Send Report, shown once Finish is done, ended once.
  bool outcomeWanted = false;
  bool sendEnded = false;
  bool outcomeShown = false;
  bool outcomeEnded = false;
  ZINDlgLabel* outcomeLabel = nullptr;
  ZINDlgPushButton* outcomeClose = nullptr;
  std::unique_ptr<BackgroundTask> outcomeTimer;
  // The work row, made when work first starts; weak like the other widgets.
  ZINDlgLabel* workStatus = nullptr;
  ZINDlgProgressBar* workProgress = nullptr;
  ZINDlgPushButton* workCancel = nullptr;
  std::int16_t decisionRow = 0;  // the grid row of the decision buttons
  // What the work row shows: a decision's work takes it over from the preview.
  enum class Work { kNone, kPreview, kSend, kAnalysis };
  Work workShown = Work::kNone;
  ZINUnicodeString countText;
  ZINUnicodeString countdownTitle;
  ZINUnicodeString baseLabel;
  PreviewWorkspace* previewWorkspace = nullptr;  // owned
  char16_t* previewPath = nullptr;               // inside previewWorkspace
  QRVSysTrace* trace = nullptr;                  // owned
  char16_t* askFilePath = nullptr;               // owned, kAskFilePathCapacity units
  char16_t uuidW[kUuidWCapacity] = {};
  char16_t reportPathW[kReportPathWCapacity] = {};
  char16_t serverUrlW[kServerUrlWCapacity] = {};
  ZINUnicodeString titleText;
  QRVSysIRSendReportComPluginW_t commPluginEntry = nullptr;
  // The plug-in's optional entry points, looked for beside commPluginEntry: the extensible one,
  // else the progress one; the one found is used instead of it.
  QRVSysIRSendReportComPluginExW_t commPluginExEntry = nullptr;
  QRVSysIRSendReportComPluginProgressW_t commPluginProgressEntry = nullptr;
  // The send under way or done; the worker uses it until its end is delivered.
  std::unique_ptr<CommPluginCall> pluginCall;
  // What the plug-in reported of the send, kept from its end for the dialog's outcome.
  std::int32_t sendCode = -1;
  SendResult sendResult;
  // Work on worker threads; each is stopped and waited for before anything it uses goes.
  std::unique_ptr<BackgroundTask> sendTask;
  std::unique_ptr<BackgroundTask> previewTask;
  std::unique_ptr<BackgroundTask> analysisTask;
  std::unique_ptr<BackgroundTask> sweepTask;

  // The vendor's configuration; null without one (the dialog is then the plain one), and
  // when it was refused.
  std::unique_ptr<const VendorConfig> vendor;
  bool privacyLinkRegistered = false;  // OnPrivacyLink is registered for every notice's link

  // Set when a decision handler starts: a second decision (a timeout already on its way, a close
  // during a send) does nothing.
  bool decided = false;
  // Set when Finish runs; it runs once.
  bool finished = false;
  // Set when the decision was a press of Send Report or Do Not Send (the mouse, Enter or Space):
  // a person took it, not the countdown, not a window close.
  bool personDecided = false;
  // Set when the session's end reached the dialog; it is handled once.
  bool sessionEnding = false;
};
