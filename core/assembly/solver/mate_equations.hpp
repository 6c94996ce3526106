#pragma once
// What each geometric mate kind demands of its two (or three, or four)
// primitives, as residual rows: numbers that are all zero exactly when the
// mate holds. Rows that measure a direction are multiplied by the problem
// scale L, so that every row is a length in mm. The assembly regeneration
// calls these once per mate to report a refusal; the solver calls them at
// every evaluation, where a refusal gives no rows.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/assembly/solver/mate_kind.hpp"
#include "core/assembly/solver/rigid_transform.hpp"
#include "core/measure/mate_geometry.hpp"

namespace lv::assembly::solver {

using measure::MateAxis;
using measure::MateCircle;
using measure::MatePlane;
using measure::MatePoint;
using measure::MatePrimitive;

// Radians per degree and degrees per radian, as the mate values convert.
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

// Appends f·v.x, f·v.y, f·v.z.
void push_scaled_vector(std::vector<double>& rows, const core::Vector3& v, double f);

// "{} mate between a {} and a {} is not supported".
std::string unsupported_pair_message(MateKind type, const MatePrimitive& a, const MatePrimitive& b);

// The primitive carried by t: points by R·p + t, directions by R·d, radii
// kept.
MatePrimitive transform_primitive(const RigidTransform& t, const MatePrimitive& primitive);

// One reference of a mate: the index of its component and its primitive in
// the component's own coordinates.
struct PlacedReference {
  std::size_t component = 0;
  MatePrimitive primitive;
};
// The world primitive of one reference (the index lies within `placements`).
MatePrimitive place_reference(std::span<const RigidTransform> placements, std::size_t index,
                              const MatePrimitive& primitive);
std::vector<MatePrimitive> place_references(std::span<const RigidTransform> placements,
                                            std::span<const PlacedReference> references);

// The rows of a two-primitive kind (coincident to tangent) appended to
// `rows`, or the refusal (nothing appended). `value` is mm for a distance,
// degrees for an angle, 0 when the mate has none.
std::expected<void, std::string> append_pair_residuals(std::vector<double>& rows, MateKind type,
                                                       const MatePrimitive& a, const MatePrimitive& b, bool flip,
                                                       double value, double scale);
std::expected<std::vector<double>, std::string> pair_residuals(MateKind type, const MatePrimitive& a,
                                                               const MatePrimitive& b, bool flip, double value,
                                                               double scale);

// The rows a distance or angle limit holds exactly, and the measured value
// (mm, or degrees for an angle).
struct LimitMeasure {
  std::vector<double> rows;
  double measured = 0.0;
};
std::expected<double, std::string> append_limit_measure(std::vector<double>& rows, MateKind type,
                                                        const MatePrimitive& a, const MatePrimitive& b, bool flip,
                                                        double scale);
std::expected<LimitMeasure, std::string> limit_measure(MateKind type, const MatePrimitive& a, const MatePrimitive& b,
                                                       bool flip, double scale);

// a and b bound one width, c and d the other; their mid-planes coincide.
std::expected<void, std::string> append_width_residuals(std::vector<double>& rows, const MatePrimitive& a,
                                                        const MatePrimitive& b, const MatePrimitive& c,
                                                        const MatePrimitive& d, double scale);
std::expected<std::vector<double>, std::string> width_residuals(const MatePrimitive& a, const MatePrimitive& b,
                                                                const MatePrimitive& c, const MatePrimitive& d,
                                                                double scale);

// b is the mirror of a in the plane c.
std::expected<void, std::string> append_symmetric_residuals(std::vector<double>& rows, const MatePrimitive& a,
                                                            const MatePrimitive& b, const MatePrimitive& c,
                                                            double scale);
std::expected<std::vector<double>, std::string> symmetric_residuals(const MatePrimitive& a, const MatePrimitive& b,
                                                                    const MatePrimitive& c, double scale);

}  // namespace lv::assembly::solver
