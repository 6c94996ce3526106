#pragma once
// The primitive solid features: an axis-aligned box, a cylinder along a
// coordinate axis and a sphere, placed by points in model space.

#include <optional>
#include <string>

#include "core/part/features/record_io.hpp"
#include "core/part/features/shared_members.hpp"

namespace lv::part {

struct BoxFeature {
  ExprPoint3 size;
  std::optional<ExprPoint3> center;
  std::optional<ExprPoint3> corner;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  friend bool operator==(const BoxFeature&, const BoxFeature&) = default;
};

struct Cylinder {
  Expr radius;
  Expr height;
  std::optional<ExprPoint3> base;
  std::optional<AxisName> axis;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  friend bool operator==(const Cylinder&, const Cylinder&) = default;
};

// The sphere feature's record, not the sphere payload of the body text.
struct Sphere {
  Expr radius;
  std::optional<ExprPoint3> center;
  std::optional<SolidOperation> operation;
  std::optional<std::string> target;
  friend bool operator==(const Sphere&, const Sphere&) = default;
};

JsonResult<BoxFeature> read_box(const json::JsonValue& v);
JsonResult<Cylinder> read_cylinder(const json::JsonValue& v);
JsonResult<Sphere> read_sphere(const json::JsonValue& v);
void write_box_members(json::JsonWriter& w, const BoxFeature& b);
void write_cylinder_members(json::JsonWriter& w, const Cylinder& c);
void write_sphere_members(json::JsonWriter& w, const Sphere& s);

}  // namespace lv::part
