// SPDX-License-Identifier: MIT
// The spool of reports kept for a later attempt: one folder per report in the spool folder
// (spool.dir, else <state>/pending; a private folder, see StateFiles.h), named by its identifier,
// holding a copy of the archive, its metadata (metadata.json), the server address (address, a
// file of its own: it may hold a key or credentials, so nothing that shows the metadata shows it)
// and a lock file.
//
// Crash safety: a new report is written in full under a hidden name and renamed into place; the
// metadata is replaced whole (temporary file, fsync, rename, fsync of its folder); a report leaves
// the spool by a rename to a hidden name before its files go. Hidden names are the spool's own
// and never pending. Whatever keeps a report is on the disk before the call returns; a removal
// is made durable once, when the Spool goes (one sync for all a run removed): a power cut before
// that can bring back a report that was sent or dropped, which is then sent or dropped again.
//
// Ownership: the spool folder carries a marker the plug-in writes when it makes the folder (or
// finds it empty); a folder without one that holds anything is not a spool and is never used. A
// spool made at the default place before there were markers, holding only what a spool holds, is
// taken as one and marked. Inside a spool only names of the spool's own shape are ever renamed or
// removed: a report's (its identifier as FileNameOf gives it) and the hidden names below.
//
// Set aside: a report that cannot be one (damaged, foreign, a link) is renamed to
// ".damaged-<name>-<marker id>-<time>-<random>"; the marker's identifier proves it was this
// spool's own, so that only such entries are ever removed again: after spool.maxAgeDays, and the
// oldest beyond a bound of their own (kMostSetAside entries, spool.maxBytes bytes) that never
// counts a pending report.
//
// Locking: whoever sends, changes or removes a report holds a write lock on its lock file for the
// whole attempt (POSIX: an open-file-description lock, F_OFD_SETLK, flock where the system has no
// such locks; Windows: LockFileEx); the system releases it when the process ends, however it ends.
// Never blocks: a report another process holds is left to that process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HttpConfig.h"
#include "ReportFields.h"
#include "StateFiles.h"

// The collector form a report was first tried in: the configuration's keys that shape the
// request. A pending report is sent in it again whatever the configuration of a later run, which
// gives only how the request travels (CA file, timeouts, low-speed bound).
struct ReportForm {
  CollectorProtocol protocol = CollectorProtocol::kArchive;
  std::string product;
  std::string version;
  std::optional<std::string> clientId;
  std::vector<std::pair<std::string, std::string>> annotations;  // sorted by name
  AttachmentMode attachments = AttachmentMode::kEntries;
  bool gzip = false;
  std::string commentField = "comments";
  std::string emailField = "email";
};

// The form `config` gives, and `config` with `form` in place of its own.
ReportForm FormOf(const HttpConfig& config);
HttpConfig WithForm(const HttpConfig& config, const ReportForm& form);

struct PendingReport {
  std::string name;        // its folder in the spool
  std::string uuid;        // the dialog's identifier
  int32_t flags = 0;       // the send flags
  long long attempts = 0;  // attempts made, the dialog's included
  std::time_t firstFailure = 0;
  std::time_t nextAttempt = 0;
  std::string archive;     // the copy's file name in its folder
  std::string lastReason;  // why the last attempt failed
  std::string server;      // the address with its secrets masked, to show
  // The form it was first tried in; none for a report kept by a version that did not record it.
  std::optional<ReportForm> form;
  long long bytes = 0;  // the copy's size
  // The user's texts sent with it; kept in a file of its own ("fields") only when there are any,
  // never in the metadata.
  ReportFields fields;
};

// A held lock on one report; released when it goes.
class EntryLock {
 public:
  EntryLock() = default;
  ~EntryLock() = default;
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;
  bool held() const { return lock_.held(); }
  void Release() { lock_.Release(); }

 private:
  friend class Spool;
  FileLock lock_;
};

class Spool {
 public:
  // kDamaged: the report's lock file is missing or not a private file.
  enum class LockResult { kLocked, kBusy, kGone, kDamaged };

  Spool() = default;
  // Makes the removals of this object durable.
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  enum class OpenResult { kOpen, kMissing, kRefused };
  // Opens the spool folder of `config`, making it (with its marker) when missing and `create`
  // says so. kRefused with `why` when there is no state folder or the folder is refused (a link,
  // not the user's, writable by others, not empty without a marker, a damaged marker): nothing in
  // it is read, renamed, written or removed then.
  OpenResult Open(const HttpConfig& config, bool create, std::string& why);
  const std::string& folder() const { return folderPath_; }

  // The names of the pending reports, in no order; removes what crashed runs left behind. Names
  // of no shape of the spool's own (not hidden) go to `others`, when given: they are left alone.
  std::vector<std::string> Names(std::time_t now, std::vector<std::string>* others = nullptr);
  // Whether `name` is what every pending report is: a folder of the user's own that nobody else
  // may change, holding only private files (regular files of the user's own that nobody else may
  // change, each with one name); `why` otherwise. No file in it is read to tell.
  bool IsEntry(const std::string& name, std::string& why) const;
  LockResult Lock(const std::string& name, EntryLock& lock);
  // Reads a report's metadata and address; false with `why` when either is damaged or missing.
  bool Read(const std::string& name, PendingReport& report, std::string& address,
            std::string& why) const;
  bool WriteMetadata(const PendingReport& report, std::string& why);
  // Replaces a held report's fields file with its fields (none: no file).
  bool WriteFields(const PendingReport& report, std::string& why);
  // The copy opened for reading (a descriptor of PluginFiles.h, the caller's to close) once it is
  // known to be a private file of the report's folder, its size and its full path; -1 with `why`.
  int OpenArchive(const PendingReport& report, long long& size, std::string& path,
                  std::string& why) const;
  // Adds a new report with a copy of the archive open at `archive`; false with `why` when it
  // could not be written whole (nothing is left then) or a report of that name is there already.
  bool Create(PendingReport& report, const std::string& address, int archive, std::string& why);
  // Replaces a held report's copy with the archive open at `archive`.
  bool ReplaceArchive(PendingReport& report, int archive, std::string& why);
  // Removes a report (held, or set aside); true when it is gone. A lock `held` on it is released
  // once the report has left the pending set and before its files go: a file still open cannot
  // be removed at once everywhere (Wine, older Windows).
  bool Remove(const std::string& name, EntryLock* held = nullptr);
  // Moves the report `name` out of the way at `now`, never following it; gives its new name
  // (empty when it could not be moved).
  std::string SetAside(const std::string& name, std::time_t now);
  // Removes what this spool set aside once it is older than `settings.maxAgeDays` at `now`, and
  // the oldest of it beyond its own bound; `removed` hears of each entry removed and why.
  void TidySetAside(
      const SpoolSettings& settings, std::time_t now,
      const std::function<void(const std::string& name, const std::string& why)>& removed);

 private:
  enum class MarkerResult { kRead, kMissing, kRefused };
  MarkerResult ReadMarker(std::string& why);
  // Whether what the unmarked folder holds is all of a spool's own shape; `why` names the first
  // thing that is not.
  bool HoldsOnlySpoolEntries(const std::vector<std::string>& names, std::string& why) const;

  PrivateFolder folder_;
  std::string folderPath_;
  std::string marker_;    // the identifier in the spool's marker
  bool removed_ = false;  // a removal not yet made durable
};

// At most this many set-aside entries stay in a spool.
inline constexpr std::size_t kMostSetAside = 20;

// The longest wait between two attempts: a server's Retry-After is held to it as well.
inline constexpr long long kLongestRetryDelaySeconds = 7LL * 24 * 3600;

// The wait before the attempt after attempt number `attempts`: firstRetrySeconds, doubled for
// each further attempt, at most a week, and never shorter than the server's Retry-After.
long long RetryDelaySeconds(const SpoolSettings& settings, long long attempts,
                            long long retryAfterSeconds);
