#include "PendingReports.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "Delivery.h"
#include "PluginFiles.h"
#include "QRVSysBuildTime.h"
#include "QRVSysUrlRedaction.h"
#include "Spool.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr long long kDaySeconds = 24LL * 3600;
constexpr const char* kDefaultArchiveName = "report.zip";

// `format` needs two string places, filled with `uuid` and then `text`, both as UTF-16.
void Warn(const char* format, const std::string& uuid, const std::string& text) {
  QRVSysTrace trace("WATCHDOG");
  const std::u16string uuid16 = ZINUtf8ToUtf16(uuid);
  const std::u16string text16 = ZINUtf8ToUtf16(text);
  trace.Warning(format, uuid16.c_str(), text16.c_str());
}

void WarnKept(const std::string& uuid, const std::string& reason) {
  Warn("Report '%ls' kept for a later attempt: %ls", uuid, reason);
}

void WarnNotKept(const std::string& uuid, const std::string& why) {
  Warn("Report '%ls' not kept for a later attempt: %ls", uuid, why);
}

void WarnDropped(const std::string& uuid, const std::string& why) {
  Warn("Report '%ls' dropped from the pending reports: %ls", uuid, why);
}

// A descriptor of PluginFiles.h, closed when the object goes.
struct OpenFile {
  int fd = -1;
  ~OpenFile() { Close(); }
  void Close() {
    CloseFile(fd);
    fd = -1;
  }
};

// Whether `name` names the report folder's own file `own`: on Windows whatever the case.
bool NamesOwnFile(std::string name, const char* own) {
#ifdef _WIN32
  for (char& c : name) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
#endif
  return name == own;
}

// The copy keeps the archive's own name, which the archive form sends, unless it could be taken
// for one of the report folder's own files.
std::string ArchiveNameFor(const std::string& path) {
  const std::string name = LastPathComponent(path);
  // Names starting with a dot or longer than 200 bytes are replaced too: "/tmp/lock" is stored as
  // report.zip, "/tmp/a.zip" stays a.zip.
  if (!PlainFileName(name) || name[0] == '.' || name.size() > 200 ||
      NamesOwnFile(name, "metadata.json") || NamesOwnFile(name, "address") ||
      NamesOwnFile(name, "lock")) {
    return kDefaultArchiveName;
  }
  return name;
}

// A text as it may stand in one line for a script: a reason read back from a file could hold a
// line break. (Each field of a line is encoded by Field below; this stays the last guard.)
std::string OneLine(std::string text) {
  for (char& c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = ' ';
    }
  }
  return text;
}

// One field of such a line: a space, '%' and every control (C0, DEL, and C1 as its UTF-8
// bytes) percent-encoded, so that the line splits into its fields at its spaces and a field such
// as a server's report ID can never read as more of the line.
std::string Field(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string field;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c <= 0x20 || c == '%' || c == 0x7F || c1) {
      for (std::size_t k = 0; k < (c1 ? 2u : 1u); ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        field += '%';
        field += kDigits[byte >> 4];
        field += kDigits[byte & 0x0F];
      }
      i += c1 ? 1 : 0;
    } else {
      field += text[i];
    }
  }
  return field;
}

// The server's report ID as the sent line gives it: "-" for none, so a "-" of its own is encoded.
std::string ReportIdField(const std::string& id) {
  return id.empty() ? std::string("-") : id == "-" ? std::string("%2D") : Field(id);
}

std::string Attempts(long long attempts) {
  return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

// Drops the oldest reports while the spool holds more than its bounds allow; `keep` is never
// dropped (the report just kept, which the bounds already allowed alone).
void EnforceBounds(Spool& spool, const SpoolSettings& settings, std::time_t now,
                   const std::string& keep, const LineFunction& line) {
  std::vector<PendingReport> reports;
  long long bytes = 0;
  for (const std::string& name : spool.Names(now)) {
    PendingReport report;
    std::string address;
    std::string why;
    if (spool.IsEntry(name, why) && spool.Read(name, report, address, why)) {
      bytes += report.bytes;
      reports.push_back(report);
    }
  }
  std::sort(reports.begin(), reports.end(), [](const PendingReport& a, const PendingReport& b) {
    return a.firstFailure != b.firstFailure ? a.firstFailure < b.firstFailure : a.name < b.name;
  });
  long long count = static_cast<long long>(reports.size());
  for (const PendingReport& report : reports) {
    if (count <= settings.maxReports && bytes <= settings.maxBytes) {
      break;
    }
    if (report.name == keep) {
      continue;
    }
    EntryLock lock;
    if (spool.Lock(report.name, lock) != Spool::LockResult::kLocked) {
      continue;
    }
    const std::string why =
        count > settings.maxReports
            ? "the spool holds more than " + std::to_string(settings.maxReports) + " reports"
            : "the spool holds more than " + std::to_string(settings.maxBytes) + " bytes";
    if (spool.Remove(report.name, &lock)) {
      --count;
      bytes -= report.bytes;
      WarnDropped(report.uuid, why + ", the oldest go first");
      if (line) {
        line("dropped " + Field(FileNameOf(report.uuid)) + " " + Field(why));
      }
    }
  }
}

// Sets the report `name` aside, with its Warning and its line.
void SetAside(Spool& spool, const std::string& name, const std::string& why, std::time_t now,
              const LineFunction& say) {
  const std::string aside = spool.SetAside(name, now);
  Warn("Pending report '%ls' set aside: %ls", name, why + ", now '" + aside + "'");
  if (say) {
    say("dropped " + Field(name) + " " + Field(why + ", set aside"));
  }
}

// Puts right what a wrong clock wrote into `report`, judged at `now`, a time the clock can have
// been right at; says what it put right, empty when nothing.
std::string PutClockRight(PendingReport& report, std::time_t now) {
  std::string what;
  if (report.firstFailure > now || report.firstFailure < ProductBuildTime()) {
    what =
        "its first failure, " + IsoTime(report.firstFailure) +
        (report.firstFailure > now ? ", is still to come" : ", is before this product was built") +
        "; its age counts from now";
    report.firstFailure = now;
    report.nextAttempt = std::min(report.nextAttempt, now);
  }
  if (report.nextAttempt > now + kLongestRetryDelaySeconds) {
    what += (what.empty() ? "" : "; ") + std::string("its next attempt, ") +
            IsoTime(report.nextAttempt) +
            ", is further ahead than the longest back-off; it is "
            "tried now";
    report.nextAttempt = now;
  }
  return what;
}

}  // namespace

std::time_t ProductBuildTime() {
  return static_cast<std::time_t>(kQRVSysBuildTime);
}

SpoolClock SystemSpoolClock() {
  const auto start = std::chrono::steady_clock::now();
  return SpoolClock{
      [] { return std::time(nullptr); },
      [start] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
      }};
}

bool KeepForLater(const HttpConfig& config, const std::string& address, const std::string& uuid,
                  const std::string& path, int32_t flags, const ReportFields& fields,
                  const UploadOutcome& outcome, const SpoolClock& clock) {
  const SpoolSettings& settings = config.spool;
  if (settings.maxReports == 0) {
    WarnNotKept(uuid, "the spool takes no reports (maxReports is 0)");
    return false;
  }
  if (settings.maxAttempts <= 1) {
    WarnNotKept(uuid, "it may be tried only once (maxAttempts is 1)");
    return false;
  }
  Spool spool;
  std::string why;
  if (spool.Open(config, true, why) != Spool::OpenResult::kOpen) {
    WarnNotKept(uuid, "the spool '" + spool.folder() + "' is refused: " + why);
    return false;
  }
  long long archiveSize = 0;
  const OpenFile archive{OpenRegularFileForRead(path, archiveSize)};
  if (archive.fd < 0) {
    WarnNotKept(uuid, "cannot read the archive '" + path + "'");
    return false;
  }
  if (archiveSize > settings.maxBytes) {
    WarnNotKept(uuid,
                "it is larger than the spool's " + std::to_string(settings.maxBytes) + " bytes");
    return false;
  }
  const std::time_t now = clock.now();
  PendingReport report;
  report.name = FileNameOf(uuid);
  report.uuid = uuid;
  report.flags = flags;
  report.attempts = 1;
  report.firstFailure = now;
  report.nextAttempt = now + RetryDelaySeconds(settings, 1, outcome.retryAfterSeconds);
  report.archive = ArchiveNameFor(path);
  report.lastReason = outcome.reason;
  report.server = QRVSysRedactUrlUtf8(address);
  report.form = FormOf(config);
  report.fields = fields;

  if (!spool.Create(report, address, archive.fd, why)) {
    // Pending already: this is one more attempt at the same report.
    EntryLock lock;
    const Spool::LockResult locked = spool.Lock(report.name, lock);
    if (locked == Spool::LockResult::kBusy) {
      WarnKept(uuid, outcome.reason + " (another process is sending it now)");
      return true;
    }
    PendingReport existing;
    std::string storedAddress;
    std::string damage;
    const bool damaged = locked == Spool::LockResult::kDamaged ||
                         (locked == Spool::LockResult::kLocked &&
                          (!spool.IsEntry(report.name, damage) ||
                           !spool.Read(report.name, existing, storedAddress, damage)));
    if (locked == Spool::LockResult::kDamaged) {
      damage = "its lock file is missing or not its own";
    }
    if (damaged) {
      SetAside(spool, report.name, damage, now, nullptr);
      lock.Release();
      if (!spool.Create(report, address, archive.fd, why)) {
        WarnNotKept(uuid, why);
        return false;
      }
    } else if (locked == Spool::LockResult::kLocked) {
      existing.attempts += 1;
      existing.flags = flags;
      if (!existing.form) {
        existing.form = FormOf(config);  // what this attempt was made in
      }
      existing.lastReason = outcome.reason;
      existing.nextAttempt =
          now + RetryDelaySeconds(settings, existing.attempts, outcome.retryAfterSeconds);
      if (existing.attempts >= settings.maxAttempts) {
        spool.Remove(existing.name, &lock);
        WarnDropped(uuid, "no attempt left after " + Attempts(existing.attempts));
        return false;
      }
      // The user's latest texts, when this attempt came with any.
      if (!fields.empty()) {
        existing.fields = fields;
      }
      if (!spool.ReplaceArchive(existing, archive.fd, why) || !spool.WriteMetadata(existing, why) ||
          !spool.WriteFields(existing, why)) {
        WarnNotKept(uuid, why);
        return false;
      }
    } else {
      WarnNotKept(uuid, why);
      return false;
    }
  }
  WarnKept(uuid, outcome.reason);
  EnforceBounds(spool, settings, now, report.name, nullptr);
  return true;
}

int SendPendingReports(const HttpConfig& config, const UploadFunction& upload,
                       const LineFunction& outer, const SpoolClock& clock) {
  // Names and reasons may come from files: each line stays one line.
  const LineFunction say = [&outer](const std::string& text) { outer(OneLine(text)); };
  const SpoolSettings& settings = config.spool;
  Spool spool;
  std::string why;
  const Spool::OpenResult opened = spool.Open(config, false, why);
  if (opened == Spool::OpenResult::kMissing) {
    return 0;  // nothing was ever kept
  }
  if (opened != Spool::OpenResult::kOpen) {
    QRVSysTrace trace("WATCHDOG");
    trace.Warning("Pending reports not sent: the spool '%s' is refused: %s", spool.folder().c_str(),
                  why.c_str());
    return -1;
  }
  std::time_t now = clock.now();
  EnforceBounds(spool, settings, now, std::string(), say);
  spool.TidySetAside(settings, now, [](const std::string& name, const std::string& reason) {
    Warn("Set-aside entry '%ls' removed from the spool: %ls", name, reason);
  });

  // A clock before this product was built is wrong itself: no time is judged by it.
  const bool clockRight = now >= ProductBuildTime();
  if (!clockRight) {
    Warn("Pending reports: %ls%ls", "the clock shows " + IsoTime(now),
         ", before this product was built: no report is dropped for its age");
  }
  SentRecords records;  // declared after the spool: its records are durable before the removals
  int remaining = 0;
  int waiting = 0;  // due, left for the next run
  std::vector<std::string> others;
  std::vector<std::string> names = spool.Names(now, &others);
  std::sort(names.begin(), names.end());
  std::sort(others.begin(), others.end());
  for (const std::string& name : others) {
    Warn("'%ls' in the spool is no pending report: %ls", name, "left as it is");
  }
  for (const std::string& name : names) {
    now = clock.now();
    if (!spool.IsEntry(name, why)) {
      // Never followed, never opened: moved out of the way and left as it is.
      SetAside(spool, name, why, now, say);
      continue;
    }
    EntryLock lock;
    const Spool::LockResult locked = spool.Lock(name, lock);
    PendingReport report;
    std::string address;
    if (locked == Spool::LockResult::kGone) {
      continue;  // sent or dropped by another run meanwhile
    }
    if (locked == Spool::LockResult::kDamaged) {
      SetAside(spool, name, "its lock file is missing or not its own", now, say);
      continue;
    }
    if (locked == Spool::LockResult::kBusy) {
      ++remaining;
      const bool known = spool.Read(name, report, address, why);
      say("kept " + Field(known ? FileNameOf(report.uuid) : name) + " " +
          Field("another process is sending it now") +
          (known ? " next " + Field(IsoTime(report.nextAttempt)) : std::string()));
      continue;
    }
    if (!spool.Read(name, report, address, why)) {
      SetAside(spool, name, why, now, say);
      continue;
    }
    const std::string shown = FileNameOf(report.uuid);
    if (const std::string wrong = clockRight ? PutClockRight(report, now) : std::string();
        !wrong.empty()) {
      // Recorded at once: a later run, the next boot's among them, counts from here.
      Warn("Report '%ls' was kept under a wrong clock: %ls", report.uuid, wrong);
      spool.WriteMetadata(report, why);
    } else if (!clockRight && report.nextAttempt > now + kLongestRetryDelaySeconds) {
      report.nextAttempt = now;  // no back-off is that long, whichever clock is wrong
    }
    std::string dropReason;
    if (clockRight && now - report.firstFailure > settings.maxAgeDays * kDaySeconds) {
      dropReason = "older than " + std::to_string(settings.maxAgeDays) + " days";
    } else if (report.attempts >= settings.maxAttempts) {
      dropReason = "no attempt left after " + Attempts(report.attempts);
    }
    if (!dropReason.empty()) {
      spool.Remove(name, &lock);
      WarnDropped(report.uuid, dropReason);
      say("dropped " + Field(shown) + " " + Field(dropReason));
      continue;
    }
    if (report.nextAttempt > now) {
      ++remaining;
      say("kept " + Field(shown) + " " + Field(report.lastReason) + " next " +
          Field(IsoTime(report.nextAttempt)));
      continue;
    }

    if (clock.elapsedSeconds() >= kRunSeconds) {
      ++remaining;
      ++waiting;
      say("kept " + Field(shown) + " " +
          Field("this run has started attempts for " + std::to_string(kRunSeconds / 60) +
                " minutes") +
          " next " + Field(IsoTime(report.nextAttempt)));
      continue;
    }
    // Sent as it was first tried, whatever this run's configuration says of the form. A report
    // kept before forms were recorded takes this run's, once and for good.
    if (!report.form) {
      report.form = FormOf(config);
      Warn("Report '%ls' records no form: %ls", report.uuid,
           std::string("it is sent as the configuration now says (protocol '") +
               ProtocolName(config.protocol) + "')");
    }
    const HttpConfig formed = WithForm(config, *report.form);
    // The attempt is counted before it is made, so that even a run that dies during every
    // attempt cannot try a report more than maxAttempts times.
    report.attempts += 1;
    report.nextAttempt = now + RetryDelaySeconds(settings, report.attempts, 0);
    std::string path;
    long long size = 0;
    OpenFile archive{spool.WriteMetadata(report, why) ? spool.OpenArchive(report, size, path, why)
                                                      : -1};
    if (archive.fd < 0) {
      ++remaining;
      say("kept " + Field(shown) + " " + Field(why) + " next " +
          Field(IsoTime(report.nextAttempt)));
      continue;
    }
    UploadOutcome outcome;
    const int32_t result = upload(formed, address, report.uuid, archive.fd, size, path,
                                  report.flags, report.fields, outcome);
    // Closed before the report may go: a removal then holds the copy's last reference, whose
    // freeing (megabytes of pages) it leaves to the release worker.
    archive.Close();
    now = clock.now();
    if (result == 0) {
      // Recorded first: a run that dies between the two leaves the report pending, sent again
      // (at least once), never sent and unrecorded.
      records.Record(formed, address, report.uuid, outcome);
      spool.Remove(name, &lock);
      say("sent " + Field(shown) + " " + ReportIdField(outcome.answer.reportId));
      continue;
    }
    const std::string reason =
        outcome.reason.empty() ? "result " + std::to_string(result) : outcome.reason;
    if (!outcome.temporary) {
      spool.Remove(name, &lock);
      WarnDropped(report.uuid, reason);
      say("dropped " + Field(shown) + " " + Field(reason));
      continue;
    }
    if (report.attempts >= settings.maxAttempts) {
      spool.Remove(name, &lock);
      const std::string why2 = reason + "; no attempt left after " + Attempts(report.attempts);
      WarnDropped(report.uuid, why2);
      say("dropped " + Field(shown) + " " + Field(why2));
      continue;
    }
    report.lastReason = reason;
    report.nextAttempt =
        now + RetryDelaySeconds(settings, report.attempts, outcome.retryAfterSeconds);
    spool.WriteMetadata(report, why);
    WarnKept(report.uuid, reason);
    ++remaining;
    say("kept " + Field(shown) + " " + Field(reason) + " next " +
        Field(IsoTime(report.nextAttempt)));
  }
  if (waiting > 0) {
    Warn("Pending reports: %ls%ls",
         "this run started no attempt after " + std::to_string(kRunSeconds / 60) + " minutes; ",
         std::to_string(waiting) + " due " + (waiting == 1 ? "report waits" : "reports wait") +
             " for the next run");
  }
  return remaining;
}
