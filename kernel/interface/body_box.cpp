#include "kernel/interface/body_box.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::interface {
namespace {

using core::Point3;

bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

struct Hull {
  api::BoundingBox box = api::BoundingBox::empty();
  bool known = true;
  void add(const Point3& p) {
    if (!finite(p)) {
      known = false;
      return;
    }
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
  }
  void add_box(const api::BoundingBox& b) {
    add(b.min);
    add(b.max);
  }
};

// The points a curve lies in the convex hull of: a line's ends, a B-spline's
// control points, a NURBS curve's with positive weights; none otherwise.
std::optional<std::vector<Point3>> curve_hull_points(const geometry::Curve& curve) {
  return std::visit(
      geometry::Overloaded{
          [](const geometry::Line& l) -> std::optional<std::vector<Point3>> { return std::vector<Point3>{l.p0, l.p1}; },
          [](const geometry::BsplineCurve<Point3>& b) -> std::optional<std::vector<Point3>> {
            return b.control_points;
          },
          [](const geometry::NurbsCurve& b) -> std::optional<std::vector<Point3>> {
            std::vector<Point3> out;
            for (const core::Vector4& h : b.control_points) {
              if (!(h.w > 0.0)) return std::nullopt;
              out.push_back(core::to_point(h));
            }
            return out;
          },
          [](const auto&) -> std::optional<std::vector<Point3>> { return std::nullopt; },
      },
      static_cast<const geometry::Curve::variant&>(curve));
}

// The box of the 8 corners of b under an affine transform; none for a
// projective one.
std::optional<api::BoundingBox> transformed_box(const api::BoundingBox& b, const core::Matrix4& m) {
  if (m(3, 0) != 0.0 || m(3, 1) != 0.0 || m(3, 2) != 0.0 || m(3, 3) != 1.0) return std::nullopt;
  Hull hull;
  for (int i = 0; i < 8; ++i) {
    const Point3 c{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
    hull.add(core::transform_point(m, c));
  }
  if (!hull.known) return std::nullopt;
  return hull.box;
}

// A box that contains the whole surface (every parameter of its range), from
// its control net or its closed form; none where neither bounds it (a
// T-spline, negative weights, a revolved parameter or intersection curve, a
// projective placement).
std::optional<api::BoundingBox> surface_hull_box(const geometry::Surface& surface) {
  Hull hull;
  const bool served = std::visit(
      geometry::Overloaded{
          [&](const geometry::Plane&) { return false; },
          [&](const geometry::BsplineSurface<Point3>& s) {
            for (const auto& row : s.control_points) {
              for (const Point3& p : row) hull.add(p);
            }
            return true;
          },
          [&](const geometry::NurbsSurface& s) {
            for (const auto& row : s.control_points) {
              for (const core::Vector4& h : row) {
                if (!(h.w > 0.0)) return false;
                hull.add(core::to_point(h));
              }
            }
            return true;
          },
          [&](const geometry::RevolutionSurface& s) {
            // Each hull point of the profile turns on a circle about the
            // axis; the turned hull lies in the hull of those circles.
            const auto points = curve_hull_points(s.entity.curve);
            if (!points) return false;
            const geometry::Revolution& r = s.entity.revolution;
            const double length = core::magnitude(r.axis);
            if (!(length > 0.0)) return false;
            const core::Vector3 a = r.axis / length;
            Hull entity;
            for (const Point3& p : *points) {
              const Point3 c = r.origin + a * core::dot(p - r.origin, a);
              const double rho = core::distance(p, c);
              const core::Vector3 reach{rho * std::sqrt(std::max(0.0, 1.0 - a.x * a.x)),
                                        rho * std::sqrt(std::max(0.0, 1.0 - a.y * a.y)),
                                        rho * std::sqrt(std::max(0.0, 1.0 - a.z * a.z))};
              entity.add(c - reach);
              entity.add(c + reach);
            }
            if (!entity.known) return false;
            const auto placed = transformed_box(entity.box, s.transform);
            if (!placed) return false;
            hull.add_box(*placed);
            return true;
          },
          [&](const geometry::SphericalSurface& s) {
            const double r = std::fabs(s.entity.radius);
            const core::Vector3 reach{r, r, r};
            const auto placed = transformed_box({s.entity.center - reach, s.entity.center + reach}, s.transform);
            if (!placed) return false;
            hull.add_box(*placed);
            return true;
          },
          [&](const geometry::ToroidalSurface& s) {
            // The entity's axis is z.
            const double ring = std::fabs(s.entity.large_radius) + std::fabs(s.entity.small_radius);
            const double tube = std::fabs(s.entity.small_radius);
            const core::Vector3 reach{ring, ring, tube};
            const auto placed = transformed_box({s.entity.center - reach, s.entity.center + reach}, s.transform);
            if (!placed) return false;
            hull.add_box(*placed);
            return true;
          },
          [&](const auto&) { return false; },
      },
      static_cast<const geometry::Surface::variant&>(surface));
  if (!served || !hull.known || hull.box.is_empty()) return std::nullopt;
  return hull.box;
}

// The part of a B-spline curve over [lo, hi] of its range (ends beyond the
// range are the range's).
template <class P>
geometry::BsplineCurve<P> curve_middle(geometry::BsplineCurve<P> curve, double lo, double hi) {
  const auto [a, b] = geometry::bspline_curve_parameter_range(curve);
  if (hi < b && hi > a) (void)geometry::bspline_curve_split(curve, hi);
  if (lo > a && lo < std::min(hi, b)) curve = geometry::bspline_curve_split(curve, lo);
  return curve;
}

// Whether a row of the net collapses to one point (a pole line).
bool collapsed(const std::vector<core::Vector4>& row) {
  for (const core::Vector4& h : row) {
    if (core::to_point(h) != core::to_point(row.front())) return false;
  }
  return true;
}

// The box of the control points of the part of a NURBS net over the face's
// parameter rectangle (with the rectangle's margin), which the face lies in:
// each row cut to the v range, then each column to the u range. None for a
// net with a pole line (where the rectangle may not reach round the pole) or
// a face without a rectangle.
std::optional<api::BoundingBox> face_patch_hull(const topology::Face& face, const geometry::NurbsSurface& net) {
  const auto& rows = net.control_points;
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  std::vector<core::Vector4> first_col, last_col;
  for (const auto& row : rows) {
    first_col.push_back(row.front());
    last_col.push_back(row.back());
  }
  if (collapsed(rows.front()) || collapsed(rows.back()) || collapsed(first_col) || collapsed(last_col)) {
    return std::nullopt;
  }
  // The rectangle of the boundary's samples as they are: a margin would
  // reach past the faces the surface was trimmed by.
  const auto rect = adapter::face_parameter_box(face, 0.0);
  if (!rect) return std::nullopt;
  std::vector<std::vector<core::Vector4>> cut;
  for (const auto& row : rows) {
    cut.push_back(curve_middle(geometry::NurbsCurve{net.knot_vecs.second, row}, rect->vstart, rect->vend).control_points);
  }
  Hull hull;
  const std::size_t columns = cut.front().size();
  for (std::size_t j = 0; j < columns; ++j) {
    geometry::NurbsCurve column{net.knot_vecs.first, {}};
    for (const auto& row : cut) {
      if (j >= row.size()) return std::nullopt;
      column.control_points.push_back(row[j]);
    }
    for (const core::Vector4& h : curve_middle(std::move(column), rect->ustart, rect->uend).control_points) {
      if (!(h.w > 0.0)) return std::nullopt;
      hull.add(core::to_point(h));
    }
  }
  if (!hull.known || hull.box.is_empty()) return std::nullopt;
  return hull.box;
}

// A face's part of its surface is found from boundary samples located by
// searches that converge to 1e-6 in the parameters: its hull may stand out
// of the edges' box by as much, of the box's size, where the face ends on
// an edge at the box's side.
constexpr double kPatchSlack = 1e-6;

api::BoundingBox grown(const api::BoundingBox& b, double fraction) {
  const double g = fraction * (1.0 + core::distance(b.min, b.max));
  const core::Vector3 v{g, g, g};
  return {b.min - v, b.max + v};
}

bool contains(const api::BoundingBox& outer, const api::BoundingBox& inner) {
  return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
         inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

// Whether every face lies inside the box of the solid's edges: a planar face
// does (it lies in its boundary's hull), a curved one when the hull of its
// whole surface does.
bool faces_inside(const topology::Solid& solid, const api::BoundingBox& edges_box) {
  if (edges_box.is_empty()) return false;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      const geometry::Surface surface = face.surface();
      if (std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(surface))) continue;
      const auto hull = surface_hull_box(surface);
      if (hull && contains(edges_box, *hull)) continue;
      // A surface larger than its face (a blend built past the faces it
      // meets): the hull of the part the face uses.
      const auto* net = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(surface));
      if (net == nullptr) return false;
      const auto patch = face_patch_hull(face, *net);
      if (!patch || !contains(grown(edges_box, kPatchSlack), *patch)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<api::BoundingBox> solid_containing_box(const topology::Solid& solid, const topology::SolidMemo* memo) {
  api::BoundingBox box = meshing::solid_bounding_box(solid, memo).value_or(api::BoundingBox::empty());
  // Faces that cannot reach past the edges widen nothing: the box of the
  // edges is the answer, without sampling any surface.
  if (faces_inside(solid, box)) return box;
  const auto extend = [&box](const core::Point3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
  };
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      cancel::check_cancelled();
      const auto surface_box = adapter::face_surface_box(face);
      if (surface_box && !surface_box->is_empty()) {
        extend(surface_box->min);
        extend(surface_box->max);
      }
    }
  }
  // The boundary samples, those off their face left out, for what the
  // parameter rectangles miss (a face reaching around a pole of its surface).
  for (const adapter::BoundaryTriangle& triangle : adapter::shells_boundary_triangles(solid.boundaries)) {
    for (const core::Point3& p : triangle) extend(p);
  }
  if (box.is_empty()) return std::nullopt;
  return box;
}

}  // namespace lv::interface
