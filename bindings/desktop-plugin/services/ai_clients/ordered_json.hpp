#pragma once
// A JSON value that keeps the order of object members as the file has it:
// the form in which a client's configuration file is read and written back,
// so that a rewritten file lists everything where the user put it. Reading
// and writing go through the system's JSON reader and writer.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::ai_clients {

struct OrderedMember;

class OrderedJsonValue {
 public:
  using Array = std::vector<OrderedJsonValue>;
  using Object = std::vector<OrderedMember>;
  // Alternatives in the order: null, boolean, number (unsigned, signed and
  // float kept apart), string, array, object.
  using Data = std::variant<std::nullptr_t, bool, json::JsonNumber, std::string, Array, Object>;

  // The special members are defined below OrderedMember, which must be
  // complete for them.
  OrderedJsonValue() noexcept;
  OrderedJsonValue(Data data);
  OrderedJsonValue(const OrderedJsonValue& other);
  OrderedJsonValue(OrderedJsonValue&& other) noexcept;
  OrderedJsonValue& operator=(const OrderedJsonValue& other);
  OrderedJsonValue& operator=(OrderedJsonValue&& other) noexcept;
  ~OrderedJsonValue();
  static OrderedJsonValue object();
  static OrderedJsonValue string(std::string text);

  bool is_object() const noexcept { return std::holds_alternative<Object>(data_); }
  const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
  Object* as_object() noexcept { return std::get_if<Object>(&data_); }
  const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
  const Data& data() const noexcept { return data_; }

  // The member's value; null when absent or when this is no object.
  const OrderedJsonValue* find(std::string_view name) const;
  // Replaces the member's value in place, or appends the member; does
  // nothing on a value that is not an object.
  void insert_member(std::string_view name, OrderedJsonValue value);
  // Removes the member; false when there was none.
  bool erase_member(std::string_view name);

  // Deep and order-sensitive; numbers equal only when of one kind and value.
  bool operator==(const OrderedJsonValue& other) const;

 private:
  Data data_;
};

struct OrderedMember {
  std::string name;
  OrderedJsonValue value;
  bool operator==(const OrderedMember&) const = default;
};

inline OrderedJsonValue::OrderedJsonValue() noexcept = default;
inline OrderedJsonValue::OrderedJsonValue(Data data) : data_(std::move(data)) {}
inline OrderedJsonValue::OrderedJsonValue(const OrderedJsonValue& other) = default;
inline OrderedJsonValue::OrderedJsonValue(OrderedJsonValue&& other) noexcept = default;
inline OrderedJsonValue& OrderedJsonValue::operator=(const OrderedJsonValue& other) = default;
inline OrderedJsonValue& OrderedJsonValue::operator=(OrderedJsonValue&& other) noexcept = default;
inline OrderedJsonValue::~OrderedJsonValue() = default;
inline OrderedJsonValue OrderedJsonValue::object() { return OrderedJsonValue(Data(Object{})); }
inline OrderedJsonValue OrderedJsonValue::string(std::string text) { return OrderedJsonValue(Data(std::move(text))); }

// Parses a whole text as one value (white space around it only). A repeated
// member name keeps its first place and its last value.
std::expected<OrderedJsonValue, json::JsonError> read_ordered_json(std::string_view text);

// Two spaces per level, one member or element per line, no final line feed.
std::string write_ordered_json(const OrderedJsonValue& value);

}  // namespace lv::ai_clients
