#pragma once
// The walk over a face's boundary edges whose curves pass near a point: the
// one search, edge by edge, that the tracing's crossings of a face's
// boundary, the moves of curve ends onto grazing crossings and the test for
// an end beside an uncrossed boundary share. Each edge's curve is searched
// for its point nearest to the point, from no hint; what a caller does with
// the near edges (keeps the nearest crossing, counts them, stops at the
// first) is its own.

#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

// A boundary edge whose curve passes near the point: the edge, the copy of
// its curve the search ran on, the parameter of the curve's point nearest to
// the point and that point.
struct NearBoundaryEdge {
  const GeometricEdge& edge;
  const BooleanCurve& curve;
  double t = 0.0;
  core::Point3 foot;
};

// Calls `visit` with each edge of `wires`, in wire and edge order, whose
// curve's point nearest to p (kSearchTrials trials from no hint) lies within
// `reach` of p, the reach included. An edge whose search finds no point, or
// whose point lies farther or at a distance that is not a number, is passed
// over. A visitor returning bool ends the walk by returning false; one
// returning nothing sees every near edge.
template <class Visit>
void visit_boundary_edges_near(std::span<const GeometricWire> wires, core::Point3 p, double reach, Visit&& visit) {
  for (const GeometricWire& wire : wires) {
    for (const GeometricEdge& edge : wire.edges) {
      const BooleanCurve curve = edge.curve();
      const auto t = boolean_curve_search_parameter(curve, p, std::nullopt, kSearchTrials);
      if (!t) continue;
      const core::Point3 foot = boolean_curve_point(curve, *t);
      if (!(core::distance(foot, p) <= reach)) continue;
      const NearBoundaryEdge near{edge, curve, *t, foot};
      if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const NearBoundaryEdge&>, bool>) {
        if (!visit(near)) return;
      } else {
        visit(near);
      }
    }
  }
}

}  // namespace lv::boolean
