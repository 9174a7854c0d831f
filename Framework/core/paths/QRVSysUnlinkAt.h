// SPDX-License-Identifier: MIT
// The removal of one name below a directory descriptor, shared by QRVSysUnlink and the recursive
// QRVSysPath::Remove.
#pragma once

// unlinkat(dirFd, name, 0), with the file's last reference handed to the release worker when the
// name was the only one of a regular file of at least kQRVSysDeferredReleaseMinBytes (see
// QRVSysFileRelease.h). Its result and errno.
int QRVSysUnlinkAt(int dirFd, const char* name);
