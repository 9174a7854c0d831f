#include "PreviewWorkspace.h"

#include <memory>
#include <new>

#include "ExtractArchive.h"
#include "PreviewMark.h"
#include "SharedDirectory.h"
#include "TempName.h"
#include "WideText.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr std::size_t kNameCapacity = 512;
// The full path must stay below this many units to fit the workspace's buffer.
constexpr int kMaxFullPathUnits = 512;
constexpr char16_t kNameTemplate[] = u"apprp_XXXXXX";
constexpr int kRecursive = 1;

// The report path when it names a directory: the workspace is that directory, kept at release.
// Gives false when the path is not a usable directory.
bool IsExistingDirectory(const char16_t* reportPath) {
  ZINUnicodeString text;
  if (text.BuildFromWChar(reportPath) != 1) {
    return false;
  }
  QRVSysPath path;
  return path.Set(text) >= 0 && path.IsDirectory(0) != 0;
}

// Makes a new private directory in the temporary directory and gives its full path in `fullPath`
// (kPreviewPathCapacity units). kPreviewFailed when any step fails (a directory already made
// stays), kPreviewUnsafeDirectory when another user could swap the directory for their own.
std::int32_t MakePreviewDirectory(char16_t (&fullPath)[kPreviewPathCapacity],
                                  std::unique_ptr<PreviewMark>& mark) {
  QRVSysPath directory;
  if (QRVSysPathTemporary(directory) < 0) {
    return kPreviewFailed;
  }
  if (!IsSafeSharedDirectory(directory.GetNative())) {
    return kPreviewUnsafeDirectory;
  }
  char16_t name[kNameCapacity];
  if (CopyWide(name, kNameCapacity, kNameTemplate) != 0) {
    return kPreviewFailed;
  }
  if (MakeTempName(name, kNameCapacity, directory.GetNative().c_str()) != kTempNameOk ||
      name[0] == u'\0') {
    return kPreviewFailed;
  }
  ZINUnicodeString nameText;
  if (nameText.BuildFromWChar(name) != 1 || directory.Append(nameText) < 0) {
    return kPreviewFailed;
  }
  // Fails when the name was taken since it was chosen: the preview only ever removes a
  // directory that it made itself.
  if (directory.MakeDir() < 0) {
    return kPreviewFailed;
  }
  ZINUnicodeString fullText;
  if (directory.GetAsString(fullText) < 0 || fullText.GetLengthInChar() >= kMaxFullPathUnits) {
    return kPreviewFailed;
  }
  // Marked before anything is unpacked: a folder left behind by a dialog that was killed can then
  // be told from anything else, and removed by a later dialog. Unmarked, the new folder goes
  // again while it is still empty.
  mark = PreviewMark::Make(directory.GetNative());
  if (mark == nullptr) {
    directory.Remove(0);
    return kPreviewFailed;
  }
  fullText.ConvertToWChar(fullPath);
  return kPreviewOk;
}

}  // namespace

std::int32_t PreparePreviewWorkspace(PreviewWorkspace** slot, const char16_t* reportPath,
                                     bool* extract) {
  if (slot == nullptr || reportPath == nullptr || extract == nullptr) {
    return kPreviewFailed;
  }
  *extract = false;
  if (IsExistingDirectory(reportPath)) {
    return CreatePreviewWorkspace(slot, reportPath, false);
  }
  char16_t fullPath[kPreviewPathCapacity] = {};
  std::unique_ptr<PreviewMark> mark;
  const std::int32_t made = MakePreviewDirectory(fullPath, mark);
  if (made != kPreviewOk) {
    return made;
  }
  if (CreatePreviewWorkspace(slot, fullPath, true) != kPreviewOk) {
    return kPreviewFailed;
  }
  (*slot)->mark = mark.release();
  *extract = true;
  return kPreviewOk;
}

std::int32_t PreparePreview(PreviewWorkspace** slot, const char16_t* reportPath) {
  bool extract = false;
  const std::int32_t prepared = PreparePreviewWorkspace(slot, reportPath, &extract);
  if (prepared != kPreviewOk || !extract) {
    return prepared;
  }
  // A failed extraction undoes nothing: the directory is released with the workspace.
  return ExtractArchive(reportPath, (*slot)->path);
}

std::int32_t CreatePreviewWorkspace(PreviewWorkspace** slot, const char16_t* directory,
                                    bool removeOnRelease) {
  if (slot == nullptr || directory == nullptr ||
      BoundedWideLength(directory, kPreviewPathCapacity) >= kPreviewPathCapacity) {
    return kPreviewFailed;
  }
  auto* workspace = new PreviewWorkspace{};
  workspace->removeOnRelease = removeOnRelease;
  CopyWide(workspace->path, kPreviewPathCapacity, directory);
  *slot = workspace;
  return kPreviewOk;
}

std::int32_t GetPreviewPath(PreviewWorkspace* workspace, char16_t** path) {
  if (path == nullptr) {
    return kPreviewFailed;
  }
  if (workspace != nullptr) {
    *path = workspace->path;
  }
  return kPreviewOk;
}

std::int32_t ReleasePreview(PreviewWorkspace** slot) {
  if (slot == nullptr || *slot == nullptr) {
    return kPreviewFailed;
  }
  PreviewWorkspace* workspace = *slot;
  if (workspace->removeOnRelease) {
    ZINUnicodeString text;
    QRVSysPath path;
    if (text.BuildFromWChar(workspace->path) != 1 || path.Set(text) < 0) {
      return kPreviewFailed;
    }
    // The mark stays locked until the folder has gone: a dialog that looks meanwhile never takes
    // the folder for one whose dialog is gone, and never removes it at the same time.
    const std::int32_t removed =
        workspace->mark != nullptr ? workspace->mark->RemoveFolder(path) : path.Remove(kRecursive);
    if (removed < 0) {
      return kPreviewFailed;
    }
  }
  delete workspace->mark;
  delete workspace;
  *slot = nullptr;
  return kPreviewOk;
}
