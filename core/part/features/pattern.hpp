#pragma once
// Features that repeat the geometry of earlier features: a linear pattern
// along a row, a circular pattern about an axis, and a mirror across a plane;
// with the model-space axis record they and the import rotation use.

#include <optional>
#include <string>
#include <vector>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"

namespace lv::part {

// An axis in model space: a point on it and its direction.
struct Axis3 {
  ExprPoint3 origin;
  ExprPoint3 direction;
  friend bool operator==(const Axis3&, const Axis3&) = default;
};

struct LinearPattern {
  std::vector<std::string> features;
  ExprPoint3 direction;
  Expr count;
  Expr spacing;
  friend bool operator==(const LinearPattern&, const LinearPattern&) = default;
};

struct CircularPattern {
  std::vector<std::string> features;
  Axis3 axis;
  Expr count;
  // Absent counts as a full turn at regeneration.
  std::optional<Expr> angle;
  friend bool operator==(const CircularPattern&, const CircularPattern&) = default;
};

struct Mirror {
  std::vector<std::string> features;
  Plane plane;
  friend bool operator==(const Mirror&, const Mirror&) = default;
};

JsonResult<LinearPattern> read_linear_pattern(const json::JsonValue& v);
JsonResult<CircularPattern> read_circular_pattern(const json::JsonValue& v);
JsonResult<Mirror> read_mirror(const json::JsonValue& v);
void write_linear_pattern_members(json::JsonWriter& w, const LinearPattern& p);
void write_circular_pattern_members(json::JsonWriter& w, const CircularPattern& p);
void write_mirror_members(json::JsonWriter& w, const Mirror& m);

// Object or array form; always written as an object.
JsonResult<Axis3> read_axis3(const json::JsonValue& v);
void write_axis3(json::JsonWriter& w, const Axis3& a);

}  // namespace lv::part
