#pragma once
// Holders of the positioning entities: points, directions, vectors, the
// axis placements and the select of a 2D or 3D axis-2 placement. Nothing
// here judges geometry: a zero direction or a point of four coordinates is
// read as written.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/io/step_types_core.hpp"

namespace lv::io::step_types {

struct CartesianPointHolder {
  Label name;
  RealList coordinates;
};

struct DirectionHolder {
  Label name;
  RealList direction_ratios;
};

struct VectorHolder {
  Label name;
  PlaceHolder<DirectionHolder> orientation;
  double magnitude = 0.0;
};

struct PlacementHolder {
  Label name;
  PlaceHolder<CartesianPointHolder> location;
};

struct Axis1PlacementHolder {
  Label name;
  PlaceHolder<CartesianPointHolder> location;
  std::optional<PlaceHolder<DirectionHolder>> axis;
};

struct Axis2Placement2dHolder {
  Label name;
  PlaceHolder<CartesianPointHolder> location;
  std::optional<PlaceHolder<DirectionHolder>> ref_direction;
};

struct Axis2Placement3dHolder {
  Label name;
  PlaceHolder<CartesianPointHolder> location;
  std::optional<PlaceHolder<DirectionHolder>> axis;
  std::optional<PlaceHolder<DirectionHolder>> ref_direction;
};

// The select axis2_placement: an owned 2D or 3D placement (a reference is
// the place-holder's).
struct Axis2PlacementHolder : std::variant<Box<Axis2Placement2dHolder>, Box<Axis2Placement3dHolder>> {
  using variant::variant;
};

}  // namespace lv::io::step_types
