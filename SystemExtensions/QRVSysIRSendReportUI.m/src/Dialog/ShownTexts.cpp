// SPDX-License-Identifier: MIT
// The texts the dialog shows: each is taken from the message catalog exactly as the plain dialog
// takes it; a vendor's dialog then puts the vendor's own texts and names over it.
#include "DialogTexts.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "VendorTexts.h"

ZINUnicodeString QRVSysWatchDogSendReportCmd::Text(const DialogText& text,
                                                   const ZINUnicodeString* parameters,
                                                   int count) const {
  const ZINUnicodeString catalogText = FetchText(text, parameters, count);
  if (vendor == nullptr) {
    return catalogText;
  }
  VendorTextRequest request;
  request.key = text.key;
  request.parameters = parameters;
  request.count = count;
  if (const NamedVariant* variant = NamedVariantOf(text)) {
    request.namedKey = variant->named.key;
    request.namedDefault = ZINUnicodeString(variant->named.defaultText);
    request.name =
        variant->name == NameInText::kVendor ? vendor->vendorName : vendor->applicationName;
  }
  return VendorText(*vendor, kCatalogName, request, catalogText);
}

ZINUnicodeString QRVSysWatchDogSendReportCmd::Text(const char* key,
                                                   const ZINUnicodeString& defaultText) const {
  const ZINUnicodeString catalogText = FetchText(key, defaultText);
  if (vendor == nullptr) {
    return catalogText;
  }
  VendorTextRequest request;
  request.key = key;
  return VendorText(*vendor, kCatalogName, request, catalogText);
}
