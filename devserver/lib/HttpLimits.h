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
  // Requests one connection may carry, one after the other. One by default: the app's own
  // double-press guards were only ever tried against replies that take a fresh connection.
  int keepAliveRequests = 1;
  double keepAliveSeconds = 2;  // how long a connection may wait idle for its next request
  int workers = 128;
  int backlog = 1024;
};

}  // namespace devserver
