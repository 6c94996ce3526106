#pragma once
// The record spec of one variant of a tagged enum read by the record rules:
// its members in declaration order and the positional form's length text
// "struct variant {Enum}::{Variant} with {n} element(s)".

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/json/record.hpp"

namespace lv::json {

RecordSpec struct_variant_spec(std::string_view enum_name, std::string_view variant,
                               std::span<const std::string_view> members);

// The record specs of one variant of a tagged enum: in the object form,
// whose `tag` member is set aside, and in the positional form.
struct VariantSpecs {
  RecordSpec object;
  RecordSpec array;
};

// The specs of every variant, in variant order; `members[k]` are the member
// names of `variants[k]`.
std::vector<VariantSpecs> tagged_variant_specs(std::string_view enum_name, std::string_view tag,
                                               std::span<const std::string_view> variants,
                                               std::span<const std::vector<std::string_view>> members);

// The variant of a tagged enum's value, given as an object whose `tag`
// member names it or as an array whose first element does. The positional
// form loses its tag, so that `value` then holds the members alone and
// lengths in messages count members only; the object form is left whole.
// Errors: a missing tag "missing field `{tag}`", a bad one as `read_tag`
// words it, any other value "invalid type: {found}, expected internally
// tagged enum {enum_name}".
std::expected<std::size_t, JsonError> take_variant_tag(JsonValue& value, std::string_view tag,
                                                       std::span<const std::string_view> words,
                                                       std::string_view enum_name);

// The members of one variant of a tagged enum `Enum`, read by the record
// rules from the object (its tag set aside) or from the elements after the
// tag. The accessors say how a member may be left out; finish() gives the
// enum's value holding the variant's record, or the error the ordering
// rules pick. Readers of an enum with members of its own kinds derive from
// it and reach the record reader through reader().
template <class Enum>
class VariantMembers {
 public:
  // Both must outlive the reader.
  VariantMembers(const JsonValue& body, const RecordSpec& spec) : body_(body), reader_(body, spec) {}

  bool object_form() const { return body_.is_object(); }
  bool array_form() const { return body_.is_array(); }

  // A required text.
  std::string text(std::string_view key) { return reader_.field<std::string>(key); }
  // An optional text: absent or null gives none.
  std::optional<std::string> optional_text(std::string_view key) { return reader_.optional<std::string>(key); }
  // A required member of any value, kept as it is (null too) for a reader
  // that needs more than the record.
  JsonValue raw(std::string_view key) { return reader_.field<JsonValue>(key); }
  // An optional number: absent or null gives none.
  std::optional<double> optional_number(std::string_view key) { return reader_.optional<double>(key); }
  // Absent gives false; null is a type error like any other non-boolean.
  bool flag(std::string_view key) { return reader_.defaulted<bool>(key, false); }
  // Optional in the object form, where null reads as absence; in the
  // positional form the element may be null (none) but must be there.
  template <class T, class F>
  std::optional<T> present_with(std::string_view key, F&& read) {
    if (!array_form()) return reader_.optional_with<T>(key, std::forward<F>(read));
    return reader_.field_with<std::optional<T>>(
        key, [&read](const JsonValue& v) -> std::expected<std::optional<T>, JsonError> {
          if (v.is_null()) return std::optional<T>{};
          std::expected<T, JsonError> r = read(v);
          if (!r) return std::unexpected(std::move(r.error()));
          return std::optional<T>(std::move(*r));
        });
  }

  template <class T>
  std::expected<Enum, JsonError> finish(T&& record) {
    auto r = reader_.finish(std::forward<T>(record));
    if (!r) return std::unexpected(std::move(r.error()));
    return Enum{std::move(*r)};
  }

 protected:
  const JsonValue& body() const { return body_; }
  RecordReader& reader() { return reader_; }

 private:
  const JsonValue& body_;
  RecordReader reader_;
};

// A value of a tagged enum: its variant by the tag (take_variant_tag), then
// `read_members(std::size_t kind, const JsonValue& body, const RecordSpec&
// spec) -> std::expected<Enum, JsonError>` with the variant's object or
// positional spec of `specs` (as tagged_variant_specs makes them) and the
// members alone as body.
template <class Enum, class F>
std::expected<Enum, JsonError> read_tagged_variant(JsonValue value, std::string_view tag,
                                                   std::span<const std::string_view> words,
                                                   std::string_view enum_name, std::span<const VariantSpecs> specs,
                                                   F&& read_members) {
  const bool object_form = value.is_object();
  auto kind = take_variant_tag(value, tag, words, enum_name);
  if (!kind) return std::unexpected(std::move(kind.error()));
  const VariantSpecs& s = specs[*kind];
  return read_members(*kind, value, object_form ? s.object : s.array);
}

}  // namespace lv::json
