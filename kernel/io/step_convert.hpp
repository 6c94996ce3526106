#pragma once
// Conversion of resolved STEP curve and surface records into the reader's
// own geometry, in model units.
//
// Conventions every converter follows:
// - Lengths (coordinates, radii, semi-axes, focal distances, vector
//   magnitudes, placement locations) are multiplied by the calling thread's
//   length scale; the multiplication is skipped when the scale is exactly 1,
//   so that values are then taken bit for bit. Angles, weights, knots,
//   degrees and direction ratios are never scaled; parameter-space values of
//   pcurves are read unscaled and rescaled afterwards where the surface's
//   parameters are lengths.
// - Coordinate lists of any length: the first three (or two) entries,
//   missing ones 0.
// - A conversion returns its value or its first error, a message text or a
//   kernel GeometryError; nothing partial is returned.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_geometry.hpp"
#include "kernel/io/step_records.hpp"

namespace lv::io {

// ---- Length scale -----------------------------------------------------------------

// The factor that turns the file's lengths into model lengths (millimetres)
// on the calling thread; 1 when nothing has set it.
[[nodiscard]] double step_length_scale() noexcept;

// Sets the calling thread's length scale for its lifetime and restores the
// previous value when it ends, also when the conversion unwinds.
class StepLengthScaleScope {
 public:
  explicit StepLengthScaleScope(double scale) noexcept;
  ~StepLengthScaleScope();
  StepLengthScaleScope(const StepLengthScaleScope&) = delete;
  StepLengthScaleScope& operator=(const StepLengthScaleScope&) = delete;

 private:
  double previous_;
};

// A length of the file in model units.
[[nodiscard]] double scaled_length(double value) noexcept;

// ---- Errors -------------------------------------------------------------------------

struct ConversionError {
  std::variant<std::string, geometry::GeometryError> error;
  bool operator==(const ConversionError&) const = default;
};
[[nodiscard]] std::string to_string(const ConversionError& error);

template <class T>
using Converted = std::expected<T, ConversionError>;

// ---- Coordinates and frames ---------------------------------------------------------

[[nodiscard]] core::Point3 point3_of(std::span<const double> coordinates) noexcept;
[[nodiscard]] core::Vector3 vector3_of(std::span<const double> ratios) noexcept;
[[nodiscard]] core::Point2 point2_of(std::span<const double> coordinates) noexcept;
[[nodiscard]] core::Vector2 vector2_of(std::span<const double> ratios) noexcept;

// The frame of an axis placement: columns (x, 0), (y, 0), (z, 0), (o, 1) with
// z the axis as read ((0, 0, 1) when omitted, not normalised), x the unit
// reference direction made orthogonal to z, y = z x x, and o the location in
// model units. The default reference is (1, 0, 0), or (0, 1, 0) for an axis
// parallel to x; a reference parallel to the axis falls back to it.
[[nodiscard]] core::Matrix4 axis_placement_frame(core::Point3 location, std::optional<core::Vector3> axis,
                                                 std::optional<core::Vector3> ref_direction) noexcept;
[[nodiscard]] core::Matrix4 placement_frame(const step_types::Axis2Placement3d& placement) noexcept;

// The frames of an item-defined transformation's two placements, in model
// units; "This is not a 3D axis placement." when either is two-dimensional.
[[nodiscard]] Converted<std::pair<core::Matrix4, core::Matrix4>> item_transformation_frames(
    const step_types::Axis2Placement& item_1, const step_types::Axis2Placement& item_2);

// ---- Builders ---------------------------------------------------------------------

[[nodiscard]] std::vector<core::Point3> scaled_points_from_step(std::span<const step_types::CartesianPoint> points);
[[nodiscard]] std::vector<std::vector<core::Point3>> scaled_point_rows(
    std::span<const std::vector<step_types::CartesianPoint>> rows);
[[nodiscard]] std::vector<core::Point2> points_2d_from_step(std::span<const step_types::CartesianPoint> points);
[[nodiscard]] std::vector<core::Vector4> homogeneous_points(std::span<const core::Point3> points,
                                                            std::span<const double> weights);
[[nodiscard]] std::vector<core::Vector3> homogeneous_points_2d(std::span<const core::Point2> points,
                                                               std::span<const double> weights);
[[nodiscard]] Converted<std::vector<std::vector<core::Vector4>>> homogeneous_point_rows(
    std::span<const std::vector<core::Point3>> rows, std::span<const std::vector<double>> weights);

// A with-knots span in (0, 1e-6] mapped onto [0, 1] and sorted; otherwise
// unchanged.
[[nodiscard]] geometry::KnotVec renormalize_tiny_knot_span(geometry::KnotVec knots);
// d + 1 zeros, 1, 2, ..., n - d - 1, d + 1 copies of n - d (each (i / k) k);
// refused for n <= d.
[[nodiscard]] Converted<geometry::KnotVec> quasi_uniform_knots(std::size_t n, std::size_t d);
// i - d for i = 0 ... n + d.
[[nodiscard]] Converted<geometry::KnotVec> uniform_knots(std::size_t n, std::size_t d);

// The refusals of torus radii, as read from the file; nothing when they pass.
[[nodiscard]] std::optional<std::string> check_torus_radii(std::string_view keyword, double major_radius,
                                                           double minor_radius);
[[nodiscard]] Converted<step_geometry::Surface> degenerate_toroidal_surface(
    const step_types::DegenerateToroidalSurface& record);
[[nodiscard]] step_geometry::Surface conical_surface(const step_types::ConicalSurface& record);

[[nodiscard]] core::Matrix3 matrix3_mul(const core::Matrix3& a, const core::Matrix3& b) noexcept;
// Points by the affine part of m, homogeneous values by the whole of it, a
// conic's transform m times it.
[[nodiscard]] geometry::Curve2D transform_curve2d(geometry::Curve2D curve, const core::Matrix3& m);

// The first trimming value of a TRIMMED_CURVE of each kind: its parameter
// (as written), its point (in model units).
[[nodiscard]] std::optional<double> trim_parameter(const std::vector<step_types::TrimmingSelect>& trim);
[[nodiscard]] std::optional<core::Point3> trim_point(const std::vector<step_types::TrimmingSelect>& trim);

// ---- Conversions ----------------------------------------------------------------------

// A curve without trimming: profiles of swept surfaces, curves of surface
// curves, pcurves standing as curves.
[[nodiscard]] Converted<step_geometry::Curve> convert_step_curve(const step_types::CurveAny& curve);

[[nodiscard]] Converted<step_geometry::Surface> convert_step_surface(const step_types::SurfaceAny& surface);
// The surface of an associated-geometry item: the surface itself, or a
// pcurve's basis surface (its curve is not read).
[[nodiscard]] Converted<step_geometry::Surface> associated_geometry_surface(
    const step_types::PcurveOrSurface& item);
// A surface alone, or a pcurve's 2D curve with its basis surface.
[[nodiscard]] Converted<step_geometry::AssociatedItem> convert_associated_geometry(
    const step_types::PcurveOrSurface& item);
// A surface curve's associated items, converted in file order (the first
// failure is the answer).
[[nodiscard]] Converted<std::vector<step_geometry::AssociatedItem>> convert_associated_items(
    const step_types::SurfaceCurve& curve);
// The curve a surface curve stands for once its items and its 3D curve are
// converted: an intersection curve when two or more items are all bare
// surfaces, else a surface curve keeping the items.
[[nodiscard]] step_geometry::Curve assemble_surface_curve(const step_types::SurfaceCurve& curve,
                                                          std::vector<step_geometry::AssociatedItem> items,
                                                          step_geometry::Curve curve_3d);
// The basis surface and the first representation item as a 2D curve,
// rescaled into the surface's parameters where those are lengths.
[[nodiscard]] Converted<std::pair<geometry::Curve2D, step_geometry::Surface>> convert_pcurve(
    const step_types::Pcurve& pcurve);
// A parameter-space curve as written (not scaled).
[[nodiscard]] Converted<geometry::Curve2D> convert_curve_2d(const step_types::CurveAny& curve);

// The scale of a pcurve's parameters on its basis surface record: (s, s) on a
// plane, (1, s) on a cylinder or cone, (1, 1) otherwise and when s is 1.
[[nodiscard]] std::pair<double, double> pcurve_parameter_scale(const step_types::SurfaceAny& basis) noexcept;

}  // namespace lv::io
