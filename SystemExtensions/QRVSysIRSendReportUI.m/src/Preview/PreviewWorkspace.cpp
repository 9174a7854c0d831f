#include "Preview/PreviewWorkspace.h"

#include <new>

#include "Platform/TempName.h"
#include "Preview/ExtractArchive.h"
#include "WideText.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr std::size_t kNameCapacity = 512;
// The full path must stay below this many units to fit the workspace's buffer.
constexpr int kMaxFullPathUnits = 512;
constexpr char16_t kNameTemplate[] = u"apprp_XXXXXX";
constexpr int kRecursive = 1;

std::size_t BoundedLength(const char16_t* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != u'\0') {
    ++n;
  }
  return n;
}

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
// (kPreviewPathCapacity units). False when any step fails; a directory already made stays.
bool MakePreviewDirectory(char16_t (&fullPath)[kPreviewPathCapacity]) {
  QRVSysPath directory;
  if (QRVSysPathTemporary(directory) < 0) {
    return false;
  }
  char16_t name[kNameCapacity];
  if (CopyWide(name, kNameCapacity, kNameTemplate) != 0) {
    return false;
  }
  if (MakeTempName(name, kNameCapacity, directory.GetNative().c_str()) != kTempNameOk ||
      name[0] == u'\0') {
    return false;
  }
  ZINUnicodeString nameText;
  if (nameText.BuildFromWChar(name) != 1 || directory.Append(nameText) < 0) {
    return false;
  }
  // Fails when the name was taken since it was chosen: the preview only ever removes a
  // directory that it made itself.
  if (directory.MakeDir() < 0) {
    return false;
  }
  ZINUnicodeString fullText;
  if (directory.GetAsString(fullText) < 0 || fullText.GetLengthInChar() >= kMaxFullPathUnits) {
    return false;
  }
  fullText.ConvertToWChar(fullPath);
  return true;
}

}  // namespace

std::int32_t PreparePreview(PreviewWorkspace** slot, const char16_t* reportPath) {
  if (slot == nullptr || reportPath == nullptr) {
    return kPreviewFailed;
  }
  if (IsExistingDirectory(reportPath)) {
    return CreatePreviewWorkspace(slot, reportPath, false);
  }
  char16_t fullPath[kPreviewPathCapacity] = {};
  if (!MakePreviewDirectory(fullPath) || CreatePreviewWorkspace(slot, fullPath, true) != 0) {
    return kPreviewFailed;
  }
  // A failed extraction undoes nothing: the directory is released with the workspace.
  return ExtractArchive(reportPath, fullPath);
}

std::int32_t CreatePreviewWorkspace(PreviewWorkspace** slot, const char16_t* directory,
                                    bool removeOnRelease) {
  if (slot == nullptr || directory == nullptr ||
      BoundedLength(directory, kPreviewPathCapacity) >= kPreviewPathCapacity) {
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
    if (text.BuildFromWChar(workspace->path) != 1 || path.Set(text) < 0 ||
        path.Remove(kRecursive) < 0) {
      return kPreviewFailed;
    }
  }
  delete workspace;
  *slot = nullptr;
  return kPreviewOk;
}
