#pragma once
// Holders of the surface entities: the six elementary surfaces, the
// B-spline family with its rational form, the two swept surfaces, and the
// choices that stand for any surface. Radii, degrees and grids are kept as
// read; the conversion judges them.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kernel/io/step_types_curve.hpp"

namespace lv::io::step_types {

struct PlaneHolder {
  Label name;
  PlaceHolder<Axis2Placement3dHolder> position;
};

struct CylindricalSurfaceHolder {
  Label name;
  PlaceHolder<Axis2Placement3dHolder> position;
  double radius = 0.0;
};

struct ConicalSurfaceHolder {
  Label name;
  PlaceHolder<Axis2Placement3dHolder> position;
  double radius = 0.0;
  double semi_angle = 0.0;
};

struct SphericalSurfaceHolder {
  Label name;
  PlaceHolder<Axis2Placement3dHolder> position;
  double radius = 0.0;
};

struct ToroidalSurfaceHolder {
  Label name;
  PlaceHolder<Axis2Placement3dHolder> position;
  double major_radius = 0.0;
  double minor_radius = 0.0;
};

struct DegenerateToroidalSurfaceHolder {
  Label name;
  PlaceHolder<Axis2Placement3dHolder> position;
  double major_radius = 0.0;
  double minor_radius = 0.0;
  bool select_outer = false;
};

// The eight values every B-spline surface begins with. The grid keeps the
// file's rows; rows of unequal length are the conversion's to refuse.
struct BsplineSurfaceFields {
  Label name;
  std::int64_t u_degree = 0;
  std::int64_t v_degree = 0;
  std::vector<std::vector<PlaceHolder<CartesianPointHolder>>> control_points_list;
  BsplineSurfaceForm surface_form = BsplineSurfaceForm::Unspecified;
  Logical u_closed = Logical::Unknown;
  Logical v_closed = Logical::Unknown;
  Logical self_intersect = Logical::Unknown;
};
struct UniformSurfaceHolder : BsplineSurfaceFields {};
struct QuasiUniformSurfaceHolder : BsplineSurfaceFields {};
struct BezierSurfaceHolder : BsplineSurfaceFields {};

struct BsplineSurfaceWithKnotsHolder : BsplineSurfaceFields {
  std::vector<std::int64_t> u_multiplicities;
  std::vector<std::int64_t> v_multiplicities;
  std::vector<double> u_knots;
  std::vector<double> v_knots;
  KnotType knot_spec = KnotType::Unspecified;
};

// Tags: 0 with knots, 1 uniform, 2 quasi-uniform, 3 Bezier.
struct NonRationalBsplineSurfaceHolder
    : std::variant<Box<BsplineSurfaceWithKnotsHolder>, Box<UniformSurfaceHolder>, Box<QuasiUniformSurfaceHolder>,
                   Box<BezierSurfaceHolder>> {
  using variant::variant;
};

// Weights in the rows of the control grid.
struct RationalBsplineSurfaceHolder {
  PlaceHolder<NonRationalBsplineSurfaceHolder> non_rational_part;
  std::vector<std::vector<double>> weights_data;
};

struct SurfaceOfLinearExtrusionHolder {
  Label name;
  PlaceHolder<CurveAnyHolder> swept_curve;
  PlaceHolder<VectorHolder> extrusion_axis;
};

struct SurfaceOfRevolutionHolder {
  Label name;
  PlaceHolder<CurveAnyHolder> swept_curve;
  PlaceHolder<Axis1PlacementHolder> axis_position;
};

struct SurfaceAnyHolder;

// A surface at a distance along the unit normal of its basis surface.
struct OffsetSurfaceHolder {
  Label name;
  PlaceHolder<SurfaceAnyHolder> basis_surface;
  double distance = 0.0;
  Logical self_intersect = Logical::Unknown;
};

// The part of its basis surface between two u and two v values; the
// senses say whether it runs the basis's way in each.
struct RectangularTrimmedSurfaceHolder {
  Label name;
  PlaceHolder<SurfaceAnyHolder> basis_surface;
  double u1 = 0.0;
  double u2 = 0.0;
  double v1 = 0.0;
  double v2 = 0.0;
  bool usense = true;
  bool vsense = true;
};

// ---- Choices, alternatives in tag order ---------------------------------------

struct ElementarySurfaceAnyHolder
    : std::variant<Box<PlaneHolder>, Box<SphericalSurfaceHolder>, Box<CylindricalSurfaceHolder>,
                   Box<ToroidalSurfaceHolder>, Box<DegenerateToroidalSurfaceHolder>, Box<ConicalSurfaceHolder>> {
  using variant::variant;
};

struct BsplineSurfaceAnyHolder
    : std::variant<Box<NonRationalBsplineSurfaceHolder>, Box<RationalBsplineSurfaceHolder>> {
  using variant::variant;
};

struct SweptSurfaceAnyHolder : std::variant<Box<SurfaceOfLinearExtrusionHolder>, Box<SurfaceOfRevolutionHolder>> {
  using variant::variant;
};

struct SurfaceAnyHolder : std::variant<Box<ElementarySurfaceAnyHolder>, Box<BsplineSurfaceAnyHolder>,
                                       Box<SweptSurfaceAnyHolder>, Box<OffsetSurfaceHolder>,
                                       Box<RectangularTrimmedSurfaceHolder>> {
  using variant::variant;
};

}  // namespace lv::io::step_types
