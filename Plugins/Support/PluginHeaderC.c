/* SPDX-License-Identifier: MIT */
/* The public plug-in header must stay usable from C: this file only has to compile. */
#include <QRVSysIRSendReportPlugin.h>

/* Checked while compiling: 0x10 is 1 << 4 and 0x100 is 1 << 8, so a flag that moves to another bit
   stops the build. */
_Static_assert(QRVSYS_SEND_FLAG_NOT_DETAILED == 0x10, "send flag bit 4");
_Static_assert(QRVSYS_SEND_FLAG_CRASH == 0x100, "send flag bit 8");
_Static_assert(sizeof(QRVSysChar16) == 2, "UTF-16 units");

QRVSYS_PLUGIN_EXPORT int32_t QRVSysPluginHeaderCheck(void);
int32_t QRVSysPluginHeaderCheck(void) {
  /* Naming the types without a struct or other keyword compiles in C only when they are typedefs. */
  QRVSysIRSendReportComPluginW_t com = 0;
  QRVSysIRSendReportItfPluginW_t itf = 0;
  return (com == 0 && itf == 0) ? 0 : 1;
}

_Static_assert(QRVSYS_PROGRESS_GO_ON == 0 && QRVSYS_PROGRESS_STOP == 1 && QRVSYS_PROGRESS_KEEP == 2,
               "progress answers");
_Static_assert(QRVSYS_SEND_CANCELLED != 0 && QRVSYS_SEND_KEPT_FOR_LATER != 0, "never 'sent'");

QRVSYS_PLUGIN_EXPORT int QRVSysPluginProgressHeaderCheck(void);
int QRVSysPluginProgressHeaderCheck(void) {
  QRVSysIRSendReportComPluginProgressW_t com = 0;
  QRVSysIRSendReportProgress_t progress = 0;
  /* Both pointers are null, so this returns QRVSYS_PROGRESS_GO_ON, which the assertion above holds
     at 0. */
  return (com == 0 && progress == 0) ? QRVSYS_PROGRESS_GO_ON : QRVSYS_PROGRESS_STOP;
}

_Static_assert(offsetof(QRVSysSendRequest, size) == 0 && offsetof(QRVSysSendCallbacks, size) == 0,
               "each structure is led by its size");

QRVSYS_PLUGIN_EXPORT int QRVSysPluginExHeaderCheck(const QRVSysSendRequest* request,
                                                   const QRVSysSendCallbacks* callbacks);
int QRVSysPluginExHeaderCheck(const QRVSysSendRequest* request,
                              const QRVSysSendCallbacks* callbacks) {
  QRVSysIRSendReportComPluginExW_t com = 0;
  const QRVSysChar16* comment = QRVSYS_FIELD_COMMENT;
  uint32_t fields =
      QRVSYS_STRUCT_HAS(request, QRVSysSendRequest, fieldCount) ? request->fieldCount : 0;
  if (QRVSYS_STRUCT_HAS(callbacks, QRVSysSendCallbacks, result) && callbacks->result != 0) {
    callbacks->result(callbacks->context, 0, 0, comment);
  }
  return com == 0 ? (int)fields : -1;
}
