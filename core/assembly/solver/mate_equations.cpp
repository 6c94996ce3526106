/*
 * Turns mates into residual rows, numbers that are all zero when the mate holds. Primitives are
 * first moved into one common frame by the placing functions; the residual functions then compare
 * them and know nothing of components. The append functions add to rows the caller owns, and the
 * versions without append wrap them to return new rows. Rows built from directions are multiplied
 * by the scale, so that an angular error weighs like a length. Combinations without a meaning come
 * back as an error text.
 */
#include "core/assembly/solver/mate_equations.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lv::assembly::solver {

namespace {

using core::Point3;
using core::Vector3;

// A value this close to zero asks for coincidence (three rows) rather than
// a signed distance (one row).
constexpr double kZeroValue = 1e-9;
// An angle whose sine is below this is 0 or 180 degrees.
constexpr double kParallelSine = 1e-9;

// The values must follow the order of the alternatives in MatePrimitive, because kind_of casts the
// variant's index.
enum Kind : std::size_t { kPlane = 0, kAxis = 1, kPoint = 2, kCircle = 3 };

Kind kind_of(const MatePrimitive& p) { return static_cast<Kind>(p.index()); }
// A circle counts as a line here: the one through its centre along its normal.
bool is_line(const MatePrimitive& p) { return kind_of(p) == kAxis || kind_of(p) == kCircle; }

// A plane's normal, an axis's direction or a circle's normal.
Vector3 direction_of(const MatePrimitive& p) {
  // A point has no direction and gives the zero vector, which would make a direction row vanish
  // unnoticed. Callers therefore refuse or skip points first.
  switch (kind_of(p)) {
    case kPlane: return std::get<MatePlane>(p).normal;
    case kAxis: return std::get<MateAxis>(p).direction;
    case kCircle: return std::get<MateCircle>(p).normal;
    case kPoint: break;
  }
  return {};
}

// A plane's origin, an axis's origin, a point's position or a circle's
// centre.
Point3 origin_of(const MatePrimitive& p) {
  switch (kind_of(p)) {
    case kPlane: return std::get<MatePlane>(p).origin;
    case kAxis: return std::get<MateAxis>(p).origin;
    case kPoint: return std::get<MatePoint>(p).position;
    case kCircle: return std::get<MateCircle>(p).centre;
  }
  return {};
}

// A point first only when both are points; a plane always first.
std::pair<const MatePrimitive*, const MatePrimitive*> reorder(const MatePrimitive& a, const MatePrimitive& b) {
  // A cylinder and a plane become plane, cylinder; a point and an axis become axis, point. The
  // helpers below depend on this: a plane in second place means that both are planes, and a point
  // in first place that both are points. The pointers refer to the arguments, which must outlive
  // them.
  const bool swap =
      (kind_of(a) == kPoint && kind_of(b) != kPoint) || (is_line(a) && kind_of(b) == kPlane);
  return swap ? std::pair{&b, &a} : std::pair{&a, &b};
}

void push_vector(std::vector<double>& rows, const Vector3& v) {
  rows.push_back(v.x);
  rows.push_back(v.y);
  rows.push_back(v.z);
}

std::unexpected<std::string> unsupported(MateKind type, const MatePrimitive& a, const MatePrimitive& b) {
  return std::unexpected(unsupported_pair_message(type, a, b));
}

// The rows two lines (axes or circles) share in concentric and coincident
// mates: parallel directions, B's origin on A's line.
void push_coaxial(std::vector<double>& rows, const MatePrimitive& a, const MatePrimitive& b, double L) {
  const Vector3 dA = direction_of(a);
  // The cross product is zero for equal and for opposite directions, so the sense of the axes does
  // not matter.
  push_scaled_vector(rows, core::cross(dA, direction_of(b)), L);
  // For a unit direction this vector is as long as the distance of B's origin from A's line. With
  // A along Z through the origin and B's origin at (3, 4, 7) it is (4, -3, 0), length 5; the 7
  // along the line drops out, so sliding stays free.
  push_vector(rows, core::cross(origin_of(b) - origin_of(a), dA));
}

// The direction rows of a plane A against B: opposite normals unless
// flipped, a parallel axis, a circle in the plane (coincident only; false
// when circles are refused), nothing for a point.
bool push_plane_direction_rows(std::vector<double>& rows, const MatePlane& A, const MatePrimitive& b, double k,
                               double L, bool circles) {
  switch (kind_of(b)) {
    // With k = 1 the sum is zero when the normals face each other, with k = -1 when they point the
    // same way.
    case kPlane: push_scaled_vector(rows, A.normal + k * std::get<MatePlane>(b).normal, L); break;
    // Zero when the axis runs parallel to the plane, which is when it stands at right angles to
    // the normal.
    case kAxis: rows.push_back(L * core::dot(A.normal, std::get<MateAxis>(b).direction)); break;
    case kCircle:
      // Refuses before a row has been pushed, so the caller's rows are untouched.
      if (!circles) return false;
      push_scaled_vector(rows, core::cross(std::get<MateCircle>(b).normal, A.normal), L);
      break;
    case kPoint: break;
  }
  return true;
}

std::expected<void, std::string> coincident(std::vector<double>& rows, const MatePrimitive& a,
                                            const MatePrimitive& b, double k, double L) {
  const Kind ka = kind_of(a);
  const Kind kb = kind_of(b);
  if (ka == kPlane) {
    const auto& A = std::get<MatePlane>(a);
    // The result can be ignored, because false is returned only when circles are refused.
    push_plane_direction_rows(rows, A, b, k, L, true);
    // The signed distance of B's origin from the plane; shifts within the plane do not change it.
    rows.push_back(core::dot(origin_of(b) - A.origin, A.normal));
    return {};
  }
  if (ka == kPoint) {  // both points
    push_vector(rows, origin_of(b) - origin_of(a));
    return {};
  }
  if (kb == kPoint) {
    // A is an axis or a circle here. A point may lie anywhere along an axis, but on a circle it
    // has to meet the centre.
    if (ka == kAxis) {
      push_vector(rows, core::cross(origin_of(b) - origin_of(a), direction_of(a)));
    } else {
      push_vector(rows, origin_of(b) - origin_of(a));
    }
    return {};
  }
  // Two circles must share their centre as well, so unlike two axes they cannot slide along the
  // common line.
  if (ka == kCircle && kb == kCircle) {
    push_scaled_vector(rows, core::cross(direction_of(a), direction_of(b)), L);
    push_vector(rows, origin_of(b) - origin_of(a));
    return {};
  }
  // What is left is two axes, or an axis and a circle, which is then treated as its centre line.
  push_coaxial(rows, a, b, L);
  return {};
}

std::expected<void, std::string> concentric(std::vector<double>& rows, const MatePrimitive& a,
                                            const MatePrimitive& b, double L) {
  if (kind_of(a) == kPlane || kind_of(b) == kPlane) return unsupported(MateKind::Concentric, a, b);
  if (kind_of(a) == kPoint) {
    push_vector(rows, origin_of(b) - origin_of(a));
  } else if (kind_of(b) == kPoint) {
    // This row set also serves a circle, so here the point may be anywhere on the circle's centre
    // line, while a coincident mate holds it at the centre.
    push_vector(rows, core::cross(origin_of(b) - origin_of(a), direction_of(a)));
  } else {
    push_coaxial(rows, a, b, L);
  }
  return {};
}

// A plane gives a signed distance, so the sign of v chooses the side; the other pairs measure a
// length without a sign. A value of zero needs its own form for those, because a length has no
// usable slope where it reaches zero.
std::expected<void, std::string> distance(std::vector<double>& rows, const MatePrimitive& a, const MatePrimitive& b,
                                          double k, double v, double L) {
  const bool zero = std::fabs(v) < kZeroValue;
  const Kind ka = kind_of(a);
  const Kind kb = kind_of(b);
  if (ka == kPlane) {
    const auto& A = std::get<MatePlane>(a);
    if (!push_plane_direction_rows(rows, A, b, k, L, false)) return unsupported(MateKind::Distance, a, b);
    rows.push_back(core::dot(origin_of(b) - A.origin, A.normal) - v);
    return {};
  }
  if (ka == kPoint) {
    const Vector3 gap = origin_of(b) - origin_of(a);
    if (zero) {
      // Three plain differences stay smooth at the solution, which the length of the gap would
      // not.
      push_vector(rows, gap);
    } else {
      // One row: a gap of (3, 4, 0) with v = 5 gives 0, and B may still move over the sphere
      // around A.
      rows.push_back(core::magnitude(gap) - v);
    }
    return {};
  }
  // Lines must also be parallel for one distance to describe them. A point has no direction, so
  // only its offset counts.
  if (kb != kPoint) push_scaled_vector(rows, core::cross(direction_of(a), direction_of(b)), L);
  const Vector3 off = core::cross(origin_of(b) - origin_of(a), direction_of(a));
  if (zero) {
    push_vector(rows, off);
  } else {
    rows.push_back(core::magnitude(off) - v);
  }
  return {};
}

std::expected<void, std::string> angle(std::vector<double>& rows, const MatePrimitive& a, const MatePrimitive& b,
                                       double k, double v, double L) {
  if (kind_of(a) == kPoint || kind_of(b) == kPoint) return unsupported(MateKind::Angle, a, b);
  const double theta = v * kRadiansPerDegree;
  const Vector3 dA = direction_of(a);
  const Vector3 dB = direction_of(b);
  // At 0 and 180 degrees the cosine is flat, so a row on it would hardly react to a small tilt.
  // These angles compare the direction vectors instead.
  if (std::fabs(std::sin(theta)) < kParallelSine) {
    // For 0 degrees c is -1 and the rows are dA - k * dB, zero for equal directions. For 180
    // degrees c is 1 and they vanish for opposite ones.
    const double c = std::cos(theta) > 0.0 ? -1.0 : 1.0;
    push_scaled_vector(rows, dA + (c * k) * dB, L);
  } else {
    // For 60 degrees the dot product of unit directions must be 0.5. This fixes only the angle
    // between them, not the side to which B leans.
    rows.push_back(L * (core::dot(dA, k * dB) - std::cos(theta)));
  }
  return {};
}

// A circle has a radius too but returns none here, and so tangent refuses circles as it does an
// axis or a point without a radius.
std::optional<double> radius_of(const MatePrimitive& p) {
  if (const auto* axis = std::get_if<MateAxis>(&p)) return axis->radius;
  if (const auto* point = std::get_if<MatePoint>(&p)) return point->radius;
  return std::nullopt;
}

std::expected<void, std::string> tangent(std::vector<double>& rows, const MatePrimitive& a, const MatePrimitive& b,
                                         bool flip, double L) {
  const Kind ka = kind_of(a);
  const Kind kb = kind_of(b);
  const auto rA = radius_of(a);
  const auto rB = radius_of(b);
  const auto refuse = [&] {
    return std::unexpected(
        fmt::format("tangent needs a cylinder or sphere face and a plane, cylinder or sphere (got a {} and a {})",
                    measure::primitive_kind_name(a), measure::primitive_kind_name(b)));
  };
  const bool round_b = (kb == kAxis || kb == kPoint) && rB.has_value();
  if (ka == kPlane) {
    if (!round_b) return refuse();
    const auto& A = std::get<MatePlane>(a);
    // B's centre is held one radius from the plane, on the side of the normal or, when flipped,
    // behind it. An axis must also run parallel to the plane; a sphere needs only the distance.
    const double k = flip ? -1.0 : 1.0;
    if (kb == kAxis) rows.push_back(L * core::dot(A.normal, direction_of(b)));
    rows.push_back(core::dot(origin_of(b) - A.origin, A.normal) - k * *rB);
    return {};
  }
  const bool round_a = (ka == kAxis || ka == kPoint) && rA.has_value();
  if (!round_a || !round_b) return refuse();
  // Outer contact puts the centres at the sum of the radii, flipped contact puts one inside the
  // other at the difference. Radii 5 and 3 give 8 or 2.
  const double T = flip ? std::fabs(*rA - *rB) : *rA + *rB;
  if (ka == kAxis && kb == kAxis) {
    const Vector3 dA = direction_of(a);
    push_scaled_vector(rows, core::cross(dA, direction_of(b)), L);
    rows.push_back(core::magnitude(core::cross(origin_of(b) - origin_of(a), dA)) - T);
    return {};
  }
  if (ka == kAxis) {  // cylinder, sphere
    rows.push_back(core::magnitude(core::cross(origin_of(b) - origin_of(a), direction_of(a))) - T);
    return {};
  }
  if (kb == kPoint) {  // sphere, sphere
    rows.push_back(core::distance(origin_of(b), origin_of(a)) - T);
    return {};
  }
  return refuse();  // sphere first with a cylinder: not reached after the reordering
}

double origin_dot(const Vector3& n, const Point3& p) { return core::dot(n, core::to_vector(p)); }

}  // namespace

void push_scaled_vector(std::vector<double>& rows, const Vector3& v, double f) {
  rows.push_back(f * v.x);
  rows.push_back(f * v.y);
  rows.push_back(f * v.z);
}

std::string unsupported_pair_message(MateKind type, const MatePrimitive& a, const MatePrimitive& b) {
  return fmt::format("{} mate between a {} and a {} is not supported", mate_kind_word(type),
                     measure::primitive_kind_name(a), measure::primitive_kind_name(b));
}

// Positions go through apply_point and directions through apply_direction. Radii are copied, since
// a rigid move does not change a size.
MatePrimitive transform_primitive(const RigidTransform& t, const MatePrimitive& primitive) {
  return std::visit(
      [&](const auto& p) -> MatePrimitive {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, MatePlane>) {
          return MatePlane{apply_point(t, p.origin), apply_direction(t, p.normal)};
        } else if constexpr (std::is_same_v<T, MateAxis>) {
          return MateAxis{p.radius, apply_point(t, p.origin), apply_direction(t, p.direction)};
        } else if constexpr (std::is_same_v<T, MatePoint>) {
          return MatePoint{p.radius, apply_point(t, p.position)};
        } else {
          return MateCircle{apply_point(t, p.centre), apply_direction(t, p.normal), p.radius};
        }
      },
      primitive);
}

MatePrimitive place_reference(std::span<const RigidTransform> placements, std::size_t index,
                              const MatePrimitive& primitive) {
  // The index is not checked here, so the caller must have made sure that it lies within
  // placements.
  return transform_primitive(placements[index], primitive);
}

std::vector<MatePrimitive> place_references(std::span<const RigidTransform> placements,
                                            std::span<const PlacedReference> references) {
  std::vector<MatePrimitive> out;
  out.reserve(references.size());
  // The output keeps the order of the references, so callers can pick the results by position.
  for (const PlacedReference& r : references) out.push_back(place_reference(placements, r.component, r.primitive));
  return out;
}

std::expected<void, std::string> append_pair_residuals(std::vector<double>& rows, MateKind type,
                                                       const MatePrimitive& a0, const MatePrimitive& b0, bool flip,
                                                       double value, double scale) {
  // From here a and b may be swapped against the caller's order, so signed rows are measured from
  // the plane, whichever side of the mate named it.
  const auto [pa, pb] = reorder(a0, b0);
  const MatePrimitive& a = *pa;
  const MatePrimitive& b = *pb;
  const double k = flip ? -1.0 : 1.0;
  const double L = scale;
  // Rows of other mates may already be in the vector. Remembering its length lets a refusal cut it
  // back to what the caller had; the cases that return directly have pushed nothing.
  const std::size_t before = rows.size();
  std::expected<void, std::string> done;
  switch (type) {
    case MateKind::Coincident: done = coincident(rows, a, b, k, L); break;
    case MateKind::Concentric: done = concentric(rows, a, b, L); break;
    case MateKind::Distance: done = distance(rows, a, b, k, value, L); break;
    case MateKind::Angle: done = angle(rows, a, b, k, value, L); break;
    case MateKind::Parallel:
      if (kind_of(a) == kPoint || kind_of(b) == kPoint) return unsupported(type, a, b);
      // Opposite directions count as parallel, so flip has no effect on this kind or on
      // perpendicular.
      push_scaled_vector(rows, core::cross(direction_of(a), direction_of(b)), L);
      break;
    case MateKind::Perpendicular:
      if (kind_of(a) == kPoint || kind_of(b) == kPoint) return unsupported(type, a, b);
      rows.push_back(L * core::dot(direction_of(a), direction_of(b)));
      break;
    case MateKind::Tangent: done = tangent(rows, a, b, flip, L); break;
    default:
      return std::unexpected(fmt::format("{} mates have no two-primitive geometric form", mate_kind_word(type)));
  }
  if (!done) rows.resize(before);
  return done;
}

std::expected<std::vector<double>, std::string> pair_residuals(MateKind type, const MatePrimitive& a,
                                                               const MatePrimitive& b, bool flip, double value,
                                                               double scale) {
  std::vector<double> rows;
  if (auto done = append_pair_residuals(rows, type, a, b, flip, value, scale); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return rows;
}

// Returns the measured value in degrees or length units and does not compare it with a bound; that
// is left to the caller. The rows pushed are those that must hold whatever the value is, such as
// parallel directions. The errors are returned before a push, so no cut back is needed.
std::expected<double, std::string> append_limit_measure(std::vector<double>& rows, MateKind type,
                                                        const MatePrimitive& a0, const MatePrimitive& b0, bool flip,
                                                        double scale) {
  const double k = flip ? -1.0 : 1.0;
  const double L = scale;
  if (type == MateKind::Angle) {
    if (kind_of(a0) == kPoint || kind_of(b0) == kPoint) return unsupported(type, a0, b0);
    // Rounding can lift the dot product of two unit vectors just above 1, where acos would give
    // NaN. A dot product of 0.5 measures 60 degrees, or 120 when flipped. The order of the two
    // does not matter, so they are not reordered.
    const double c = std::clamp(core::dot(direction_of(a0), k * direction_of(b0)), -1.0, 1.0);
    // clamp passes NaN through; acos(NaN) stays NaN and the limit row with it.
    return std::acos(c) * kDegreesPerRadian;
  }
  if (type != MateKind::Distance) {
    return std::unexpected(fmt::format("{} mates cannot be limits", mate_kind_word(type)));
  }
  const auto [pa, pb] = reorder(a0, b0);
  const MatePrimitive& a = *pa;
  const MatePrimitive& b = *pb;
  if (kind_of(a) == kPlane) {
    const auto& A = std::get<MatePlane>(a);
    if (!push_plane_direction_rows(rows, A, b, k, L, false)) return unsupported(type, a, b);
    // Signed, so a range may reach to both sides of the plane. The lengths returned below are
    // never negative.
    return core::dot(origin_of(b) - A.origin, A.normal);
  }
  if (kind_of(a) == kPoint) return core::distance(origin_of(b), origin_of(a));
  if (kind_of(b) != kPoint) push_scaled_vector(rows, core::cross(direction_of(a), direction_of(b)), L);
  return core::magnitude(core::cross(origin_of(b) - origin_of(a), direction_of(a)));
}

std::expected<LimitMeasure, std::string> limit_measure(MateKind type, const MatePrimitive& a, const MatePrimitive& b,
                                                       bool flip, double scale) {
  LimitMeasure out;
  auto measured = append_limit_measure(out.rows, type, a, b, flip, scale);
  if (!measured) return std::unexpected(std::move(measured.error()));
  out.measured = *measured;
  return out;
}

std::expected<void, std::string> append_width_residuals(std::vector<double>& rows, const MatePrimitive& a,
                                                        const MatePrimitive& b, const MatePrimitive& c,
                                                        const MatePrimitive& d, double scale) {
  // All four are checked before a row is pushed, so an error leaves the rows as they were.
  for (const MatePrimitive* p : {&a, &b, &c, &d}) {
    if (kind_of(*p) != kPlane) {
      return std::unexpected(
          fmt::format("width mates need four planar faces (got a {})", measure::primitive_kind_name(*p)));
    }
  }
  const Vector3 na = direction_of(a);
  push_scaled_vector(rows, core::cross(na, direction_of(c)), scale);
  // Sets the midpoint between c and d on the midpoint between a and b, measured along a's normal.
  // With a and b at 0 and 10 and c and d at 2 and 6 the row is 4 - 5 = -1. Faces b and d enter
  // only through their origins.
  rows.push_back(0.5 * (origin_dot(na, origin_of(c)) + origin_dot(na, origin_of(d))) -
                 0.5 * (origin_dot(na, origin_of(a)) + origin_dot(na, origin_of(b))));
  return {};
}

std::expected<std::vector<double>, std::string> width_residuals(const MatePrimitive& a, const MatePrimitive& b,
                                                                const MatePrimitive& c, const MatePrimitive& d,
                                                                double scale) {
  std::vector<double> rows;
  if (auto done = append_width_residuals(rows, a, b, c, d, scale); !done) return std::unexpected(done.error());
  return rows;
}

std::expected<void, std::string> append_symmetric_residuals(std::vector<double>& rows, const MatePrimitive& a,
                                                            const MatePrimitive& b, const MatePrimitive& c,
                                                            double scale) {
  if (kind_of(c) != kPlane) {
    return std::unexpected(fmt::format("the symmetry reference 'c' must be a plane (got a {})",
                                       measure::primitive_kind_name(c)));
  }
  const auto& mirror = std::get<MatePlane>(c);
  // Goes back twice the signed distance to the plane, which needs a unit normal. With the mirror
  // at x = 0, (3, 1, 0) becomes (-3, 1, 0). Directions have no position, so dir leaves out the
  // origin.
  const auto point = [&](const Point3& x) { return x - 2.0 * core::dot(x - mirror.origin, mirror.normal) * mirror.normal; };
  const auto dir = [&](const Vector3& e) { return e - 2.0 * core::dot(e, mirror.normal) * mirror.normal; };
  if (kind_of(a) == kPlane && kind_of(b) == kPlane) {
    const Vector3 nb = direction_of(b);
    // The mirrored normal must equal B's, so the sense counts here, unlike for two axes below.
    push_scaled_vector(rows, nb - dir(direction_of(a)), scale);
    // Only the distance along the normal is compared, since an origin may be anywhere in its
    // plane.
    rows.push_back(core::dot(origin_of(b) - point(origin_of(a)), nb));
    return {};
  }
  if (kind_of(a) == kPoint && kind_of(b) == kPoint) {
    push_vector(rows, origin_of(b) - point(origin_of(a)));
    return {};
  }
  if (is_line(a) && is_line(b)) {
    const Vector3 db = direction_of(b);
    // A cross product accepts either sense of the mirrored axis, and the rows after it let the
    // origins differ along that axis.
    push_scaled_vector(rows, core::cross(db, dir(direction_of(a))), scale);
    push_vector(rows, core::cross(origin_of(b) - point(origin_of(a)), db));
    return {};
  }
  // Mixed pairs end here, for instance a point with a plane, before a row is pushed. An axis with
  // a circle is not mixed, since both count as lines.
  return std::unexpected(fmt::format("symmetric mates need two points, two planes or two axes (got a {} and a {})",
                                     measure::primitive_kind_name(a), measure::primitive_kind_name(b)));
}

std::expected<std::vector<double>, std::string> symmetric_residuals(const MatePrimitive& a, const MatePrimitive& b,
                                                                    const MatePrimitive& c, double scale) {
  std::vector<double> rows;
  if (auto done = append_symmetric_residuals(rows, a, b, c, scale); !done) return std::unexpected(done.error());
  return rows;
}

}  // namespace lv::assembly::solver
