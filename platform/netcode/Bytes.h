/*
 * Turns values into the flat byte blocks that packets are made of and reads them back. Write and
 * Read pick the Codec of a type, which appends to a growing ByteWriter or moves the cursor of a
 * ByteReader. Nothing in the stream names a field or its type, so a reader must ask for the same
 * types in the same order as the writer put them.
 */
#pragma once
// Byte encoding of the values that cross the network: little-endian whatever the machine's
// order, texts with a 32-bit length. A reader that runs out of bytes throws, so a short
// packet never yields half a value.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Math.h"
#include "platform/udp/LittleEndian.h"

namespace engine::net {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  void Raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  template <udp::WireScalar T>
  void Pod(T v) {
    udp::AppendLE(bytes_, v);
  }
  const Bytes& bytes() const { return bytes_; }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Borrows the bytes it reads: the block must outlive the reader and must not be resized meanwhile.
class ByteReader {
 public:
  explicit ByteReader(const Bytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}
  void Raw(void* out, std::size_t size) {
    // pos_ stays at or below size_, so the subtraction cannot wrap, while pos_ + size could for a
    // huge size.
    if (size > size_ - pos_) throw std::runtime_error("packet too short");
    if (size == 0) return;  // an empty block may have no storage to copy into
    std::memcpy(out, data_ + pos_, size);
    pos_ += size;
  }
  template <udp::WireScalar T>
  T Pod() {
    if (sizeof(T) > size_ - pos_) throw std::runtime_error("packet too short");
    T v = udp::LoadLE<T>(data_ + pos_);
    pos_ += sizeof(T);
    return v;
  }
  bool atEnd() const { return pos_ == size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Encoding of one value type; specialised per supported type.
template <class T>
struct Codec;

template <class T>
  requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
struct Codec<T> {
  static void Write(ByteWriter& w, const T& v) { w.Pod(v); }
  static T Read(ByteReader& r) { return r.Pod<T>(); }
};
template <>
struct Codec<std::string> {
  static void Write(ByteWriter& w, const std::string& v) {
    // The text "hi" becomes 02 00 00 00 68 69: the length, then the bytes without a terminator.
    w.Pod(static_cast<std::uint32_t>(v.size()));
    w.Raw(v.data(), v.size());
  }
  static std::string Read(ByteReader& r) {
    auto n = r.Pod<std::uint32_t>();
    // Checked before the string is made, so a garbled length costs no allocation: at most
    // 16,777,216 bytes pass, of the nearly 4 GiB a 32-bit length could ask for.
    if (n > (1u << 24)) throw std::runtime_error("text too long");
    std::string s(n, '\0');
    r.Raw(s.data(), n);
    return s;
  }
};
template <>
struct Codec<Bytes> {
  static void Write(ByteWriter& w, const Bytes& v) {
    w.Pod(static_cast<std::uint32_t>(v.size()));
    w.Raw(v.data(), v.size());
  }
  static Bytes Read(ByteReader& r) {
    auto n = r.Pod<std::uint32_t>();
    if (n > (1u << 24)) throw std::runtime_error("block too long");
    Bytes b(n);
    r.Raw(b.data(), n);
    return b;
  }
};
template <>
struct Codec<Color> {
  static void Write(ByteWriter& w, const Color& c) { w.Pod(c.r); w.Pod(c.g); w.Pod(c.b); w.Pod(c.a); }
  static Color Read(ByteReader& r) {
    // One statement per component fixes the read order; as arguments of one function call the
    // reads could run in another order.
    Color c;
    c.r = r.Pod<float>(); c.g = r.Pod<float>(); c.b = r.Pod<float>(); c.a = r.Pod<float>();
    return c;
  }
};
template <>
struct Codec<Vector3> {
  static void Write(ByteWriter& w, const Vector3& v) { w.Pod(v.x); w.Pod(v.y); w.Pod(v.z); }
  static Vector3 Read(ByteReader& r) {
    Vector3 v;
    v.x = r.Pod<float>(); v.y = r.Pod<float>(); v.z = r.Pod<float>();
    return v;
  }
};
template <>
struct Codec<Quaternion> {
  static void Write(ByteWriter& w, const Quaternion& q) { w.Pod(q.x); w.Pod(q.y); w.Pod(q.z); w.Pod(q.w); }
  static Quaternion Read(ByteReader& r) {
    Quaternion q;
    q.x = r.Pod<float>(); q.y = r.Pod<float>(); q.z = r.Pod<float>(); q.w = r.Pod<float>();
    return q;
  }
};

// T is deduced from the argument, so a string literal finds no Codec here and has to be made a
// std::string first.
template <class T>
void Write(ByteWriter& w, const T& v) { Codec<T>::Write(w, v); }
template <class T>
T Read(ByteReader& r) { return Codec<T>::Read(r); }

}  // namespace engine::net
