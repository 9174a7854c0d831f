/* SPDX-License-Identifier: MIT */
/* The request record a watchdog host hands to the send-report dialog, and the library's two
 * entry points. The record is 3264 bytes with a fixed layout: little-endian integers, narrow
 * strings (UTF-8) each NUL-terminated inside its field. The host owns it and keeps it valid and in
 * place until the dialog has been destroyed; the dialog writes only `status`. */
#ifndef QRVSYS_SEND_REPORT_RECORD_H
#define QRVSYS_SEND_REPORT_RECORD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QRVSYS_REPORT_STATUS_AWAITING_DECISION = 2, /* set by the host before the factory call */
  QRVSYS_REPORT_STATUS_FINISHED = 4           /* written by the dialog when it finishes */
};

typedef struct SendReportRecord {
  uint8_t detailed; /* non-zero: identifier row, "Generate Full Report Now" */
  uint8_t crash;    /* non-zero: the report is about a crash */
  uint8_t reserved2[2];
  uint8_t reserved4;
  uint8_t reserved5[3];
  uint32_t status; /* QRVSYS_REPORT_STATUS_* */
  uint8_t reserved12[4];
  char uuid[64]; /* identifier shown to the user and handed to the plug-ins */
  uint8_t reserved80[64];
  char reportPath[1040]; /* the report archive (ZIP) or a directory */
  uint8_t reserved1184[1040];
  char commPluginLibrary[520]; /* library of the communication plug-in; "" for none */
  char serverUrl[520];         /* address of the report server */
} SendReportRecord;

#ifdef __cplusplus
#define QRVSYS_STATIC_ASSERT static_assert
#else
#define QRVSYS_STATIC_ASSERT _Static_assert
#endif
QRVSYS_STATIC_ASSERT(sizeof(SendReportRecord) == 3264, "SendReportRecord is 3264 bytes");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, detailed) == 0, "detailed at 0");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, crash) == 1, "crash at 1");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, reserved4) == 4, "reserved byte at 4");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, status) == 8, "status at 8");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, uuid) == 16, "uuid at 16");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, reportPath) == 144, "reportPath at 144");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, commPluginLibrary) == 2224,
                     "commPluginLibrary at 2224");
QRVSYS_STATIC_ASSERT(offsetof(SendReportRecord, serverUrl) == 2744, "serverUrl at 2744");
#undef QRVSYS_STATIC_ASSERT

/* The dialog object; opaque to the host, which never deletes it. */
#ifdef __cplusplus
class QRVSysWatchDogSendReportCmd;
#else
typedef struct QRVSysWatchDogSendReportCmd QRVSysWatchDogSendReportCmd;
#endif

/* Shows the dialog for `record` (or, with null, for a fallback record) and gives the dialog,
 * already visible and counting down, or null when it could not be made. Call it on the interface
 * thread, after the host's ZINInteractiveApplication exists, then run the event loop. */
QRVSysWatchDogSendReportCmd* fctCreateQRVSysIRSendReportUI(SendReportRecord* record);
typedef QRVSysWatchDogSendReportCmd* (*fctCreateQRVSysIRSendReportUI_t)(SendReportRecord* record);

/* Always 1: tells a host that this library is the send-report dialog. */
int ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI(void);
typedef int (*ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI_t)(void);

#ifdef __cplusplus
}
#endif

#endif /* QRVSYS_SEND_REPORT_RECORD_H */
