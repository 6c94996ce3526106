/*
 * Reduces a surface to what it is symmetric about (a centre, a line or a plane's normal), then
 * compares two such results. surface_symmetry places the entity's own centre or axis with the
 * surface's transform and gives none where no symmetry is recognised. common_axis and
 * plane_through_axis work on those results alone and rely on their directions having unit length.
 */
#include "kernel/geometry/surface_symmetry.hpp"

#include <cmath>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

namespace {

using core::Point3;
using core::Vector3;
using Kind = SurfaceSymmetry::Kind;

// v scaled to length one; none for a zero or non-finite vector.
std::optional<Vector3> finite_unit(const Vector3& v) {
  const double l = core::magnitude(v);
  // Written as a negated comparison so that a NaN length is refused along with zero.
  if (!(l > 0.0) || !std::isfinite(l)) return std::nullopt;
  return v / l;
}

// Only a similarity keeps the symmetry: unequal scaling would turn a sphere into an ellipsoid. The
// direction is scaled to one again because the transform may change its length; for a centre it is
// not read.
std::optional<SurfaceSymmetry> about(Kind kind, const core::Matrix4& m, const Point3& point, const Vector3& direction) {
  if (!transform_is_similarity(m)) return std::nullopt;
  const Point3 p = core::transform_point(m, point);
  if (!core::all_finite(p)) return std::nullopt;
  if (kind == Kind::ThroughCentre) return SurfaceSymmetry{kind, p, {}};
  const auto d = finite_unit(core::transform_vector(m, direction));
  if (!d) return std::nullopt;
  return SurfaceSymmetry{kind, p, *d};
}

// The distance of p from the line through o along the unit d.
double off_line(const Point3& p, const Point3& o, const Vector3& d) {
  const Vector3 w = p - o;
  return core::magnitude(w - d * core::dot(w, d));
}

// For unit vectors the cross product's length is the sine of their angle, so opposite directions
// count as parallel too.
bool parallel(const Vector3& a, const Vector3& b) { return core::magnitude(core::cross(a, b)) <= kCoaxialAngle; }

}  // namespace

std::optional<SurfaceSymmetry> surface_symmetry(const Surface& surface) {
  return std::visit(
      core::Overloaded{
          [](const Plane& p) -> std::optional<SurfaceSymmetry> {
            const auto n = finite_unit(core::cross(p.p - p.o, p.q - p.o));
            if (!n || !core::all_finite(p.o)) return std::nullopt;
            return SurfaceSymmetry{Kind::AlongNormal, p.o, *n};
          },
          [](const SphericalSurface& s) {
            return about(Kind::ThroughCentre, s.transform, s.entity.center, {});
          },
          [](const ToroidalSurface& t) {
            return about(Kind::AboutLine, t.transform, t.entity.center, Vector3::unit_z());
          },
          [](const RevolutionSurface& r) {
            return about(Kind::AboutLine, r.transform, r.entity.revolution.origin, r.entity.revolution.axis);
          },
          [](const NurbsSurface& n) -> std::optional<SurfaceSymmetry> {
            const auto side = cylinder_side(n);
            if (!side) return std::nullopt;
            const auto d = finite_unit(side->axis);
            if (!d || !core::all_finite(side->centre)) return std::nullopt;
            return SurfaceSymmetry{Kind::AboutLine, side->centre, *d};
          },
          [](const auto&) -> std::optional<SurfaceSymmetry> { return std::nullopt; },
      },
      static_cast<const Surface::variant&>(surface));
}

std::optional<SymmetryAxis> common_axis(const SurfaceSymmetry& a, const SurfaceSymmetry& b, double size) {
  // The sideways drift of a line tilted by kCoaxialAngle over the length size.
  const double reach = kCoaxialAngle * size;
  // Ordered so that the first is the more constrained: a line, a centre, a
  // plane's normal.
  const auto rank = [](Kind k) { return k == Kind::AboutLine ? 0 : k == Kind::ThroughCentre ? 1 : 2; };
  // A plane given as a and a line as b rank 2 and 0, so the line comes first; the switch below
  // then needs no mirrored cases.
  const SurfaceSymmetry& first = rank(a.kind) <= rank(b.kind) ? a : b;
  const SurfaceSymmetry& second = rank(a.kind) <= rank(b.kind) ? b : a;
  switch (first.kind) {
    case Kind::AboutLine:
      switch (second.kind) {
        case Kind::AboutLine:
          if (!parallel(first.direction, second.direction) ||
              !(off_line(second.point, first.point, first.direction) <= reach)) {
            return std::nullopt;
          }
          break;
        case Kind::ThroughCentre:
          if (!(off_line(second.point, first.point, first.direction) <= reach)) return std::nullopt;
          break;
        // Where the plane sits along the line does not matter, only that its normal runs parallel
        // to it.
        case Kind::AlongNormal:
          if (!parallel(first.direction, second.direction)) return std::nullopt;
          break;
      }
      return SymmetryAxis{first.point, first.direction};
    case Kind::ThroughCentre:
      if (second.kind == Kind::AlongNormal) return SymmetryAxis{first.point, second.direction};
      // Centres within reach of each other are refused, since the direction between them would be
      // mostly rounding.
      if (const auto d = finite_unit(second.point - first.point); d && core::distance(first.point, second.point) > reach) {
        return SymmetryAxis{first.point, *d};
      }
      return std::nullopt;
    // Both are planes here, and they single out no one line.
    case Kind::AlongNormal:
      return std::nullopt;
  }
  return std::nullopt;
}

bool plane_through_axis(const SurfaceSymmetry& a, const SurfaceSymmetry& b, double size) {
  const SurfaceSymmetry& plane = a.kind == Kind::AlongNormal ? a : b;
  const SurfaceSymmetry& other = a.kind == Kind::AlongNormal ? b : a;
  // Also turns away two planes, as the second one then stands in for the line.
  if (plane.kind != Kind::AlongNormal || other.kind != Kind::AboutLine) return false;
  // The line must run parallel to the plane and also lie in it: for the plane z = 0, a line along
  // x at z = 3 gives 0 in the first test but 3 in the second.
  return std::abs(core::dot(plane.direction, other.direction)) <= kCoaxialAngle &&
         std::abs(core::dot(other.point - plane.point, plane.direction)) <= kCoaxialAngle * size;
}

}  // namespace lv::geometry
