// SPDX-License-Identifier: MIT
// What every extraction of the archive service obeys on POSIX, whichever reader gives it the
// entries: the rules of every system (QRVSysZipBounds.h) with '/' alone separating components, and
// the safe making of folders below the target.
#pragma once

#include <cstdint>
#include <string>

#include "QRVSysZipBounds.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

namespace QRVSysZipRules {

std::int32_t WriteFailure(int error);

// Entry names as POSIX reads them: '/' alone separates components.
inline constexpr NameRules kNames{"/"};

// Opens the existing directory `name` below `parent`, never through a link. Gives kNotFound when
// there is nothing of that name, kUnsafeEntry for a link, kExists for anything else.
std::int32_t OpenExistingDirectory(int parent, const std::string& name, QRVSysFileDescriptor& out);

// Opens (making it when missing) the directory `name` below `parent`, never through a link. A
// directory that only a longer name implies is made as if the archive held it as an entry of its
// own, of `pathLength` bytes, and spends the same. `fresh` says on entry that `parent` was just
// made, so that nothing can be looked for in it, and on return whether `name` was.
std::int32_t OpenDirectory(Bounds& bounds, int parent, const std::string& name,
                           std::size_t pathLength, bool implied, bool& fresh,
                           QRVSysFileDescriptor& out);

}  // namespace QRVSysZipRules
