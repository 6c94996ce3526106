/*
 * Turns an edge selector into a sorted list of distinct edge ids, or an error text. Filters run
 * first and narrow the body's edges to candidates; near points and listed ids then choose among
 * those, and with neither every candidate is taken. Points and ids add up rather than intersect.
 * On success picks, when given, holds one entry per near point in selector order, while the
 * returned ids ascend.
 */
#include "core/measure/edge_selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/part/values/face_selection.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::measure {

namespace {

// The side's coordinate and the axis it is measured on (0 x, 1 y, 2 z).
std::pair<double, int> box_side(const EdgeSelectionBox& box, part::BoundsSide side) {
  switch (side) {
    case part::BoundsSide::MaxX: return {box.max.x, 0};
    case part::BoundsSide::MinX: return {box.min.x, 0};
    case part::BoundsSide::MaxY: return {box.max.y, 1};
    case part::BoundsSide::MinY: return {box.min.y, 1};
    case part::BoundsSide::MaxZ: return {box.max.z, 2};
    case part::BoundsSide::MinZ: return {box.min.z, 2};
  }
  return {box.max.z, 2};
}

EdgeKind kind_of(part::EdgeType type) {
  switch (type) {
    case part::EdgeType::Line: return EdgeKind::Line;
    case part::EdgeType::Circle: return EdgeKind::Circle;
    case part::EdgeType::Curve: return EdgeKind::Curve;
  }
  return EdgeKind::Curve;
}

// Filters combine with a logical and, and an unset one lets everything through. The numeric
// comparisons are negated so that a NaN fails the filter. radius comes in as a number because the
// selector holds only an expression.
bool passes(const part::EdgeSelector& s, const EdgeMeasurement& e, const EdgeSelectionBox& box,
            std::optional<double> radius) {
  if (s.parallel) {
    if (e.kind != EdgeKind::Line || !e.direction) return false;
    if (!(std::fabs(part::axis_component(*e.direction, *s.parallel)) > kParallelComponent)) return false;
  }
  if (s.type && e.kind != kind_of(*s.type)) return false;
  if (s.plane) {
    const auto [side, axis] = box_side(box, *s.plane);
    // Every point must lie on the side, so an edge that merely touches it with one end is
    // rejected.
    for (const core::Point3& p : e.points) {
      if (!(std::fabs(p[static_cast<std::size_t>(axis)] - side) <= kEdgePlaneTolerance)) return false;
    }
  }
  if (radius) {
    if (e.kind != EdgeKind::Circle || !e.radius) return false;
    if (!(std::fabs(*e.radius - *radius) <= kEdgeRadiusTolerance)) return false;
  }
  return true;
}

// Two near points may pick the same edge and listed ids may repeat, so the list is searched before
// adding.
void append_once(std::vector<std::uint32_t>& ids, std::uint32_t id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

}  // namespace

std::expected<std::vector<std::uint32_t>, std::string> resolve_edge_selector(
    const part::EdgeSelector& selector, std::span<const EdgeMeasurement> edges,
    const EdgeSelectionBox& box, const part::ParameterScope& scope, const part::PickNaming* naming,
    std::vector<part::PickResolution>* picks) {
  // Cleared before any return, so an early failure leaves no entries from a previous call.
  if (picks != nullptr) picks->clear();
  if (part::is_empty(selector)) return std::unexpected(std::string(part::kEmptyEdgeSelectorMessage));

  std::optional<double> radius;
  // Evaluated once, before the edges are walked, so a bad expression fails even when no edge is a
  // circle.
  if (selector.radius) {
    auto r = part::expr_to_number(scope, *selector.radius);
    if (!r) return std::unexpected(fmt::format("edges.radius: {}", r.error()));
    radius = *r;
  }

  std::vector<const EdgeMeasurement*> candidates;
  candidates.reserve(edges.size());
  for (const EdgeMeasurement& e : edges) {
    if (passes(selector, e, box, radius)) candidates.push_back(&e);
  }

  // An empty list counts the same as an absent one, so it does not narrow the result.
  const bool has_near = selector.near && !selector.near->empty();
  const bool has_ids = selector.ids && !selector.ids->empty();
  std::vector<std::uint32_t> result;
  if (!has_near && !has_ids) {
    result.reserve(candidates.size());
    for (const EdgeMeasurement* e : candidates) append_once(result, e->id);
  } else {
    if (has_near) {
      for (std::size_t i = 0; i < selector.near->size(); ++i) {
        const part::ExprPoint3& q = (*selector.near)[i];
        core::Point3 p;
        // Pairs each coordinate's expression with its destination. The first one that fails ends
        // the whole call, and picks may then hold entries for earlier points.
        for (auto [expr, out] : {std::pair{&q.x, &p.x}, std::pair{&q.y, &p.y}, std::pair{&q.z, &p.z}}) {
          auto v = part::expr_to_number(scope, *expr);
          if (!v) return std::unexpected(fmt::format("edges.near[{}]: {}", i, v.error()));
          *out = *v;
        }
        // A names list shorter than the points is allowed: points past its end, like those with an
        // empty slot, are resolved by distance alone.
        const std::optional<part::PickName>* named =
            naming != nullptr && selector.names && i < selector.names->size() ? &(*selector.names)[i] : nullptr;
        if (named != nullptr && named->has_value()) {
          std::vector<std::uint32_t> ids;
          ids.reserve(candidates.size());
          for (const EdgeMeasurement* e : candidates) ids.push_back(e->id);
          const auto distance = [&](std::uint32_t id) {
            const auto it = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const EdgeMeasurement* e) { return e->id == id; });
            return it == candidates.end() ? std::numeric_limits<double>::infinity()
                                          : part::selector_point_distance((*it)->points, p);
          };
          const part::PickResolution r = part::resolve_named_pick(**named, ids, *naming, distance);
          if (picks != nullptr) picks->push_back(r);
          // A name that resolves to nothing adds no id, yet its entry stays in picks so that
          // entries line up with the points.
          if (r.element) append_once(result, *r.element);
          continue;
        }
        const EdgeMeasurement* best = nullptr;
        double best_distance = 0.0;
        for (const EdgeMeasurement* e : candidates) {
          const double d = part::selector_point_distance(e->points, p);
          // Strictly smaller wins, so the kernel's earlier edge takes a tie.
          if (best == nullptr || core::total_order_less(d, best_distance)) {
            best = e;
            best_distance = d;
          }
        }
        if (picks != nullptr) {
          picks->push_back(best != nullptr ? part::PickResolution{best->id, part::PickHow::Point, 0}
                                           : part::PickResolution{});
        }
        if (best != nullptr) append_once(result, best->id);
      }
    }
    if (has_ids) {
      for (const std::uint32_t id : *selector.ids) {
        // Existence is tested against all edges, not the candidates: an unknown id is an error,
        // while a real edge that the filters reject is dropped quietly.
        const bool exists = std::any_of(edges.begin(), edges.end(), [&](const auto& e) { return e.id == id; });
        if (!exists) {
          return std::unexpected(
              fmt::format("edge id {} does not exist (body has {} edges)", id, edges.size()));
        }
        if (std::any_of(candidates.begin(), candidates.end(), [&](const auto* e) { return e->id == id; })) {
          append_once(result, id);
        }
      }
    }
  }

  std::sort(result.begin(), result.end());
  // Asking only for id 7 with a line filter, where edge 7 is a circle, ends here and not at the id
  // check.
  if (result.empty()) {
    return std::unexpected(fmt::format("edge selector matched no edges (body has {} edges, {} pass the filters)",
                                       edges.size(), candidates.size()));
  }
  return result;
}

}  // namespace lv::measure
