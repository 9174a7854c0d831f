// SPDX-License-Identifier: MIT
// The library's paths on Windows: their \\?\ form, what is refused, and the access-list rule of
// the shared directory.
#include "SystemPath_win.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace {

TEST(ToSystemPath, drivePathsAreTakenAsWrittenAndStreamsRefused) {
  struct Case {
    const char* name;
    std::u16string path;
    bool converted;
    std::wstring system;
  };
  // Converted does not mean prefixed: paths with dot components, relative paths and share paths
  // succeed and come out unchanged. Among the refusals, "C:f.txt" shows that a drive letter's
  // colon passes only with a separator behind it or at the path's end.
  const std::vector<Case> cases = {
      {"drive_path", u"C:\\dir\\f.txt", true, L"\\\\?\\C:\\dir\\f.txt"},
      {"forward_and_doubled_separators", u"C:/dir//f.txt", true, L"\\\\?\\C:\\dir\\f.txt"},
      {"device_name_is_a_name", u"C:\\dir\\CON", true, L"\\\\?\\C:\\dir\\CON"},
      {"trailing_dot_and_space_stay", u"C:\\dir\\a. ", true, L"\\\\?\\C:\\dir\\a. "},
      {"outside_the_bmp", u"C:\\d\\\U0001F600", true, L"\\\\?\\C:\\d\\\U0001F600"},
      {"dot_components_are_left_to_windows", u"C:\\dir\\..\\f.txt", true, L"C:\\dir\\..\\f.txt"},
      {"literal_stays", u"\\\\?\\C:\\x\\y", true, L"\\\\?\\C:\\x\\y"},
      {"relative_stays", u"dir\\f.txt", true, L"dir\\f.txt"},
      {"unc_stays", u"\\\\server\\share\\f", true, L"\\\\server\\share\\f"},
      {"stream", u"C:\\dir\\f.txt:stream", false, L""},
      {"default_stream", u"C:\\dir\\f.txt::$DATA", false, L""},
      {"stream_of_a_literal_path", u"\\\\?\\C:\\dir\\f:s", false, L""},
      {"drive_relative", u"C:f.txt", false, L""},
      {"stream_of_a_relative_path", u"f.txt:s", false, L""},
      {"lone_surrogate", std::u16string(u"C:\\d\\") + char16_t(0xD800), false, L""},
      {"empty", u"", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects this value, so a conversion that reports success without writing its output
    // fails the comparison below.
    std::wstring system = L"untouched";
    EXPECT_EQ(ToSystemPath(c.path.c_str(), &system), c.converted);
    if (c.converted) {
      EXPECT_EQ(system, c.system);
    }
  }
  std::wstring system;
  EXPECT_FALSE(ToSystemPath(static_cast<const char16_t*>(nullptr), &system));
  EXPECT_FALSE(ToSystemPath(std::string("C:\\d\\\xFF"), &system));  // not UTF-8
  // The two bytes C3 A9 must come out as the single unit 0x00E9, which shows that the text was
  // decoded and not widened byte by byte.
  EXPECT_TRUE(ToSystemPath(std::string("C:\\d\\caf\xC3\xA9"), &system));
  EXPECT_EQ(system, L"\\\\?\\C:\\d\\caf\u00e9");
}

// The SID in its text form, so that an access list written as SDDL can name the user running the
// test. It is read from the token here, independently of the code under test.
std::wstring UserSidText() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  // Room for TOKEN_USER and the SID behind it, which takes at most 68 bytes.
  char buffer[256];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  LPWSTR text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  // Copied before LocalFree releases the text that the conversion allocated.
  const std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// Whether others may take entries away, by access list: the shared directory's rule.
TEST(DescriptorLetsOthers, onlyEntriesThatLetAnotherUserRemoveOrReplace) {
  const std::wstring user = UserSidText();
  const std::wstring mine = L"(A;;FA;;;" + user + L")";
  struct Case {
    const char* name;
    std::wstring sddl;
    bool others;
  };
  // In an entry the third field holds the rights and the last the grantee, so "WD" means WRITE_DAC
  // in the one and everyone in the other. 0x100006 is SYNCHRONIZE with FILE_ADD_FILE (2) and
  // FILE_ADD_SUBDIRECTORY (4), none of which is asked about below; 0x100040 holds
  // FILE_DELETE_CHILD (0x40) and so counts. "IO" marks an entry as inherit-only: it does not apply
  // to the folder itself and is skipped.
  const std::vector<Case> cases = {
      {"user_only", L"D:P" + mine, false},
      {"system_and_administrators", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)" + mine, false},
      {"everyone_reads", L"D:P" + mine + L"(A;;0x1200a9;;;WD)", false},
      {"everyone_adds_entries_as_in_a_sticky_folder", L"D:P" + mine + L"(A;;0x100006;;;WD)", false},
      {"everyone_for_what_is_inside_only", L"D:P" + mine + L"(A;OICIIO;FA;;;WD)", false},
      {"nobody", L"D:P", false},
      {"owner_rights", L"D:P(A;;FA;;;OW)", false},
      {"everyone_deletes_entries", L"D:P" + mine + L"(A;;0x100040;;;WD)", true},
      {"users_full_control", L"D:P" + mine + L"(A;;FA;;;BU)", true},
      {"everyone_generic_all", L"D:P" + mine + L"(A;;GA;;;WD)", true},
      {"everyone_changes_the_list", L"D:P" + mine + L"(A;;WD;;;WD)", true},
      {"everyone_takes_ownership", L"D:P" + mine + L"(A;;WO;;;WD)", true},
      {"everyone_deletes_the_folder", L"D:P" + mine + L"(A;;SD;;;WD)", true},
      {"a_denial_does_not_cancel_a_grant", L"D:P(D;;FA;;;WD)(A;;FA;;;WD)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    // The same four rights as kReplacingRights in SharedDirectory_win.cpp; a change there has to
    // be repeated here for the cases to go on describing that rule.
    EXPECT_EQ(
        DescriptorLetsOthers(descriptor, FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER),
        c.others);
    LocalFree(descriptor);
  }
  // No access list at all lets everyone do everything.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  // The list is set as present but null, which differs from "D:P" above: that one is present and
  // empty, and grants nobody anything.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_TRUE(DescriptorLetsOthers(&open, FILE_DELETE_CHILD));
}

// The folders above a user's temporary directory on a current Windows, as their descriptors stand
// there: each is safe to pass through. The drive's root is owned by TrustedInstaller and lets the
// Authenticated Users add folders to it, which takes nothing of anyone's.
TEST(DescriptorOwnerIsUserOrSystem, theSystemsOwnFoldersAreSafeAndAnotherUsersAreNot) {
  const std::wstring installer = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  const std::wstring another = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  struct Case {
    const char* name;
    std::wstring sddl;
    bool ownerTrusted;
    bool othersReplace;
  };
  const std::vector<Case> cases = {
      {"drive_root",
       L"O:" + installer + L"G:" + installer +
           L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
           L"(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)",
       true, false},
      {"users_folder",
       L"O:SYG:SYD:PAI(D;;CC;;;WD)(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
       L"(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;WD)",
       true, false},
      {"system_folder_owned_by_the_installer",
       L"O:" + installer + L"D:PAI(A;;FA;;;" + installer + L")(A;;0x1301bf;;;SY)(A;;0x1200a9;;;BU)",
       true, false},
      {"the_users_own_profile", L"O:" + UserSidText() + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       true, false},
      {"owned_by_another_user", L"O:" + another + L"D:P(A;OICI;FA;;;SY)", false, false},
      {"another_user_may_empty_it", L"O:SYD:P(A;OICI;FA;;;SY)(A;;FA;;;" + another + L")", true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_EQ(DescriptorOwnerIsUserOrSystem(descriptor), c.ownerTrusted);
    EXPECT_EQ(
        DescriptorLetsOthers(descriptor, FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER),
        c.othersReplace);
    LocalFree(descriptor);
  }
}

}  // namespace
