// SPDX-License-Identifier: MIT
// Export macro of the framework library (libZINFramework.so, ZINFramework.dll): the library is
// built with hidden visibility, and only what carries this macro is part of its interface.
#pragma once

#if defined(_WIN32)
#if defined(ZINFW_BUILDING)
#define ZINFW_EXPORT __declspec(dllexport)
#else
#define ZINFW_EXPORT __declspec(dllimport)
#endif
#else
#define ZINFW_EXPORT __attribute__((visibility("default")))
#endif
