// SPDX-License-Identifier: MIT
// The two ways the plug-in makes a collector's form, side by side for the tests and the fuzzer:
// built ahead into a temporary file, and written while it is sent (its size from the archive's
// headers, its entries read past libarchive where they can be), read as libcurl reads it.
#pragma once

#include <string>

#include "BodyStream.h"
#include "CollectorForm.h"
#include "PluginFiles.h"

struct FormVerdict {
  FormResult result = FormResult::kFailed;
  std::string why;
  std::string body;         // as sent, when built
  bool builtAhead = false;  // the size was not known first: built ahead, as the plug-in does
  bool resent = false;      // the streamed body turned out another size: built ahead after all
};

// The boundary both ways are given, so that even compressed bodies compare byte for byte.
inline const std::string kFormPathsBoundary = "------------------------qrvsys0123456789abcdef";

inline std::string WithBoundaryReplaced(std::string body, const std::string& boundary) {
  for (std::size_t at = body.find(boundary); at != std::string::npos;
       at = body.find(boundary, at + 8)) {
    body.replace(at, boundary.size(), "BOUNDARY");
  }
  return body;
}

// The body built ahead, as the plug-in builds it when the size is not known first.
inline FormVerdict FormBuiltAhead(const FormSource& source) {
  FormVerdict verdict;
  CollectorBody body;
  verdict.result = BuildCollectorBody(source.config, source.uuid, source.flags, source.fields,
                                      source.archive, source.archiveSize, source.reportName, body,
                                      verdict.why, kFormPathsBoundary);
  if (verdict.result != FormResult::kBuilt) {
    return verdict;
  }
  std::string bytes(static_cast<std::size_t>(body.size), '\0');
  if (ReadAt(body.file, bytes.data(), bytes.size(), 0) != body.size) {
    verdict.result = FormResult::kFailed;
    verdict.why = "the built body could not be read back";
    return verdict;
  }
  verdict.body = bytes;
  return verdict;
}

// The body as the plug-in streams it, read `chunk` bytes at a time, with what the plug-in falls
// back to (the body built ahead) when its size cannot be known first or turns out wrong.
inline FormVerdict FormStreamed(const FormSource& source, std::size_t chunk = 65536) {
  const std::string boundary = kFormPathsBoundary;
  long long size = 0;
  std::string why;
  if (CollectorFormSize(source, boundary, size, why) != FormResult::kBuilt) {
    FormVerdict verdict = FormBuiltAhead(source);
    verdict.builtAhead = true;
    return verdict;
  }
  BodyStream stream(
      [&source, &boundary](BodyOutput& output, std::string& failure) {
        return WriteCollectorBody(source, boundary, EntryReading::kDirect, output, failure);
      },
      size);
  FormVerdict verdict;
  if (!stream.Start()) {
    verdict.why = "no thread";
    return verdict;
  }
  std::string bytes;
  std::string buffer(chunk, '\0');
  for (;;) {
    const long long n = stream.Read(buffer.data(), buffer.size());
    if (n <= 0) {
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  switch (stream.Finish(true, verdict.result, verdict.why)) {
    case BodyStream::End::kWhole:
      verdict.body = bytes;
      return verdict;
    case BodyStream::End::kWrongSize: {
      FormVerdict built = FormBuiltAhead(source);
      built.resent = true;
      return built;
    }
    case BodyStream::End::kFormFailed:
    case BodyStream::End::kStopped:
      break;
  }
  return verdict;
}
