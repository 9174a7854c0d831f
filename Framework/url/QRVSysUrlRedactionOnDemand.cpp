#include "QRVSysUrlRedactionOnDemand.h"

#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

using Loaded = ZINFrameworkEntries<QRVSysUrlRedactionEntries>;

// Loaded once, on the first call from any thread; libraries are never unloaded.
const Loaded& Redaction() {
  static const Loaded loaded =
      ZINLoadFrameworkEntries<QRVSysUrlRedactionEntries>("ZINUrl", kQRVSysUrlRedactionEntriesName);
  return loaded;
}

std::u16string Unparsable() {
  return std::u16string(kQRVSysUnparsableAddress.begin(), kQRVSysUnparsableAddress.end());
}

}  // namespace

std::string QRVSysRedactUrlUtf8OnDemand(std::string_view address) {
  if (address.empty()) {
    return std::string();
  }
  const Loaded& loaded = Redaction();
  return loaded.entries != nullptr ? loaded.entries->utf8(address)
                                   : std::string(kQRVSysUnparsableAddress);
}

std::u16string QRVSysRedactUrlUtf16OnDemand(std::u16string_view address) {
  if (address.empty()) {
    return std::u16string();
  }
  const Loaded& loaded = Redaction();
  return loaded.entries != nullptr ? loaded.entries->utf16(address) : Unparsable();
}

std::u16string QRVSysRedactUrlUtf16OnDemand(const char16_t* address) {
  return QRVSysRedactUrlUtf16OnDemand(address == nullptr ? std::u16string_view()
                                                         : std::u16string_view(address));
}

std::string QRVSysUrlRedactionLoadFailure() {
  return Redaction().failure;
}
