#pragma once
// Argument records of the MCP tools: one declaration per record drives both
// the reader of a call's `arguments` and the record's input schema.
//
//   struct OperationStatusArgs {
//     std::optional<std::string> operation_id;
//     std::optional<double> wait_seconds;
//   };
//   template <> struct lv::mcp::args::RecordDecl<OperationStatusArgs> {
//     static constexpr std::string_view name = "OperationStatusArgs";
//     static constexpr std::string_view type_path = "lumovessa_mcp::server::OperationStatusArgs";
//     static constexpr std::string_view doc = "Arguments of `operation_status`.";
//     static constexpr auto fields = std::make_tuple(
//         field(&OperationStatusArgs::operation_id, "operation_id", "Id of ...", {.aliases = {"operationId"}}),
//         field(&OperationStatusArgs::wait_seconds, "wait_seconds", "Seconds ...", {.aliases = {"waitSeconds"}}));
//   };
//
// A std::optional member is optional (absent or null counts as absent; its
// schema accepts null); a member declared `defaulted` may be left out and
// keeps the record's default member initializer; every other member is
// required. Members the record does not declare are skipped (a record may
// refuse them with `refuse_unknown`). Enumerations declare EnumDecl, unions
// told apart by shape UnionDecl; nested records are RecordDecl too.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ai/mcp-server/src/server/schema.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::args {

// ---- Declarations -------------------------------------------------------

struct FieldOptions {
  // Further names the reader accepts (the camel-case spelling, a short form).
  std::array<std::string_view, 2> aliases{};
  // May be left out: the record's default member initializer stays.
  bool defaulted = false;
  // The default written into the schema, as JSON text ("false", "[]").
  std::string_view default_json{};
  Bounds bounds{};
  // The JSON types a member of any JSON value takes ("object", "string"):
  // its schema says so instead of accepting anything.
  std::array<std::string_view, 3> types{};
};

template <class R, class T>
struct Field {
  T R::*member;
  std::string_view name;
  std::string_view doc;
  FieldOptions options;
};

template <class R, class T>
constexpr Field<R, T> field(T R::*member, std::string_view name, std::string_view doc, FieldOptions options = {}) {
  return Field<R, T>{member, name, doc, options};
}

// Specialise for each argument record: name, type_path, doc, fields, and
// optionally `static constexpr bool refuse_unknown = true`, `too_long`
// (the message of a positional form with elements to spare) and
// `min_elements` (the shortest positional form, optional members counted).
template <class R>
struct RecordDecl;

struct EnumValue {
  std::string_view word;
};

// Specialise for each enumeration: name and `values`, an array of EnumValue
// in declaration order; the enumerators are 0, 1, ... in that order. The
// field that takes an enumeration says what its words mean.
template <class E>
struct EnumDecl;

struct UnionAlternative {
  std::string_view name;
  std::string_view doc{};
};

// Specialise for a std::variant told apart by shape: name, doc, and
// `alternatives`, one UnionAlternative per variant alternative in order.
template <class V>
struct UnionDecl;

template <class T>
concept DeclaredRecord = requires { RecordDecl<T>::fields; };
template <class T>
concept DeclaredEnum = requires { EnumDecl<T>::values; };
template <class T>
concept DeclaredUnion = requires { UnionDecl<T>::alternatives; };

// ---- Types ----------------------------------------------------------------
//
// ArgType<T>::schema(SchemaBuilder&) -> JsonValue and
// ArgType<T>::read(const JsonValue&) -> std::expected<T, JsonError>.

template <class T, class Enable = void>
struct ArgType;

json::JsonValue type_schema(std::string_view type);
// An integer that cannot be negative: {"type": "integer", "minimum": 0}.
json::JsonValue unsigned_schema();

template <>
struct ArgType<std::string> {
  static json::JsonValue schema(SchemaBuilder&) { return type_schema("string"); }
  static std::expected<std::string, json::JsonError> read(const json::JsonValue& v) { return json::read_string(v); }
};
template <>
struct ArgType<bool> {
  static json::JsonValue schema(SchemaBuilder&) { return type_schema("boolean"); }
  static std::expected<bool, json::JsonError> read(const json::JsonValue& v) { return json::read_bool(v); }
};
template <>
struct ArgType<double> {
  static json::JsonValue schema(SchemaBuilder&) { return type_schema("number"); }
  static std::expected<double, json::JsonError> read(const json::JsonValue& v) { return json::read_f64(v); }
};
template <>
struct ArgType<std::uint32_t> {
  static json::JsonValue schema(SchemaBuilder&) { return unsigned_schema(); }
  static std::expected<std::uint32_t, json::JsonError> read(const json::JsonValue& v) {
    auto r = json::read_u32(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return static_cast<std::uint32_t>(*r);
  }
};
// Machine-size unsigned integers.
template <>
struct ArgType<std::uint64_t> {
  static json::JsonValue schema(SchemaBuilder&) { return unsigned_schema(); }
  static std::expected<std::uint64_t, json::JsonError> read(const json::JsonValue& v) { return json::read_usize(v); }
};
// Any JSON value: the schema true.
template <>
struct ArgType<json::JsonValue> {
  static json::JsonValue schema(SchemaBuilder&) { return json::JsonValue(true); }
  static std::expected<json::JsonValue, json::JsonError> read(const json::JsonValue& v) { return v; }
};
// A JSON object with members of any kind.
template <>
struct ArgType<json::JsonObject> {
  static json::JsonValue schema(SchemaBuilder&);
  static std::expected<json::JsonObject, json::JsonError> read(const json::JsonValue& v);
};
// Three doubles (a point in mm); a longer array fails after its first
// three elements were read.
template <>
struct ArgType<std::array<double, 3>> {
  static json::JsonValue schema(SchemaBuilder&);
  static std::expected<std::array<double, 3>, json::JsonError> read(const json::JsonValue& v) {
    return json::read_fixed_array<double, 3>(v, json::read_f64, json::TooLongArray::FewerElementsInArray);
  }
};
template <class T>
struct ArgType<std::vector<T>> {
  static json::JsonValue schema(SchemaBuilder& b) {
    json::JsonValue s = type_schema("array");
    s.as_object()->insert("items", ArgType<T>::schema(b));
    return s;
  }
  static std::expected<std::vector<T>, json::JsonError> read(const json::JsonValue& v) {
    return json::read_sequence<T>(v, [](const json::JsonValue& e) { return ArgType<T>::read(e); });
  }
};

// {"type": "string", "enum": [the words]}: written where it is used, and
// described by the field that uses it.
json::JsonValue enum_schema(std::span<const EnumValue> values);

template <DeclaredEnum E>
struct ArgType<E> {
  static json::JsonValue schema(SchemaBuilder&) { return enum_schema(EnumDecl<E>::values); }
  static std::expected<E, json::JsonError> read(const json::JsonValue& v) {
    static const auto words = [] {
      std::array<std::string_view, std::size(EnumDecl<E>::values)> w{};
      for (std::size_t i = 0; i < w.size(); ++i) w[i] = EnumDecl<E>::values[i].word;
      return w;
    }();
    auto index = json::read_unit_word(v, words);
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
  }
};

// The word of an enumerator, as requests and texts carry it.
template <DeclaredEnum E>
std::string_view enum_word(E value) {
  return EnumDecl<E>::values[static_cast<std::size_t>(value)].word;
}

template <DeclaredRecord R>
std::expected<R, json::JsonError> read_record(const json::JsonValue& v);
template <DeclaredRecord R>
json::JsonValue record_object_schema(SchemaBuilder& b);

template <DeclaredRecord R>
struct ArgType<R> {
  static json::JsonValue schema(SchemaBuilder& b) {
    return b.reference(RecordDecl<R>::name, [&b] { return record_object_schema<R>(b); });
  }
  static std::expected<R, json::JsonError> read(const json::JsonValue& v) { return read_record<R>(v); }
};

template <DeclaredUnion V>
struct ArgType<V> {
  static json::JsonValue schema(SchemaBuilder& b) {
    return b.reference(UnionDecl<V>::name, [&b] { return union_schema(b, std::make_index_sequence<std::variant_size_v<V>>{}); });
  }
  static std::expected<V, json::JsonError> read(const json::JsonValue& v) {
    std::optional<V> out;
    try_alternatives(v, out, std::make_index_sequence<std::variant_size_v<V>>{});
    if (!out) return std::unexpected(json::json_error(json::untagged_mismatch(UnionDecl<V>::name)));
    return std::move(*out);
  }

 private:
  template <std::size_t... I>
  static json::JsonValue union_schema(SchemaBuilder& b, std::index_sequence<I...>) {
    json::JsonArray any;
    (any.push_back(alternative_schema<I>(b)), ...);
    json::JsonObject o;
    o.insert("anyOf", std::move(any));
    if (!UnionDecl<V>::doc.empty()) o.insert("description", std::string(UnionDecl<V>::doc));
    return o;
  }
  template <std::size_t I>
  static json::JsonValue alternative_schema(SchemaBuilder& b) {
    json::JsonValue s = ArgType<std::variant_alternative_t<I, V>>::schema(b);
    if (!s.is_object()) s = json::JsonValue(json::JsonObject{});
    const UnionAlternative& alt = UnionDecl<V>::alternatives[I];
    if (!alt.doc.empty()) s.as_object()->insert("description", std::string(alt.doc));
    return s;
  }
  template <std::size_t... I>
  static void try_alternatives(const json::JsonValue& v, std::optional<V>& out, std::index_sequence<I...>) {
    ((out ? void() : try_one<I>(v, out)), ...);
  }
  template <std::size_t I>
  static void try_one(const json::JsonValue& v, std::optional<V>& out) {
    auto r = ArgType<std::variant_alternative_t<I, V>>::read(v);
    if (r) out.emplace(std::in_place_index<I>, std::move(*r));
  }
};

// ---- Records ----------------------------------------------------------------

namespace detail {

template <class T>
struct OptionalInner {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct OptionalInner<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

template <class R, class T>
bool is_required(const Field<R, T>& f) {
  return !OptionalInner<T>::optional && !f.options.defaulted;
}

template <class R>
json::RecordSpec make_spec() {
  json::RecordSpec spec{.name = RecordDecl<R>::name, .members = {}};
  if constexpr (requires { RecordDecl<R>::refuse_unknown; }) {
    spec.unknown = RecordDecl<R>::refuse_unknown ? json::UnknownMembers::Refuse : json::UnknownMembers::Skip;
  } else {
    spec.unknown = json::UnknownMembers::Skip;
  }
  if constexpr (requires { RecordDecl<R>::too_long; }) spec.too_long = RecordDecl<R>::too_long;
  if constexpr (requires { RecordDecl<R>::min_elements; }) spec.min_elements = RecordDecl<R>::min_elements;
  std::apply(
      [&](const auto&... f) {
        (spec.members.push_back(json::RecordMember{
             .name = f.name,
             .required = is_required(f),
             .aliases = [&] {
               std::vector<std::string_view> a;
               for (std::string_view alias : f.options.aliases) {
                 if (!alias.empty()) a.push_back(alias);
               }
               return a;
             }()}),
         ...);
      },
      RecordDecl<R>::fields);
  return spec;
}

template <class R, class T>
void read_field(json::RecordReader& r, R& out, const Field<R, T>& f) {
  using Inner = typename OptionalInner<T>::type;
  const auto read = [](const json::JsonValue& v) { return ArgType<Inner>::read(v); };
  if constexpr (OptionalInner<T>::optional) {
    out.*(f.member) = r.optional_with<Inner>(f.name, read);
  } else {
    if (f.options.defaulted) {
      out.*(f.member) = r.defaulted_with<Inner>(f.name, std::move(out.*(f.member)), read);
    } else {
      out.*(f.member) = r.field_with<Inner>(f.name, read);
    }
  }
}

std::optional<json::JsonValue> parse_default(std::string_view json_text);
// {"type": t} for one type, {"type": [t, ...]} for several (empty ones left out).
json::JsonValue type_list_schema(const std::array<std::string_view, 3>& types);

template <class R, class T>
void add_field_schema(SchemaBuilder& b, json::JsonObject& properties, json::JsonArray& required,
                      const Field<R, T>& f) {
  using Inner = typename OptionalInner<T>::type;
  json::JsonValue s = ArgType<Inner>::schema(b);
  if (!f.options.types[0].empty()) s = type_list_schema(f.options.types);
  decorate_field(s, f.doc, f.options.bounds, parse_default(f.options.default_json));
  properties.insert(std::string(f.name), std::move(s));
  if (is_required(f)) required.push_back(json::JsonValue(f.name));
}

json::JsonValue object_schema(json::JsonObject properties, json::JsonArray required, std::string_view doc);

}  // namespace detail

template <DeclaredRecord R>
std::expected<R, json::JsonError> read_record(const json::JsonValue& v) {
  static const json::RecordSpec spec = detail::make_spec<R>();
  json::RecordReader r(v, spec);
  R out{};
  std::apply([&](const auto&... f) { (detail::read_field(r, out, f), ...); }, RecordDecl<R>::fields);
  return r.finish(std::move(out));
}

template <DeclaredRecord R>
json::JsonValue record_object_schema(SchemaBuilder& b) {
  json::JsonObject properties;
  json::JsonArray required;
  std::apply([&](const auto&... f) { (detail::add_field_schema(b, properties, required, f), ...); },
             RecordDecl<R>::fields);
  json::JsonValue schema = detail::object_schema(std::move(properties), std::move(required), RecordDecl<R>::doc);
  // A record that refuses unknown members says so in its schema.
  if constexpr (requires { RecordDecl<R>::refuse_unknown; }) {
    if (RecordDecl<R>::refuse_unknown) schema.as_object()->insert("additionalProperties", false);
  }
  return schema;
}

// The whole generated schema of a record: its object schema with "title",
// "$schema" and, when the fields reach named types, "$defs".
json::JsonValue finish_root_schema(json::JsonValue object_schema, std::string_view title, SchemaBuilder& b);

template <DeclaredRecord R>
json::JsonValue generate_schema() {
  SchemaBuilder b;
  json::JsonValue root = record_object_schema<R>(b);
  return finish_root_schema(std::move(root), RecordDecl<R>::name, b);
}

// ---- Input schemas, generated once per record type ---------------------------

namespace detail {
struct SchemaCaches {
  std::shared_mutex schema_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<const json::JsonValue>> schemas;
  std::shared_mutex input_mutex;
  std::unordered_map<std::type_index, std::variant<std::shared_ptr<const json::JsonValue>, std::string>> inputs;
};
SchemaCaches& schema_caches();
}  // namespace detail

// The generated schema of a record, shared (generated on first use).
template <DeclaredRecord R>
std::shared_ptr<const json::JsonValue> record_schema() {
  auto& c = detail::schema_caches();
  const std::type_index key(typeid(R));
  {
    std::shared_lock lock(c.schema_mutex);
    if (auto it = c.schemas.find(key); it != c.schemas.end()) return it->second;
  }
  auto schema = std::make_shared<const json::JsonValue>(generate_schema<R>());
  std::unique_lock lock(c.schema_mutex);
  return c.schemas.try_emplace(key, std::move(schema)).first->second;
}

// The input schema of a record as tools/list shows it (without the root
// "title" and "description"), shared by every tool of the record. A record
// whose schema fails the check stops the program.
template <DeclaredRecord R>
std::shared_ptr<const json::JsonValue> input_schema() {
  auto& c = detail::schema_caches();
  const std::type_index key(typeid(R));
  {
    std::shared_lock lock(c.input_mutex);
    if (auto it = c.inputs.find(key); it != c.inputs.end()) {
      if (auto* s = std::get_if<0>(&it->second)) return *s;
      fail_input_schema(RecordDecl<R>::type_path, std::get<1>(it->second));
    }
  }
  const auto schema = record_schema<R>();
  std::variant<std::shared_ptr<const json::JsonValue>, std::string> result;
  if (!schema->is_object()) {
    result = "Schema serialization produced non-object value: expected JSON object but got " +
             json::describe_value(*schema);
  } else if (auto prepared = prepare_input_schema(*schema, RecordDecl<R>::type_path)) {
    result = std::make_shared<const json::JsonValue>(std::move(*prepared));
  } else {
    result = prepared.error();
  }
  std::unique_lock lock(c.input_mutex);
  const auto& stored = c.inputs.try_emplace(key, std::move(result)).first->second;
  if (auto* s = std::get_if<0>(&stored)) return *s;
  fail_input_schema(RecordDecl<R>::type_path, std::get<1>(stored));
}

}  // namespace lv::mcp::args
