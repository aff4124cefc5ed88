/*
 * Finds the device's outgoing IPv4 address by letting the system choose a route: connecting a
 * datagram socket fixes its local end without traffic, and getsockname then reads that end back.
 */
#include "platform/net/LocalAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine::net {

std::optional<std::string> LocalIPv4Address(const std::string& probeAddress, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::string> address;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(65530);
  // inet_pton leaves errno alone for malformed text, so this branch words its own reason; a host
  // name such as "localhost" lands here too.
  if (::inet_pton(AF_INET, probeAddress.c_str(), &remote.sin_addr) != 1) {
    error = "not an IPv4 address: " + probeAddress;
  } else if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
      address = text;
    else
      error = std::strerror(errno);
  } else {
    error = std::strerror(errno);
  }
  ::close(fd);
  return address;
}

}  // namespace engine::net
