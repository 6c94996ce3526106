/*
 * Builds and queries the JSON tree. Object members live in one vector sorted by key without
 * repeats, so every lookup is a binary search, and both from_members and insert must leave that
 * order intact. The JsonValue constructors settle how a number is stored, which equality and the
 * describing text then depend on. Null doubles as the result for numbers that are not finite, and
 * find_first_null later locates such places.
 */
#include "kernel/json/value.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/fault.hpp"
#include "kernel/json/error.hpp"

namespace lv::json {

double number_to_f64(const JsonNumber& number) noexcept {
  switch (number.index()) {
    case 0: return static_cast<double>(std::get<0>(number));
    case 1: return static_cast<double>(std::get<1>(number));
    default: return std::get<2>(number);
  }
}

namespace {

// Lets lower_bound compare a member with a bare key, so a lookup builds no temporary JsonMember.
struct KeyLess {
  bool operator()(const JsonMember& m, std::string_view key) const noexcept { return std::string_view(m.key) < key; }
};

}  // namespace

JsonObject JsonObject::from_members(std::vector<JsonMember> members) {
  JsonObject o;
  const auto less = [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; };
  // Members already in order skip the sort, and adjacent equal keys still count as sorted. The
  // sort must be stable: the loop below takes the last of equal keys as the latest in the input.
  if (!std::is_sorted(members.begin(), members.end(), less)) {
    std::stable_sort(members.begin(), members.end(), less);
  }
  // Keep the last of each run of equal keys: it came last in the input.
  std::size_t out = 0;
  // Compacts in place, with out never ahead of i. Keys a, b, b, c: the first b is skipped, the
  // second moves to slot 1, c to slot 2, and the resize to 3 drops the leftover slot.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    // The test keeps a member from being moved onto itself.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  o.members_ = std::move(members);
  return o;
}

void JsonObject::insert(std::string key, JsonValue value) {
  // The position found serves both cases: the entry to replace, or the one place where a new key
  // keeps the order.
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), KeyLess{});
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  // Later members shift and the vector may reallocate, so pointers and positions obtained earlier
  // no longer hold.
  members_.insert(it, JsonMember{std::move(key), std::move(value)});
}

const JsonValue* JsonObject::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  if (it != members_.end() && it->key == key) return &it->value;
  return nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
  // as_const picks the const overload; without it this function would call itself forever.
  return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

std::optional<JsonValue> JsonObject::take(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  if (it == members_.end() || it->key != key) return std::nullopt;
  // The value must be moved out before erase destroys its member.
  std::optional<JsonValue> out(std::move(it->value));
  members_.erase(it);
  return out;
}

bool JsonObject::erase(std::string_view key) { return take(key).has_value(); }

const JsonMember* JsonObject::begin() const noexcept { return members_.data(); }
const JsonMember* JsonObject::end() const noexcept { return members_.data() + members_.size(); }
JsonMember* JsonObject::begin() noexcept { return members_.data(); }
JsonMember* JsonObject::end() noexcept { return members_.data() + members_.size(); }

const JsonMember& JsonObject::at(std::size_t i) const {
  if (i >= members_.size()) throw core::KernelFault("JSON object member index out of range");
  return members_[i];
}

std::optional<std::size_t> JsonObject::index_of(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
  if (it != members_.end() && it->key == key) return static_cast<std::size_t>(it - members_.begin());
  return std::nullopt;
}

bool JsonObject::operator==(const JsonObject& other) const { return members_ == other.members_; }

JsonValue::JsonValue(double d) {
  // For NaN or an infinity data_ keeps its default, JsonNull.
  if (std::isfinite(d)) data_.emplace<JsonNumber>(std::in_place_index<2>, d);
}

JsonValue::JsonValue(JsonNumber number) {
  if (number.index() == 2 && !std::isfinite(std::get<2>(number))) return;
  // Variants with different indexes compare unequal, so a signed 5 is stored as unsigned 5 to
  // equal one built from an unsigned integer. Index 1 thus holds negatives only.
  if (number.index() == 1 && std::get<1>(number) >= 0) {
    number = JsonNumber(std::in_place_index<0>, static_cast<std::uint64_t>(std::get<1>(number)));
  }
  data_ = std::move(number);
}

std::optional<double> JsonValue::as_f64() const noexcept {
  if (const JsonNumber* n = as_number()) return number_to_f64(*n);
  return std::nullopt;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (const JsonObject* o = as_object()) return o->find(key);
  return nullptr;
}

bool JsonValue::operator==(const JsonValue& other) const { return data_ == other.data_; }

namespace {
// Below this magnitude every integral double is exact in an int64 and is
// written as an integer by the integral rule.
constexpr double kModelIntegerLimit = 9e15;
}  // namespace

JsonValue model_number(double x) {
  // NaN fails both comparisons and infinities fail the first, so the cast only sees values that
  // fit. 3.0 becomes unsigned 3, -2.0 signed -2, while 2.5 and 9e15 itself stay floats.
  if (std::fabs(x) < kModelIntegerLimit && std::trunc(x) == x) {
    // Negative zero becomes the unsigned 0 through the integer path.
    return JsonValue(static_cast<std::int64_t>(x));
  }
  return JsonValue(x);  // float, or null when not finite
}

JsonValue plain_number(double x) { return JsonValue(x); }

std::string describe_value(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::Null: return std::string(kFoundNull);
    case JsonKind::Bool: return describe_bool(*value.as_bool());
    case JsonKind::Number: {
      const JsonNumber& n = *value.as_number();
      switch (n.index()) {
        case 0: return describe_unsigned(std::get<0>(n));
        case 1: return describe_signed(std::get<1>(n));
        default: return describe_float(std::get<2>(n));
      }
    }
    case JsonKind::String: return describe_string(*value.as_string());
    case JsonKind::Array: return std::string(kFoundSequence);
    case JsonKind::Object: return std::string(kFoundMap);
  }
  return std::string(kFoundNull);
}

// Each level appends its step, recurses, and cuts the path back to mark if nothing was found. On
// success it returns at once, leaving the full path: {"a":[1,null]} with an empty path gives
// "a[1]".
bool find_first_null(const JsonValue& value, std::string& path) {
  if (value.is_null()) return true;
  if (const JsonArray* a = value.as_array()) {
    for (std::size_t i = 0; i < a->size(); ++i) {
      const std::size_t mark = path.size();
      path += '[';
      path += std::to_string(i);
      path += ']';
      if (find_first_null((*a)[i], path)) return true;
      path.resize(mark);
    }
  } else if (const JsonObject* o = value.as_object()) {
    for (const JsonMember& m : *o) {
      const std::size_t mark = path.size();
      if (!path.empty()) path += '.';
      path += m.key;
      if (find_first_null(m.value, path)) return true;
      path.resize(mark);
    }
  }
  return false;
}

}  // namespace lv::json
