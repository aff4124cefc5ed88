/*
 * Turns a host name into address texts without holding up the caller: Resolve does the blocking
 * lookup on a thread of its own, and the future hands over the list.
 */
#include "platform/net/HostAddresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace engine::net {

namespace {

std::vector<std::string> Resolve(const std::string& host) {
  std::vector<std::string> out;
  if (host.empty()) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type is asked for because the resolver otherwise lists the same address once per
  // type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || !inet_ntop(a->ai_family, raw, text, sizeof text)) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeaddrinfo(list);
  return out;
}

}  // namespace

std::future<std::vector<std::string>> ResolveHostAsync(const std::string& host) {
  // The thread works on its own copy of the name. Dropping the returned future early blocks in its
  // destructor until the lookup ends.
  return std::async(std::launch::async, Resolve, host);
}

}  // namespace engine::net
