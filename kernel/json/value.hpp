#pragma once
// JsonValue: the one in-memory JSON tree of the system.
//
// Objects keep one entry per key, sorted by the bytes of the keys (every
// upper-case letter before every lower-case one; a prefix before its
// extensions); inserting a present key replaces its value. Numbers keep
// unsigned integers, negative integers and finite floats apart. A value never
// holds a non-finite float: building one from NaN or an infinity gives null.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lv::json {

class JsonValue;
struct JsonMember;

struct JsonNull {
  bool operator==(const JsonNull&) const = default;
};

// A JSON number: unsigned 64-bit integer, negative 64-bit integer (always
// below zero) or finite double, in that order.
using JsonNumber = std::variant<std::uint64_t, std::int64_t, double>;

// The number as a double (integers convert to the nearest double).
double number_to_f64(const JsonNumber& number) noexcept;

using JsonArray = std::vector<JsonValue>;

// A map from keys to values, kept sorted by key bytes, one entry per key.
class JsonObject {
 public:
  // The special members are defined below JsonMember, which must be
  // complete for them.
  JsonObject() noexcept;
  JsonObject(const JsonObject& other);
  JsonObject(JsonObject&& other) noexcept;
  JsonObject& operator=(const JsonObject& other);
  JsonObject& operator=(JsonObject&& other) noexcept;
  ~JsonObject();
  // Builds an object from members in any order; of repeated keys the last
  // wins.
  static JsonObject from_members(std::vector<JsonMember> members);

  // Inserts or replaces.
  void insert(std::string key, JsonValue value);
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Removes the entry and returns its value, or nothing when absent.
  std::optional<JsonValue> take(std::string_view key);
  bool erase(std::string_view key);

  std::size_t size() const noexcept;
  bool empty() const noexcept;
  // Entries in ascending key order.
  const JsonMember* begin() const noexcept;
  const JsonMember* end() const noexcept;
  JsonMember* begin() noexcept;
  JsonMember* end() noexcept;
  // The entry at position i in key order (i < size()).
  const JsonMember& at(std::size_t i) const;
  // Position of the key in key order, or nothing.
  std::optional<std::size_t> index_of(std::string_view key) const;

  bool operator==(const JsonObject& other) const;

 private:
  std::vector<JsonMember> members_;
};

enum class JsonKind { Null, Bool, Number, String, Array, Object };

class JsonValue {
 public:
  using Data = std::variant<JsonNull, bool, JsonNumber, std::string, JsonArray, JsonObject>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(JsonNull) {}
  JsonValue(bool b) : data_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  JsonValue(I i) : data_(integer_number(i)) {}
  // A non-finite double gives null.
  JsonValue(double d);
  JsonValue(JsonNumber number);
  JsonValue(const char* s) : data_(std::string(s)) {}
  JsonValue(std::string s) : data_(std::move(s)) {}
  JsonValue(std::string_view s) : data_(std::string(s)) {}
  JsonValue(JsonArray a) : data_(std::move(a)) {}
  JsonValue(JsonObject o) : data_(std::move(o)) {}

  JsonKind kind() const noexcept { return static_cast<JsonKind>(data_.index()); }
  bool is_null() const noexcept { return kind() == JsonKind::Null; }
  bool is_bool() const noexcept { return kind() == JsonKind::Bool; }
  bool is_number() const noexcept { return kind() == JsonKind::Number; }
  bool is_string() const noexcept { return kind() == JsonKind::String; }
  bool is_array() const noexcept { return kind() == JsonKind::Array; }
  bool is_object() const noexcept { return kind() == JsonKind::Object; }

  // Typed views; nullptr when the value is of another kind.
  const bool* as_bool() const noexcept { return std::get_if<bool>(&data_); }
  const JsonNumber* as_number() const noexcept { return std::get_if<JsonNumber>(&data_); }
  const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
  std::string* as_string() noexcept { return std::get_if<std::string>(&data_); }
  const JsonArray* as_array() const noexcept { return std::get_if<JsonArray>(&data_); }
  JsonArray* as_array() noexcept { return std::get_if<JsonArray>(&data_); }
  const JsonObject* as_object() const noexcept { return std::get_if<JsonObject>(&data_); }
  JsonObject* as_object() noexcept { return std::get_if<JsonObject>(&data_); }
  // The number as a double, or nothing when the value is no number.
  std::optional<double> as_f64() const noexcept;

  // Member of an object by key; nullptr when absent or when this is no object.
  const JsonValue* find(std::string_view key) const;

  const Data& data() const noexcept { return data_; }
  Data& data() noexcept { return data_; }

  // Deep equality; numbers are equal only when of the same kind and value.
  bool operator==(const JsonValue& other) const;

 private:
  template <std::integral I>
  static JsonNumber integer_number(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) return JsonNumber(std::in_place_index<1>, static_cast<std::int64_t>(i));
    }
    return JsonNumber(std::in_place_index<0>, static_cast<std::uint64_t>(i));
  }

  Data data_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  bool operator==(const JsonMember&) const = default;
};

inline JsonObject::JsonObject() noexcept = default;
inline JsonObject::JsonObject(const JsonObject& other) = default;
inline JsonObject::JsonObject(JsonObject&& other) noexcept = default;
inline JsonObject& JsonObject::operator=(const JsonObject& other) = default;
inline JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;
inline JsonObject::~JsonObject() = default;
inline std::size_t JsonObject::size() const noexcept { return members_.size(); }
inline bool JsonObject::empty() const noexcept { return members_.empty(); }

// Numbers of the part model (the integral rule): a value with no fraction
// and magnitude below 9e15 becomes an integer (negative zero the unsigned 0),
// any other finite value a float, a non-finite one null.
JsonValue model_number(double x);
// A plain number: always a float; non-finite gives null.
JsonValue plain_number(double x);

// The description of a value in type and value messages: "null",
// "boolean `true`", "integer `5`", "floating point `3.0`", "string \"x\"",
// "sequence", "map".
std::string describe_value(const JsonValue& value);

// Depth-first search for the first null inside a value, appending its path
// to `path`: "[2]" for an element, ".key" for a member (no dot before the
// first member when `path` starts empty). On false `path` is unchanged.
// Values made from records hold null only where a number was not finite.
bool find_first_null(const JsonValue& value, std::string& path);

}  // namespace lv::json
