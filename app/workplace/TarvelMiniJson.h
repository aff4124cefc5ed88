#pragma once
// The workplace model's own lenient JSON reader. Model documents are free-form trees (objects keyed by
// names no record can list, arrays of arrays), so they are read into plain `J` values with typed,
// never-failing lookups instead of through the record mapper. Hostile text cannot hang it (every loop
// pass consumes at least one byte) nor overflow the stack (nesting is capped).
//
// A read document is one owner (`JDocument`, the root value) of flat storage: its own copy of the text,
// in which escaped strings are decoded in place, and arena blocks holding every value and member, the
// elements of one container side by side. Values below the root are views into that storage, valid
// while the document lives; they cannot be copied out of it, so no value outlives its document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tarvel::XR {

namespace detail {
struct JStore;
class JReader;
}  // namespace detail

// One JSON value; `kind` says which of `map()`, `list()`, `text()` and `number` is set. true, false, null
// and any other word read as Empty.
struct J {
  enum class Kind : std::uint8_t { Empty, Map, List, Text, Number };
  struct Member;

  Kind kind = Kind::Empty;
  double number = 0;

  J() = default;

  bool isNumber() const { return kind == Kind::Number; }
  bool isMap() const { return kind == Kind::Map; }
  bool isList() const { return kind == Kind::List; }
  bool isText() const { return kind == Kind::Text; }

  // Empty unless this value is of that kind. Members are sorted by key, one per key (a repeated key
  // keeps its last value).
  std::string_view text() const { return kind == Kind::Text ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view(); }
  std::span<const J> list() const;
  std::span<const Member> map() const;

  // The member under `key`, or null (also when this value is not an object).
  const J* Find(std::string_view key) const;

  // Lookups never fail: a missing key, a value of another kind, or a lookup on a value that is not an
  // object all give the fallback. Arr and Obj refer into this document (or to a shared empty value).
  std::span<const J> Arr(std::string_view key) const;
  const J& Obj(std::string_view key) const;
  std::string Str(std::string_view key) const;
  int Int(std::string_view key, int fallback) const;
  // Each element's number as a float (0 for elements that are not numbers); none unless an array.
  std::optional<std::vector<float>> Floats(std::string_view key) const;

  // This value's number truncated toward zero; `fallback` when it is not a number, not finite or
  // outside the int range.
  int AsInt(int fallback) const;
  std::optional<std::vector<float>> AsFloats() const;

 protected:
  // Values are views into their document: only the document and the reader copy them.
  J(const J&) = default;
  J& operator=(const J&) = default;

 private:
  friend class detail::JReader;
  explicit J(Kind k) : kind(k) {}

  std::uint32_t size_ = 0;        // elements, members or text bytes
  const void* data_ = nullptr;    // the first element, member or text byte
};

struct J::Member {
  std::string_view key;
  J value;
};

// A read document: the root value together with the storage every value below it lives in. Move only.
class JDocument : public J {
 public:
  JDocument();
  JDocument(JDocument&&) noexcept;
  JDocument& operator=(JDocument&&) noexcept;
  ~JDocument();

 private:
  friend class detail::JReader;
  std::unique_ptr<detail::JStore> store_;
};

// Positions are byte offsets into UTF-8 text; every step advances the position it is given. Nothing
// throws but allocation failure.
class MiniJson {
 public:
  // Containers nested deeper than this read as Empty (their text is still stepped over).
  static constexpr int MaxDepth = 64;

  static JDocument Parse(std::string_view text);
  // `depth` counts the containers around the value at `pos`; the two container readers take the
  // depth of the container they read.
  static JDocument Read(std::string_view text, std::size_t& pos, int depth = 0);
  static JDocument ReadObject(std::string_view text, std::size_t& pos, int depth = 1);
  static JDocument ReadArray(std::string_view text, std::size_t& pos, int depth = 1);
  static std::string ReadString(std::string_view text, std::size_t& pos);
  static JDocument ReadNumber(std::string_view text, std::size_t& pos);
  static void Skip(std::string_view text, std::size_t& pos);
};

}  // namespace Tarvel::XR
