// SPDX-License-Identifier: MIT
// Where the HTTP plug-in's configuration file is and how it is read: the platform's part of it.
// Names are UTF-8 on both platforms.
#pragma once

#include <string>

#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

enum class ConfigReadResult { kRead, kMissing, kFailed };

// The file QRVSYS_HTTP_CONFIG names, empty when it is unset or empty; false when it names one
// that has no UTF-8 name (on Windows a lone surrogate), which must not be read under another.
bool ConfigFileFromEnvironment(std::string& file);

// The folder of this plug-in library, found from the address of a function inside it; empty
// when it cannot be told.
std::string PluginFolder();

// The library folder `pluginFolder` is the private plug-in folder of (its QRVSysIRSendReportUI/
// plugins), or empty when it is not such a folder (the plug-ins of a Windows build lie beside
// the dialog library itself).
std::string LibraryFolderAbove(const std::string& pluginFolder);

// The whole of `path` when it is a regular file of at most a megabyte (a configuration is a few
// hundred bytes; anything much larger is not one); else kMissing, or kFailed with `why`.
ConfigReadResult ReadConfigFile(const std::string& path, std::string& text, std::string& why);
