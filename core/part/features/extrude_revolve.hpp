#pragma once
// The two sketch-based solid features: an extrude pushes a sketch's closed
// profiles along the sketch normal, a revolve turns them about an axis in the
// sketch plane. The reading checks form only and fills in no defaults;
// regeneration gives absent members their meaning.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"

namespace lv::part {

enum class ExtrudeDirection { Normal, Reverse, Symmetric };
inline constexpr std::array<std::string_view, 3> kExtrudeDirectionWords{"normal", "reverse", "symmetric"};
template <>
struct WordSet<ExtrudeDirection> {
  static constexpr const auto& words = kExtrudeDirectionWords;
};

struct Extrude {
  std::string sketch;
  std::optional<Expr> distance;
  std::optional<ExtrudeDirection> direction;
  std::optional<bool> through;
  std::optional<Expr> draft_angle;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  friend bool operator==(const Extrude&, const Extrude&) = default;
};

// An axis in the coordinates of a sketch plane.
struct Axis2 {
  ExprPoint2 origin;
  ExprPoint2 direction;
  friend bool operator==(const Axis2&, const Axis2&) = default;
};

struct Revolve {
  std::string sketch;
  Axis2 axis;
  std::optional<Expr> angle;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  friend bool operator==(const Revolve&, const Revolve&) = default;
};

// Feature records are read from the feature object (its `type` tag is
// skipped); the writers append the record's members to an open object.
JsonResult<Extrude> read_extrude(const json::JsonValue& v);
JsonResult<Revolve> read_revolve(const json::JsonValue& v);
void write_extrude_members(json::JsonWriter& w, const Extrude& e);
void write_revolve_members(json::JsonWriter& w, const Revolve& r);

// A nested record: object or array form; written as an object.
JsonResult<Axis2> read_axis2(const json::JsonValue& v);
void write_axis2(json::JsonWriter& w, const Axis2& a);

}  // namespace lv::part
