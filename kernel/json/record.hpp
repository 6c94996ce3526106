#pragma once
// Reading records: the common rules every record reader of the system
// follows, for values (JsonValue) and for text (TextReader).
//
// From a value (documents, features, operations): an object's members are
// visited in key byte order, a key the record does not list is refused, the
// member whose name sorts first is the one reported, and a missing required
// member is reported only when every present member read cleanly. A record
// may also be an array of its members in declaration order.
//
// From text (the body text of solids, parts embedded in assembly text):
// members in text order, a repeated member fails with "duplicate field",
// unknown members are skipped or refused as the record says, errors carry
// their position, and a positional array with elements to spare fails with
// "trailing characters".

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"

namespace lv::json {

// What a record does with a member name it does not list.
enum class UnknownMembers { Refuse, Skip };

// What a value-path positional array with elements to spare fails with:
// "invalid length {n}, expected {m} elements in sequence" or
// "invalid length {n}, expected fewer elements in array".
enum class TooLongArray { ElementsInSequence, FewerElementsInArray };

struct RecordMember {
  std::string_view name{};
  // Consulted by the text path only (the value path learns it from
  // field() and optional()).
  bool required = true;
  // Further names the member is also read under (the camel-case spelling of
  // a snake-case name, a short form). A member given under two of its names
  // fails with "duplicate field `{name}`", naming it by `name`.
  std::vector<std::string_view> aliases{};
};

struct RecordSpec {
  // The record's name in "struct {name}" and "struct {name} with {n}
  // elements".
  std::string_view name{};
  // Members in declaration order.
  std::vector<RecordMember> members{};
  UnknownMembers unknown = UnknownMembers::Refuse;
  TooLongArray too_long = TooLongArray::ElementsInSequence;
  // Text path: a positional array with elements to spare fails where the
  // record ends with "trailing characters", as most records' readers do;
  // true makes it count the array to its closing bracket and fail with the
  // too_long text instead, as the value path does.
  bool text_names_length = false;
  // Positional form: an array shorter than this fails with the invalid-length
  // text even where the missing members are optional.
  std::size_t min_elements = 0;
  // Positional form: a too-short array reports the position of the first
  // required member it lacks rather than its own length, as the records
  // whose leading members have defaults do ("invalid length 2" for an empty
  // array whose first two members may be left out).
  bool length_names_missing_member = false;
  // Object form: a member of this name (a tag the caller has read already) is
  // neither read nor refused. Positional form: this many leading elements are
  // skipped.
  std::string_view tag{};
  std::size_t skip_elements = 0;
  // Overrides of the expected texts ("tuple struct Line", ...); empty means
  // struct_text(name) and struct_with_elements_text(name, members.size()).
  std::string type_text{};
  std::string length_text{};

  // Position of the member a name (or one of its aliases) names, or nothing.
  std::optional<std::size_t> index_of(std::string_view member) const;
  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`" of the member names, each
  // member's aliases listed before its name.
  std::string expected_members() const;
  std::string expected_type() const;
  std::string expected_length() const;
  // What a positional array with elements to spare was expected to be, by
  // too_long.
  std::string too_long_text() const;
};

// The value a record's member is written with, null included, or nullptr
// when it is absent: for a member whose null is not its absence. Looks the
// name up as it stands (no aliases) in the object, or at its position in a
// positional array (after the leading elements the record layout skips,
// as the record reader reads it there).
const JsonValue* written_member(const JsonValue& record, const RecordSpec& spec, std::string_view name);

// ---- Reading single values from a JsonValue -------------------------------
//
// Each returns the value or the record-rule error (without position).

// Any number (integers convert); else "invalid type: {found}, expected f64".
std::expected<double, JsonError> read_f64(const JsonValue& v);
// true or false; else "... expected a boolean".
std::expected<bool, JsonError> read_bool(const JsonValue& v);
// A text; else "... expected a string".
std::expected<std::string, JsonError> read_string(const JsonValue& v);
// An integer from 0 to max. Negative or too large: "invalid value: integer
// `{n}`, expected {type_name}"; a float or another value: "invalid type:
// {found}, expected {type_name}".
std::expected<std::uint64_t, JsonError> read_unsigned(const JsonValue& v, std::string_view type_name,
                                                      std::uint64_t max = UINT64_MAX);
std::expected<std::int64_t, JsonError> read_signed(const JsonValue& v, std::string_view type_name,
                                                   std::int64_t min = INT64_MIN,
                                                   std::int64_t max = INT64_MAX);
inline std::expected<std::uint64_t, JsonError> read_u32(const JsonValue& v) {
  return read_unsigned(v, "u32", UINT32_MAX);
}
inline std::expected<std::uint64_t, JsonError> read_u64(const JsonValue& v) {
  return read_unsigned(v, "u64");
}
inline std::expected<std::uint64_t, JsonError> read_usize(const JsonValue& v) {
  return read_unsigned(v, "usize");
}

// A word of a closed set, as a text or as an object whose single member is
// the word with null or {} as value. Gives the word's index. Messages:
// "unknown variant `{w}`, expected {list}"; "invalid value: map, expected map
// with a single key"; "invalid type: {found}, expected unit" (the member's
// value); "invalid type: {found}, expected string or map".
std::expected<std::size_t, JsonError> read_word(const JsonValue& v,
                                                std::span<const std::string_view> words);

// A reader of enum E by `read_word`: the word's index is the enumerator.
// `words` must outlive the reader.
template <class E>
auto enum_word_reader(std::span<const std::string_view> words) {
  return [words](const JsonValue& v) -> std::expected<E, JsonError> {
    auto i = read_word(v, words);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<E>(*i);
  };
}

// A word of a closed set standing for a value without payload, as a text or
// as an object whose single member is the word with null as its value
// (records read straight from a value, where {} is no null): the messages of
// read_word, and "invalid type: {found}, expected unit" for a member value
// other than null.
std::expected<std::size_t, JsonError> read_unit_word(const JsonValue& v,
                                                     std::span<const std::string_view> words);

// A tag word (the `type` of a feature): must be a text, else "invalid type:
// {found}, expected variant identifier"; matched exactly, else "unknown
// variant `{w}`, expected {list}".
std::expected<std::size_t, JsonError> read_tag(const JsonValue& v,
                                               std::span<const std::string_view> words);

// A JSON array read element by element with `read_element(const JsonValue&)
// -> std::expected<T, JsonError>`; not an array: "invalid type: {found},
// expected a sequence". The first failing element ends the reading.
template <class T, class F>
std::expected<std::vector<T>, JsonError> read_sequence(const JsonValue& v, F&& read_element);

// A fixed-length array of N elements read in order ("an array of length N"):
// too short "invalid length {count}, expected an array of length N" after
// the present elements read; too long "invalid length {count}, expected N
// elements in sequence" (or "... expected fewer elements in array").
template <class T, std::size_t N, class F>
std::expected<std::array<T, N>, JsonError> read_fixed_array(
    const JsonValue& v, F&& read_element, TooLongArray too_long = TooLongArray::ElementsInSequence);

// A point or vector written as the plain array of its N coordinates ([x, y]
// or [x, y, z]), by read_fixed_array's rules and texts; P is built from the
// coordinates in order.
template <class P, std::size_t N>
std::expected<P, JsonError> read_coordinates(const JsonValue& v);

// ---- Type-directed reading ------------------------------------------------
//
// JsonRead<T>::read(const JsonValue&) -> std::expected<T, JsonError>.
// Specialise it for a record type to make it usable in field<T>() and in
// containers:
//
//   template <> struct lv::json::JsonRead<Axis2> {
//     static std::expected<Axis2, JsonError> read(const JsonValue& v) { return read_axis2(v); }
//   };
template <class T, class Enable = void>
struct JsonRead;

template <>
struct JsonRead<double> {
  static std::expected<double, JsonError> read(const JsonValue& v) { return read_f64(v); }
};
template <>
struct JsonRead<bool> {
  static std::expected<bool, JsonError> read(const JsonValue& v) { return read_bool(v); }
};
template <>
struct JsonRead<std::string> {
  static std::expected<std::string, JsonError> read(const JsonValue& v) { return read_string(v); }
};
template <>
struct JsonRead<JsonValue> {
  static std::expected<JsonValue, JsonError> read(const JsonValue& v) { return v; }
};

// Integer type names in messages: u8, u16, u32, u64 (also for size_t, which
// is the same type here: use read_usize where a message says usize), i8,
// i16, i32, i64.
template <std::integral I>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_unsigned_v<I>) {
    if constexpr (sizeof(I) == 1) return "u8";
    else if constexpr (sizeof(I) == 2) return "u16";
    else if constexpr (sizeof(I) == 4) return "u32";
    else return "u64";
  } else {
    if constexpr (sizeof(I) == 1) return "i8";
    else if constexpr (sizeof(I) == 2) return "i16";
    else if constexpr (sizeof(I) == 4) return "i32";
    else return "i64";
  }
}

template <std::integral I>
  requires(!std::same_as<I, bool>)
struct JsonRead<I> {
  static std::expected<I, JsonError> read(const JsonValue& v) {
    if constexpr (std::is_unsigned_v<I>) {
      auto r = read_unsigned(v, integer_type_name<I>(), std::numeric_limits<I>::max());
      if (!r) return std::unexpected(std::move(r.error()));
      return static_cast<I>(*r);
    } else {
      auto r = read_signed(v, integer_type_name<I>(), std::numeric_limits<I>::min(),
                           std::numeric_limits<I>::max());
      if (!r) return std::unexpected(std::move(r.error()));
      return static_cast<I>(*r);
    }
  }
};

template <class T>
struct JsonRead<std::vector<T>> {
  static std::expected<std::vector<T>, JsonError> read(const JsonValue& v) {
    return read_sequence<T>(v, [](const JsonValue& e) { return JsonRead<T>::read(e); });
  }
};

// null gives nothing.
template <class T>
struct JsonRead<std::optional<T>> {
  static std::expected<std::optional<T>, JsonError> read(const JsonValue& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = JsonRead<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
  }
};

template <class T, std::size_t N>
struct JsonRead<std::array<T, N>> {
  static std::expected<std::array<T, N>, JsonError> read(const JsonValue& v) {
    return read_fixed_array<T, N>(v, [](const JsonValue& e) { return JsonRead<T>::read(e); });
  }
};

// ---- RecordReader: one record from a JsonValue -----------------------------
//
// Takes the record's member list once; the typed accessors read one member
// each (default value when absent or failed) and remember the first error by
// the ordering rules; finish() returns the record or that error.
//
//   std::expected<Parameter, JsonError> read_parameter(const JsonValue& v) {
//     static const RecordSpec spec{.name = "Parameter",
//                                  .members = {{"name"}, {"value"}, {"unit"}, {"min"},
//                                              {"max"}, {"description"}},
//                                  .too_long = TooLongArray::FewerElementsInArray};
//     RecordReader r(v, spec);
//     Parameter p{.name = r.field<std::string>("name"),
//                 .value = r.field_with<Expr>("value", read_expr),
//                 .unit = r.optional<std::string>("unit"),
//                 .min = r.optional<double>("min"),
//                 .max = r.optional<double>("max"),
//                 .description = r.optional<std::string>("description")};
//     return r.finish(std::move(p));
//   }
class RecordReader {
 public:
  // The reader keeps references to both: they must outlive it.
  RecordReader(const JsonValue& value, const RecordSpec& spec);
  RecordReader(JsonValue&& value, const RecordSpec& spec) = delete;
  RecordReader(const JsonValue& value, RecordSpec&& spec) = delete;

  // A required member: absent (or a positional array too short for it)
  // fails; null is handed to the reader, which refuses it.
  template <class T>
  T field(std::string_view name) {
    return field_with<T>(name, [](const JsonValue& v) { return JsonRead<T>::read(v); });
  }
  template <class T, class F>
  T field_with(std::string_view name, F&& read) {
    return take<T>(name, Presence::Required, std::forward<F>(read)).value_or(T{});
  }
  // An optional member: absent or null gives nothing.
  template <class T>
  std::optional<T> optional(std::string_view name) {
    return optional_with<T>(name, [](const JsonValue& v) { return JsonRead<T>::read(v); });
  }
  template <class T, class F>
  std::optional<T> optional_with(std::string_view name, F&& read) {
    return take<T>(name, Presence::Optional, std::forward<F>(read));
  }
  // An optional member with a default for absent or null.
  template <class T>
  T optional_or(std::string_view name, T fallback) {
    auto r = optional<T>(name);
    return r ? std::move(*r) : std::move(fallback);
  }
  // A member that may be left out (giving the fallback) but not given as
  // null: null is handed to the reader, which refuses it with its own
  // message ("invalid type: null, expected a string").
  template <class T>
  T defaulted(std::string_view name, T fallback) {
    return defaulted_with<T>(name, std::move(fallback), [](const JsonValue& v) { return JsonRead<T>::read(v); });
  }
  template <class T, class F>
  T defaulted_with(std::string_view name, T fallback, F&& read) {
    auto r = take<T>(name, Presence::Defaulted, std::forward<F>(read));
    return r ? std::move(*r) : std::move(fallback);
  }

  // The raw value of a member (nullptr when absent or null). Use report()
  // for errors found in it.
  const JsonValue* member(std::string_view name);
  // Records an error found while reading the named member.
  void report(std::string_view name, JsonError error);

  bool failed() const noexcept { return best_rank_ != kNoError; }
  // The record, or the error the ordering rules pick.
  template <class T>
  std::expected<std::remove_cvref_t<T>, JsonError> finish(T&& record) {
    if (auto e = finish(); !e) return std::unexpected(std::move(e.error()));
    return std::forward<T>(record);
  }
  std::expected<void, JsonError> finish();

 private:
  static constexpr std::size_t kNoError = SIZE_MAX;

  // How a member may be left out: never; as absent or null; as absent only.
  enum class Presence { Required, Optional, Defaulted };

  // Where a member's value stands: its rank in the ordering rules, and the
  // value (nullptr when absent).
  struct Slot {
    std::size_t rank;
    const JsonValue* value;
  };
  Slot locate(std::string_view name, Presence presence);
  void fail(std::size_t rank, JsonError error);

  template <class T, class F>
  std::optional<T> take(std::string_view name, Presence presence, F&& read) {
    const Slot slot = locate(name, presence);
    if (slot.value == nullptr || slot.rank >= best_rank_) return std::nullopt;
    std::expected<T, JsonError> r = read(*slot.value);
    if (!r) {
      fail(slot.rank, std::move(r.error()));
      return std::nullopt;
    }
    return std::optional<T>(std::move(*r));
  }

  const RecordSpec& spec_;
  const JsonObject* object_ = nullptr;
  const JsonArray* array_ = nullptr;
  std::size_t best_rank_ = kNoError;
  JsonError best_error_;
};

// ---- Records from text ------------------------------------------------------
//
// Reads one record at the reader's position, as an object or a positional
// array. `read_member(std::size_t index) -> std::expected<void, JsonError>`
// is called once per member present, in text order, and reads the member's
// value from the reader (for an optional member it may first call
// skip_null()). Enforces the text rules: unknown members skipped or refused
// ("unknown field `{}`, expected {}"), "duplicate field `{}`", required
// members missing ("missing field `{}`", the first in declaration order),
// positional arrays too short ("invalid length {n}, expected struct {} with
// {m} elements") or too long ("trailing characters", "trailing comma"), and
// any other value "invalid type: {found}, expected struct {}".
//
//   std::expected<Point3, JsonError> read_point3(TextReader& r) {
//     static const RecordSpec spec{.name = "Point3", .members = {{"x"}, {"y"}, {"z"}},
//                                  .unknown = UnknownMembers::Skip};
//     Point3 p;
//     auto done = read_text_record(r, spec, [&](std::size_t i) -> std::expected<void, JsonError> {
//       auto x = r.read_f64();
//       if (!x) return std::unexpected(std::move(x.error()));
//       p[i] = *x;
//       return {};
//     });
//     if (!done) return std::unexpected(std::move(done.error()));
//     return p;
//   }
template <class F>
std::expected<void, JsonError> read_text_record(TextReader& reader, const RecordSpec& spec,
                                                F&& read_member);

// A JSON array of any length; `read_element(std::size_t index) ->
// std::expected<void, JsonError>` reads each element from the reader. Not an
// array: "invalid type: {found}, expected a sequence".
template <class F>
std::expected<void, JsonError> read_text_sequence(TextReader& reader, F&& read_element);

// A JSON array of exactly n elements (a pair is n = 2 with "a tuple of size
// 2"): fewer fail with "invalid length {count}, expected {expected}", more
// with "trailing characters", another value with "invalid type: {found},
// expected {expected}".
template <class F>
std::expected<void, JsonError> read_text_tuple(TextReader& reader, std::size_t n, std::string_view expected,
                                               F&& read_element);

// A word of a closed set without payload, from text: a string, or an object
// whose single member is the word with null as its value. An unknown word
// fails with "unknown variant `{}`, expected {list}", a member value other
// than null with "invalid type: {found}, expected unit"; no member, a second
// member, or a value that is neither string nor object with "expected value".
std::expected<std::size_t, JsonError> read_text_word(TextReader& reader, std::span<const std::string_view> words);

// ---- Implementation of the templates ---------------------------------------

namespace detail {
JsonError not_a_sequence(const JsonValue& v);
JsonError fixed_array_error(const JsonValue& v, std::size_t n, std::size_t count, bool too_long,
                            TooLongArray form = TooLongArray::ElementsInSequence);

// The state of one text record between members, shared by every
// instantiation of read_text_record.
class TextRecordState {
 public:
  TextRecordState(TextReader& reader, const RecordSpec& spec) : reader_(reader), spec_(spec) {}
  // Opens the record: true for the object form, false for the array form.
  std::expected<bool, JsonError> begin();
  // Object form: the next known member's index (unknown ones skipped or
  // refused), or nothing at the end.
  std::expected<std::optional<std::size_t>, JsonError> next_member();
  // Array form: the index of the next element's member, or nothing when
  // the array ended (too-short arrays fail here).
  std::expected<std::optional<std::size_t>, JsonError> next_element();
  // Closes the record and checks for missing members.
  std::expected<void, JsonError> end();

 private:
  bool seen(std::size_t i) const noexcept { return (seen_[i / 64] >> (i % 64)) & 1U; }
  void mark(std::size_t i) noexcept { seen_[i / 64] |= std::uint64_t{1} << (i % 64); }

  TextReader& reader_;
  const RecordSpec& spec_;
  bool object_ = true;
  bool closed_ = false;
  std::size_t elements_ = 0;
  std::array<std::uint64_t, 4> seen_{};
};
}  // namespace detail

template <class T, class F>
std::expected<std::vector<T>, JsonError> read_sequence(const JsonValue& v, F&& read_element) {
  const JsonArray* a = v.as_array();
  if (a == nullptr) return std::unexpected(detail::not_a_sequence(v));
  std::vector<T> out;
  out.reserve(a->size());
  for (const JsonValue& e : *a) {
    std::expected<T, JsonError> r = read_element(e);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

template <class T, std::size_t N, class F>
std::expected<std::array<T, N>, JsonError> read_fixed_array(const JsonValue& v, F&& read_element,
                                                            TooLongArray too_long) {
  const JsonArray* a = v.as_array();
  if (a == nullptr) return std::unexpected(detail::fixed_array_error(v, N, 0, false));
  std::array<T, N> out{};
  const std::size_t present = a->size() < N ? a->size() : N;
  for (std::size_t i = 0; i < present; ++i) {
    std::expected<T, JsonError> r = read_element((*a)[i]);
    if (!r) return std::unexpected(std::move(r.error()));
    out[i] = std::move(*r);
  }
  if (a->size() != N) {
    return std::unexpected(detail::fixed_array_error(v, N, a->size(), a->size() > N, too_long));
  }
  return out;
}

template <class P, std::size_t N>
std::expected<P, JsonError> read_coordinates(const JsonValue& v) {
  static_assert(N == 2 || N == 3);
  auto a = read_fixed_array<double, N>(v, read_f64);
  if (!a) return std::unexpected(std::move(a.error()));
  if constexpr (N == 2) {
    return P{(*a)[0], (*a)[1]};
  } else {
    return P{(*a)[0], (*a)[1], (*a)[2]};
  }
}

template <class F>
std::expected<void, JsonError> read_text_record(TextReader& reader, const RecordSpec& spec,
                                                F&& read_member) {
  detail::TextRecordState state(reader, spec);
  auto object = state.begin();
  if (!object) return std::unexpected(std::move(object.error()));
  for (;;) {
    auto next = *object ? state.next_member() : state.next_element();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    std::expected<void, JsonError> r = read_member(**next);
    if (!r) return r;
  }
  return state.end();
}

template <class F>
std::expected<void, JsonError> read_text_sequence(TextReader& reader, F&& read_element) {
  if (auto r = reader.begin_array("a sequence"); !r) return r;
  for (std::size_t i = 0;; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    std::expected<void, JsonError> r = read_element(i);
    if (!r) return r;
  }
  return reader.end_array();
}

template <class F>
std::expected<void, JsonError> read_text_tuple(TextReader& reader, std::size_t n, std::string_view expected,
                                               F&& read_element) {
  if (auto r = reader.begin_array(expected); !r) return r;
  for (std::size_t i = 0; i < n; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      if (auto r = reader.end_array(); !r) return r;
      return std::unexpected(reader.error_here(invalid_length(i, expected)));
    }
    std::expected<void, JsonError> r = read_element(i);
    if (!r) return r;
  }
  return reader.end_array();
}

}  // namespace lv::json
