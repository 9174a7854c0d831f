#include <cerrno>
#include <cstring>

#include "VendorConfig.h"
#include "VendorConfigSystem.h"

VendorConfigFound LoadVendorConfig(const CatalogKeyTest& isCatalogKey, VendorConfig& config,
                                   VendorConfigRefusal& refusal) {
  config = VendorConfig();
  std::string named;
  if (!VendorConfigFromEnvironment(named)) {
    refusal.file = kVendorConfigVariable;
    refusal.why = "cannot be read: the name is not valid Unicode";
    return VendorConfigFound::kRefused;
  }
  const bool explicitFile = !named.empty();
  const std::string path = explicitFile ? named : BesideDialogLibrary(kVendorConfigFileName);
  if (path.empty()) {
    return VendorConfigFound::kNone;
  }
  std::string text;
  std::string why;
  switch (ReadVendorFile(path, text, why)) {
    case VendorFileRead::kRead:
      return ParseVendorConfig(text, path, isCatalogKey, config, refusal)
                 ? VendorConfigFound::kRead
                 : VendorConfigFound::kRefused;
    case VendorFileRead::kMissing:
      if (!explicitFile) {
        return VendorConfigFound::kNone;
      }
      // A file that was named and is not there is a mistake, not a wish for the plain dialog.
      why = std::strerror(ENOENT);
      break;
    case VendorFileRead::kFailed:
      break;
  }
  refusal.file = path;
  refusal.why = "cannot be read: " + why;
  return VendorConfigFound::kRefused;
}
