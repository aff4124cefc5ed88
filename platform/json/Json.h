#pragma once
// Plain records mapped to and from JSON by field name, declared once next to the record:
//
//   struct DeviceStartResponse {
//     bool success = false; std::string device_code; int interval = 0;
//     TARVEL_JSON_RECORD(DeviceStartResponse, success, device_code, interval)
//   };
//
// Reading forgives: a field that is missing, null or of the wrong type keeps the record's default,
// and unknown fields are ignored, so a reply never fails for its shape, only for not being JSON.
// Writing is compact, in declaration order; an empty std::optional member is left out.
//
// Member types: bool, any integer type, float, double, std::string, std::vector<T>,
// std::map<std::string, T>, std::optional<T>, nlohmann::json (kept raw) and nested records.
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Expands to a static visitor over the named fields. `Type` must be the enclosing record, so a
// derived struct without its own declaration is not mistaken for its base.
#define TARVEL_JSON_RECORD(Type, ...)                                 \
  using TarvelJsonRecordType = Type;                                  \
  template <class Self, class Visit>                                  \
  static void TarvelJsonVisit(Self& self, Visit&& visit) {            \
    (void)self;                                                       \
    (void)visit;                                                      \
    TARVEL_JSON_FOR_EACH(TARVEL_JSON_VISIT_FIELD, __VA_ARGS__)        \
  }

#define TARVEL_JSON_VISIT_FIELD(field) visit(#field, self.field);

// Applies `macro` to every argument (up to 256).
#define TARVEL_JSON_PARENS ()
#define TARVEL_JSON_EXPAND(...) TARVEL_JSON_EXPAND4(TARVEL_JSON_EXPAND4(TARVEL_JSON_EXPAND4(TARVEL_JSON_EXPAND4(__VA_ARGS__))))
#define TARVEL_JSON_EXPAND4(...) TARVEL_JSON_EXPAND3(TARVEL_JSON_EXPAND3(TARVEL_JSON_EXPAND3(TARVEL_JSON_EXPAND3(__VA_ARGS__))))
#define TARVEL_JSON_EXPAND3(...) TARVEL_JSON_EXPAND2(TARVEL_JSON_EXPAND2(TARVEL_JSON_EXPAND2(TARVEL_JSON_EXPAND2(__VA_ARGS__))))
#define TARVEL_JSON_EXPAND2(...) TARVEL_JSON_EXPAND1(TARVEL_JSON_EXPAND1(TARVEL_JSON_EXPAND1(TARVEL_JSON_EXPAND1(__VA_ARGS__))))
#define TARVEL_JSON_EXPAND1(...) __VA_ARGS__
#define TARVEL_JSON_FOR_EACH(macro, ...) __VA_OPT__(TARVEL_JSON_EXPAND(TARVEL_JSON_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define TARVEL_JSON_FOR_EACH_STEP(macro, first, ...) \
  macro(first) __VA_OPT__(TARVEL_JSON_FOR_EACH_AGAIN TARVEL_JSON_PARENS(macro, __VA_ARGS__))
#define TARVEL_JSON_FOR_EACH_AGAIN() TARVEL_JSON_FOR_EACH_STEP

namespace engine::json {

// Text that is not JSON. what() names the failure, e.g. "JSON parse error at line 1, column 1: …".
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class T>
concept Record = requires { typename T::TarvelJsonRecordType; } &&
                 std::same_as<typename T::TarvelJsonRecordType, T>;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// The content of a JSON string literal, without quotes: backslash, double quote and U+0000..U+001F
// escaped (\b \f \n \r \t, else \u00xx); every other byte, UTF-8 included, as it stands.
std::string EscapeString(std::string_view text);

// --- Reading. Each returns true when `value` had a usable type and `out` was set; false leaves
// `out` untouched. Elements of a list or map that cannot be read are left out.
bool FromJson(const nlohmann::json& value, bool& out);
bool FromJson(const nlohmann::json& value, std::string& out);
bool FromJson(const nlohmann::json& value, nlohmann::json& out);
template <Integer T> bool FromJson(const nlohmann::json& value, T& out);
template <std::floating_point T> bool FromJson(const nlohmann::json& value, T& out);
template <class T> bool FromJson(const nlohmann::json& value, std::optional<T>& out);
template <class T> bool FromJson(const nlohmann::json& value, std::vector<T>& out);
template <class T> bool FromJson(const nlohmann::json& value, std::map<std::string, T>& out);
template <Record T> bool FromJson(const nlohmann::json& value, T& out);

// --- Writing. Ordered, so that records keep their declaration order.
nlohmann::ordered_json ToJson(bool value);
nlohmann::ordered_json ToJson(float value);   // the shortest decimal that reads back as the same float
nlohmann::ordered_json ToJson(double value);  // non-finite numbers become null
nlohmann::ordered_json ToJson(const std::string& value);
nlohmann::ordered_json ToJson(const char* value);  // or a literal would turn into a bool
nlohmann::ordered_json ToJson(const nlohmann::json& value);
template <Integer T> nlohmann::ordered_json ToJson(T value);
template <class T> nlohmann::ordered_json ToJson(const std::optional<T>& value);
template <class T> nlohmann::ordered_json ToJson(const std::vector<T>& value);
template <class T> nlohmann::ordered_json ToJson(const std::map<std::string, T>& value);
template <Record T> nlohmann::ordered_json ToJson(const T& record);

// Compact text (no spaces); strings through EscapeString, floats as the shortest text that reads back.
std::string Write(const nlohmann::ordered_json& value);
template <class T> std::string Write(const T& value) { return Write(ToJson(value)); }

namespace detail {
// nullopt for an empty or all-whitespace text; throws JsonError for text that is not JSON.
std::optional<nlohmann::json> ParseDocument(std::string_view text);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// A record (or any supported type) from text. Empty text and "null" give nullopt, and so does JSON
// of another kind than T (for a record: anything but an object). Text that is not JSON throws.
template <class T>
std::optional<T> Parse(std::string_view text) {
  std::optional<nlohmann::json> document = detail::ParseDocument(text);
  if (!document || document->is_null()) return std::nullopt;
  T out{};
  if (!FromJson(*document, out)) return std::nullopt;
  return out;
}

// --- Template definitions.

template <Integer T>
bool FromJson(const nlohmann::json& value, T& out) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(number);
    return true;
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (!std::in_range<T>(number)) return false;
    out = static_cast<T>(number);
    return true;
  }
  if (value.is_number_float()) {
    // Writers that keep every number as a double send 3.0 for 3; a fraction is no integer.
    double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number) return false;
    if (number < static_cast<double>(std::numeric_limits<T>::min()) ||
        number >= std::ldexp(1.0, std::numeric_limits<T>::digits)) {
      return false;
    }
    out = static_cast<T>(number);
    return true;
  }
  return false;
}

template <std::floating_point T>
bool FromJson(const nlohmann::json& value, T& out) {
  if (!value.is_number()) return false;
  double number = value.get<double>();
  if (std::abs(number) > static_cast<double>(std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(number);
  return true;
}

template <class T>
bool FromJson(const nlohmann::json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  T item{};
  if (!FromJson(value, item)) return false;
  out = std::move(item);
  return true;
}

template <class T>
bool FromJson(const nlohmann::json& value, std::vector<T>& out) {
  if (!value.is_array()) return false;
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& element : value) {
    T item{};
    if (FromJson(element, item)) items.push_back(std::move(item));
  }
  out = std::move(items);
  return true;
}

template <class T>
bool FromJson(const nlohmann::json& value, std::map<std::string, T>& out) {
  if (!value.is_object()) return false;
  std::map<std::string, T> items;
  for (const auto& [key, element] : value.items()) {
    T item{};
    if (FromJson(element, item)) items.emplace(key, std::move(item));
  }
  out = std::move(items);
  return true;
}

template <Record T>
bool FromJson(const nlohmann::json& value, T& out) {
  if (!value.is_object()) return false;
  T::TarvelJsonVisit(out, [&value](const char* name, auto& field) {
    auto found = value.find(name);
    if (found != value.end() && !found->is_null()) FromJson(*found, field);
  });
  return true;
}

template <Integer T>
nlohmann::ordered_json ToJson(T value) {
  return nlohmann::ordered_json(value);
}

template <class T>
nlohmann::ordered_json ToJson(const std::optional<T>& value) {
  return value ? ToJson(*value) : nlohmann::ordered_json(nullptr);
}

template <class T>
nlohmann::ordered_json ToJson(const std::vector<T>& value) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& item : value) out.push_back(ToJson(item));
  return out;
}

template <class T>
nlohmann::ordered_json ToJson(const std::map<std::string, T>& value) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, item] : value) out[key] = ToJson(item);
  return out;
}

template <Record T>
nlohmann::ordered_json ToJson(const T& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  T::TarvelJsonVisit(record, [&out](const char* name, const auto& field) {
    if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
      if (!field) return;
    }
    out[name] = ToJson(field);
  });
  return out;
}

}  // namespace engine::json
