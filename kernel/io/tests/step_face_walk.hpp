#pragma once
// A walk over the faces of a loaded model for tests, benchmarks and the fuzz
// target: each face's surface converted, each edge of its loops converted
// between its vertices (in the edge's sense), and optionally the edge's
// polyline in the surface's (u, v). Only what files give by reference is
// followed; the walk counts what converted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_edge_curve.hpp"
#include "kernel/io/step_model.hpp"
#include "kernel/io/step_resolve.hpp"
#include "kernel/io/step_uv_polyline.hpp"

namespace lv::io::test {

struct FaceWalkCounts {
  std::size_t faces = 0;
  std::size_t surfaces = 0;
  std::size_t edges = 0;
  std::size_t edge_curves = 0;
  std::size_t polylines = 0;
  std::size_t uv_points = 0;
};

// A converted edge with its face's converted surface.
struct EdgeOnFace {
  step_geometry::Curve curve;
  step_geometry::Surface surface;
};

struct FaceWalkOptions {
  bool uv_polylines = false;
  double tolerance = 1e-2;
  // When set, receives every converted edge whose face surface converted.
  std::vector<EdgeOnFace>* collected = nullptr;
};

namespace detail {

inline std::optional<core::Point3> vertex_point(const StepModel& m,
                                                const step_types::PlaceHolder<step_types::VertexPointHolder>& v) {
  if (!v.is_reference()) return std::nullopt;
  const auto* vertex = m.vertex_point.find(v.reference_id());
  if (vertex == nullptr) return std::nullopt;
  const auto point = resolve_place_holder(m, vertex->vertex_geometry);
  if (!point) return std::nullopt;
  const core::Point3 p = point3_of(point->coordinates);
  const double scale = step_length_scale();
  return core::Point3{p.x * scale, p.y * scale, p.z * scale};
}

// The EDGE_CURVE an edge-list entry names, directly or through an
// ORIENTED_EDGE.
inline const step_types::EdgeCurveHolder* edge_curve_of(const StepModel& m, std::uint64_t id) {
  if (const auto* oriented = m.oriented_edge.find(id)) {
    if (!oriented->edge_element.is_reference()) return nullptr;
    return m.edge_curve.find(oriented->edge_element.reference_id());
  }
  return m.edge_curve.find(id);
}

}  // namespace detail

struct RunDirectly {
  template <class F>
  void operator()(const F& f) const {
    f();
  }
};

// `guard` runs the work of each face (the fuzz target passes one that
// catches internal faults, as an operation's guard would).
template <class Guard = RunDirectly>
FaceWalkCounts walk_faces(const StepModel& m, const FaceWalkOptions& options = {}, const Guard& guard = {}) {
  FaceWalkCounts counts;
  const auto walk_face = [&](const step_types::FaceSurfaceHolder& face) {
    ++counts.faces;
    std::optional<step_geometry::Surface> surface;
    if (auto record = resolve_place_holder(m, face.face_geometry)) {
      if (auto converted = convert_step_surface(*record)) {
        surface = std::move(*converted);
        ++counts.surfaces;
      }
    }
    for (const auto& bound_field : face.bounds) {
      if (!bound_field.is_reference()) continue;
      const auto* bound = m.face_bound.find(bound_field.reference_id());
      if (bound == nullptr || !bound->bound.is_reference()) continue;
      const auto* loop = m.edge_loop.find(bound->bound.reference_id());
      if (loop == nullptr) continue;
      for (const auto& entry : loop->edge_list) {
        if (!entry.is_reference()) continue;
        const auto* edge = detail::edge_curve_of(m, entry.reference_id());
        if (edge == nullptr) continue;
        ++counts.edges;
        const auto start = detail::vertex_point(m, edge->edge_start);
        const auto end = detail::vertex_point(m, edge->edge_end);
        if (!start || !end) continue;
        const auto curve_record = resolve_place_holder(m, edge->edge_geometry);
        if (!curve_record) continue;
        const core::Point3 front = edge->same_sense ? *start : *end;
        const core::Point3 back = edge->same_sense ? *end : *start;
        const auto curve = convert_edge_curve(*curve_record, front, back, edge->same_sense);
        if (!curve) continue;
        ++counts.edge_curves;
        if (options.collected != nullptr && surface) options.collected->push_back({*curve, *surface});
        if (options.uv_polylines && surface) {
          if (const auto uv = curve_uv_polyline(*curve, *surface, options.tolerance)) {
            ++counts.polylines;
            counts.uv_points += uv->size();
          }
        }
      }
    }
  };
  for (const auto& face : m.advanced_face) guard([&] { walk_face(face.value); });
  return counts;
}

}  // namespace lv::io::test
