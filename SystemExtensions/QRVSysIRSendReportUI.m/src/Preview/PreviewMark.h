// SPDX-License-Identifier: MIT
// What proves that a folder in the temporary directory is a preview folder of a live dialog, and
// what lets the next dialog remove one whose dialog was killed before it could. A mark file is
// made inside each new preview folder before anything is unpacked into it and locked for the
// folder's whole life; the system lets the lock go with the process, however it ends. A folder
// whose mark is intact and unlocked was left by a dialog that is gone: nothing else is ever
// removed, not a folder without the mark, nor a locked one, nor another user's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The mark's name inside the folder (hidden where a leading dot hides a file) and all it holds.
inline constexpr char kPreviewMarkName[] = ".QRVSysIRSendReportPreview";
inline constexpr char kPreviewMarkText[] = "QRVSysIRSendReportUI preview folder\n";

// The name of a preview folder: "apprp_" and six letters or digits.
bool IsPreviewFolderName(const std::string& name);

class QRVSysPath;

class PreviewMark {
 public:
  // Marks the new, empty folder `folder` (its file-system name) and takes the mark's lock. Null
  // when the mark cannot be made or locked.
  static std::unique_ptr<PreviewMark> Make(const std::string& folder);
  // Lets the lock go.
  ~PreviewMark();
  PreviewMark(const PreviewMark&) = delete;
  PreviewMark& operator=(const PreviewMark&) = delete;

  // Removes the marked folder `folder` with all it holds, the lock held until the folder has
  // gone: a dialog that looks meanwhile finds the mark locked, or no mark at all. On Windows,
  // where an open file cannot be removed, the mark goes last, as its lock goes. Gives Remove's
  // status (negative on failure; the lock then stays held).
  std::int32_t RemoveFolder(QRVSysPath& folder);

 private:
  explicit PreviewMark(std::intptr_t handle) : handle_(handle) {}
  void Close();
  std::intptr_t handle_;  // the mark, open and locked: a descriptor, or a HANDLE on Windows
};

// Removes each preview folder in the temporary directory `temporary` (its file-system name) whose
// dialog is gone: this user's folder itself (never a link to one), of a preview folder's name,
// holding an intact mark that nobody holds locked. Gives the names of the folders removed.
std::vector<std::string> RemoveAbandonedPreviews(const std::string& temporary);
