// SPDX-License-Identifier: MIT
// A small line-oriented text format: every line is one record addressed by a group and a key and
// carries a text value,
//   <group, at least 2 digits><groupSeparator><key, at least 3 digits><keySeparator><value> CR LF
// after a UTF-8 byte-order mark. KeyedLineWriter creates such a file from scratch; KeyedLineReader
// finds records by group, or by group and key.
//
// Every operation gives kKeyedLineOk (0) or kKeyedLineFailed (-1); nothing here traces or shows
// anything. An open operation stores the new object in the caller's handle (null when empty), a
// close operation releases it and empties the handle. The separators are borrowed, never copied:
// they must outlive the object, and each must be exactly one UTF-16 unit long.
//
// Neither object is shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

inline constexpr std::int32_t kKeyedLineOk = 0;
inline constexpr std::int32_t kKeyedLineFailed = -1;

// The reader's line buffer in UTF-16 units, terminator included: a line read in one go holds at
// most 8191 units (or bytes, in 8-bit mode); a longer one arrives in pieces.
inline constexpr std::size_t kKeyedLineBufferUnits = 8192;
// The working buffer of an 8-bit line read, in bytes, terminator included.
inline constexpr std::size_t kKeyedLineWorkBytes = 8192;
// The buffers of the open: the sniffed first line in bytes, and the path in units, terminators
// included. The path limit counts UTF-16 units, as a one-byte-per-unit 8-bit form did; its UTF-8
// form may take up to three bytes a unit, so that no character makes a path too long to open.
inline constexpr std::size_t kKeyedLineOpenBufferBytes = 512;
inline constexpr std::size_t kKeyedLineOpenPathUnits = 512;
// searchGroup while no search is in progress; hence never a group that can be searched.
inline constexpr std::int32_t kKeyedLineNoSearch = -1;

// The path in the file system's encoding (UTF-8) as the reader opens it. Gives kKeyedLineFailed
// when `path` is null, holds a unit without a UTF-8 form (a lone surrogate), or has, with its
// terminator, more than kKeyedLineOpenPathUnits units.
std::int32_t KeyedLineNativePath(const char16_t* path, std::string* native);

// What the reader yields for a line. `value` points into the reader's lineBuffer and is valid only
// until the reader reads its next line or is closed.
struct KeyedLineRecord {
  std::int32_t key = 0;
  char16_t* value = nullptr;
};

// A plain record, created by Open/OpenDescriptor and released by Close.
struct KeyedLineWriter {
  std::FILE* stream = nullptr;               // owned; null once closed
  const char16_t* keySeparator = nullptr;    // borrowed
  const char16_t* groupSeparator = nullptr;  // borrowed
  // The runtime writes the text form (Windows' UTF-8 text stream): mark and CR LF are its own.
  bool runtimeText = false;

  // Creates the file at `path` (UTF-16), or empties an existing one, and writes the byte-order
  // mark. On failure the handle is null (untouched when the handle itself is missing). On Windows
  // through the runtime's _wfopen(path, L"w,ccs=UTF-8"), which writes the mark and CR LF itself.
  static std::int32_t Open(KeyedLineWriter** handle, const char16_t* path,
                           const char16_t* groupSeparator, const char16_t* keySeparator);
  // As Open, on a descriptor already open for writing, which the writer then owns: it is closed on
  // failure too. For callers that must choose how the file is created.
  static std::int32_t OpenDescriptor(KeyedLineWriter** handle, int fd,
                                     const char16_t* groupSeparator, const char16_t* keySeparator);

  // One line whose value is `format` formatted by printf rules on UTF-16 text ("%s" takes a
  // char16_t string). 0 when the whole line was written; at the first failing write -1, and what
  // was written stays in the file.
  static std::int32_t WriteFormatted(KeyedLineWriter* writer, std::uint32_t group, std::int32_t key,
                                     const char16_t* format, ...);
  // One line whose value is `text` unchanged ("%" included). Results as WriteFormatted.
  static std::int32_t WriteText(KeyedLineWriter* writer, std::uint32_t group, std::int32_t key,
                                const char16_t* text);

  // Closes the stream (flushing it) and releases the writer; 0 also when the stream failed to
  // close. -1 when the handle is missing or empty.
  static std::int32_t Close(KeyedLineWriter** handle);
};

class KeyedLineReader {
 public:
  KeyedLineReader();
  virtual ~KeyedLineReader();  // closes the stream first
  KeyedLineReader(const KeyedLineReader&) = delete;
  KeyedLineReader& operator=(const KeyedLineReader&) = delete;

  // Opens `path` (UTF-16) for reading. On failure the handle is untouched.
  static std::int32_t Open(KeyedLineReader** handle, const char16_t* path,
                           const char16_t* groupSeparator, const char16_t* keySeparator);
  // As Open, on a descriptor already open for reading at the file's start, which the reader then
  // owns: it is closed on failure too. For callers that must check the file before trusting it.
  static std::int32_t OpenDescriptor(KeyedLineReader** handle, int fd,
                                     const char16_t* groupSeparator, const char16_t* keySeparator);
  // As Open, on a stream already open for reading that can be rewound (a file's, or one over
  // memory such as fmemopen's), which the reader then owns: it is closed on failure too. For
  // readers of bytes that are not a file.
  static std::int32_t OpenFromStream(KeyedLineReader** handle, std::FILE* stream,
                                     const char16_t* groupSeparator, const char16_t* keySeparator);

  // The first record of `group` (address of `current`), or null. Reads from the file's start.
  static KeyedLineRecord* FindFirst(KeyedLineReader* reader, std::int32_t group);
  // The next record of the search in progress, or null at the end of the file or at the first line
  // of another group.
  static KeyedLineRecord* FindNext(KeyedLineReader* reader);
  // Copies the value of the first record of `group` with `key` into `destination`, cut to
  // capacity - 1 units and terminated. -1 when not found (destination untouched), or when the
  // reader or destination is missing or capacity is 0.
  static std::int32_t Lookup(KeyedLineReader* reader, std::int32_t group, std::int32_t key,
                             char16_t* destination, std::uint64_t capacity);
  // Destroys the reader and empties the handle. -1 when the handle is missing or empty, or when
  // the stream failed to close (the reader then stays in the handle).
  static std::int32_t Close(KeyedLineReader** handle);

  // The internal steps of the reader.
  // Keeps the separators of an opened reader and stores it in the handle.
  static std::int32_t Adopt(std::unique_ptr<KeyedLineReader> reader, KeyedLineReader** handle,
                            const char16_t* groupSeparator, const char16_t* keySeparator);
  // Opens the file and decides the reading mode from its first line.
  std::int32_t OpenStream(const char16_t* path);
  std::int32_t OpenStreamDescriptor(int fd);
  // Decides the reading mode from the first line of `file`, rewinds it and keeps it.
  std::int32_t OpenStreamOf(std::FILE* file);
  // Reads the next line (or the next piece of a long one) into lineBuffer; false when none.
  bool FetchLine();
  // Closes the stream; never the process's standard output or error.
  std::int32_t CloseStream();

  std::FILE* stream = nullptr;  // owned
  KeyedLineRecord current;
  std::int32_t searchGroup = kKeyedLineNoSearch;
  const char16_t* groupSeparator = nullptr;  // borrowed
  const char16_t* keySeparator = nullptr;    // borrowed
  // true: lines are UTF-16LE units; false: 8-bit text, each byte one unit.
  bool wideMode = true;
  char16_t lineBuffer[kKeyedLineBufferUnits] = {};

 private:
  bool FetchWideLine();
  bool FetchNarrowLine();
  bool HasSeparators() const;
};
