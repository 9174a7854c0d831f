/* SPDX-License-Identifier: MIT */
/* The entry points of the send-report dialog's plug-ins.
 *
 * A plug-in is a shared library found by its bare name (libNAME.so or NAME.so; on Windows NAME.dll
 * or libNAME.dll; searched in QRVSYS_PLUGIN_PATH, in the folder QRVSysIRSendReportUI/plugins beside
 * the dialog library (not on Windows), beside the dialog library, then by the system)
 * that exports one of these functions with C linkage. The library is loaded once and never
 * unloaded.
 *
 * Strings are UTF-16 (char16_t), NUL-terminated, owned by the dialog and valid only for the
 * duration of the call: copy what you keep. Calls come on a worker thread of the dialog, one at a
 * time; the dialog stays responsive meanwhile but waits for the call to return before it goes, so a
 * plug-in bounds its own run time (network timeouts). A plug-in must not throw across the entry
 * point and must not call back into the dialog.
 *
 * This header compiles as C and as C++. */
#ifndef QRVSYS_IR_SEND_REPORT_PLUGIN_H
#define QRVSYS_IR_SEND_REPORT_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* A DLL exports by declaration; a shared object by visibility. */
#ifdef _WIN32
#define QRVSYS_PLUGIN_VISIBLE __declspec(dllexport)
#else
#define QRVSYS_PLUGIN_VISIBLE __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QRVSYS_PLUGIN_EXPORT extern "C" QRVSYS_PLUGIN_VISIBLE
typedef char16_t QRVSysChar16;
#else
#include <uchar.h>
#define QRVSYS_PLUGIN_EXPORT QRVSYS_PLUGIN_VISIBLE
typedef char16_t QRVSysChar16;
#endif

/* Bits of the send flags handed to the communication plug-in. Every other bit is 0, so the word is
 * 0, 0x10, 0x100 or 0x110. */
enum {
  QRVSYS_SEND_FLAG_NOT_DETAILED = 0x10, /* the report is not a detailed one */
  QRVSYS_SEND_FLAG_CRASH = 0x100        /* the report is about a crash */
};

/* Communication plug-in, entry QRVSYS_COM_PLUGIN_ENTRY in the library the host names: sends the
 * report archive `reportPath` with identifier `uuid` to `serverUrl`. `flags` points at the send
 * flags; the dialog does not read them back.
 *
 * Returns 0 when, and only when, the report was delivered: after 0 the dialog may delete the
 * archive. Any other value means it was not sent; the dialog then leaves the archive on disk. The
 * dialog does not distinguish the non-zero values; a plug-in documents its own in its own header.
 */
typedef int32_t (*QRVSysIRSendReportComPluginW_t)(const QRVSysChar16* serverUrl,
                                                  const QRVSysChar16* uuid,
                                                  const QRVSysChar16* reportPath, int32_t* flags);
#define QRVSYS_COM_PLUGIN_ENTRY "QRVSysIRSendReportComPluginW"

/* Optional progress entry point of a communication plug-in, QRVSYS_COM_PLUGIN_PROGRESS_ENTRY in the
 * same library. When the library has it, the dialog calls it instead of the plain entry point,
 * with the same arguments and the same meaning of the result, plus `progress` and its `context`.
 *
 * The plug-in calls `progress(context, done, total)` from the thread that called it, with the
 * bytes sent so far and the bytes to send in all (0 while unknown): at most every 100 ms while it
 * works, and once at the end. The answer is one of QRVSYS_PROGRESS_*:
 *   QRVSYS_PROGRESS_GO_ON    go on;
 *   QRVSYS_PROGRESS_STOP     stop as soon as possible, drop the attempt, return
 *                            QRVSYS_SEND_CANCELLED (the user pressed Cancel);
 *   QRVSYS_PROGRESS_KEEP     stop as soon as possible and keep the report for a later attempt,
 *                            returning QRVSYS_SEND_KEPT_FOR_LATER, when the plug-in keeps a spool;
 *                            otherwise the same as QRVSYS_PROGRESS_STOP (the window was closed).
 * Once stopping was asked for, every later call gives the same answer. */
typedef int (*QRVSysIRSendReportProgress_t)(void* context, uint64_t done, uint64_t total);
typedef int (*QRVSysIRSendReportComPluginProgressW_t)(const QRVSysChar16* serverUrl,
                                                      const QRVSysChar16* uuid,
                                                      const QRVSysChar16* reportPath, int* flags,
                                                      QRVSysIRSendReportProgress_t progress,
                                                      void* context);
#define QRVSYS_COM_PLUGIN_PROGRESS_ENTRY "QRVSysIRSendReportComPluginProgressW"

enum { QRVSYS_PROGRESS_GO_ON = 0, QRVSYS_PROGRESS_STOP = 1, QRVSYS_PROGRESS_KEEP = 2 };

/* Results of the progress entry point after a request to stop; no plug-in gives them otherwise,
 * except that the extensible entry point may give QRVSYS_SEND_KEPT_FOR_LATER whenever it kept the
 * report for a later attempt (after a temporary failure too). Neither is 0: the report was not
 * delivered and the dialog keeps the archive. */
enum {
  QRVSYS_SEND_CANCELLED = 100,     /* stopped and dropped */
  QRVSYS_SEND_KEPT_FOR_LATER = 101 /* stopped; the plug-in keeps the report for a later attempt */
};

/* Optional extensible entry point of a communication plug-in, QRVSYS_COM_PLUGIN_EX_ENTRY in the
 * same library. When the library has it, the dialog calls it instead of the progress entry point
 * (and of the plain one), with the same arguments and the same meaning of the result, gathered in
 * `request`, and with `progress` and a `result` callback in `callbacks`. The plain entry point must
 * still be exported: a library without it is no communication plug-in.
 *
 * Both structures start with their own `size`, which the caller sets to the size of the structure
 * it knows. Members are only ever appended, never moved or removed, so a plug-in reads exactly the
 * members that `size` covers (QRVSYS_STRUCT_HAS) and takes the documented default for the others:
 * a plug-in built against a later header works with an earlier dialog, and an earlier plug-in
 * never sees what it does not know. Both pointers, and everything they point at, are the dialog's
 * and valid only during the call. */

/* One text field the user gave with the report: `name` is one of QRVSYS_FIELD_*, or a name a
 * later dialog adds (ignore names you do not know); `value` is the user's text as typed, new lines
 * included, never null. A field's layout is fixed. */
typedef struct QRVSysSendField {
  const QRVSysChar16* name;
  const QRVSysChar16* value;
} QRVSysSendField;

/* What the user wrote about the crash, and an address at which to contact them. Neither may be
 * traced, logged or kept anywhere but where the plug-in needs it to send the report later. */
#define QRVSYS_FIELD_COMMENT u"comment"
#define QRVSYS_FIELD_EMAIL u"email"

typedef struct QRVSysSendRequest {
  uint32_t size;                 /* sizeof(QRVSysSendRequest) as the caller knows it */
  const QRVSysChar16* serverUrl; /* the four arguments of the plain entry point */
  const QRVSysChar16* uuid;
  const QRVSysChar16* reportPath;
  int32_t* flags;
  const QRVSysSendField* fields; /* `fieldCount` fields; none when not covered by `size` */
  uint32_t fieldCount;
  /* Later members are appended here. */
} QRVSysSendRequest;

/* Called at most once by the plug-in, before it returns, on the thread that called it: the
 * server's report ID (`serverId`), an address where the report can be seen (`viewUrl`, http or
 * https only) and, when the report was not delivered, a short reason fit to show the user
 * (`message`: no secret, no field's content). UTF-16, NUL-terminated; null where there is none. The
 * dialog copies what it keeps. */
typedef void (*QRVSysIRSendReportResult_t)(void* context, const QRVSysChar16* serverId,
                                           const QRVSysChar16* viewUrl,
                                           const QRVSysChar16* message);

typedef struct QRVSysSendCallbacks {
  uint32_t size;                         /* sizeof(QRVSysSendCallbacks) as the caller knows it */
  void* context;                         /* passed to each callback */
  QRVSysIRSendReportProgress_t progress; /* as for the progress entry point; may be null */
  QRVSysIRSendReportResult_t result;     /* may be null */
  /* Later members are appended here. */
} QRVSysSendCallbacks;

/* True when the structure at `pointer` (of type `type`, led by its `size`) is not null and its
 * `size` covers the whole of `member`. */
#define QRVSYS_STRUCT_HAS(pointer, type, member) \
  ((pointer) != 0 && (pointer)->size >= offsetof(type, member) + sizeof(((const type*)0)->member))

typedef int (*QRVSysIRSendReportComPluginExW_t)(const QRVSysSendRequest* request,
                                                const QRVSysSendCallbacks* callbacks);
#define QRVSYS_COM_PLUGIN_EX_ENTRY "QRVSysIRSendReportComPluginExW"

/* Optional send-later entry point of a communication plug-in that keeps reports for a later
 * attempt, QRVSYS_SEND_PENDING_ENTRY in the same library:
 *   int QRVSysIRSendReportSendPending(void (*line)(void* context, const char* text),
 *                                     void* context);
 * Never called by the dialog: the host runs it (QRVSysWatchDogHost --send-pending), at start-up or
 * from a timer. It sends every pending report whose time has come, calls `line(context, text)`
 * once per pending report, on the calling thread, with one line of UTF-8 text without a line
 * break ("sent <uuid> <server id>", "kept <uuid> <reason> next <ISO time>" or
 * "dropped <uuid> <reason>", a space, '%' and every control of a field percent-encoded), and
 * returns how many reports remain pending, or a negative value
 * when its pending reports could not be read. `line` may be null. */
typedef void (*QRVSysIRSendReportLine_t)(void* context, const char* text);
typedef int (*QRVSysIRSendReportSendPending_t)(QRVSysIRSendReportLine_t line, void* context);
#define QRVSYS_SEND_PENDING_ENTRY "QRVSysIRSendReportSendPending"

/* Analysis plug-in, entry QRVSYS_ITF_PLUGIN_ENTRY in the library QRVSYS_ITF_PLUGIN_LIBRARY: called
 * when the dialog finishes with "Generate Full Report Now" ticked, after a send, a refusal or a
 * timeout alike, with the archive still on disk. `options` points at an integer holding 0. The
 * result is not used by the dialog. */
typedef int32_t (*QRVSysIRSendReportItfPluginW_t)(const QRVSysChar16* uuid,
                                                  const QRVSysChar16* reportPath,
                                                  const QRVSysChar16* serverUrl, int32_t* options);
#define QRVSYS_ITF_PLUGIN_ENTRY "QRVSysIRSendReportItfPluginW"
#define QRVSYS_ITF_PLUGIN_LIBRARY "QRVSysIRSendReport00"

#endif /* QRVSYS_IR_SEND_REPORT_PLUGIN_H */
