// SPDX-License-Identifier: MIT
// Export macros of the framework's libraries, one per library: each is built with hidden
// visibility, and only what carries its macro is part of its interface. On Windows a library
// exports what it defines and imports what another defines, so each has its own macro:
//   ZINCORE_EXPORT     libZINCore.so, ZINCore.dll: strings, paths, trace, loader, threads, catalogs
//   ZINARCHIVE_EXPORT  libZINArchive.so, ZINArchive.dll: the ZIP service
//   ZINURL_EXPORT      libZINUrl.so, ZINUrl.dll: the redaction of server addresses
//   ZINFW_EXPORT       libZINFramework.so, ZINFramework.dll: the dialog toolkit
#pragma once

#if defined(_WIN32)
#define ZINFW_DLL_EXPORT __declspec(dllexport)
#define ZINFW_DLL_IMPORT __declspec(dllimport)
#else
#define ZINFW_DLL_EXPORT __attribute__((visibility("default")))
#define ZINFW_DLL_IMPORT __attribute__((visibility("default")))
#endif

#if defined(ZINCORE_BUILDING)
#define ZINCORE_EXPORT ZINFW_DLL_EXPORT
#else
#define ZINCORE_EXPORT ZINFW_DLL_IMPORT
#endif

#if defined(ZINARCHIVE_BUILDING)
#define ZINARCHIVE_EXPORT ZINFW_DLL_EXPORT
#else
#define ZINARCHIVE_EXPORT ZINFW_DLL_IMPORT
#endif

#if defined(ZINURL_BUILDING)
#define ZINURL_EXPORT ZINFW_DLL_EXPORT
#else
#define ZINURL_EXPORT ZINFW_DLL_IMPORT
#endif

#if defined(ZINFW_BUILDING)
#define ZINFW_EXPORT ZINFW_DLL_EXPORT
#else
#define ZINFW_EXPORT ZINFW_DLL_IMPORT
#endif
