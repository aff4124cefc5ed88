#pragma once
#include <cstddef>

namespace devserver {

// What one request may be and how long it may take to arrive (see HttpServer.h).
struct HttpLimits {
  std::size_t maxBodyBytes = std::size_t{1} << 20;     // 413 past it
  std::size_t maxHeaders = 64;                         // 431 past it
  std::size_t maxHeaderBytes = std::size_t{16} << 10;  // 431 past it (names and values)
  std::size_t maxTargetBytes = 2048;                   // 414 past it (path and query)
  double requestSeconds = 10;  // the whole request (line, headers, body) arrives within this
  double readSeconds = 5;      // and each read within this; so does each write
  // Requests one connection may carry, one after the other; an idle one is let go after
  // `keepAliveSeconds`, or at once when another client waits for a worker.
  int keepAliveRequests = 100;
  double keepAliveSeconds = 2;
  int workers = 128;
  int backlog = 1024;
};

}  // namespace devserver
