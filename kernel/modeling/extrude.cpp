#include "kernel/modeling/extrude.hpp"

#include <cmath>
#include <unordered_map>

#include "kernel/api/crash_guard.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/degree_elevation.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;

// Knots of the two curves closer than this are one knot when the knot
// vectors are merged; a knot within kKnotEnd of 1 ends the walk.
constexpr double kKnotMerge = 1e-6;
constexpr double kKnotEnd = 1e-12;

api::KernelError unsweepable_kind() {
  return api::KernelError::invalid(
      "profile edge cannot be swept: parameter and intersection curves have no swept surface");
}
api::KernelError unsweepable_range() {
  return api::KernelError::invalid("profile edge cannot be swept: its curve has no parameter range");
}

// The ruled surface between a spline curve and its translate: one degree,
// knot vectors on [0, 1] and merged, rows [c0_i, c1_i].
template <geometry::ControlPoint P>
std::expected<geometry::Surface, api::KernelError> swept_spline(geometry::BsplineCurve<P> c0,
                                                                geometry::BsplineCurve<P> c1) {
  if (c0.control_points.empty() || c1.control_points.empty()) return std::unexpected(unsweepable_range());
  while (geometry::bspline_curve_degree(c0) < geometry::bspline_curve_degree(c1)) {
    geometry::bspline_curve_elevate_degree(c0);
  }
  while (geometry::bspline_curve_degree(c1) < geometry::bspline_curve_degree(c0)) {
    geometry::bspline_curve_elevate_degree(c1);
  }
  if (!geometry::knot_vector_normalize(c0.knot_vec) || !geometry::knot_vector_normalize(c1.knot_vec)) {
    return std::unexpected(unsweepable_range());
  }
  // Walk the knot lists in step; where they differ, the smaller knot goes
  // into the other curve. A curve and its translate have one knot vector, so
  // this walk changes nothing for the sweeps that use it.
  const auto& a = c0.knot_vec.knots;
  const auto& b = c1.knot_vec.knots;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::fabs(a[i] - 1.0) <= kKnotEnd && std::fabs(b[i] - 1.0) <= kKnotEnd) break;
    if (std::fabs(a[i] - b[i]) > kKnotMerge) {
      if (a[i] < b[i]) {
        geometry::insert_knot_value(c1, a[i]);
      } else {
        geometry::insert_knot_value(c0, b[i]);
      }
    }
  }
  while (a.size() < b.size()) geometry::insert_knot_value(c0, 1.0);
  while (b.size() < a.size()) geometry::insert_knot_value(c1, 1.0);
  if (c0.control_points.size() != c1.control_points.size()) {
    throw core::KernelFault("swept curves with merged knots differ in their control points");
  }
  geometry::BsplineSurface<P> surface{{c0.knot_vec, geometry::bezier_knot_vector(1)}, {}};
  surface.control_points.reserve(c0.control_points.size());
  for (std::size_t i = 0; i < c0.control_points.size(); ++i) {
    surface.control_points.push_back({c0.control_points[i], c1.control_points[i]});
  }
  return geometry::Surface{std::move(surface)};
}

// The side surface swept by an edge curve (in its own parameter direction).
std::expected<geometry::Surface, api::KernelError> side_surface(const geometry::Curve& curve,
                                                                const core::Matrix4& translation, Vector3 v) {
  return std::visit(
      geometry::Overloaded{
          [&](const geometry::Line& l) -> std::expected<geometry::Surface, api::KernelError> {
            return geometry::Plane{l.p0, l.p1, l.p0 + v};
          },
          [&](const geometry::BsplineCurve<Point3>& c) -> std::expected<geometry::Surface, api::KernelError> {
            const auto moved = geometry::curve_transformed(curve, translation);
            return swept_spline(c, std::get<geometry::BsplineCurve<Point3>>(moved));
          },
          [&](const geometry::NurbsCurve& c) -> std::expected<geometry::Surface, api::KernelError> {
            const auto moved = geometry::curve_transformed(curve, translation);
            return swept_spline(c, std::get<geometry::NurbsCurve>(moved));
          },
          [](const auto&) -> std::expected<geometry::Surface, api::KernelError> {
            return std::unexpected(unsweepable_kind());
          },
      },
      curve);
}

std::vector<topology::Edge> walk_edges(const topology::Face& face) {
  std::vector<topology::Edge> out;
  for (const auto& w : face.oriented_boundaries()) out.insert(out.end(), w.edges.begin(), w.edges.end());
  return out;
}

}  // namespace

std::expected<topology::Solid, api::KernelError> translational_sweep(const topology::Face& face,
                                                                   const core::Matrix4& translation, Vector3 v) {
  std::vector<topology::Face> faces;
  topology::Face bottom = face;
  bottom.orientation = !face.orientation;
  faces.push_back(std::move(bottom));
  topology::Face top = topology::transformed_face(face, translation);

  // One vertical edge per bottom vertex, shared by the two side faces that
  // meet there.
  std::unordered_map<const void*, topology::Edge> verticals;
  const auto vertical = [&](const topology::Vertex& bottom_vertex, const topology::Vertex& top_vertex) {
    auto it = verticals.find(bottom_vertex.identity());
    if (it == verticals.end()) it = verticals.emplace(bottom_vertex.identity(), new_edge_checked(bottom_vertex, top_vertex)).first;
    return it->second;
  };
  const auto lower = walk_edges(face);
  const auto upper = walk_edges(top);
  for (std::size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
    const topology::Edge& e0 = lower[i];
    const topology::Edge& e1 = upper[i];
    const topology::Edge f = vertical(e0.front(), e1.front());
    const topology::Edge b = vertical(e0.back(), e1.back());
    // The wire runs counter-clockwise in the side surface's own parameters.
    topology::Wire wire = e0.orientation ? topology::Wire{{e0, b, e1.inverse(), f.inverse()}}
                                         : topology::Wire{{f, e1, b.inverse(), e0.inverse()}};
    auto surface = side_surface(e0.curve(), translation, v);
    if (!surface) return std::unexpected(std::move(surface.error()));
    // Four distinct vertices: the wire is closed and simple by construction.
    std::vector<topology::Wire> wires;
    wires.push_back(std::move(wire));
    faces.push_back(assembled_face(std::move(wires), std::move(*surface), e0.orientation));
  }
  faces.push_back(std::move(top));
  // Closed by construction: every profile edge is shared by its side face
  // and a cap, every vertical edge by two side faces.
  return assembled_solid(std::move(faces));
}

std::expected<api::BodyHandle, api::KernelError> extrude(const api::BodyHandle& profile, Vector3 vector) {
  auto face = topology::face_of(profile);
  if (!face) return std::unexpected(std::move(face.error()));
  if (!core::all_finite(vector) || !(core::magnitude(vector) >= kMinExtrudeLength)) {
    return std::unexpected(api::KernelError::invalid("extrude distance must be non-zero"));
  }
  const topology::Face* source = *face;
  return api::run_guarded(kExtrudeLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    topology::Face copy = topology::copy_face(*source);
    if (const auto n = face_plane_normal(copy); n && core::dot(*n, vector) < 0.0) copy.orientation = !copy.orientation;
    auto solid = translational_sweep(copy, core::Matrix4::from_translation(vector), vector);
    if (!solid) return std::unexpected(std::move(solid.error()));
    if (auto ok = check_finite_solid(kExtrudeLabel, *solid); !ok) return std::unexpected(std::move(ok.error()));
    return solid_handle(std::move(*solid));
  });
}

}  // namespace lv::modeling
