// Flat faces of revolved solids: a face swept by a profile edge square to
// the revolve axis lies in a plane, and gets that Plane as its surface.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using topology::Face;

constexpr std::size_t kSamplesPerEdge = 9;
constexpr double kFlatnessRatio = 1e-9;
constexpr std::size_t kSearchTrials = 100;
// A normal counts only when its squared length exceeds this.
constexpr double kMinNormalLength2 = 0.5;
// A profile counts as running mostly across the axis when the square of
// its radial run exceeds this share of its squared length.
constexpr double kMinRadialRun = 0.5;
// The plane's first span vector comes from the x axis unless the revolve
// axis is within this cosine of it, then from the y axis.
constexpr double kPlaneReferenceAxisCosine = 0.9;

// The rounding of a curve evaluation, as a share of the largest coordinate
// involved: generous against the few units in the last place it takes.
constexpr double kEvaluationMargin = 1e-11;
// A margin on the extent bound: a sample computed in floating point may
// stand a few units in the last place outside the box its curve lies in.
constexpr double kBoundMargin = 1.0 + 1e-9;

// The edge curves of the face's boundary in its absolute direction, in
// sampling order, or nothing when one has an open parameter range (such a
// face is left as it is).
std::optional<std::vector<geometry::Curve>> boundary_curves(const Face& face) {
  std::size_t count = 0;
  for (const auto& wire : face.boundaries) count += wire.edges.size();
  std::vector<geometry::Curve> out;
  out.reserve(count);
  // A face with a clear flag walks each wire inverted: its edges last to
  // first, each with its flag flipped.
  const auto take = [&out](const topology::Edge& e, bool forward) {
    geometry::Curve c = e.curve();
    if (!forward) geometry::curve_invert(c);
    const auto [lo, hi] = geometry::curve_parameter_range(c);
    if (lo.kind == geometry::ParameterBound::Kind::Unbounded || hi.kind == geometry::ParameterBound::Kind::Unbounded) {
      return false;
    }
    out.push_back(std::move(c));
    return true;
  };
  for (const auto& wire : face.boundaries) {
    if (face.orientation) {
      for (const auto& e : wire.edges) {
        if (!take(e, e.orientation)) return std::nullopt;
      }
    } else {
      for (auto it = wire.edges.rbegin(); it != wire.edges.rend(); ++it) {
        if (!take(*it, !it->orientation)) return std::nullopt;
      }
    }
  }
  return out;
}

// A box holding every point of the curves, or nothing when a curve has no
// such box from its defining points (a line's ends, a B-spline's control
// points, a NURBS curve's control points when every weight is positive).
std::optional<std::pair<Point3, Point3>> curves_box(const std::vector<geometry::Curve>& curves) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Point3 lo{kInf, kInf, kInf};
  Point3 hi{-kInf, -kInf, -kInf};
  const auto add = [&](Point3 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    return true;
  };
  for (const geometry::Curve& c : curves) {
    const bool bounded = std::visit(
        geometry::Overloaded{
            [&](const geometry::Line& l) { return add(l.p0) && add(l.p1); },
            [&](const geometry::BsplineCurve<Point3>& b) {
              for (const Point3& p : b.control_points) {
                if (!add(p)) return false;
              }
              return true;
            },
            [&](const geometry::NurbsCurve& n) {
              for (const core::Vector4& h : n.control_points) {
                if (!(h.w > 0.0) || !add(Point3{h.x / h.w, h.y / h.w, h.z / h.w})) return false;
              }
              return true;
            },
            [](const auto&) { return false; },
        },
        static_cast<const geometry::Curve::variant&>(c));
    if (!bounded) return std::nullopt;
  }
  return std::pair{lo, hi};
}

// The largest distance from p to a corner of the box: no point of the box
// is farther from p.
double farthest_corner(Point3 p, const std::pair<Point3, Point3>& box) {
  const auto [lo, hi] = box;
  const double dx = std::max(std::fabs(p.x - lo.x), std::fabs(p.x - hi.x));
  const double dy = std::max(std::fabs(p.y - lo.y), std::fabs(p.y - hi.y));
  const double dz = std::max(std::fabs(p.z - lo.z), std::fabs(p.z - hi.z));
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Sample k of the 9 of a curve, at t0 + k (t1 - t0) / 8.
Point3 edge_sample(const geometry::Curve& c, std::size_t k) {
  const auto [t0, t1] = geometry::curve_range_tuple(c);
  return geometry::curve_subs(c, t0 + static_cast<double>(k) * (t1 - t0) / 8.0);
}

// Whether the defining points of the curves prove every boundary sample on
// the plane through p0 square to a, without sampling: the curves lie in the
// hull of those points (positive weights), so no sample is farther from the
// plane than the farthest point, give or take the rounding of an evaluation
// (bounded by kEvaluationMargin of the largest coordinate); and the flatness
// tolerance is never below 1e-9. Nothing proven sends the face to sampling.
bool flat_by_defining_points(const std::vector<geometry::Curve>& curves, Point3 p0, Vector3 a) {
  double off = 0.0;
  double largest = std::max({1.0, std::fabs(p0.x), std::fabs(p0.y), std::fabs(p0.z)});
  const auto add = [&](Point3 p) {
    off = std::max(off, std::fabs(core::dot(p - p0, a)));
    largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return std::isfinite(off) && std::isfinite(largest);
  };
  for (const geometry::Curve& c : curves) {
    const bool bounded = std::visit(
        geometry::Overloaded{
            [&](const geometry::Line& l) { return add(l.p0) && add(l.p1); },
            [&](const geometry::BsplineCurve<Point3>& b) {
              return std::all_of(b.control_points.begin(), b.control_points.end(), add);
            },
            [&](const geometry::NurbsCurve& n) {
              return std::all_of(n.control_points.begin(), n.control_points.end(), [&](const core::Vector4& h) {
                return h.w > 0.0 && add(Point3{h.x / h.w, h.y / h.w, h.z / h.w});
              });
            },
            [](const auto&) { return false; },
        },
        static_cast<const geometry::Curve::variant&>(c));
    if (!bounded) return false;
  }
  return off + kEvaluationMargin * largest <= kFlatnessRatio;
}

// The boundary samples of the face in its absolute direction: 9 per edge.
// Nothing when an edge curve has an open parameter range, and nothing as
// soon as a sample proves the face not flat: with the extent bounded by the
// box of the curves, a sample off the plane through the first by more than
// the tolerance of that bound is off it by more than the tolerance of the
// true extent too. Either way the face passes through.
std::optional<std::vector<Point3>> flat_boundary_samples(const std::vector<geometry::Curve>& curves, Vector3 a) {
  std::vector<Point3> out;
  out.reserve(curves.size() * kSamplesPerEdge);
  const auto box = curves_box(curves);
  std::optional<double> tol_bound;
  for (const geometry::Curve& c : curves) {
    for (std::size_t k = 0; k < kSamplesPerEdge; ++k) {
      const Point3 p = edge_sample(c, k);
      out.push_back(p);
      if (out.size() == 1) {
        if (box) tol_bound = kFlatnessRatio * std::max(farthest_corner(p, *box) * kBoundMargin, 1.0);
        continue;
      }
      if (tol_bound && std::fabs(core::dot(p - out.front(), a)) > *tol_bound) return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<Vector3> searched_flat_face_normal(const geometry::Surface& surface, Point3 g, Point3 p0) {
  auto uv = geometry::surface_search_nearest_parameter(surface, g, std::nullopt, kSearchTrials);
  if (!uv) uv = geometry::surface_search_nearest_parameter(surface, p0, std::nullopt, kSearchTrials);
  if (!uv) return std::nullopt;
  return geometry::surface_normal(surface, uv->first, uv->second);
}

std::optional<Vector3> straight_profile_normal(const geometry::Surface& surface) {
  const auto* r = std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(surface));
  if (r == nullptr) return std::nullopt;
  const auto* line = std::get_if<geometry::Line>(&static_cast<const geometry::Curve::variant&>(r->entity.curve));
  if (line == nullptr) return std::nullopt;
  const geometry::AxisCoordinates q0 = geometry::axis_coordinates(r->entity.revolution, line->p0);
  const geometry::AxisCoordinates q1 = geometry::axis_coordinates(r->entity.revolution, line->p1);
  // The normal's side along the axis is the side of the profile's radial
  // run: it keeps its sign along a profile that stays on one side of the
  // axis and runs mostly away from it or towards it.
  if (!(core::dot(q0.radial, q1.radial) >= 0.0)) return std::nullopt;
  const Vector3 run = q1.radial - q0.radial;
  const double rise = q1.height - q0.height;
  if (!(core::dot(run, run) > kMinRadialRun * (core::dot(run, run) + rise * rise))) return std::nullopt;
  // The profile's middle is off the axis.
  const double s = 0.5;
  return r->orientation ? geometry::surface_normal(surface, s, 0.0) : geometry::surface_normal(surface, 0.0, s);
}


namespace {

// The planar replacement of a flat revolution face, or nothing.
std::optional<Face> planar_replacement(const Face& face, Vector3 a) {
  const bool revolution =
      face.surface_cell.with([](const geometry::Surface& s) { return std::holds_alternative<geometry::RevolutionSurface>(s); });
  if (!revolution) return std::nullopt;
  const auto curves = boundary_curves(face);
  if (!curves || curves->empty()) return std::nullopt;
  const Point3 p0 = edge_sample(curves->front(), 0);
  // The surface as the face uses it, so that its normal is the face's.
  const auto facing_surface = [&face] {
    geometry::Surface surface = face.surface();
    if (!face.orientation) surface = geometry::surface_inverted(surface);
    return surface;
  };
  // Only the normal's side along the axis is used: a straight profile gives
  // it without a search, and a face proven flat by its curves' defining
  // points then needs no samples at all.
  std::optional<Vector3> n;
  if (flat_by_defining_points(*curves, p0, a)) n = straight_profile_normal(facing_surface());
  if (!n || !(core::dot(*n, *n) > kMinNormalLength2)) {
    const auto samples = flat_boundary_samples(*curves, a);
    if (!samples || samples->empty()) return std::nullopt;
    double extent = 0.0;
    for (const Point3& p : *samples) {
      const double dist = core::distance(p, p0);
      if (!std::isnan(dist)) extent = std::max(extent, dist);
    }
    const double tol = kFlatnessRatio * std::max(extent, 1.0);
    for (const Point3& p : *samples) {
      if (std::fabs(core::dot(p - p0, a)) > tol) return std::nullopt;
    }
    const geometry::Surface surface = facing_surface();
    n = straight_profile_normal(surface);
    if (!n || !(core::dot(*n, *n) > kMinNormalLength2)) {
      Vector3 sum = Vector3::zero();
      for (const Point3& p : *samples) sum += core::to_vector(p);
      const Point3 g = core::to_point(sum / static_cast<double>(samples->size()));
      n = searched_flat_face_normal(surface, g, p0);
    }
  }
  if (!n || !(core::dot(*n, *n) > kMinNormalLength2)) return std::nullopt;
  const Vector3 m = core::dot(*n, a) >= 0.0 ? a : -a;
  const Vector3 e = std::fabs(a.x) < kPlaneReferenceAxisCosine ? Vector3::unit_x() : Vector3::unit_y();
  const Vector3 u = core::normalize(e - m * core::dot(e, m));
  Face out = face;
  out.boundaries = face.oriented_boundaries();
  out.surface_cell = topology::SharedCell<geometry::Surface>(geometry::Plane{p0, p0 + u, p0 + core::cross(m, u)});
  out.orientation = true;
  out.id = 0;
  return out;
}

}  // namespace

topology::Solid planarize_revolution_faces(topology::Solid solid, Vector3 a) {
  topology::Solid out;
  out.boundaries.reserve(solid.boundaries.size());
  for (topology::Shell& shell : solid.boundaries) {
    topology::Shell next;
    next.faces.reserve(shell.faces.size());
    for (Face& face : shell.faces) {
      if (auto planar = planar_replacement(face, a)) {
        next.faces.push_back(std::move(*planar));
      } else {
        next.faces.push_back(std::move(face));
      }
    }
    out.boundaries.push_back(std::move(next));
  }
  return out;
}

}  // namespace lv::modeling
