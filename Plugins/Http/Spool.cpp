#include "Spool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "HttpConfigFile.h"
#include "PluginFiles.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysJsonDepth.h"

namespace {

constexpr const char* kMetadata = "metadata.json";
constexpr const char* kAddress = "address";
constexpr const char* kLockFile = "lock";
constexpr const char* kNewPrefix = ".new-";
constexpr const char* kGonePrefix = ".gone-";
constexpr const char* kSetAsidePrefix = ".damaged-";
// A report being written by a run that is still alive is younger than this; an older one was
// left by a run that died.
constexpr std::time_t kStaleSeconds = 3600;
constexpr long long kLongestDelaySeconds = 7LL * 24 * 3600;
constexpr std::size_t kLargestMetadata = 64 * 1024;
constexpr std::size_t kLargestAddress = 8 * 1024;
#ifdef _WIN32
constexpr const char* kLinkWords = "a reparse point";
#else
constexpr const char* kLinkWords = "a symbolic link";
#endif

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string MetadataJson(const PendingReport& report) {
  const nlohmann::json object = {
      {"uuid", report.uuid},
      {"flags", report.flags},
      {"attempts", report.attempts},
      {"firstFailure", IsoTime(report.firstFailure)},
      {"nextAttempt", IsoTime(report.nextAttempt)},
      {"archive", report.archive},
      {"lastReason", report.lastReason},
      {"server", report.server},
  };
  // A text that is not UTF-8 (a reason from a library, say) is written with U+FFFD in place of
  // what is not.
  return object.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool WholeNumber(const nlohmann::json& object, const char* key, long long lowest, long long highest,
                 long long& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) {
    return false;
  }
  const double number = found->get<double>();
  if (std::floor(number) != number || number < static_cast<double>(lowest) ||
      number > static_cast<double>(highest)) {
    return false;
  }
  out = static_cast<long long>(number);
  return true;
}

bool Text(const nlohmann::json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return false;
  }
  out = found->get<std::string>();
  return true;
}

}  // namespace

Spool::OpenResult Spool::Open(const HttpConfig& config, bool create, std::string& why) {
  folderPath_ = config.spool.dir;
  if (folderPath_.empty()) {
    const std::string state = StateFolder();
    if (state.empty()) {
      why = "there is no state folder (no home)";
      return OpenResult::kRefused;
    }
    folderPath_ = state + kFolderSeparator + "pending";
  }
  if (!create && NothingAt(folderPath_)) {
    return OpenResult::kMissing;
  }
  return folder_.Open(folderPath_, why) ? OpenResult::kOpen : OpenResult::kRefused;
}

std::vector<std::string> Spool::Names(std::time_t now) {
  std::vector<std::string> names;
  std::vector<std::string> stale;
  for (const std::string& name : folder_.Names()) {
    if (name[0] != '.') {
      names.push_back(name);
      continue;
    }
    FileStatus status;
    std::string why;
    if (!folder_.Status(name, status, why) || status.kind != FileStatus::Kind::kFolder ||
        !status.own) {
      continue;
    }
    // A report half written or half removed by a run that is gone.
    if (StartsWith(name, kGonePrefix) ||
        (StartsWith(name, kNewPrefix) && now - status.modified > kStaleSeconds)) {
      stale.push_back(name);
    }
  }
  for (const std::string& name : stale) {
    folder_.RemoveFolder(name);
  }
  return names;
}

bool Spool::IsEntry(const std::string& name, std::string& why) const {
  FileStatus status;
  if (!folder_.Status(name, status, why)) {
    return false;
  }
  if (status.kind == FileStatus::Kind::kLink) {
    why = kLinkWords;
    return false;
  }
  if (status.kind != FileStatus::Kind::kFolder) {
    why = "not a folder";
    return false;
  }
  // What was opened is what is checked, never what the name may name a moment later.
  PrivateFolder entry;
  if (!entry.OpenChild(folder_, name, why) || !entry.IsPrivate(why)) {
    return false;
  }
  for (const std::string& file : entry.Names()) {
    FileStatus inside;
    std::string problem;
    if (!entry.Status(file, inside, problem)) {
      problem = "cannot be read: " + problem;
    } else {
      problem = PrivateFileProblem(inside);
    }
    if (!problem.empty()) {
      why = "its file '" + file + "' " + problem;
      return false;
    }
  }
  return true;
}

Spool::LockResult Spool::Lock(const std::string& name, EntryLock& lock) {
  lock.Release();
  PrivateFolder entry;
  std::string why;
  if (!entry.OpenChild(folder_, name, why)) {
    return LockResult::kGone;
  }
  std::uint64_t volume = 0, index = 0;
  std::uint64_t folderVolume = 0, folderIndex = 0;
  FileStatus current;
  // Still the report of that name: not removed meanwhile by a run that held it.
  const auto stillThere = [&] {
    return entry.Identity(folderVolume, folderIndex) && folder_.Status(name, current, why) &&
           current.volume == folderVolume && current.index == folderIndex;
  };
  // Never made here: every report is made with its lock file, and a folder without one is not a
  // report of this spool.
  switch (entry.Lock(kLockFile, lock.lock_, volume, index, false)) {
    case PrivateFolder::LockResult::kBusy:
      return LockResult::kBusy;
    case PrivateFolder::LockResult::kMissing:
    case PrivateFolder::LockResult::kFailed:
      return stillThere() ? LockResult::kDamaged : LockResult::kGone;
    case PrivateFolder::LockResult::kLocked:
      break;
  }
  FileStatus named;
  if (entry.Status(kLockFile, named, why) && named.volume == volume && named.index == index &&
      stillThere()) {
    return LockResult::kLocked;
  }
  lock.Release();
  return LockResult::kGone;
}

bool Spool::Read(const std::string& name, PendingReport& report, std::string& address,
                 std::string& why) const {
  PrivateFolder entry;
  if (!entry.OpenChild(folder_, name, why)) {
    why = "its folder cannot be opened";
    return false;
  }
  std::string text;
  std::string metadataProblem;
  std::string addressProblem;
  const PrivateFolder::ReadResult metadataRead =
      entry.ReadSmallFile(kMetadata, kLargestMetadata, text, metadataProblem);
  const PrivateFolder::ReadResult addressRead =
      entry.ReadSmallFile(kAddress, kLargestAddress, address, addressProblem);
  if (metadataRead == PrivateFolder::ReadResult::kRefused) {
    why = std::string("its file '") + kMetadata + "' " + metadataProblem;
    return false;
  }
  if (addressRead == PrivateFolder::ReadResult::kRefused) {
    why = std::string("its file '") + kAddress + "' " + addressProblem;
    return false;
  }
  const bool readMetadata = metadataRead == PrivateFolder::ReadResult::kRead;
  const bool readAddress = addressRead == PrivateFolder::ReadResult::kRead;
  report = PendingReport();
  report.name = name;
  // Metadata nested deeper than the bound is damaged metadata: never parsed into a tree.
  const nlohmann::json object = readMetadata && QRVSysJsonNestingWithin(text)
                                    ? nlohmann::json::parse(text, nullptr, false)
                                    : nlohmann::json();
  long long flags = 0;
  std::string firstFailure;
  std::string nextAttempt;
  const bool valid =
      readMetadata && object.is_object() && Text(object, "uuid", report.uuid) &&
      WholeNumber(object, "flags", INT32_MIN, INT32_MAX, flags) &&
      WholeNumber(object, "attempts", 1, 1000000, report.attempts) &&
      Text(object, "firstFailure", firstFailure) &&
      ParseIsoTime(firstFailure, report.firstFailure) && Text(object, "nextAttempt", nextAttempt) &&
      ParseIsoTime(nextAttempt, report.nextAttempt) && Text(object, "archive", report.archive) &&
      Text(object, "lastReason", report.lastReason) && Text(object, "server", report.server);
  if (!valid) {
    why = readMetadata ? "its metadata is damaged" : "its metadata is missing";
    return false;
  }
  report.flags = static_cast<int32_t>(flags);
  FileStatus status;
  const bool archiveOk = PlainFileName(report.archive) && report.archive[0] != '.' &&
                         entry.Status(report.archive, status, why);
  if (!archiveOk) {
    why = "its copy of the report is missing";
    return false;
  }
  if (const std::string problem = PrivateFileProblem(status); !problem.empty()) {
    why = "its file '" + report.archive + "' " + problem;
    return false;
  }
  if (!readAddress || address.empty()) {
    why = "its server address is missing";
    return false;
  }
  report.bytes = status.size;
  return true;
}

bool Spool::WriteMetadata(const PendingReport& report, std::string& why) {
  PrivateFolder entry;
  return entry.OpenChild(folder_, report.name, why) &&
         entry.WriteAtomically(kMetadata, MetadataJson(report), why);
}

int Spool::OpenArchive(const PendingReport& report, long long& size, std::string& path,
                       std::string& why) const {
  PrivateFolder entry;
  if (!entry.OpenChild(folder_, report.name, why) || !entry.IsPrivate(why)) {
    why = "its folder cannot be opened: " + why;
    return -1;
  }
  const int fd = entry.OpenPrivateFile(report.archive, size, why);
  if (fd < 0) {
    why = "its file '" + report.archive + "' " + why;
    return -1;
  }
  path = entry.path() + kFolderSeparator + report.archive;
  return fd;
}

bool Spool::Create(PendingReport& report, const std::string& address, int archive,
                   std::string& why) {
  const std::string building = kNewPrefix + report.name + "-" + RandomHex(6);
  if (!folder_.MakeFolder(building, why)) {
    why = "cannot make its folder: " + why;
    return false;
  }
  PrivateFolder entry;
  bool ok = entry.OpenChild(folder_, building, why) &&
            entry.CopyInto(archive, report.archive, report.bytes, why) &&
            entry.WriteAtomically(kAddress, address, why) &&
            entry.WriteAtomically(kMetadata, MetadataJson(report), why) &&
            entry.Touch(kLockFile, why);
  if (ok) {
    entry.Flush();
  }
  // Closed before the move: on Windows a folder held open cannot be renamed.
  entry.Close();
  // Into place whole, or not at all: the move fails when a report of that name is there.
  bool taken = false;
  if (ok && !folder_.Rename(building, report.name, taken, why)) {
    if (taken) {
      why = "a report of that name is pending already";
    }
    ok = false;
  }
  if (!ok) {
    folder_.RemoveFolder(building);
    return false;
  }
  folder_.Flush();
  return true;
}

bool Spool::ReplaceArchive(PendingReport& report, int archive, std::string& why) {
  PrivateFolder entry;
  if (!entry.OpenChild(folder_, report.name, why)) {
    return false;
  }
  const std::string temporary = ".copy-" + RandomHex(6);
  long long bytes = 0;
  if (!entry.CopyInto(archive, temporary, bytes, why)) {
    return false;
  }
  if (!entry.Replace(temporary, report.archive, why)) {
    entry.RemoveFile(temporary);
    return false;
  }
  report.bytes = bytes;
  return true;
}

bool Spool::Remove(const std::string& name, EntryLock* held) {
  // Out of the pending set at once, then its files: a run that dies half-way leaves a hidden
  // folder that the next run removes, never a report half there.
  const std::string gone = kGonePrefix + name + "-" + RandomHex(6);
  bool taken = false;
  std::string why;
  if (!folder_.Rename(name, gone, taken, why)) {
    return NothingAt(folderPath_ + kFolderSeparator + name);
  }
  folder_.Flush();
  if (held != nullptr) {
    held->Release();
  }
  folder_.RemoveFolder(gone);
  return true;
}

std::string Spool::SetAside(const std::string& name) {
  const std::string aside = kSetAsidePrefix + name + "-" + RandomHex(6);
  bool taken = false;
  std::string why;
  if (!folder_.Rename(name, aside, taken, why)) {
    return std::string();
  }
  folder_.Flush();
  return aside;
}

long long RetryDelaySeconds(const SpoolSettings& settings, long long attempts,
                            long long retryAfterSeconds) {
  long long delay = settings.firstRetrySeconds;
  for (long long i = 1; i < attempts && delay < kLongestDelaySeconds; ++i) {
    delay *= 2;
  }
  delay = std::min(delay, kLongestDelaySeconds);
  return std::max(delay, std::min(retryAfterSeconds, kLongestDelaySeconds));
}
