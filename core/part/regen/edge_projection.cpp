/*
 * Rebuilds the sketch entities that carry a projected reference from the current edges of the
 * bodies, and copies the others through in their place. For each reference it chooses a body,
 * lists that body's edges once per call, finds the edge nearest to the stored pick, and lets a
 * stored name override that choice. The edge is then flattened onto the plane as a point, line,
 * circle, arc or fit spline. A failure ends the call with a text, while a split or lost name only
 * adds a warning.
 */
#include "core/part/regen/edge_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/part/sketch/solver/edge_pick.hpp"

namespace lv::part {

namespace {

// Circle axes count as parallel to the plane normal past this cosine.
constexpr double kParallelAxisCosine = 0.999999999;
// Both relative tolerances are multiplied by the edge's scale. The one for dropping a repeated
// last point is a thousand times looser than the one for closedness.
constexpr double kClosedRelativeTolerance = 1e-9;
constexpr double kLastPointRelativeTolerance = 1e-6;
constexpr double kMinEdgeLength = 1e-9;

// False both for entities with no place for a reference (null pointer) and for those whose
// reference is unset.
bool has_projection(const SketchEntity& e) {
  const auto* p = projected_ref(e);
  return p != nullptr && p->has_value();
}

// Drops the part of d along the normal. With origin (1,0,5), u (1,0,0) and v (0,1,0), the point
// (4,2,9) has d = (3,2,4) and lands at (3,2). This gives true lengths only when u and v are
// perpendicular unit vectors.
Vec2 plane_coordinates(const PlaneFrame& frame, const core::Point3& p) {
  const core::Vector3 d = p - frame.origin;
  return {core::dot(d, frame.u), core::dot(d, frame.v)};
}

// One body's edges as listed and as the picking distance wants them.
struct BodyEdges {
  // edges, picks and all run in parallel: index i means the same edge in each, and is also the
  // edge id used for names.
  std::vector<adapter::EdgeDescription> edges;
  std::vector<solver::PickEdge> picks;
  std::optional<BodyPickNames> names;
  std::vector<std::uint32_t> all;  // every edge id, the candidates of a named pick
};

SketchEntity projected_entity(const adapter::EdgeDescription& edge, const PlaneFrame& frame, std::string id,
                              bool construction, ProjectedRef ref) {
  // Adding 1 keeps the tolerance from vanishing on tiny edges: a length of 99 gives scale 100 and
  // tol 1e-7, and a length of 0 still gives about 1e-9.
  const double scale = std::max(edge.length, kMinEdgeLength) + 1.0;
  const double tol = scale * kClosedRelativeTolerance;
  // Measured in space, not on the plane, as an open edge may have both ends fall on one point once
  // flattened.
  const bool closed = core::distance(edge.start, edge.end) <= tol;
  const Vec2 s = plane_coordinates(frame, edge.start);
  const Vec2 e = plane_coordinates(frame, edge.end);

  if (edge.shape == adapter::EdgeShape::Line) {
    // A line that runs along the plane normal shrinks to a single point.
    if (dist(s, e) <= tol) return PointEntity{std::move(id), s, construction, std::move(ref)};
    return LineEntity{std::move(id), s, e, construction, std::move(ref)};
  }

  // The circle may face either way, hence the absolute value. A tilted circle would flatten to an
  // ellipse and goes on to the spline below.
  if (edge.shape == adapter::EdgeShape::Circle && edge.centre && edge.radius && edge.circle_normal &&
      std::abs(core::dot(*edge.circle_normal, frame.normal)) > kParallelAxisCosine) {
    const Vec2 o = plane_coordinates(frame, *edge.centre);
    if (closed) return CircleEntity{std::move(id), o, *edge.radius, construction, std::move(ref)};
    // The arc runs counter-clockwise: decided by the turn at the middle
    // sample. Without samples the turn cannot be read; the arc is then kept
    // in the edge's own direction, which is as good a guess as its reverse.
    bool forward = true;
    if (!edge.points.empty()) {
      const Vec2 m = plane_coordinates(frame, edge.points[edge.points.size() / 2]);
      // The cross product of start-to-middle and middle-to-end is positive for a left turn. With s
      // (1,0), m (0,1) and e (-1,0) it is 1 + 1 = 2, so the arc already runs counter-clockwise;
      // otherwise its ends are swapped.
      const double turn = (m.x - s.x) * (e.y - m.y) - (m.y - s.y) * (e.x - m.x);
      forward = turn > 0.0;
    }
    if (forward) return ArcEntity{std::move(id), o, s, e, construction, std::move(ref)};
    return ArcEntity{std::move(id), o, e, s, construction, std::move(ref)};
  }

  // Free-form, tilted or incompletely described edges: a fit spline
  // through thinned samples.
  const std::size_t n = edge.points.size();
  // With fewer samples than the divisor the quotient is 0; it is raised to 1, since a step of 0
  // would never end the loop.
  const std::size_t step = std::max<std::size_t>(1, n / kProjectionSampleDivisor);
  std::vector<Vec2> kept;
  const auto keep = [&](std::size_t i) {
    const Vec2 p = plane_coordinates(frame, edge.points[i]);
    if (!kept.empty() && dist(kept.back(), p) <= tol) return;
    kept.push_back(p);
  };
  for (std::size_t i = 0; i < n; i += step) keep(i);
  // Adds the final sample when the stride misses it: 10 samples at step 4 keep 0, 4 and 8, and
  // then 9.
  if (n > 0 && (n - 1) % step != 0) keep(n - 1);
  // A closed spline must not repeat its first point at the end. Asking for four points leaves at
  // least three, the number `closed` needs below.
  if (closed && kept.size() >= 4 && dist(kept.back(), kept.front()) <= scale * kLastPointRelativeTolerance) {
    kept.pop_back();
  }
  if (kept.size() < 2) return PointEntity{std::move(id), s, construction, std::move(ref)};
  SplineEntity spline;
  spline.id = std::move(id);
  spline.kind = SplineKind::Fit;
  spline.closed = closed && kept.size() >= 3;
  spline.points = std::move(kept);
  spline.construction = construction;
  spline.projected = std::move(ref);
  return spline;
}

}  // namespace

std::expected<std::vector<SketchEntity>, std::string> project_edges_into_sketch(
    const interface::Modeler& modeler, std::span<const ProjectionBody> bodies, const PlaneFrame& frame,
    const std::vector<SketchEntity>& entities, ProjectionNaming* naming) {
  // Without projected entities the modeler is not called at all.
  if (std::none_of(entities.begin(), entities.end(), has_projection)) return entities;

  // Edge lists by position in `bodies`, fetched on first need.
  std::map<std::size_t, BodyEdges> cache;
  std::vector<SketchEntity> out;
  out.reserve(entities.size());
  for (const SketchEntity& entity : entities) {
    if (!has_projection(entity)) {
      out.push_back(entity);
      continue;
    }
    const ProjectedRef& ref = **projected_ref(entity);
    const std::string& id = entity_id(entity);

    std::size_t body_index = 0;
    if (!ref.body) {
      if (bodies.empty()) return std::unexpected(fmt::format("projected '{}': there is no body to project from", id));
      body_index = bodies.size() - 1;
    } else {
      const auto it = std::find_if(bodies.begin(), bodies.end(),
                                   [&](const ProjectionBody& b) { return b.id == *ref.body; });
      if (it == bodies.end()) return std::unexpected(fmt::format("projected '{}': unknown body '{}'", id, *ref.body));
      body_index = static_cast<std::size_t>(it - bodies.begin());
    }

    auto cached = cache.find(body_index);
    // Several references to one body share a single listing, and its names too.
    if (cached == cache.end()) {
      auto listed = modeler.list_edges(bodies[body_index].handle);
      if (!listed) return std::unexpected(listed.error().message);
      BodyEdges body_edges;
      body_edges.edges = std::move(*listed);
      body_edges.picks.reserve(body_edges.edges.size());
      for (const auto& e : body_edges.edges) body_edges.picks.push_back({e.points, e.start, e.end});
      if (naming != nullptr && naming->names) {
        body_edges.names = naming->names(bodies[body_index].handle, body_edges.edges);
      }
      for (std::uint32_t i = 0; i < body_edges.edges.size(); ++i) body_edges.all.push_back(i);
      cached = cache.emplace(body_index, std::move(body_edges)).first;
    }
    const BodyEdges& body_edges = cached->second;
    auto pick = solver::nearest_edge(ref.edge, body_edges.picks);
    if (!pick) return std::unexpected(fmt::format("projected '{}': the body has no edges", id));
    if (naming != nullptr && body_edges.names) {
      const BodyPickNames& names = *body_edges.names;
      // The nearest edge stays in force unless the name resolves to an element, so an entity with
      // a lost name still gets geometry.
      if (ref.name) {
        const auto distance = [&](std::uint32_t e) { return solver::edge_pick_distance(ref.edge, body_edges.picks[e]); };
        const PickResolution r = resolve_named_pick(*ref.name, body_edges.all, names.naming(), distance);
        if (r.element) pick = *r.element;
        if (r.how == PickHow::Pieces) {
          naming->warnings.push_back(fmt::format("projected edge '{}' of {} is now {} edges; using the nearest of them",
                                                 id, naming->owner, r.pieces));
        } else if (r.how == PickHow::Lost) {
          naming->warnings.push_back(fmt::format("projected edge '{}' of {} no longer found; using the nearest {}", id,
                                                 naming->owner, pick_kind_text(*ref.name, true)));
        }
      } else if (*pick < names.names.size() && !names.names[*pick].empty()) {
        // An entity without a stored name has one reported to the caller through `recorded`; the
        // reference itself is not changed here.
        naming->recorded.emplace_back(id, names.describe(static_cast<std::uint32_t>(*pick)));
      }
    }

    // Id, construction flag and reference carry over, so the result can be projected again later.
    out.push_back(projected_entity(body_edges.edges[*pick], frame, id, entity_is_construction(entity), ref));
  }
  return out;
}

}  // namespace lv::part
