#pragma once
// The mass properties of a body: its box, volume, surface area and centre of
// volume, in model units (millimetres).

#include "kernel/api/bounding_box.hpp"
#include "kernel/core/vector.hpp"

namespace lv::api {

struct MassProperties {
  core::Point3 bbox_min;
  core::Point3 bbox_max;
  double volume = 0.0;  // signed: positive for an outward closed solid
  double area = 0.0;
  core::Point3 centroid;

  // The box as a BoundingBox (empty when min.x > max.x).
  constexpr BoundingBox box() const noexcept { return {bbox_min, bbox_max}; }
  friend bool operator==(const MassProperties&, const MassProperties&) = default;
};

}  // namespace lv::api
