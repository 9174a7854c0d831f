// SPDX-License-Identifier: MIT
// The loopback server of the upload benchmark: reads each request's body (by its Content-Length,
// or chunked) and drops it, answers 200 with a short body, and keeps the connection open for the
// next request, as a collector that takes uploads as fast as they come. One thread a connection.
#pragma once

#include <string>

// Serves on the listening socket `listener` until killed. With `capture` a folder, each connection
// accepted adds a line to <capture>/connections and, with `bodies`, each request's headers and
// body go to <capture>/<n>.headers and <n>.body (n from 1).
[[noreturn]] void ServeUploadSink(int listener, const std::string& capture, bool bodies);
