// Flat faces of revolved solids: a face swept by a profile edge square to
// the revolve axis lies in a plane, and gets that Plane as its surface.

#include <cmath>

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
// The plane's first span vector comes from the x axis unless the revolve
// axis is within this cosine of it, then from the y axis.
constexpr double kReferenceAxisCosine = 0.9;

// The boundary samples of the face in its absolute direction, or nothing when
// an edge curve has an open parameter range (such a face is left as it is).
std::optional<std::vector<Point3>> boundary_samples(const Face& face) {
  std::vector<Point3> out;
  for (const auto& wire : face.oriented_boundaries()) {
    for (const auto& e : wire.edges) {
      geometry::Curve c = e.curve();
      if (!e.orientation) geometry::curve_invert(c);
      const auto [lo, hi] = geometry::curve_parameter_range(c);
      if (lo.kind == geometry::ParameterBound::Kind::Unbounded ||
          hi.kind == geometry::ParameterBound::Kind::Unbounded) {
        return std::nullopt;
      }
      const double t0 = lo.value;
      const double t1 = hi.value;
      for (std::size_t k = 0; k < kSamplesPerEdge; ++k) {
        out.push_back(geometry::curve_subs(c, t0 + static_cast<double>(k) * (t1 - t0) / 8.0));
      }
    }
  }
  return out;
}

// The planar replacement of a flat revolution face, or nothing.
std::optional<Face> planar_replacement(const Face& face, Vector3 a) {
  const bool revolution =
      face.surface_cell.with([](const geometry::Surface& s) { return std::holds_alternative<geometry::RevolutionSurface>(s); });
  if (!revolution) return std::nullopt;
  const auto samples = boundary_samples(face);
  if (!samples || samples->empty()) return std::nullopt;
  const Point3 p0 = samples->front();
  double extent = 0.0;
  for (const Point3& p : *samples) {
    const double dist = core::distance(p, p0);
    if (!std::isnan(dist)) extent = std::max(extent, dist);
  }
  const double tol = kFlatnessRatio * std::max(extent, 1.0);
  for (const Point3& p : *samples) {
    if (std::fabs(core::dot(p - p0, a)) > tol) return std::nullopt;
  }
  // The surface as the face uses it, so that its normal is the face's.
  geometry::Surface surface = face.surface();
  if (!face.orientation) surface = geometry::surface_inverted(surface);
  Vector3 sum = Vector3::zero();
  for (const Point3& p : *samples) sum += core::to_vector(p);
  const Point3 g = core::to_point(sum / static_cast<double>(samples->size()));
  auto uv = geometry::surface_search_nearest_parameter(surface, g, std::nullopt, kSearchTrials);
  if (!uv) uv = geometry::surface_search_nearest_parameter(surface, p0, std::nullopt, kSearchTrials);
  if (!uv) return std::nullopt;
  const Vector3 n = geometry::surface_normal(surface, uv->first, uv->second);
  if (!(core::dot(n, n) > kMinNormalLength2)) return std::nullopt;
  const Vector3 m = core::dot(n, a) >= 0.0 ? a : -a;
  const Vector3 e = std::fabs(a.x) < kReferenceAxisCosine ? Vector3::unit_x() : Vector3::unit_y();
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
