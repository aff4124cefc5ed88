/*
 * Reads and writes JSON around nlohmann's value types. ParseDocument turns text into a value and
 * reports failures as JsonError, and the FromJson overloads take typed values out of it. In the
 * other direction ToJson builds an ordered value, which Write turns into text through the
 * recursive Append. Append does its own formatting instead of calling the library's dump, so
 * number and escape rules are set here.
 */
#include "platform/json/Json.h"

#include <array>

namespace engine::json {
namespace {

// Deeper documents are refused: copying and writing a value recurse once per level.
constexpr int kMaxDepth = 256;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// nlohmann prefixes its messages with an id such as "[json.exception.parse_error.101] ".
std::string WithoutExceptionId(const char* what) {
  std::string_view text = what;
  if (!text.empty() && text.front() == '[') {
    std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// to_chars without a precision gives the shortest text that reads back as the same double. That
// takes at most 24 characters, so the 32-byte buffer cannot run out and the result needs no error
// check.
void AppendShortest(std::string& out, double value) {
  std::array<char, 32> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void Append(std::string& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Type::number_float: {
      double number = value.get<double>();
      // JSON has no spelling for NaN or infinity.
      if (std::isfinite(number)) {
        AppendShortest(out, number);
      } else {
        out += "null";
      }
      return;
    }
    case Type::string:
      out += '"';
      out += EscapeString(value.get_ref<const std::string&>());
      out += '"';
      return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        Append(out, element);
      }
      out += ']';
      return;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += '"';
        // Keys need the same escaping as string values, since a map key may hold quotes or control
        // characters.
        out += EscapeString(key);
        out += "\":";
        Append(out, element);
      }
      out += '}';
      return;
    }
    case Type::null:
    case Type::binary:
    case Type::discarded:
      out += "null";
      return;
  }
}

}  // namespace

std::string EscapeString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the < 0x20 test
    // below; as unsigned they are copied unchanged.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

bool FromJson(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool FromJson(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

// Takes any kind of value, null included, though the record reader skips null fields before it
// gets here.
bool FromJson(const nlohmann::json& value, nlohmann::json& out) {
  out = value;
  return true;
}

nlohmann::ordered_json ToJson(bool value) { return nlohmann::ordered_json(value); }

nlohmann::ordered_json ToJson(float value) {
  if (!std::isfinite(value)) return nullptr;
  // Widening 0.85f gives 0.8500000238418579; going through the float's own shortest text keeps "0.85".
  std::array<char, 32> buffer{};
  auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  double widened = 0;
  std::from_chars(buffer.data(), written.ptr, widened);
  return nlohmann::ordered_json(widened);
}

nlohmann::ordered_json ToJson(double value) {
  if (!std::isfinite(value)) return nullptr;
  return nlohmann::ordered_json(value);
}

nlohmann::ordered_json ToJson(const std::string& value) { return nlohmann::ordered_json(value); }

nlohmann::ordered_json ToJson(const char* value) {
  // A null pointer is written as an empty string, because building a std::string from null is
  // undefined.
  return nlohmann::ordered_json(std::string(value ? value : ""));
}

nlohmann::ordered_json ToJson(const nlohmann::json& value) { return nlohmann::ordered_json(value); }

std::string Write(const nlohmann::ordered_json& value) {
  std::string out;
  Append(out, value);
  return out;
}

namespace detail {

std::optional<nlohmann::json> ParseDocument(std::string_view text) {
  bool blank = true;
  for (char c : text) {
    if (!IsJsonSpace(c)) {
      blank = false;
      break;
    }
  }
  // Blank text counts as no document rather than as an error; the parser would throw on it.
  if (blank) return std::nullopt;

  auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // The outermost container starts at depth 0, so 256 nested levels pass and the 257th is
    // refused. Throwing stops the parse at once, before deeper values are built.
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      // JsonError does not derive from nlohmann's exception, so it passes the catch below with
      // this message intact.
      throw JsonError("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), limitDepth);
  } catch (const nlohmann::json::exception& error) {
    std::string message = WithoutExceptionId(error.what());
    // Syntax errors already begin with "parse error" and need only "JSON " in front. Others, such
    // as a number too large for a double, get the full prefix.
    if (message.rfind("parse error", 0) == 0) throw JsonError("JSON " + message);
    throw JsonError("JSON parse error: " + message);
  }
}

}  // namespace detail
}  // namespace engine::json
