// SPDX-License-Identifier: MIT
// The library's UTF-16 paths as Windows opens them, and who owns what is opened. Windows only.
#pragma once

#include <windows.h>

#include <string>

// The form of `path` that the system calls take. False for a null or empty path, one holding NUL
// or a unit without a UTF-8 form (a lone surrogate: the framework names files in UTF-8 and could
// never name this one again), and one holding ':' anywhere but after its drive letter (an
// alternate data stream is part of a file, never the file itself). A path from a drive's root
// ("C:\...", with '\' or '/') is given in its \\?\ form with '\' separators, taken as written: a
// device name ("CON", "NUL.txt") or a trailing dot or space is a name like any other, and the
// path may be longer than MAX_PATH. A path holding "." or ".." components keeps its plain form,
// which Windows resolves as written, as the framework's own paths do. A \\?\ path stays as it is.
bool ToSystemPath(const char16_t* path, std::wstring* system);
bool ToSystemPath(const std::string& utf8, std::wstring* system);

// The folder part of a system path and its last component; false when there is no folder part
// or no name after it.
bool SplitSystemPath(const std::wstring& path, std::wstring* folder, std::wstring* name);

// The object at `handle` is owned by this user (the token's user).
bool IsOwnedByUser(HANDLE handle);
// The object's owner is this user, LocalSystem, the Administrators group or TrustedInstaller: the
// owners that no other user can be, as root on POSIX.
bool IsOwnedByUserOrSystem(HANDLE handle);
// The same rule on a security descriptor's owner; false when it has none.
bool DescriptorOwnerIsUserOrSystem(PSECURITY_DESCRIPTOR descriptor);
// True when an entry of the access list that applies to the object itself lets anyone but this
// user, LocalSystem, the Administrators, TrustedInstaller and OWNER RIGHTS do any of `rights`
// (generic rights count as what they mean for files). A missing list lets everyone do everything;
// deny entries are not subtracted, so a grant anywhere counts. True also when the object's security
// cannot be read.
bool OthersMay(HANDLE handle, ACCESS_MASK rights);
// The same rule on a security descriptor (self-relative or absolute).
bool DescriptorLetsOthers(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights);
