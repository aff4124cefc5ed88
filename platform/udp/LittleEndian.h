#pragma once
// Little-endian encoding of fixed-size values, whatever the machine's own byte order: every
// message that crosses the network is written and read through these.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace engine::udp {

template <class T>
concept WireScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

namespace detail {
template <std::size_t N>
struct UnsignedOf;
template <>
struct UnsignedOf<1> { using type = std::uint8_t; };
template <>
struct UnsignedOf<2> { using type = std::uint16_t; };
template <>
struct UnsignedOf<4> { using type = std::uint32_t; };
template <>
struct UnsignedOf<8> { using type = std::uint64_t; };
}  // namespace detail

// Writes `value` as sizeof(T) bytes, least significant first (floats by their IEEE bits).
template <WireScalar T>
void StoreLE(std::uint8_t* out, T value) {
  using U = typename detail::UnsignedOf<sizeof(T)>::type;
  U bits;
  if constexpr (std::is_same_v<T, bool>) {
    bits = value ? 1 : 0;
  } else {
    std::memcpy(&bits, &value, sizeof bits);
  }
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <WireScalar T>
T LoadLE(const std::uint8_t* in) {
  using U = typename detail::UnsignedOf<sizeof(T)>::type;
  U bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<U>(bits | (static_cast<U>(in[i]) << (8 * i)));
  if constexpr (std::is_same_v<T, bool>) {
    return bits != 0;
  } else {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
}

template <WireScalar T>
void AppendLE(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t buffer[sizeof(T)];
  StoreLE(buffer, value);
  out.insert(out.end(), buffer, buffer + sizeof(T));
}

}  // namespace engine::udp
