#pragma once
// The device's own IPv4 address on the network it would use to reach `probeAddress`, learnt
// from a UDP socket that is connected but never sends.
#include <optional>
#include <string>

namespace engine::net {

// The address in dotted form, or none with the system's reason in `error`.
std::optional<std::string> LocalIPv4Address(const std::string& probeAddress, std::string& error);

}  // namespace engine::net
