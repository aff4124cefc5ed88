#pragma once

namespace devserver {

// Shuts down this process's accepted TCP connections on local port `localPort` whose peer port is
// `peerPort` (every one when 0). The HTTP server offers no handle on a connection, and this is how
// a reply is refused outright and how idle keep-alive connections are ended so a stop is prompt.
void ShutdownConnections(int localPort, int peerPort = 0);

}  // namespace devserver
