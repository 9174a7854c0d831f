/* SPDX-License-Identifier: MIT */
/* The reference analysis plug-in: what it writes and its results.
 *
 * This header compiles as C and as C++. */
#ifndef QRVSYS_IR_SEND_REPORT_00_H
#define QRVSYS_IR_SEND_REPORT_00_H

#include <QRVSysIRSendReportPlugin.h>

/* Results of the reference analysis plug-in, library "QRVSysIRSendReport00". It writes a JSON
 * summary beside the archive, "<archive>.analysis.json", replacing an earlier one atomically (a
 * symbolic link at that name is replaced, never followed): the identifier, the server address
 * with its user name, password, query and fragment masked, and every entry of the ZIP archive with
 * its name, type, size and CRC-32. Only a regular file is read (a FIFO at the name fails at once;
 * on Windows only a file on disk that is neither a folder nor a link, its UTF-16 name taken exactly
 * and an absolute drive path opened in its \\?\ form).
 * It reads at most 100000 entries and 1 GiB of uncompressed data: beyond either it stops, traces
 * a Warning of the trace "WATCHDOG" and writes the summary so far, marked "truncated". */
enum {
  QRVSYS_ANALYSIS_WRITTEN = 0,         /* complete summary written */
  QRVSYS_ANALYSIS_BAD_ARGUMENT = 1,    /* a null string argument or an empty archive path */
  QRVSYS_ANALYSIS_ARCHIVE_DAMAGED = 2, /* summary written, but the archive could not be read
                                          whole (missing, not a ZIP, damaged or encrypted entry) */
  QRVSYS_ANALYSIS_WRITE_FAILED = 3,    /* the summary could not be written; nothing was left */
  QRVSYS_ANALYSIS_TRUNCATED = 4        /* summary written up to a bound: more entries or more
                                          uncompressed bytes than the plug-in reads */
};

#endif /* QRVSYS_IR_SEND_REPORT_00_H */
