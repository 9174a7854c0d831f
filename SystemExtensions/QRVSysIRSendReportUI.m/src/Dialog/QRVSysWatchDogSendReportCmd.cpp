#include "QRVSysWatchDogSendReportCmd.h"

#include <cstring>
#include <new>
#include <string>

#include "Countdown.h"
#include "DialogTexts.h"
#include "PreviewRelease.h"
#include "RecordText.h"
#include "TestEnvironment.h"
#include "WideText.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

constexpr std::uint64_t kDialogStyle = 0x44001;
constexpr std::int64_t kShortCountdownSeconds = 5;

ZINInteractiveApplication* HostApplication() {
  return dynamic_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
}

// The record's text for something the dialog acts on (a file, a server), or "" when a copy of it
// could name something else; the reason is traced.
template <std::size_t N>
std::string UsableField(const char (&field)[N], const char* name, QRVSysTrace* trace) {
  RecordTextProblem problem = RecordTextProblem::kNone;
  std::string text = UsableRecordText(field, &problem);
  if (trace != nullptr && problem == RecordTextProblem::kNotUtf8) {
    trace->Warning("Record field '%s' is not valid UTF-8: it is not used", name);
  } else if (trace != nullptr && problem == RecordTextProblem::kUnterminated) {
    trace->Warning("Record field '%s' has no terminator: it is not used", name);
  }
  return text;
}

}  // namespace

QRVSysWatchDogSendReportCmd::QRVSysWatchDogSendReportCmd(SendReportRecord* hostRecord)
    : ZINDlgDialog(HostApplication(), ZINString("QRVSysWatchDogSendReportCmd"), kDialogStyle),
      application(HostApplication()),
      record(hostRecord) {
  QRVSysTraceCreate__(&trace, "WATCHDOG");
  // Before anything else is traced: a refused configuration is the first thing the trace says.
  LoadVendorConfiguration();
  PrepareRecord();

  serverUrlW[0] = u'\0';
  ToWide(uuidW, kUuidWCapacity, RecordText(record->uuid).c_str());
  ToWide(reportPathW, kReportPathWCapacity,
         UsableField(record->reportPath, "reportPath", trace).c_str());
  const std::string serverUrl = UsableField(record->serverUrl, "serverUrl", trace);
  if (!serverUrl.empty()) {
    ToWide(serverUrlW, kServerUrlWCapacity, serverUrl.c_str());
  }
  if (!RecordText(record->commPluginLibrary).empty()) {
    ResolveCommPlugin();
  }

  BuildLayout();
  // Whatever the layout could make: the end of the session always reaches the dialog.
  AddAnalyseNotificationCB(this, GetSessionEndNotification(),
                           &QRVSysWatchDogSendReportCmd::OnSessionEnd, nullptr);
  LoadRememberedChoice();
  StartCountdown();
  SetVisibility(ZINDlg::kShown);
  StartPreviewSweep();
}

void QRVSysWatchDogSendReportCmd::LoadVendorConfiguration() {
  auto config = std::make_unique<VendorConfig>();
  VendorConfigRefusal refusal;
  switch (LoadVendorConfig(&IsCatalogKey, *config, refusal)) {
    case VendorConfigFound::kRead:
      vendor = std::move(config);
      break;
    case VendorConfigFound::kRefused:
      // Never partly used, never silently dropped.
      if (trace != nullptr) {
        trace->Warning("Vendor configuration '%s' is not used: %s", refusal.file.c_str(),
                       refusal.why.c_str());
      }
      break;
    case VendorConfigFound::kNone:
      break;
  }
}

void QRVSysWatchDogSendReportCmd::PrepareRecord() {
  if (IsTestEnvironmentDefined()) {
    countdownSeconds = kShortCountdownSeconds;
  }
  if (record != nullptr) {
    return;
  }
  application = nullptr;
  // The ordinary allocator: exhaustion throws and no dialog results.
  record = new SendReportRecord;
  ownsRecord = true;
  std::memset(record, 0, sizeof *record);
  record->status = QRVSYS_REPORT_STATUS_AWAITING_DECISION;
  std::strcpy(record->reportPath, "toto.zip");
  record->detailed = 1;
  std::strcpy(record->commPluginLibrary, "TODO");
}

void QRVSysWatchDogSendReportCmd::ResolveCommPlugin() {
  const std::string library = RecordText(record->commPluginLibrary);
  std::string account;
  ZINThrLibraryHandler handler =
      ZINThrLibraryManager::GetFunctionAddress(library.c_str(), QRVSYS_COM_PLUGIN_ENTRY, &account);
  commPluginEntry = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(handler.functionAddress);
  if (commPluginEntry == nullptr) {
    if (trace != nullptr) {
      // What the loader did first: a misspelt name or a file name in place of the plug-in's
      // name would otherwise show only as an entry point that is missing.
      trace->Warning("%s", account.c_str());
      trace->Error(__FILE__, __LINE__,
                   "Entry point 'QRVSysIRSendReportComPluginW' not found in '%s'", library.c_str());
    }
    return;
  }
  // Optional, the extensible one first: a plug-in with neither sends through the plain entry
  // point, without progress.
  handler = ZINThrLibraryManager::GetFunctionAddress(library.c_str(), QRVSYS_COM_PLUGIN_EX_ENTRY);
  commPluginExEntry = reinterpret_cast<QRVSysIRSendReportComPluginExW_t>(handler.functionAddress);
  if (commPluginExEntry != nullptr) {
    return;
  }
  handler =
      ZINThrLibraryManager::GetFunctionAddress(library.c_str(), QRVSYS_COM_PLUGIN_PROGRESS_ENTRY);
  commPluginProgressEntry =
      reinterpret_cast<QRVSysIRSendReportComPluginProgressW_t>(handler.functionAddress);
}

QRVSysWatchDogSendReportCmd::~QRVSysWatchDogSendReportCmd() {
  // Work still running (the dialog deleted without finishing) is asked to stop and waited for:
  // it reads the dialog's buffers.
  sendTask.reset();
  analysisTask.reset();
  previewTask.reset();  // before the release removes what it wrote
  sweepTask.reset();    // it traces
  outcomeTimer.reset();
  SetVisibility(ZINDlg::kHidden);
  if (application != nullptr) {
    application->Destroy();
    application = nullptr;
  }
  // Every way of ending the dialog runs Finish, which has joined the thread. A dialog deleted
  // without it (the application going first) stops the count so that the join below is prompt;
  // the thread has ended before any member it reads goes.
  if (!finished) {
    RaiseCountdownCancelled();
  }
  delete countdownThread;
  countdownThread = nullptr;
  if (messageQueue != nullptr) {
    messageQueue->Deactivate();
    delete messageQueue;
    messageQueue = nullptr;
  }
  if (ownsRecord) {
    delete record;
    ownsRecord = false;
  }
  record = nullptr;
  infoEditor = nullptr;
  uuidEditor = nullptr;
  autoAnalyzeCheck = nullptr;
  previewButton = nullptr;
  privacyButton = nullptr;
  rememberCheck = nullptr;
  restartCheck = nullptr;
  chosenButton = nullptr;
  noButton = nullptr;
  yesButton = nullptr;
  defaultButton = nullptr;
  commentEditor = nullptr;
  emailEditor = nullptr;
  emailLabel = nullptr;
  outcomeLabel = nullptr;
  outcomeClose = nullptr;
  workStatus = nullptr;
  workProgress = nullptr;
  workCancel = nullptr;
  // Removing a large unpacked report takes long: here, in its place among these steps, the
  // release goes to a worker, which the host's application waits for before its loop returns.
  ReleasePreviewInBackground(previewWorkspace);
  previewWorkspace = nullptr;
  previewPath = nullptr;
  delete[] askFilePath;
  askFilePath = nullptr;
  QRVSysTraceDestroy__(&trace);
  trace = nullptr;
  commPluginEntry = nullptr;
  commPluginProgressEntry = nullptr;
  commPluginExEntry = nullptr;
  // The strings and the toolkit dialog go with the object.
}
