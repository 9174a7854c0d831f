// SPDX-License-Identifier: MIT
// The dialog's texts: keys of the catalog "QRVSysIRSendReportUI" with their English defaults.
#pragma once

#include <string>

#include "ZINFramework/ZINMsgCatalog.h"
#include "ZINFramework/ZINString.h"

// Every lookup below passes this name. Being inline, the constants can stand in a header that
// several source files include.
inline constexpr const char* kCatalogName = "QRVSysIRSendReportUI";

// Owns nothing: both pointers refer to string literals in the entries below, which live as long as
// the program.
struct DialogText {
  const char* key;
  const char* defaultText;
};

// A "(Default)" mark on the screen shows that the catalog had no text for the key. Entries without
// the mark, such as kUuidLabel, give no such sign.
inline constexpr DialogText kMainTitle{"MainTitle",
                                       "(Default) Orbelune - Application Information Report"};
// Adjacent literals are joined with nothing between them, so each piece carries its own space or
// line break at its end.
inline constexpr DialogText kMainDescriptionCrash{
    "MainDescriptionCrash",
    "(Default) Your application has recently crashed. To help improve it, you can send the \n"
    "system's crash log files to the programmers working on this program, so \n"
    "they can use the information in it to fix the bug."};
inline constexpr DialogText kMainDescriptionSession{
    "MainDescriptionSession", "(Default) Thank you for using Orbelune products."};
inline constexpr DialogText kUuidLabel{"ReportUuidLabel", "Uuid"};
inline constexpr DialogText kAutoAnalyzeLabel{"ReportForceAutoAnalyzeCheckLabel",
                                              "Generate Full Report Now"};
inline constexpr DialogText kPreviewLabel{"ReportPreviewContent", "(Default) Preview Content"};
inline constexpr DialogText kPrivacyLabel{"ReportViewPrivacyPolicy",
                                          "(Default) View Privacy Policy"};
inline constexpr DialogText kRememberLabel{"ReportDoNotAskAgain", "(Default) Remember Me"};
inline constexpr DialogText kDoNotSendLabel{"ReportDoSendNOLabel", "(Default) Do Not Send"};
inline constexpr DialogText kSendLabel{"ReportDoSendYESLabel", "(Default) Send Report"};
inline constexpr DialogText kPrivacyContent{
    "PrivacyPolicyContent",
    "(Default) [...] you benefit from the right to access and require rectification of the "
    "personal information that has been collected about you and you may exercise this right at "
    "any time by contacting Orbelune Support [...]."};
// The row that shows long work under the decision buttons. "%1" and "%2" are filled in.
inline constexpr DialogText kSendingText{"WorkSending", "Sending the report..."};
// With the parameters "1.5 MB" and "4 MB" this reads "Sending the report... 1.5 MB of 4 MB". A
// translation may place the numbers in another order.
inline constexpr DialogText kSendingBytesText{"WorkSendingBytes", "Sending the report... %1 of %2"};
inline constexpr DialogText kMegabytesText{"WorkMegabytes", "%1 MB"};
// A catalog entry too, so that a language can write 1,5 instead of 1.5.
inline constexpr DialogText kDecimalSeparatorText{"WorkDecimalSeparator", "."};
// The last % is the percent sign itself: "40" gives "Unpacking the report... 40%".
inline constexpr DialogText kUnpackingText{"WorkUnpacking", "Unpacking the report... %1%"};
inline constexpr DialogText kPreparingText{"WorkPreparing", "Preparing the full report..."};
inline constexpr DialogText kCancelLabel{"WorkCancel", "Cancel"};
// The counting label's base; without it in the catalog, the default button's own title.
inline constexpr const char* kCountdownLabelKey = "ReportDoSendLabel";

// The rows of a vendor's dialog for the person's words; the hint replaces the address's label
// while what was typed there does not look like an address.
inline constexpr DialogText kCommentLabel{
    "ReportCommentLabel", "What were you doing when the problem happened? (optional)"};
inline constexpr DialogText kEmailLabel{"ReportEmailLabel",
                                        "E-mail address, if we may contact you (optional)"};
inline constexpr DialogText kEmailHint{
    "ReportEmailHint",
    "E-mail address (optional): this does not look like one; it is sent as typed"};

// What became of a report the person chose to send, told in a vendor's dialog. "%1" is the
// server's report ID, or the plug-in's reason.
inline constexpr DialogText kOutcomeSent{"OutcomeSent",
                                         "The report was sent. Thank you. Report ID: %1"};
inline constexpr DialogText kOutcomeSentNoId{"OutcomeSentNoId", "The report was sent. Thank you."};
inline constexpr DialogText kOutcomeKept{
    "OutcomeKept", "The report could not be sent now. It will be sent automatically later."};
inline constexpr DialogText kOutcomeFailed{"OutcomeFailed", "The report could not be sent: %1"};
inline constexpr DialogText kOutcomeNotSent{"OutcomeNotSent", "The report could not be sent."};
inline constexpr DialogText kOutcomeCloseLabel{"OutcomeClose", "Close"};

// The restart check button of a vendor's crash dialog.
inline constexpr DialogText kRestartLabel{"ReportRestartLabel", "Restart the application"};

// The variants that say the vendor's or the application's name (as "%1"), written as a translator
// words each sentence: a dialog whose vendor configuration sets the name shows them instead.
enum class NameInText { kVendor, kApplication };
struct NamedVariant {
  const DialogText* plain;
  DialogText named;
  NameInText name;
};
inline constexpr NamedVariant kNamedVariants[] = {
    {&kMainTitle,
     {"MainTitleVendor", "(Default) %1 - Application Information Report"},
     NameInText::kVendor},
    {&kMainDescriptionSession,
     {"MainDescriptionSessionVendor", "(Default) Thank you for using %1 products."},
     NameInText::kVendor},
    {&kPrivacyContent,
     {"PrivacyPolicyContentVendor",
      "(Default) [...] you benefit from the right to access and require rectification of the "
      "personal information that has been collected about you and you may exercise this right "
      "at any time by contacting %1 Support [...]."},
     NameInText::kVendor},
    {&kMainDescriptionCrash,
     {"MainDescriptionCrashApp",
      "(Default) %1 has recently crashed. To help improve it, you can send the \n"
      "system's crash log files to the programmers working on this program, so \n"
      "they can use the information in it to fix the bug."},
     NameInText::kApplication},
    {&kRestartLabel, {"ReportRestartLabelApp", "Restart %1"}, NameInText::kApplication},
};

// The named variant of `text`, or null when it has none.
inline const NamedVariant* NamedVariantOf(const DialogText& text) {
  for (const NamedVariant& variant : kNamedVariants) {
    if (variant.plain == &text) {
      return &variant;
    }
  }
  return nullptr;
}

// Every key the dialog looks up: the keys a vendor's texts may replace.
inline constexpr const char* kCatalogKeys[] = {kMainTitle.key,
                                               kMainDescriptionCrash.key,
                                               kMainDescriptionSession.key,
                                               kUuidLabel.key,
                                               kAutoAnalyzeLabel.key,
                                               kPreviewLabel.key,
                                               kPrivacyLabel.key,
                                               kRememberLabel.key,
                                               kDoNotSendLabel.key,
                                               kSendLabel.key,
                                               kPrivacyContent.key,
                                               kSendingText.key,
                                               kSendingBytesText.key,
                                               kMegabytesText.key,
                                               kDecimalSeparatorText.key,
                                               kUnpackingText.key,
                                               kPreparingText.key,
                                               kCancelLabel.key,
                                               kCountdownLabelKey,
                                               kRestartLabel.key,
                                               kCommentLabel.key,
                                               kEmailLabel.key,
                                               kEmailHint.key,
                                               kOutcomeSent.key,
                                               kOutcomeSentNoId.key,
                                               kOutcomeKept.key,
                                               kOutcomeFailed.key,
                                               kOutcomeNotSent.key,
                                               kOutcomeCloseLabel.key};

inline bool IsCatalogKey(const std::string& key) {
  for (const char* known : kCatalogKeys) {
    if (key == known) {
      return true;
    }
  }
  for (const NamedVariant& variant : kNamedVariants) {
    if (key == variant.named.key) {
      return true;
    }
  }
  return false;
}

// The catalog's text for `key`, or `defaultText`.
inline ZINUnicodeString FetchText(const char* key, const ZINUnicodeString& defaultText) {
  // No parameters are passed, so a text with "%1" needs the overload that takes them.
  return ZINMsgCatalog::BuildMessage(ZINString(kCatalogName), ZINString(key), nullptr, 0,
                                     defaultText, nullptr);
}
inline ZINUnicodeString FetchText(const DialogText& text) {
  return FetchText(text.key, ZINUnicodeString(text.defaultText));
}
// The same with "%1".."%9" replaced by `parameters`.
inline ZINUnicodeString FetchText(const DialogText& text, const ZINUnicodeString* parameters,
                                  int count) {
  // parameters[0] fills "%1", parameters[1] fills "%2" and so on; the array must hold at least
  // count strings.
  return ZINMsgCatalog::BuildMessage(ZINString(kCatalogName), ZINString(text.key), parameters,
                                     count, ZINUnicodeString(text.defaultText), nullptr);
}
