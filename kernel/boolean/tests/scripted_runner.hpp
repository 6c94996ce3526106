#pragma once
// A stand-in for the ladder's rung runner, so that tests can make rungs fail
// or fault on demand.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "boolean_fixtures.hpp"

namespace lv::boolean::test {

// A rung runner that answers from a script instead of running the
// pipeline, each answer with the same polygon counts, and records the list
// positions of the rungs it was asked for. 'E' is one error text every
// time, 'N' a new error text every time, 'K' an error of kind 0 to 5, 'I' a
// result without volume (implausible), 'R' the real pipeline run, 'G' a
// copy of the real run's result with one vertex moved 1e-3 off its edges'
// curves, 'W' the same of the real result stretched by 1e-4 along x (a
// result off its bounds by less than the rungs' check allows), 'T' a ball of radius 1 flattened to 1e-4 of its height (a face
// without a chart, measured over its mesh, of less volume than that mesh
// may be off by), 'O' a copy of the real run's result whose first face's
// first edge rises kBentEdgeRise (in the operands' units) off that face's
// plane at its middle, along the plane's normal, 'B' the same with a rise
// of kSteepEdgeRise, 'D' a copy of the real run's result whose smallest face
// (by the box of its vertices) has its outer wire again as a second wire and
// its first edge risen kSlightEdgeRise (a face the exact path leaves to its
// mesh, which covers nothing, while its wires enclose the face twice), 'L'
// the answer of 'G' with the moved vertex's first place as a corner of a
// loop of known status the face division dropped as negligible, 'F' the
// same with that corner 100 off it, 'M' the answer of 'R' with the first
// vertex as such a corner, 'H' the answer of 'G' with the vertex moved
// kFarVertexMove instead, 'J' the same of a run that imprinted coincident
// faces, 'X' a fault.
// A rung not in the list is recorded as the list's size.
inline constexpr double kBentEdgeRise = 2.5e-3;
inline constexpr double kSteepEdgeRise = 0.075;
inline constexpr double kSlightEdgeRise = 1e-5;
inline constexpr double kFarVertexMove = 0.2;

// Makes the first edge of `face` (a planar face of a run's result) a
// parabola through its ends whose middle lies `rise` (in the operands'
// units) off them along the plane's normal.
inline void bend_first_edge(const topology::Face& face, const AttemptContext& context, Rung rung, double rise) {
  const topology::Edge& e = face.boundaries.at(0).edges.at(0);
  // The run's units against the operands': the first edge of both copies
  // of the first operand (transform_solid keeps the order).
  const auto first_edge_length = [](const topology::Solid& s) {
    const topology::Edge& f = s.boundaries.at(0).faces.at(0).boundaries.at(0).edges.at(0);
    return core::distance(f.vertices[0].point(), f.vertices[1].point());
  };
  const double scale =
      (rung.kind & 1) != 0 ? first_edge_length(*context.normalised_first) / first_edge_length(*context.first) : 1.0;
  const core::Point3 p0 = e.vertices[0].point();
  const core::Point3 p1 = e.vertices[1].point();
  const core::Vector3 n = core::normalize(geometry::surface_normal(face.surface(), 0.5, 0.5));
  const core::Point3 control = p0 + (p1 - p0) * 0.5 + n * (2.0 * rise * scale);
  e.curve_cell.set(
      geometry::Curve{geometry::BsplineCurve<core::Point3>{geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, {p0, control, p1}}});
}

// The face of the solid whose box of vertices has the shortest diagonal
// (the first of equals).
inline topology::Face& smallest_face(topology::Solid& solid) {
  topology::Face* best = nullptr;
  double least = std::numeric_limits<double>::infinity();
  for (topology::Shell& shell : solid.boundaries) {
    for (topology::Face& face : shell.faces) {
      core::Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::infinity()};
      core::Point3 hi{-lo.x, -lo.y, -lo.z};
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          for (const topology::Vertex& v : edge.vertices) {
            const core::Point3 p = v.point();
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
          }
        }
      }
      const double d = core::distance(lo, hi);
      if (d < least) {
        least = d;
        best = &face;
      }
    }
  }
  return *best;
}

struct ScriptedRunner {
  std::string script;
  std::uint64_t polygons = 0;
  std::vector<Rung> rungs;
  std::vector<std::size_t> ran;

  AttemptResult operator()(const AttemptContext& context, Rung rung) {
    const std::size_t call = ran.size();
    const auto at = std::find(rungs.begin(), rungs.end(), rung);
    ran.push_back(static_cast<std::size_t>(at - rungs.begin()));
    const BooleanCounters counts{polygons, 1, polygons};
    switch (script.at(call)) {
      case 'E':
        return {std::unexpected(BooleanError{NoBoundaryShells{"or"}}), counts};
      case 'N':
        return {std::unexpected(BooleanError{ConvertFailed{fmt::format("piece {}", call)}}), counts};
      case 'K':
        return {std::unexpected(BooleanError{DivideFailed{call}}), counts};
      case 'I':
        return {topology::Solid{}, counts};
      case 'R':
        return run_pipeline_attempt(context, rung);
      case 'T': {
        const auto ball = modeling::make_sphere({0, 0, 0}, 1.0).value();
        return {transform_solid(solid(ball), core::Matrix4::from_nonuniform_scale(1.0, 1.0, 1e-4)), counts};
      }
      case 'M': {
        AttemptResult real = run_pipeline_attempt(context, rung);
        if (!real.result || real.result->boundaries.empty()) return real;
        const topology::Vertex& v = real.result->boundaries.at(0).faces.at(0).boundaries.at(0).edges.at(0).vertices[0];
        real.counts.dropped_corners.push_back(v.point());
        return real;
      }
      case 'G':
      case 'H':
      case 'J':
      case 'L':
      case 'F': {
        AttemptResult real = run_pipeline_attempt(context, rung);
        if (!real.result || real.result->boundaries.empty()) return real;
        topology::Solid moved = transform_solid(*real.result, core::Matrix4::identity());
        const topology::Vertex& v = moved.boundaries.at(0).faces.at(0).boundaries.at(0).edges.at(0).vertices[0];
        if (script.at(call) == 'L') real.counts.dropped_corners.push_back(v.point());
        if (script.at(call) == 'F') real.counts.dropped_corners.push_back(v.point() + core::Vector3{0, 0, 100});
        const char c = script.at(call);
        if (c == 'J') real.counts.imprinted = 1;
        v.point_cell.set(v.point() + core::Vector3{c == 'H' || c == 'J' ? kFarVertexMove : 1e-3, 0, 0});
        return {std::move(moved), real.counts};
      }
      case 'W': {
        AttemptResult real = run_pipeline_attempt(context, rung);
        if (!real.result || real.result->boundaries.empty()) return real;
        topology::Solid moved =
            transform_solid(*real.result, core::Matrix4::from_nonuniform_scale(1.0 + 1e-4, 1.0, 1.0));
        const topology::Vertex& v = moved.boundaries.at(0).faces.at(0).boundaries.at(0).edges.at(0).vertices[0];
        v.point_cell.set(v.point() + core::Vector3{1e-3, 0, 0});
        return {std::move(moved), real.counts};
      }
      case 'O':
      case 'B': {
        AttemptResult real = run_pipeline_attempt(context, rung);
        if (!real.result || real.result->boundaries.empty()) return real;
        topology::Solid bent = transform_solid(*real.result, core::Matrix4::identity());
        if (script.at(call) == 'O') {
          bend_first_edge(bent.boundaries.at(0).faces.at(0), context, rung, kBentEdgeRise);
        } else {
          bend_first_edge(smallest_face(bent), context, rung, kSteepEdgeRise);
        }
        return {std::move(bent), real.counts};
      }
      case 'D': {
        AttemptResult real = run_pipeline_attempt(context, rung);
        if (!real.result || real.result->boundaries.empty()) return real;
        topology::Solid doubled = transform_solid(*real.result, core::Matrix4::identity());
        topology::Face& face = smallest_face(doubled);
        bend_first_edge(face, context, rung, kSlightEdgeRise);
        face.boundaries.push_back(face.boundaries.at(0));
        return {std::move(doubled), real.counts};
      }
      default:
        throw core::KernelFault("scripted fault");
    }
  }
};

}  // namespace lv::boolean::test
