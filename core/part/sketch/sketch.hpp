#pragma once
// The sketch record: a plane and, on it, ready-made profiles and constrained
// geometry (entities, constraints and dimensions).

#include <vector>

#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/profile.hpp"
#include "core/part/values/plane.hpp"

namespace lv::part {

struct Sketch {
  PlaneFeature plane;
  std::vector<Profile> profiles;
  std::vector<SketchEntity> entities;
  std::vector<SketchConstraint> constraints;
  std::vector<SketchDimension> dimensions;
  friend bool operator==(const Sketch&, const Sketch&) = default;
};

}  // namespace lv::part
