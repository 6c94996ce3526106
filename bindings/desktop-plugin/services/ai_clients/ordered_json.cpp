/*
 * Parses JSON text into a tree that remembers member order and prints such a tree back as text.
 * read_ordered_json drives the recursive read_value over a single TextReader, and
 * write_ordered_json walks the finished tree with write_value. Objects are plain vectors of
 * members, so find, insert_member and erase_member scan them from the front. Parsing builds
 * objects through insert_member as well, which is where repeated names are merged.
 */
#include "bindings/desktop-plugin/services/ai_clients/ordered_json.hpp"

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::ai_clients {
namespace {

// Nesting is bounded by the reader's depth limit.
std::expected<OrderedJsonValue, json::JsonError> read_value(json::TextReader& reader) {
  // The kind is only peeked at; the call in the matching case then consumes the token. Errors pass
  // up through every level, and whatever was built so far is dropped.
  const auto kind = reader.peek_value();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case json::TokenKind::Null: {
      if (auto skipped = reader.skip_null(); !skipped) return std::unexpected(skipped.error());
      // A default-constructed value holds the variant's first alternative, which is null.
      return OrderedJsonValue();
    }
    case json::TokenKind::False:
    case json::TokenKind::True: {
      auto b = reader.read_bool();
      if (!b) return std::unexpected(b.error());
      return OrderedJsonValue(OrderedJsonValue::Data(*b));
    }
    case json::TokenKind::Number: {
      auto n = reader.read_number();
      if (!n) return std::unexpected(n.error());
      return OrderedJsonValue(OrderedJsonValue::Data(*n));
    }
    case json::TokenKind::String: {
      auto s = reader.read_string();
      if (!s) return std::unexpected(s.error());
      return OrderedJsonValue::string(std::move(*s));
    }
    case json::TokenKind::Array: {
      if (auto opened = reader.begin_array("a sequence"); !opened) return std::unexpected(opened.error());
      OrderedJsonValue::Array elements;
      for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        // False marks the end of the array. The reader has to be asked before each element, and
        // end_array comes only after this answer.
        if (!*more) break;
        auto element = read_value(reader);
        if (!element) return element;
        elements.push_back(std::move(*element));
      }
      if (auto closed = reader.end_array(); !closed) return std::unexpected(closed.error());
      return OrderedJsonValue(OrderedJsonValue::Data(std::move(elements)));
    }
    case json::TokenKind::Object: {
      if (auto opened = reader.begin_object("a map"); !opened) return std::unexpected(opened.error());
      OrderedJsonValue result = OrderedJsonValue::object();
      for (;;) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        // The name is copied before the value is read, because that read moves the same reader on
        // and the key should not depend on its storage.
        std::string name(**key);
        auto member = read_value(reader);
        if (!member) return member;
        // {"a":1,"b":2,"a":3} becomes a=3, b=2: the third call finds "a" and overwrites it in
        // place. Each insertion scans the members before it, so the cost grows with the square of
        // the object's size.
        result.insert_member(name, std::move(*member));
      }
      if (auto closed = reader.end_object(); !closed) return std::unexpected(closed.error());
      return result;
    }
  }
  // Reached when the peeked kind matches none of the cases above.
  return std::unexpected(reader.error_here("expected value"));
}

void write_value(json::JsonWriter& w, const OrderedJsonValue& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          w.null();
        } else if constexpr (std::is_same_v<V, bool>) {
          w.boolean(v);
        } else if constexpr (std::is_same_v<V, json::JsonNumber>) {
          // Each number is written in the kind it is held in. An unsigned 18446744073709551615
          // thus keeps all its digits, which a detour through double would round.
          if (const auto* u = std::get_if<std::uint64_t>(&v)) {
            w.unsigned_integer(*u);
          } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            w.signed_integer(*i);
          } else {
            w.float_number(std::get<double>(v));
          }
        } else if constexpr (std::is_same_v<V, std::string>) {
          w.string(v);
        } else if constexpr (std::is_same_v<V, OrderedJsonValue::Array>) {
          w.begin_array();
          for (const auto& element : v) write_value(w, element);
          w.end_array();
        } else {
          // The last branch takes whatever is left, which is Object. An alternative added to Data
          // needs its own branch above, or it lands here.
          w.begin_object();
          for (const auto& member : v) {
            w.key(member.name);
            write_value(w, member.value);
          }
          w.end_object();
        }
      },
      value.data());
}

}  // namespace

// The pointer leads into the member vector, so inserting or erasing members of this object can
// leave it dangling.
const OrderedJsonValue* OrderedJsonValue::find(std::string_view name) const {
  const Object* members = as_object();
  if (members == nullptr) return nullptr;
  for (const OrderedMember& member : *members) {
    // The first match wins. insert_member keeps names unique, but an object changed through
    // as_object or built from Data directly may hold a name twice.
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

void OrderedJsonValue::insert_member(std::string_view name, OrderedJsonValue value) {
  Object* members = as_object();
  if (members == nullptr) return;
  for (OrderedMember& member : *members) {
    if (member.name == name) {
      // Only the value changes; replacing "b" in a, b, c leaves the order a, b, c.
      member.value = std::move(value);
      return;
    }
  }
  members->push_back(OrderedMember{std::string(name), std::move(value)});
}

bool OrderedJsonValue::erase_member(std::string_view name) {
  Object* members = as_object();
  if (members == nullptr) return false;
  for (auto it = members->begin(); it != members->end(); ++it) {
    if (it->name == name) {
      // Erasing shifts the later members forward and keeps their order. It also invalidates the
      // iterator, so the loop is left at once.
      members->erase(it);
      return true;
    }
  }
  return false;
}

// Comparing the variants descends into arrays and members, whose own comparisons come back to this
// operator for nested values.
bool OrderedJsonValue::operator==(const OrderedJsonValue& other) const { return data_ == other.data_; }

std::expected<OrderedJsonValue, json::JsonError> read_ordered_json(std::string_view text) {
  json::TextReader reader(text);
  auto value = read_value(reader);
  if (!value) return value;
  // finish has to follow the value: it is the step that turns text left over after a complete
  // value into an error.
  if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
  return value;
}

std::string write_ordered_json(const OrderedJsonValue& value) {
  std::string out;
  json::JsonWriter w(out, json::Layout::Pretty);
  write_value(w, value);
  return out;
}

}  // namespace lv::ai_clients
