// SPDX-License-Identifier: MIT
// The HTTP plug-in's dealings with single files that differ between the systems. An archive or a
// request body is a C runtime descriptor on both (on Windows over a handle opened by the file's
// UTF-16 name), so that libarchive and the readers take it alike. Names are UTF-8 on both.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// `path` opened for reading when, and only when, it is a regular file; -1 otherwise (a folder,
// device, pipe or a missing file), without ever waiting on what is at the name. `size`: its bytes.
int OpenRegularFileForRead(const std::string& path, long long& size);
// The whole of `path` when it is a regular file (opened as above) of at most `largest` bytes;
// else false with `why` ("not a regular file, or missing", "larger than N bytes", ...).
bool ReadSmallRegularFile(const std::string& path, long long largest, std::string& bytes,
                          std::string& why);
// Up to `size` bytes at `offset`, whatever the descriptor's position: how many, 0 at the end,
// -1 on failure.
long long ReadAt(int fd, void* buffer, std::size_t size, long long offset);
// All of `data`, at the descriptor's position.
bool WriteAll(int fd, const void* data, std::size_t size);
// What was written is on the disk.
bool FlushFile(int fd);
// Back to the start, for a reader that goes on from the position.
bool Rewind(int fd);
void CloseFile(int fd);

// A new file of the user's temporary folder that nothing else can open, find or replace, gone
// once closed; -1 with `why`.
int AnonymousTemporaryFile(std::string& why);

// Bytes from the system's random source.
void RandomBytes(unsigned char* bytes, std::size_t size);
// `size` random bytes in lower-case hex.
std::string RandomHex(std::size_t size);

// The last component of `path`: after the last '/' (on Windows '\' too).
std::string LastPathComponent(const std::string& path);

// Whether `name` may be a file's name as it is, on every file system of this system: not empty,
// no control character, no '/' (on Windows none of \ : * ? " < > |, no trailing dot or space,
// no device name such as CON or COM1, which Windows would take for something else).
bool PlainFileName(const std::string& name);

// The environment variable `name` as UTF-8 (on Windows from its UTF-16 value, never through the
// ANSI code page); nothing when it is unset or has no UTF-8 form.
std::optional<std::string> EnvironmentText(const char* name);
