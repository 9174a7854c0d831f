/* The two plug-in entry points of the send-report dialog. A plug-in is a shared library found by
 * its bare name (libNAME.so or NAME.so, searched in QRVSYS_PLUGIN_PATH, beside the dialog library,
 * then by the system) that exports one of these functions with C linkage. Strings are UTF-16
 * (char16_t), NUL-terminated, owned by the dialog and valid for the whole call. Calls come on the
 * dialog's interface thread; a call blocks the dialog until it returns. */
#ifndef QRVSYS_IR_SEND_REPORT_PLUGIN_H
#define QRVSYS_IR_SEND_REPORT_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
#define QRVSYS_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
typedef char16_t QRVSysChar16;
#else
#include <uchar.h>
#define QRVSYS_PLUGIN_EXPORT __attribute__((visibility("default")))
typedef char16_t QRVSysChar16;
#endif

/* Bits of the send flags handed to the communication plug-in. */
enum {
  QRVSYS_SEND_FLAG_NOT_DETAILED = 0x10, /* the report is not a detailed one */
  QRVSYS_SEND_FLAG_CRASH = 0x100        /* the report is about a crash */
};

/* Communication plug-in: sends the report archive `reportPath` with identifier `uuid` to
 * `serverUrl`. `flags` points at the send flags (0, 0x10, 0x100 or 0x110); the dialog does not read
 * them back. Returns 0 when the report was sent, any other value when it was not; only after 0 may
 * the dialog delete the archive. */
typedef int32_t (*QRVSysIRSendReportComPluginW_t)(const QRVSysChar16* serverUrl,
                                                  const QRVSysChar16* uuid,
                                                  const QRVSysChar16* reportPath,
                                                  int32_t* flags);
#define QRVSYS_COM_PLUGIN_ENTRY "QRVSysIRSendReportComPluginW"

/* Analysis plug-in, library "QRVSysIRSendReport00": called when the dialog finishes with "Generate
 * Full Report Now" ticked, after a send, a refusal or a timeout alike. `options` points at an
 * integer holding 0. The result is not used. */
typedef int32_t (*QRVSysIRSendReportItfPluginW_t)(const QRVSysChar16* uuid,
                                                  const QRVSysChar16* reportPath,
                                                  const QRVSysChar16* serverUrl,
                                                  int32_t* options);
#define QRVSYS_ITF_PLUGIN_ENTRY "QRVSysIRSendReportItfPluginW"
#define QRVSYS_ITF_PLUGIN_LIBRARY "QRVSysIRSendReport00"

#endif /* QRVSYS_IR_SEND_REPORT_PLUGIN_H */
