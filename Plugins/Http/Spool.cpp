#include "Spool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "HttpConfigFile.h"
#include "PluginFiles.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysJsonDepth.h"
#include "ZINFramework/QRVSysStateFolder.h"

namespace {

constexpr const char* kMetadata = "metadata.json";
constexpr const char* kAddress = "address";
constexpr const char* kFields = "fields";
constexpr const char* kLockFile = "lock";
constexpr const char* kNewPrefix = ".new-";
constexpr const char* kGonePrefix = ".gone-";
constexpr const char* kSetAsidePrefix = ".damaged-";
constexpr const char* kMarker = ".QRVSysIRSendReport-spool";
constexpr const char* kMarkerText = "QRVSysIRSendReport spool ";
constexpr std::size_t kMarkerIdLength = 16;      // hex digits
constexpr std::size_t kRandomSuffixLength = 12;  // hex digits, RandomHex(6)
// A set-aside name keeps this much of the name it had, so that it stays within a file name's
// bounds whatever that was.
constexpr std::size_t kLongestKeptName = 150;
constexpr long long kDaySeconds = 24LL * 3600;
// A report being written by a run that is still alive is younger than this; an older one was
// left by a run that died.
constexpr std::time_t kStaleSeconds = 3600;
constexpr std::size_t kLargestMetadata = 64 * 1024;
constexpr std::size_t kLargestAddress = 8 * 1024;
// Two texts of at most a few thousand characters, each at most four bytes in UTF-8 and six in a
// JSON escape.
constexpr std::size_t kLargestFields = 256 * 1024;
#ifdef _WIN32
constexpr const char* kLinkWords = "a reparse point";
#else
constexpr const char* kLinkWords = "a symbolic link";
#endif

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsLowerHex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool IsDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether `name` is a report's name as the spool gives it: FileNameOf of some identifier.
bool IsReportName(const std::string& name) {
  if (name == "%") {
    return true;
  }
  if (name.empty() || name[0] == '.') {
    return false;
  }
  std::string uuid;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      uuid += name[i];
      continue;
    }
    const std::string hex = name.substr(i + 1, 2);
    if (hex.size() != 2 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
      return false;
    }
    uuid += static_cast<char>(std::stoi(hex, nullptr, 16));
    i += 2;
  }
  return FileNameOf(uuid) == name;
}

// Splits "<rest>-<hex>" with a random suffix as the spool makes them; false when `name` is not so.
bool CutRandomSuffix(const std::string& name, std::string& rest) {
  const std::size_t dash = name.rfind('-');
  if (dash == std::string::npos || name.size() - dash - 1 != kRandomSuffixLength ||
      !IsLowerHex(name.substr(dash + 1))) {
    return false;
  }
  rest = name.substr(0, dash);
  return true;
}

// A report being made or removed: "<prefix><report name>-<random>".
bool IsPassingName(const std::string& name, const char* prefix) {
  std::string rest;
  return StartsWith(name, prefix) && CutRandomSuffix(name, rest) &&
         IsReportName(rest.substr(std::string(prefix).size()));
}

// A set-aside entry: ".damaged-<name>-<marker id>-<time>-<random>", or as spools before markers
// named them, ".damaged-<name>-<random>" (`id` empty then).
bool ParseSetAside(const std::string& name, std::string& id, std::time_t& time) {
  id.clear();
  time = 0;
  std::string rest;
  if (!StartsWith(name, kSetAsidePrefix) || !CutRandomSuffix(name, rest) ||
      rest.size() <= std::string(kSetAsidePrefix).size()) {
    return false;
  }
  const std::size_t timeDash = rest.rfind('-');
  const std::size_t idDash = timeDash == std::string::npos || timeDash == 0
                                 ? std::string::npos
                                 : rest.rfind('-', timeDash - 1);
  if (idDash == std::string::npos) {
    return true;
  }
  const std::string idText = rest.substr(idDash + 1, timeDash - idDash - 1);
  const std::string timeText = rest.substr(timeDash + 1);
  if (idText.size() == kMarkerIdLength && IsLowerHex(idText) && IsDecimal(timeText) &&
      idDash > std::string(kSetAsidePrefix).size()) {
    id = idText;
    time = static_cast<std::time_t>(std::stoll(timeText));
  }
  return true;
}

// The marker's temporary file while it is being written.
bool IsMarkerTemporary(const std::string& name) {
  const std::string start = std::string(".") + kMarker + ".";
  return StartsWith(name, start.c_str()) && EndsWith(name, ".tmp") &&
         IsLowerHex(name.substr(start.size(), name.size() - start.size() - 4));
}

nlohmann::json FormJson(const ReportForm& form) {
  nlohmann::json annotations = nlohmann::json::object();
  for (const auto& [name, value] : form.annotations) {
    annotations[name] = value;
  }
  return {
      {"protocol", ProtocolName(form.protocol)},
      {"product", form.product},
      {"version", form.version},
      {"clientId", form.clientId ? nlohmann::json(*form.clientId) : nlohmann::json(nullptr)},
      {"annotations", annotations},
      {"attachments", AttachmentModeName(form.attachments)},
      {"gzip", form.gzip},
      {"commentField", form.commentField},
      {"emailField", form.emailField},
  };
}

// The form as FormJson wrote it; false for anything a configuration would refuse.
bool ReadForm(const nlohmann::json& object, ReportForm& form) {
  const auto text = [&object](const char* key, std::string& out) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
      return false;
    }
    out = found->get<std::string>();
    return true;
  };
  std::string protocol;
  std::string attachments;
  if (!object.is_object() || !text("protocol", protocol) ||
      !ProtocolByName(protocol, form.protocol) || !text("product", form.product) ||
      !text("version", form.version) || !text("attachments", attachments) ||
      !AttachmentModeByName(attachments, form.attachments)) {
    return false;
  }
  const auto clientId = object.find("clientId");
  const auto annotations = object.find("annotations");
  const auto gzip = object.find("gzip");
  if (clientId == object.end() || !(clientId->is_null() || clientId->is_string()) ||
      annotations == object.end() || !annotations->is_object() || gzip == object.end() ||
      !gzip->is_boolean()) {
    return false;
  }
  if (clientId->is_string()) {
    form.clientId = clientId->get<std::string>();
    if (form.clientId->empty()) {
      return false;
    }
  }
  form.gzip = gzip->get<bool>();
  // Absent from a form kept before the user's texts were sent: the defaults.
  for (const auto& [key, field] :
       {std::pair<const char*, std::string*>{"commentField", &form.commentField},
        {"emailField", &form.emailField}}) {
    if (object.count(key) != 0 && (!text(key, *field) || field->empty())) {
      return false;
    }
  }
  for (const auto& [name, value] : annotations->items()) {
    if (name.empty() || !value.is_string() || ReservedField(form.protocol, name)) {
      return false;
    }
    form.annotations.emplace_back(name, value.get<std::string>());
  }
  return true;
}

std::string MetadataJson(const PendingReport& report) {
  nlohmann::json object = {
      {"uuid", report.uuid},
      {"flags", report.flags},
      {"attempts", report.attempts},
      {"firstFailure", IsoTime(report.firstFailure)},
      {"nextAttempt", IsoTime(report.nextAttempt)},
      {"archive", report.archive},
      {"lastReason", report.lastReason},
      {"server", report.server},
  };
  if (report.form) {
    object["form"] = FormJson(*report.form);
  }
  // A text that is not UTF-8 (a reason from a library, say) is written with U+FFFD in place of
  // what is not.
  return object.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Goes through a double, so 3 and 3.0 both pass and 2.5 does not. Both bounds are inclusive and
// are tested before the cast, which keeps the conversion in range; out is untouched on failure.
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

ReportForm FormOf(const HttpConfig& config) {
  ReportForm form;
  form.protocol = config.protocol;
  form.product = config.product;
  form.version = config.version;
  form.clientId = config.clientId;
  form.annotations = config.annotations;
  form.attachments = config.attachments;
  form.gzip = config.gzip;
  form.commentField = config.commentField;
  form.emailField = config.emailField;
  return form;
}

HttpConfig WithForm(const HttpConfig& config, const ReportForm& form) {
  HttpConfig formed = config;
  formed.protocol = form.protocol;
  formed.product = form.product;
  formed.version = form.version;
  formed.clientId = form.clientId;
  formed.annotations = form.annotations;
  formed.attachments = form.attachments;
  formed.gzip = form.gzip;
  formed.commentField = form.commentField;
  formed.emailField = form.emailField;
  return formed;
}

Spool::OpenResult Spool::Open(const HttpConfig& config, bool create, std::string& why) {
  folderPath_ = config.spool.dir;
  const bool atDefaultPlace = folderPath_.empty();
  if (atDefaultPlace) {
    const std::string state = QRVSysStateFolder();
    if (state.empty()) {
      why = "there is no state folder (no home)";
      return OpenResult::kRefused;
    }
    folderPath_ = state + kFolderSeparator + "pending";
  }
  if (!create && NothingAt(folderPath_)) {
    return OpenResult::kMissing;
  }
  if (!folder_.Open(folderPath_, why)) {
    return OpenResult::kRefused;
  }
  switch (ReadMarker(why)) {
    case MarkerResult::kRead:
      return OpenResult::kOpen;
    case MarkerResult::kRefused:
      folder_.Close();
      return OpenResult::kRefused;
    case MarkerResult::kMissing:
      break;
  }
  // A folder this plug-in did not mark is its own only when it holds nothing, or when it is the
  // default spool of a version that made no marker yet and holds only what such a spool holds.
  std::vector<std::string> names;
  for (const std::string& name : folder_.Names()) {
    if (!IsMarkerTemporary(name)) {
      names.push_back(name);
    }
  }
  if (!names.empty() && !atDefaultPlace) {
    why = std::string("not empty and without the spool's marker '") + kMarker + "'";
    folder_.Close();
    return OpenResult::kRefused;
  }
  std::string stranger;
  if (!names.empty() && !HoldsOnlySpoolEntries(names, stranger)) {
    why = std::string("without the spool's marker '") + kMarker + "' and holding '" + stranger +
          "', which no spool makes";
    folder_.Close();
    return OpenResult::kRefused;
  }
  unsigned char id[kMarkerIdLength / 2];
  RandomBytes(id, sizeof id);
  std::string text = kMarkerText;
  static const char kHex[] = "0123456789abcdef";
  for (const unsigned char byte : id) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  // Another process may mark it at the same time: the marker that stays is the one used.
  if (!folder_.WriteAtomically(kMarker, text + "\n", why) ||
      ReadMarker(why) != MarkerResult::kRead) {
    why = std::string("its marker '") + kMarker + "' cannot be written: " + why;
    folder_.Close();
    return OpenResult::kRefused;
  }
  return OpenResult::kOpen;
}

Spool::MarkerResult Spool::ReadMarker(std::string& why) {
  std::string text;
  std::string problem;
  switch (folder_.ReadSmallFile(kMarker, 256, text, problem)) {
    case PrivateFolder::ReadResult::kMissing:
      return MarkerResult::kMissing;
    case PrivateFolder::ReadResult::kRefused:
      why = std::string("its marker '") + kMarker + "' " + problem;
      return MarkerResult::kRefused;
    case PrivateFolder::ReadResult::kRead:
      break;
  }
  const std::size_t start = std::string(kMarkerText).size();
  if (text.size() != start + kMarkerIdLength + 1 || !StartsWith(text, kMarkerText) ||
      text.back() != '\n' || !IsLowerHex(text.substr(start, kMarkerIdLength))) {
    why = std::string("its marker '") + kMarker + "' is damaged";
    return MarkerResult::kRefused;
  }
  marker_ = text.substr(start, kMarkerIdLength);
  return MarkerResult::kRead;
}

Spool::~Spool() {
  if (removed_) {
    folder_.Flush();
  }
}

bool Spool::HoldsOnlySpoolEntries(const std::vector<std::string>& names, std::string& why) const {
  for (const std::string& name : names) {
    std::string id;
    std::time_t time = 0;
    FileStatus status;
    std::string problem;
    const bool folder = folder_.Status(name, status, problem) &&
                        status.kind == FileStatus::Kind::kFolder && status.own;
    if (ParseSetAside(name, id, time) ||
        (folder && (IsPassingName(name, kNewPrefix) || IsPassingName(name, kGonePrefix)))) {
      continue;
    }
    // A report: its folder holds its files and nothing else.
    PrivateFolder entry;
    bool report = folder && IsReportName(name) && entry.OpenChild(folder_, name, problem);
    bool ownFiles = false;
    for (const std::string& file : report ? entry.Names() : std::vector<std::string>()) {
      FileStatus inside;
      report = report && entry.Status(file, inside, problem) &&
               inside.kind == FileStatus::Kind::kRegular;
      ownFiles = ownFiles || file == kMetadata || file == kLockFile;
    }
    if (!report || !ownFiles) {
      why = name;
      return false;
    }
  }
  return true;
}

std::vector<std::string> Spool::Names(std::time_t now, std::vector<std::string>* others) {
  std::vector<std::string> names;
  std::vector<std::string> stale;
  for (const std::string& name : folder_.Names()) {
    if (name[0] != '.') {
      if (IsReportName(name)) {
        names.push_back(name);
      } else if (others != nullptr) {
        others->push_back(name);
      }
      continue;
    }
    FileStatus status;
    std::string why;
    if (!folder_.Status(name, status, why) || status.kind != FileStatus::Kind::kFolder ||
        !status.own) {
      continue;
    }
    // A report half written or half removed by a run that is gone.
    if (IsPassingName(name, kGonePrefix) ||
        (IsPassingName(name, kNewPrefix) && now - status.modified > kStaleSeconds)) {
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
      Text(object, "lastReason", report.lastReason) && Text(object, "server", report.server) &&
      (object.count("form") == 0 || ReadForm(object.at("form"), report.form.emplace()));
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
  std::string fieldsText;
  std::string fieldsProblem;
  const PrivateFolder::ReadResult fieldsRead =
      entry.ReadSmallFile(kFields, kLargestFields, fieldsText, fieldsProblem);
  if (fieldsRead == PrivateFolder::ReadResult::kRefused) {
    why = std::string("its file '") + kFields + "' " + fieldsProblem;
    return false;
  }
  if (fieldsRead == PrivateFolder::ReadResult::kRead &&
      !ParseFieldsJson(fieldsText, report.fields)) {
    why = std::string("its file '") + kFields + "' is damaged";
    return false;
  }
  report.bytes = status.size;
  return true;
}

bool Spool::WriteFields(const PendingReport& report, std::string& why) {
  PrivateFolder entry;
  if (!entry.OpenChild(folder_, report.name, why)) {
    return false;
  }
  if (report.fields.empty()) {
    entry.RemoveFile(kFields);
    return true;
  }
  return entry.WriteAtomically(kFields, FieldsJson(report.fields), why);
}

// Writes the whole document from the report, not just what changed, so start from one filled by
// Read or Create. The entry's folder must exist already.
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
  // Every file is flushed as it is written; the folder once, for all of them, before it moves.
  PrivateFolder entry;
  const auto later = PrivateFolder::MoveSync::kByFlush;
  bool ok = entry.OpenChild(folder_, building, why) &&
            entry.CopyInto(archive, report.archive, report.bytes, why) &&
            entry.WriteAtomically(kAddress, address, why, later) &&
            (report.fields.empty() ||
             entry.WriteAtomically(kFields, FieldsJson(report.fields), why, later)) &&
            entry.WriteAtomically(kMetadata, MetadataJson(report), why, later) &&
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

// The old archive stays in place until the new copy is complete, and report.bytes changes only on
// success. The metadata is not touched; a caller that changed other fields must call WriteMetadata
// itself.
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
  // Not synced here: a report that comes back after a power cut costs one more send or drop,
  // never a report; the spool syncs its folder once when it goes.
  removed_ = true;
  if (held != nullptr) {
    held->Release();
  }
  folder_.RemoveFolder(gone);
  return true;
}

std::string Spool::SetAside(const std::string& name, std::time_t now) {
  if (!IsReportName(name)) {
    return std::string();
  }
  const std::string aside = kSetAsidePrefix + name.substr(0, kLongestKeptName) + "-" + marker_ +
                            "-" + std::to_string(static_cast<long long>(now)) + "-" +
                            RandomHex(kRandomSuffixLength / 2);
  bool taken = false;
  std::string why;
  if (!folder_.Rename(name, aside, taken, why)) {
    return std::string();
  }
  folder_.Flush();
  return aside;
}

void Spool::TidySetAside(
    const SpoolSettings& settings, std::time_t now,
    const std::function<void(const std::string& name, const std::string& why)>& removed) {
  struct Aside {
    std::string name;
    std::time_t time;
    long long bytes;
    bool folder;
  };
  std::vector<Aside> entries;
  for (const std::string& name : folder_.Names()) {
    std::string id;
    std::time_t time = 0;
    FileStatus status;
    std::string why;
    // Only what this spool set aside: never what an earlier version set aside, perhaps from a
    // folder that was not its own.
    if (!ParseSetAside(name, id, time) || id.empty() || id != marker_ ||
        !folder_.Status(name, status, why)) {
      continue;
    }
    Aside entry{name, time, 0, status.kind == FileStatus::Kind::kFolder};
    if (status.kind == FileStatus::Kind::kRegular) {
      entry.bytes = status.size;
    }
    PrivateFolder inside;
    if (entry.folder && inside.OpenChild(folder_, name, why)) {
      for (const std::string& file : inside.Names()) {
        FileStatus fileStatus;
        if (inside.Status(file, fileStatus, why) && fileStatus.kind == FileStatus::Kind::kRegular) {
          entry.bytes += fileStatus.size;
        }
      }
    }
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(), [](const Aside& a, const Aside& b) {
    return a.time != b.time ? a.time < b.time : a.name < b.name;
  });
  // A folder is emptied of its files, never descended into; a link is removed itself.
  const auto discard = [this](const Aside& entry) {
    return entry.folder ? folder_.RemoveFolder(entry.name) : folder_.RemoveFile(entry.name);
  };
  std::vector<Aside> kept;
  for (const Aside& entry : entries) {
    if (now - entry.time > settings.maxAgeDays * kDaySeconds && discard(entry)) {
      removed(entry.name, "older than " + std::to_string(settings.maxAgeDays) + " days");
    } else {
      kept.push_back(entry);
    }
  }
  std::size_t count = kept.size();
  long long bytes = 0;
  for (const Aside& entry : kept) {
    bytes += entry.bytes;
  }
  for (const Aside& entry : kept) {
    if (count <= kMostSetAside && bytes <= settings.maxBytes) {
      break;
    }
    const std::string why =
        count > kMostSetAside
            ? "more than " + std::to_string(kMostSetAside) + " entries are set aside"
            : "what is set aside holds more than " + std::to_string(settings.maxBytes) + " bytes";
    if (discard(entry)) {
      --count;
      bytes -= entry.bytes;
      removed(entry.name, why + ", the oldest go first");
    }
  }
  folder_.Flush();
}

long long RetryDelaySeconds(const SpoolSettings& settings, long long attempts,
                            long long retryAfterSeconds) {
  long long delay = settings.firstRetrySeconds;
  for (long long i = 1; i < attempts && delay < kLongestRetryDelaySeconds; ++i) {
    delay *= 2;
  }
  delay = std::min(delay, kLongestRetryDelaySeconds);
  return std::max(delay, std::min(retryAfterSeconds, kLongestRetryDelaySeconds));
}
