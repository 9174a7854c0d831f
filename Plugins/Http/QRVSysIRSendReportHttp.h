/* SPDX-License-Identifier: MIT */
/* The reference communication plug-in: what it sends, its settings and its results.
 *
 * This header compiles as C and as C++. */
#ifndef QRVSYS_IR_SEND_REPORT_HTTP_H
#define QRVSYS_IR_SEND_REPORT_HTTP_H

#include <QRVSysIRSendReportPlugin.h>

/* Results of the reference communication plug-in, library "QRVSysIRSendReportHttp".
 *
 * It has the three entry points of the dialog. Through the extensible one it also sends the
 * user's text fields ("comment", "email"; empty ones are not sent): the archive form as fields
 * "comment" and "email", the minidump form under the configuration's "commentField" and
 * "emailField" (default "comments" and "email"), the socorro form as "Comments" and "Email", and
 * for the sentry form, once the minidump is accepted, as a user report of the event (event_id from
 * the answer, email, comments, an empty name) in an envelope posted to the project's envelope
 * endpoint (/api/<project>/envelope/) with the same key. The user report's outcome is traced,
 * Info "User report of '<uuid>' accepted by the server" or Warning "User report of '<uuid>' not
 * delivered: <reason>", and never changes the result. The fields are never traced nor written to
 * the sent record; a report kept for later keeps them in its own private folder and sends them
 * with it. The result callback gets the server's report ID and view address after a send, or the
 * reason of a failure; a report kept for a later attempt gives QRVSYS_SEND_KEPT_FOR_LATER there.
 *
 * It uploads the report with one HTTP POST of a multipart/form-data body in the form of the
 * protocol its configuration names (a JSON file named by QRVSYS_HTTP_CONFIG, else
 * QRVSysIRSendReportHttp.json beside the library, else the defaults):
 *   "archive" (default)  field "uuid" (the identifier, UTF-8), field "flags" (the send flags in
 *                        decimal) and the file part "report" (the archive's bytes, streamed);
 *   "minidump"           the Breakpad/Crashpad upload form: "prod", "ver", "guid" (only with a
 *                        configured clientId), the configured annotations, the file part
 *                        "upload_file_minidump" (the archive's minidump, "<uuid>.dmp") and the
 *                        attachments (every other entry, the whole archive, or none);
 *   "socorro"            as "minidump" with "ProductName" and "Version"; never a field "uuid";
 *   "sentry"             as "minidump", to https://HOST/api/PROJECT/minidump/?sentry_key=KEY.
 * The body may be gzip-compressed as a whole ("gzip": true). A configuration that is not valid
 * JSON, or has a key of the wrong type or an unknown protocol, sends nothing: one Warning names
 * the file and the key, and the result is QRVSYS_HTTP_BAD_ARGUMENT. Only http and https addresses
 * are used; TLS certificates and host names are always verified; redirects are not followed. The
 * archive is never modified.
 *
 * The server's report ID is read from a 2xx answer: "CrashID=" (and "ViewURL=") lines, else a JSON
 * object's "id", "crashId", "_rxid" or "event_id", else a body of one short printable line (at
 * most 128 characters). The plug-in then traces Info "Report '<uuid>' accepted by the server as
 * '<report ID>'" ("... accepted by the server, which gave no report ID" without one). An answer
 * with "Discarded=..." is a refusal (QRVSYS_HTTP_REJECTED). 400, 401, 403, 404, 413 and the other
 * 4xx but 408 and 429 are final answers; 408, 429, 5xx and network failures are temporary.
 * It has the progress entry point: the bytes of the request body sent, at most every 100 ms and at
 * the end; asked to stop, it drops the upload within about 100 ms and gives QRVSYS_SEND_CANCELLED,
 * or, asked to keep the report, keeps it as after a temporary failure and gives
 * QRVSYS_SEND_KEPT_FOR_LATER.
 *
 * Send later. After a temporary failure the plug-in keeps a copy of the report with its metadata
 * in its spool (the configuration's "spool.dir", else $XDG_STATE_HOME/QRVSysIRSendReport/pending,
 * ~/.local/state/... when XDG_STATE_HOME is unset; on Windows
 * %LOCALAPPDATA%\QRVSysIRSendReport\pending; private to the user (0700; on Windows an access list
 * for the user alone), refused when it is a link or reparse point, not the user's own or writable
 * by others), traces Warning "Report '<uuid>' kept for a later attempt:
 * <reason>" and gives its usual non-zero result. An accepted report is recorded in
 * <state>/sent/<uuid>.json (identifier, the server's report ID and view address, time, protocol,
 * server address with its secrets masked).
 *
 * Settings, from the environment at each call, each over the configuration's key of the same
 * meaning ("connectTimeoutMs", "timeoutMs", "lowSpeedBytesPerSecond", "lowSpeedSeconds",
 * "caFile"):
 *   QRVSYS_HTTP_CONNECT_TIMEOUT_MS  connection timeout in ms, default 10000
 *   QRVSYS_HTTP_TIMEOUT_MS          timeout of the whole upload in ms, default 120000
 *   QRVSYS_HTTP_LOW_SPEED_LIMIT     a transfer slower than this many bytes per second (default
 *   QRVSYS_HTTP_LOW_SPEED_TIME      1024) for this many seconds (default 30) fails as a timeout
 *   QRVSYS_HTTP_CA_FILE             a PEM file of CA certificates used instead of the system's
 *                                   (for https: a regular file of at most 4 MiB, read without
 *                                   waiting; anything else fails the send as TLS_FAILED)
 * A value that is not a positive whole number (times at most one day, the speed at most 1 GiB/s)
 * gives the default. Failures are traced as Warning lines of the trace "WATCHDOG", the server
 * address with its user name, password, login options, query and fragment masked. */
enum {
  QRVSYS_HTTP_SENT = 0,            /* the server answered with a 2xx status and kept the report */
  QRVSYS_HTTP_BAD_ARGUMENT = 1,    /* a null string argument, or the configuration is refused */
  QRVSYS_HTTP_BAD_ADDRESS = 2,     /* not an http or https URL with a host; nothing was sent */
  QRVSYS_HTTP_UNREADABLE_FILE = 3, /* the archive is missing, not a regular file, unreadable, or
                                      changed size while it was being sent; for the minidump
                                      forms, not a ZIP archive that can be read whole */
  QRVSYS_HTTP_CONNECT_FAILED = 4,  /* the host was not resolved or refused the connection */
  QRVSYS_HTTP_TIMEOUT = 5,         /* the connection or the whole upload took too long, or the
                                      transfer stayed below the low-speed limit */
  QRVSYS_HTTP_STATUS_ERROR = 6,    /* the server answered, with a status other than 2xx (a redirect
                                      included) */
  QRVSYS_HTTP_TRANSFER_FAILED = 7, /* the connection broke or the answer was not HTTP */
  QRVSYS_HTTP_TLS_FAILED = 8,      /* TLS handshake or certificate verification failed */
  QRVSYS_HTTP_INTERNAL_ERROR = 9,  /* out of memory, libcurl could not be set up, or the request
                                      body could not be written to a temporary file */
  QRVSYS_HTTP_NO_DUMP = 10,        /* final: the protocol sends a minidump and the archive holds
                                      none; nothing was sent */
  QRVSYS_HTTP_REJECTED = 11        /* final: the server answered 2xx but discarded the report
                                      ("Discarded=..." in its answer) */
};

#endif /* QRVSYS_IR_SEND_REPORT_HTTP_H */
