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
 * Every entry is read whole, however large, and held to its records: a size or CRC-32 other than
 * recorded is that entry's "error". An archive whose entries' data overlap in the file, or whose
 * sizes add up to more than 1,032 times its own size (more than deflate can expand it into), is
 * a decompression bomb: nothing of it is read. The plug-in reads at most 100000 entries and for
 * at most 30 seconds. On a bomb or past either bound it stops, traces a Warning of the trace
 * "WATCHDOG" and writes the summary so far (none for a bomb), marked "truncated". */
enum {
  QRVSYS_ANALYSIS_WRITTEN = 0,         /* complete summary written */
  QRVSYS_ANALYSIS_BAD_ARGUMENT = 1,    /* a null string argument or an empty archive path */
  QRVSYS_ANALYSIS_ARCHIVE_DAMAGED = 2, /* summary written, but the archive could not be read
                                          whole (missing, not a ZIP, damaged or encrypted entry) */
  QRVSYS_ANALYSIS_WRITE_FAILED = 3,    /* the summary could not be written; nothing was left */
  QRVSYS_ANALYSIS_TRUNCATED = 4        /* summary written up to a bound: a decompression bomb,
                                          more entries than the plug-in reads, or more time */
};

#endif /* QRVSYS_IR_SEND_REPORT_00_H */
