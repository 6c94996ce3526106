#pragma once
// Mate references: one piece of geometry on one component of an assembly,
// in the component's own coordinates. Read from assembly text and from
// JSON values (operations, documents given as values) by the same rules;
// written in the pretty layout of assembly files.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "core/assembly/heap_box.hpp"
#include "core/assembly/record_text.hpp"
#include "core/part/values/expr.hpp"
#include "core/part/values/expr_json.hpp"
#include "core/part/values/plane.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::assembly {

// A fixed point: a coordinate triple or a text (only "origin" resolves).
struct RefPoint {
  // Alternatives in their defined order: coordinates, then a text.
  std::variant<part::ExprPoint3, std::string> value{};
  friend bool operator==(const RefPoint&, const RefPoint&) = default;
};

struct MateRef {
  std::string component{};  // the id of a component of the same assembly
  std::optional<std::string> body{};
  // The geometry members: a resolved reference holds exactly one of them.
  HeapOptional<part::FaceSelector> face{};
  HeapOptional<part::EdgeSelector> edge{};
  HeapOptional<part::ExprPoint3> vertex{};  // the body's vertex nearest this point
  HeapOptional<RefPoint> point{};
  std::optional<part::AxisName> axis{};    // through the component origin
  std::optional<part::BasePlane> plane{};  // through the component origin
  friend bool operator==(const MateRef&, const MateRef&) = default;
};

// How many of the six geometry members are set.
std::size_t geometry_member_count(const MateRef& ref);

// Object form or array form (members in declaration order, only
// `component` required); null and every other value fail with "invalid
// type: {}, expected struct MateRef".
Read<MateRef> read_mate_ref(json::TextReader& r);
Read<MateRef> mate_ref_from_value(const json::JsonValue& v);

// An array of exactly three numbers or texts, else a text; else "data did
// not match any variant of untagged enum RefPoint".
Read<RefPoint> read_ref_point(json::TextReader& r);
Read<RefPoint> ref_point_from_value(const json::JsonValue& v);

// `component` always, the other members when set, numbers in the
// expression form.
void write_mate_ref_text(json::JsonWriter& w, const MateRef& ref);

}  // namespace lv::assembly
