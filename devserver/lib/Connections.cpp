/*
 * Walks the process's own descriptor table in /proc and shuts down the IPv4 sockets whose ports
 * match.
 */
#include "devserver/lib/Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <string>

namespace devserver {

void ShutdownConnections(int localPort, int peerPort) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failed)) {
    std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Files and pipes fail getsockname and drop out here, as do IPv6 sockets.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != localPort) {
      continue;
    }
    sockaddr_in peer{};
    // The call above overwrote length with the size it returned.
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // the listener
    if (peerPort != 0 && ntohs(peer.sin_port) != peerPort) continue;
    // The descriptor stays open, so its owner still closes it and its number cannot be reused
    // meanwhile.
    shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace devserver
