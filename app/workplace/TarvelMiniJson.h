#pragma once
// The workplace model's own lenient JSON reader. Model documents are free-form trees (objects keyed by
// names no record can list, arrays of arrays), so they are read into plain `J` values with typed,
// never-failing lookups instead of through the record mapper. Hostile text cannot hang it (every loop
// pass consumes at least one byte) nor overflow the stack (nesting is capped).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarvel::XR {

// One JSON value; `kind` says which of `map`, `list`, `text` and `number` is set. true, false, null and
// any other word read as Empty.
struct J {
  enum class Kind : std::uint8_t { Empty, Map, List, Text, Number };
  struct Member;

  Kind kind = Kind::Empty;
  std::vector<Member> map;  // sorted by key, one member per key (a repeated key keeps its last value)
  std::vector<J> list;
  std::string text;
  double number = 0;

  bool isNumber() const { return kind == Kind::Number; }
  bool isMap() const { return kind == Kind::Map; }
  bool isList() const { return kind == Kind::List; }
  bool isText() const { return kind == Kind::Text; }

  // The member under `key`, or null (also when this value is not an object).
  const J* Find(std::string_view key) const;

  // Lookups never fail: a missing key, a value of another kind, or a lookup on a value that is not an
  // object all give the fallback. Arr and Obj return references into this tree (or to shared empty
  // values), valid while the tree lives.
  const std::vector<J>& Arr(std::string_view key) const;
  const J& Obj(std::string_view key) const;
  std::string Str(std::string_view key) const;
  int Int(std::string_view key, int fallback) const;
  // Each element's number as a float (0 for elements that are not numbers); none unless an array.
  std::optional<std::vector<float>> Floats(std::string_view key) const;

  // This value's number truncated toward zero; `fallback` when it is not a number, not finite or
  // outside the int range.
  int AsInt(int fallback) const;
  std::optional<std::vector<float>> AsFloats() const;
};

struct J::Member {
  std::string key;
  J value;
};

// Positions are byte offsets into UTF-8 text; every step advances the position it is given. Nothing
// throws but allocation failure.
class MiniJson {
 public:
  // Containers nested deeper than this read as Empty (their text is still stepped over).
  static constexpr int MaxDepth = 64;

  static J Parse(std::string_view text);
  // `depth` counts the containers around the value at `pos`; the two container readers take the
  // depth of the container they read.
  static J Read(std::string_view text, std::size_t& pos, int depth = 0);
  static J ReadObject(std::string_view text, std::size_t& pos, int depth = 1);
  static J ReadArray(std::string_view text, std::size_t& pos, int depth = 1);
  static std::string ReadString(std::string_view text, std::size_t& pos);
  static J ReadNumber(std::string_view text, std::size_t& pos);
  static void Skip(std::string_view text, std::size_t& pos);
};

}  // namespace Tarvel::XR
