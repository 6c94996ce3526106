#pragma once
// Mates: the constraints between components of an assembly, their fourteen
// kinds and the members each kind uses. Read from assembly text and from
// JSON values (documents given as values, the mate objects of assembly
// operations) by the same rules; written in the pretty layout of assembly
// files. The readers check shapes only; validate_mate judges a mate against
// its assembly.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/mate_ref.hpp"
#include "core/assembly/solver/mate_kind.hpp"
#include "core/assembly/record_text.hpp"
#include "core/part/values/expr.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::assembly {

std::string_view mate_kind_text(MateKind kind);
// The kind of a name, matched exactly; else "unknown variant `{}`,
// expected one of `coincident`, ... `width`".
Read<MateKind> mate_kind_id(std::string_view name);

struct Mate {
  std::string id{};  // empty until the document check gives it one
  std::optional<std::string> name{};
  MateKind type = MateKind::Coincident;
  MateRef a{};
  HeapOptional<MateRef> b{};
  std::optional<part::Expr> value{};  // mm or degrees, by kind
  std::optional<part::Expr> min{};    // limit mates
  std::optional<part::Expr> max{};
  std::optional<part::Expr> ratio{};  // gear mates
  HeapOptional<MateRef> c{};
  HeapOptional<MateRef> d{};
  bool flip = false;
  bool suppressed = false;
  friend bool operator==(const Mate&, const Mate&) = default;
};

// The kind as a string or as a one-member object whose value is null.
Read<MateKind> read_mate_kind(json::TextReader& r);
Read<MateKind> mate_kind_from_value(const json::JsonValue& v);

// One mate: an object, or an array of at most 13 members in declaration
// order that reaches `a`.
Read<Mate> read_mate(json::TextReader& r);
Read<Mate> mate_from_value(const json::JsonValue& v);
// The `mates` member: a JSON array of mates.
Read<std::vector<Mate>> read_mates(json::TextReader& r);
Read<std::vector<Mate>> mates_from_value(const json::JsonValue& v);

// `id`, `name` when set, `type`, `a`, then `b`, `value`, `min`, `max`,
// `ratio`, `c`, `d` when set, `flip` and `suppressed` only when true.
void write_mate_text(json::JsonWriter& w, const Mate& mate);

}  // namespace lv::assembly
