#pragma once
// The geometry entities of the STEP writer: for every kernel surface, curve
// and parameter-space curve, how many entity numbers its group needs and
// the lines of that group.
//
// The export numbers every entity before it writes a line: it asks the count
// of each face surface and edge curve, reserves that many consecutive
// numbers and later writes the group from the block's first number, which
// always names the surface or curve itself. The writer of a geometry g from
// number a uses exactly a .. a + count(g) - 1, each once, in increasing
// order; the count and the writer take the same branches.
//
// The three tests that pick the entity of a revolution or a sphere
// (transform_is_similarity, revolution_as_cylinder, revolution_as_cone) are
// also the ones the export decides each face's side with.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <optional>
#include <utility>
#include <variant>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/step_writer_values.hpp"

namespace lv::io {

// Deepest nesting of curves in surfaces in curves that is written; deeper
// geometry is an internal fault, so outside input cannot exhaust the stack.
inline constexpr std::size_t kMaxStepGeometryDepth = 64;

// Failure texts of the writers, which become the export's message.
inline constexpr std::string_view kSphereNonUniformScale = "The transform of sphere includes non-uniform scale.";
inline constexpr std::string_view kTorusNonUniformScale = "The transform of torus includes non-uniform scale.";
inline constexpr std::string_view kTransformNotRegular = "Transform is not regular";
inline constexpr std::string_view kTransformNonUniformScale = "Transform contains non-uniform scale.";
inline constexpr std::string_view kNoNurbsForm =
    "a sphere or torus under a transform that is not a similarity has no NURBS form to write to STEP";
inline constexpr std::string_view kEmptyBsplineSurface = "a B-spline surface without control points cannot be written to STEP";
inline constexpr std::string_view kShortSurfaceKnots =
    "a B-spline surface whose knot vectors are too short for its control points cannot be written to STEP";
inline constexpr std::string_view kEmptyBsplineCurve = "a B-spline curve without control points cannot be written to STEP";
inline constexpr std::string_view kShortCurveKnots =
    "a B-spline curve whose knot vector is too short for its control points cannot be written to STEP";

struct CylinderFrame {
  core::Point3 location;
  core::Vector3 axis;           // unit
  core::Vector3 ref_direction;  // unit
  double radius = 0.0;
};

struct ConeFrame {
  core::Point3 location;
  core::Vector3 axis;           // unit, the way the radius grows
  core::Vector3 ref_direction;  // unit
  double radius = 0.0;          // at the location
  double semi_angle = 0.0;      // radians
};

struct SimilarityTest {
  bool holds = false;
  double scale2 = 0.0;  // squared length of the first column's x, y, z
};

// Whether a transform is a rotation or reflection with uniform scale plus a
// translation: last row (0, 0, 0, 1) within 1e-6; the x, y, z parts of the
// second and third columns as long as the first's (length s) within
// max(s, 1) 1e-9; the three pairwise dot products within 1e-9 s^2; s^2 > 0.
[[nodiscard]] SimilarityTest transform_is_similarity(const core::Matrix4& m);

// A revolved line parallel to the axis (within 1e-6) and off it (beyond
// 1e-6) under a transform of equal Gram-Schmidt scale factors: the
// cylinder's frame in the transformed space, its reference direction from
// the axis towards the line.
[[nodiscard]] std::optional<CylinderFrame> revolution_as_cylinder(const geometry::RevolutionSurface& surface);

// A revolved line longer than 1e-6 under a similarity whose ends differ in
// axial position and in distance from the axis (by more than 1e-9 of the
// length) without lying on opposite sides of it: the cone placed at the end
// farther from the axis.
[[nodiscard]] std::optional<ConeFrame> revolution_as_cone(const geometry::RevolutionSurface& surface);

// The distinct knots of a written spline stand more than this multiple of
// the knot tolerance apart: the written knot list, as the kernel
// everywhere, takes knots within the tolerance as one.
inline constexpr double kStepKnotSpreadShare = 2.0;
// The power of two a spline's parameter is multiplied by so that its
// distinct neighbouring knots stand more than kStepKnotSpreadShare knot
// tolerances apart (a fit through points close together along a sharp
// bend, spans of 1e-9 of its length, or a net from another writer with
// knots 1e-7 apart would otherwise be written with them merged into one
// knot, another spline or one of too high a multiplicity). Multiplying
// knots by a power of two keeps the spline's points the same to the bit.
// 1 where they all stand apart, or where no power up to 2^40 sets them
// apart or the knots would overflow.
[[nodiscard]] double step_knot_spread_scale(const geometry::KnotVec& knots);
// step_knot_spread_scale of a parameter-space spline's knots; 1 for any
// other parameter-space curve.
[[nodiscard]] double step_curve2d_knot_spread_scale(const geometry::Curve2D& curve);
// The power of two a curve's parameter is written multiplied by where
// nothing outside it reads along that parameter: the largest
// step_knot_spread_scale of the splines read along it (a spline's own
// knots, a PCURVE's parameter-space spline, an intersection curve's leader
// and the parameter-space curves of its boundaries, which share the
// leader's parameter). 1 for an intersection curve whose leader is a conic
// in the parameters (an angle, which no factor multiplies); a boundary that
// cannot follow the factor, or is left with its knots too close, is written
// as its surface alone.
[[nodiscard]] double step_curve_knot_spread_scale(const geometry::Curve& curve);

// The surfaces and curves below are written with whatever the writer fits
// for them (the profile of a surface of revolution standing for a curve in
// a surface's parameters, and so in every surface nested in a curve) held
// to the tolerance of a model of `model_size` (step_fit_floor): the
// shell's own size, which its faces and edges are fitted to.
[[nodiscard]] std::uint64_t step_surface_entity_count(const geometry::Surface& surface,
                                                      double model_size = kStepFitFloor);
// The entities of the curve written at its own factor
// (step_curve_knot_spread_scale).
[[nodiscard]] std::uint64_t step_curve_entity_count(const geometry::Curve& curve, double model_size = kStepFitFloor);
[[nodiscard]] std::uint64_t step_curve2d_entity_count(const geometry::Curve2D& curve);

bool step_write_surface(const geometry::Surface& surface, StepId a, StepSink& sink, double model_size = kStepFitFloor);
// The curve with its parameter multiplied by its own factor
// (step_curve_knot_spread_scale), its points the same to the bit.
bool step_write_curve(const geometry::Curve& curve, StepId a, StepSink& sink);
// The curve with its parameter multiplied by `parameter_scale`, a power of
// two its writer chose: an edge, whose parameter-space curves read along
// it, decides the factor for all of them. Its entity count is
// step_curve_entity_count's where the factor is the curve's own.
bool step_write_curve(const geometry::Curve& curve, StepId a, StepSink& sink, double parameter_scale,
                      double model_size = kStepFitFloor);
bool step_write_curve2d(const geometry::Curve2D& curve, StepId a, StepSink& sink);
bool step_write_bspline_surface(const geometry::BsplineSurface<core::Point3>& surface, StepId a, StepSink& sink);
bool step_write_rational_bspline_surface(const geometry::NurbsSurface& surface, StepId a, StepSink& sink);
bool step_write_surface_of_revolution(const geometry::RevolutionSurface& surface, StepId a, StepSink& sink);

// The entity form a surface is written in, decided once so that its count
// and its lines cannot disagree; owns the converted net where a conversion
// was needed and otherwise refers to the surface, which must outlive it.
//
// A net whose distinct knots in u (or v) stand within twice the knot
// tolerance, which the written knot list would merge, is written with that
// parameter multiplied by the power of two step_knot_spread_scale gives
// (its points the same to the bit); its chart, which its face's
// parameter-space curves are found on, has the multiplied parameters, and a
// parameter-space curve on it written inside a curve is multiplied to match.
// A surface of revolution written as such has its profile's parameter
// multiplied by the profile's own factor (step_curve_knot_spread_scale),
// and a parameter-space curve on it written inside a curve follows it in
// that parameter.
class StepSurfaceForm {
 public:
  // `depth` counts the curves and surfaces the surface is nested in; the
  // profile a surface of revolution is written from, and every curve and
  // surface nested in it, is fitted within the tolerance of a model of
  // `model_size` (step_fit_floor).
  explicit StepSurfaceForm(const geometry::Surface& surface, std::size_t depth = 0,
                           double model_size = kStepFitFloor);
  [[nodiscard]] std::uint64_t entity_count() const;
  bool write(StepId a, StepSink& sink) const;
  // The written surface with the parameters a reader gives it, for the
  // parameter-space curves of its face; none for one that cannot be
  // written and for a surface of revolution whose profile is written as
  // another kind than a spline (its parameter then not the kernel's).
  [[nodiscard]] std::optional<StepChart> chart(const geometry::Surface& surface) const;
  // For a surface of revolution written as such, whether the kernel's
  // orientation of it agrees with the written one's (the angle's way
  // cross the profile's); none for every other form.
  [[nodiscard]] std::optional<bool> swept_natural_sense() const;
  // The cylinder or cone the surface is written as; null for every other
  // form.
  [[nodiscard]] const CylinderFrame* cylinder() const noexcept { return std::get_if<CylinderFrame>(&form_); }
  [[nodiscard]] const ConeFrame* cone() const noexcept { return std::get_if<ConeFrame>(&form_); }
  // The factors the surface's u and v are multiplied by as written (1, 1
  // but for a net whose knots were spread and a swept revolution whose
  // profile's were).
  [[nodiscard]] std::pair<double, double> parameter_scales() const noexcept { return scales_; }
  // For a surface of revolution written as such: whether the kernel's
  // parameters, multiplied by parameter_scales, are exchanged to be the
  // written ones (the file's angle first, the kernel's profile parameter
  // first where it is oriented), and whether the angle is then negated (a
  // reflection turning the written angle the other way). False, false for
  // every other form.
  [[nodiscard]] std::pair<bool, bool> written_parameter_turns() const;

 private:
  struct Plane {
    const geometry::Plane* plane;
  };
  struct Sphere {
    const geometry::SphericalSurface* surface;
  };
  struct Torus {
    const geometry::ToroidalSurface* surface;
  };
  struct Bspline {
    const geometry::BsplineSurface<core::Point3>* surface;
    std::optional<geometry::BsplineSurface<core::Point3>> owned;
  };
  struct Nurbs {
    const geometry::NurbsSurface* surface;
    std::optional<geometry::NurbsSurface> owned;
  };
  struct SweptRevolution {
    const geometry::RevolutionSurface* surface;
    double profile_scale = 1.0;
    // The surface swept from the curve in space a parameter-space profile
    // stands for, which `surface` points at.
    std::shared_ptr<const geometry::RevolutionSurface> owned;
    // Whether the profile is written as the spline it is, over the
    // kernel's parameter (multiplied by profile_scale).
    bool charted = false;
  };
  struct Unwritable {};
  std::variant<Plane, CylinderFrame, ConeFrame, Sphere, Torus, Bspline, Nurbs, SweptRevolution, Unwritable> form_;
  std::size_t depth_ = 0;
  double model_size_ = kStepFitFloor;
  std::pair<double, double> scales_{1.0, 1.0};
};

}  // namespace lv::io
