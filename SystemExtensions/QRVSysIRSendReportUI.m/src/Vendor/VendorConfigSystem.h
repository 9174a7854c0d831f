// SPDX-License-Identifier: MIT
// What the vendor configuration takes from the system: where its file is, how it is read, and
// what an absolute program is. VendorConfigSystem_posix.cpp and VendorConfigSystem_win.cpp. Names
// are UTF-8 on both systems. Any thread.
#pragma once

#include <string>

inline constexpr const char* kVendorConfigVariable = "QRVSYS_UI_CONFIG";
inline constexpr const char* kVendorConfigFileName = "QRVSysIRSendReportUI.json";
// A configuration is a few hundred bytes; anything much larger is not one.
inline constexpr std::size_t kVendorConfigLargest = 1 << 20;

// The file QRVSYS_UI_CONFIG names, empty when it is unset or empty; false when it names one that
// has no UTF-8 name (on Windows a lone surrogate), which must not be read under another name.
bool VendorConfigFromEnvironment(std::string& file);

// `name` in the folder of the dialog library (the module that holds this code); empty when the
// folder cannot be told.
std::string BesideDialogLibrary(const std::string& name);

enum class VendorFileRead { kRead, kMissing, kFailed };
// The whole of `path` when it is a regular file of at most kVendorConfigLargest bytes, opened
// without waiting (a FIFO or a device at the name is no configuration); else kMissing when
// nothing is there, or kFailed with `why`.
VendorFileRead ReadVendorFile(const std::string& path, std::string& text, std::string& why);

// Whether `program` names a program from the root of a file system: "/..." on POSIX; "C:\..." or
// a share "\\server\..." on Windows. Never one the system would look for along a search path or
// from the current folder or drive.
bool IsAbsoluteProgram(const std::string& program);
