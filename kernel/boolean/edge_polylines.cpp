#include "kernel/boolean/edge_polylines.hpp"

#include <atomic>
#include <variant>

#include "kernel/boolean/parallel_division.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

std::optional<std::vector<core::Point3>> divide_edge(const GeometricEdge& edge, double tol) {
  const BooleanCurve curve = edge.curve();
  const auto [t0, t1] = boolean_curve_range(curve);
  const auto* c = std::get_if<IntersectionCurve>(&curve);
  if (!c) return boolean_curve_division(curve, t0, t1, tol).points;
  geometry::require_division_tolerance(tol, geometry::ToleranceText::Exponent);
  if (slow_intersection_curve(*c)) {
    const core::Point3 p0 = boolean_curve_point(curve, t0);
    const core::Point3 p1 = boolean_curve_point(curve, t1);
    std::atomic<std::uint64_t> counter{0};
    auto parallel = divide_intersection_curve_parallel(*c, p0, p1, kParallelDivisionDepth, counter,
                                                       kParallelForkDepth, t0, t1, tol, cancel::current_cancel_token());
    if (parallel) return std::move(parallel->points);
    // The division needs more splits than one may make: the sequential
    // division halves by the same rule and would make the same splits one
    // by one (50 s for one torus pair's curve at a coarse tolerance, whose
    // points never came within it of their chords) only to stop short of
    // the tolerance where its splits ran out.
    return std::nullopt;
  }
  return boolean_curve_division(curve, t0, t1, tol).points;
}

}  // namespace

bool slow_intersection_curve(const IntersectionCurve& curve) noexcept {
  return !std::holds_alternative<geometry::Plane>(curve.surface0) &&
         !std::holds_alternative<geometry::Plane>(curve.surface1);
}

std::vector<std::pair<const void*, std::vector<core::Point3>>> divide_edge_curves(
    std::span<const GeometricEdge> edges, double tol, const std::optional<cancel::CancelToken>& token) {
  const auto divided = pool::parallel_map_index(edges.size(), [&](std::size_t i) {
    const cancel::ScopedCancelToken scope(token);
    return divide_edge(edges[i], tol);
  });
  std::vector<std::pair<const void*, std::vector<core::Point3>>> out;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (divided[i]) out.emplace_back(edges[i].identity(), *divided[i]);
  }
  return out;
}

std::optional<EdgePolylineMap> edge_polyline_map(std::span<const GeometricEdge> edges, double tol,
                                                 const std::optional<cancel::CancelToken>& token) {
  auto divided = divide_edge_curves(edges, tol, token);
  if (divided.size() != edges.size()) return std::nullopt;
  EdgePolylineMap map;
  for (auto& [cell, points] : divided) map.insert_or_assign(cell, std::move(points));
  return map;
}

std::pair<std::optional<FacesClassification>, std::optional<FacesClassification>> divide_operands_in_parallel(
    const DivisionInput& first, const DivisionInput& second, const std::optional<cancel::CancelToken>& token) {
  const auto run = [&token](const DivisionInput& in) {
    const cancel::ScopedCancelToken scope(token);
    return divide_faces(in.faces, *in.loops, *in.polylines, in.tol);
  };
  return pool::join([&] { return run(first); }, [&] { return run(second); });
}

}  // namespace lv::boolean
