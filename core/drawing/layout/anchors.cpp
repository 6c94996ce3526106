/*
 * Turns an edge reference into a point and direction on the sheet, finds room for a label beside
 * it and draws the leader joining the two. A reference is first split into id and point kind, then
 * matched to a projected edge and resolved in view coordinates, and only then scaled and moved to
 * the sheet. Label placement works on sheet coordinates alone and shares the caller's list of
 * occupied boxes, which grows with each placed label, so the order of calls decides which label
 * gets the nearer spot.
 */
#include "core/drawing/layout/anchors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/drawing/layout/layout_support.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing::layout {

namespace {

// Half the square root of 2, so (kDiagonal, kDiagonal) and (-kDiagonal, kDiagonal) are unit
// vectors at right angles: the radius at 45 degrees and the tangent there.
constexpr double kDiagonal = 0.7071067811865476;
constexpr double kLeaderArrowMinLength = 1e-6;
constexpr double kLabelClearance = 2.0;
constexpr double kLabelStep = 2.0;
constexpr int kMaxLabelSteps = 100;
constexpr std::array<double, 11> kAlongOffsets{0, 8, -8, 16, -16, 24, -24, 32, -32, 48, -48};
constexpr double kOutwardStep = 3.0;
constexpr int kOutwardSteps = 30;  // 0, 3, ..., 87


// Points on the border count as outside, so a label pushed exactly onto the edge of the grown box
// stops there.
bool strictly_inside(Point2 p, const SheetRect& r) { return p.x > r.x0 && p.x < r.x1 && p.y > r.y0 && p.y < r.y1; }

}  // namespace

// "b0:e7.start" gives "b0:e7" and Start. The returned id is a slice of the argument, so the
// caller's text must outlive it.
PointRef parse_point_ref(std::string_view reference) {
  const std::string_view text = core::trim_unicode_white_space(reference);
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, PointKind::Whole};
  const std::string_view suffix = text.substr(dot + 1);
  PointKind kind = PointKind::Whole;
  if (suffix == "start") {
    kind = PointKind::Start;
  } else if (suffix == "end") {
    kind = PointKind::End;
  } else if (suffix == "mid") {
    kind = PointKind::Mid;
  } else if (suffix == "center" || suffix == "centre") {
    kind = PointKind::Centre;
  } else {
    // An unknown suffix stays part of the id, because ids may themselves hold dots: in "a/b.c:e7"
    // the text after the last dot is "c:e7".
    return {text, PointKind::Whole};
  }
  return {text.substr(0, dot), kind};
}

const project::ProjectedEdge* find_projected_edge(std::span<const project::ProjectedEdge> edges,
                                                  std::string_view id) {
  // An empty id is handled apart because back() below needs at least one character.
  if (id.empty()) {
    for (const auto& e : edges) {
      if (e.id.empty()) return &e;
    }
    return nullptr;
  }
  // Ids share their body prefix and differ in their last digits: those are
  // compared before the rest.
  const char last = id.back();
  for (const auto& e : edges) {
    if (e.id.size() == id.size() && e.id.back() == last && std::string_view(e.id) == id) return &e;
  }
  return nullptr;
}

std::expected<EdgeAnchor, std::string> resolve_edge_anchor(std::span<const project::ProjectedEdge> edges,
                                                           std::string_view reference) {
  const PointRef ref = parse_point_ref(reference);
  const project::ProjectedEdge* edge = find_projected_edge(edges, ref.edge_id);
  if (edge == nullptr) return std::unexpected(fmt::format("no projected edge '{}' in this view", ref.edge_id));
  const Point2 a = edge->start;
  const Point2 b = edge->end;
  switch (ref.kind) {
    case PointKind::Start:
      return AnchorPoint{a};
    case PointKind::End:
      return AnchorPoint{b};
    case PointKind::Mid: {
      // The middle of an arc lies on the curve, not on its chord, so it is found by angle. An arc
      // entry lacking a centre or radius falls through to the chord's midpoint.
      if (edge->shape == project::kEntryArc && edge->center && edge->radius) {
        const Point2 c = *edge->center;
        const double aa = std::atan2(a.y - c.y, a.x - c.x);
        const double ab = std::atan2(b.y - c.y, b.x - c.x);
        // Wraps the angle difference to at most half a turn: from 170 to -170 degrees the raw
        // difference is -340, the sweep becomes 20 and the middle lands at 180. An exact -pi is
        // turned into +pi, so a half circle is measured counterclockwise from its start.
        double sweep = std::remainder(ab - aa, 2.0 * std::numbers::pi);
        if (sweep <= -std::numbers::pi) sweep += 2.0 * std::numbers::pi;
        const double m = aa + sweep / 2.0;
        return AnchorPoint{{c.x + *edge->radius * std::cos(m), c.y + *edge->radius * std::sin(m)}};
      }
      return AnchorPoint{core::midpoint(a, b)};
    }
    case PointKind::Centre:
      if (!edge->center) {
        return std::unexpected(
            fmt::format("'{}' is not a circle or arc in this view, so it has no centre", ref.edge_id));
      }
      return AnchorPoint{*edge->center};
    case PointKind::Whole:
      break;
  }
  switch (edge->shape) {
    case project::kEntryCircle:
    case project::kEntryArc:
      // A missing centre falls back to the start point and a missing radius to 0, so the circle
      // shrinks to a point instead of failing.
      return AnchorCircle{edge->center.value_or(a), edge->radius.value_or(0.0), edge->shape == project::kEntryCircle};
    case project::kEntryDegenerate:
      return AnchorPoint{a};
    default:
      return AnchorSegment{a, b};
  }
}

std::expected<SheetAnchor, std::string> anchor_on_sheet(const LaidOutView& view, std::string_view reference,
                                                        double t) {
  auto anchor = resolve_edge_anchor(view.edges, reference);
  if (!anchor) return std::unexpected(std::move(anchor.error()));
  // Moves the view's centre to the origin, scales, then shifts to the sheet. With scale 0.5, view
  // centre (10, 0) and sheet centre (100, 50), the view point (30, 0) lands at (110, 50).
  const auto to_sheet = [&](Point2 p) {
    return Point2{view.scale * (p.x - view.view_center.x) + view.sheet_center.x,
                  view.scale * (p.y - view.view_center.y) + view.sheet_center.y};
  };
  if (const auto* p = std::get_if<AnchorPoint>(&*anchor)) {
    // A resolved point no longer knows its edge, so the edge is looked up again for its
    // start-to-end direction. The fraction t has no effect on points or circles.
    const project::ProjectedEdge* edge = find_projected_edge(view.edges, parse_point_ref(reference).edge_id);
    const Vector2 d = edge != nullptr ? unit_or_x(edge->end - edge->start) : Vector2{1, 0};
    return SheetAnchor{to_sheet(p->p), d};
  }
  if (const auto* s = std::get_if<AnchorSegment>(&*anchor)) {
    // t is not clamped: 0.5 is the middle, and a value outside 0 to 1 lands on the line's
    // extension.
    return SheetAnchor{to_sheet(s->a + (s->b - s->a) * t), unit_or_x(s->b - s->a)};
  }
  const auto& c = std::get<AnchorCircle>(*anchor);
  return SheetAnchor{to_sheet(c.center + Vector2{kDiagonal, kDiagonal} * c.radius), {-kDiagonal, kDiagonal}};
}

Point2 place_leader_label(const SheetRect& box, std::vector<SheetRect>& occupied, Point2 anchor, Vector2 direction,
                          double standoff, double half_width, double half_height) {
  const Point2 centre{(box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0};
  // Of the two normals to the direction, the one pointing away from the box centre is kept. A dot
  // product of zero, with the anchor level with the centre, takes the second normal.
  Vector2 n{direction.y, -direction.x};
  if (!(core::dot(n, anchor - centre) > 0.0)) n = {-direction.y, direction.x};
  const Point2 p0 = anchor + n * standoff;
  const SheetRect grown{box.x0 - kLabelClearance, box.y0 - kLabelClearance, box.x1 + kLabelClearance,
                        box.y1 + kLabelClearance};
  Point2 p = p0;
  int steps = 0;
  // Walks outward until the spot leaves the box grown by the clearance. After 100 steps, 200 mm
  // for a unit direction, the walk is given up and the search starts from the plain standoff
  // point.
  while (strictly_inside(p, grown) && steps < kMaxLabelSteps) {
    p += n * kLabelStep;
    ++steps;
  }
  if (strictly_inside(p, grown)) p = p0;
  const Vector2 u = unit_or_x(p - anchor);
  const Vector2 d = unit_or_x(direction);
  struct Candidate {
    Point2 c;
    double cost;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(kAlongOffsets.size() * kOutwardSteps);
  for (const double k : kAlongOffsets) {
    for (int i = 0; i < kOutwardSteps; ++i) {
      const double l = kOutwardStep * i;
      // The cost is the squared shift from p, so sideways and outward moves compete: 8 along and 3
      // out costs 73 and is tried before 9 straight out, which costs 81.
      candidates.push_back({p + d * k + u * l, l * l + k * k});
    }
  }
  // Stability keeps the order of creation on equal costs, so +8 is tried before -8 and the result
  // is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
  // Stands when each candidate overlaps something: the label then goes to p in spite of the
  // overlap.
  Point2 chosen = p;
  for (const auto& c : candidates) {
    const SheetRect b{c.c.x - half_width, c.c.y - half_height, c.c.x + half_width, c.c.y + half_height};
    if (std::none_of(occupied.begin(), occupied.end(), [&](const SheetRect& o) { return boxes_overlap(b, o); })) {
      chosen = c.c;
      break;
    }
  }
  // Recorded even for the fallback spot, so that later labels keep clear of this one.
  occupied.push_back({chosen.x - half_width, chosen.y - half_height, chosen.x + half_width, chosen.y + half_height});
  return chosen;
}

Point2 box_attachment_point(const SheetRect& box, Point2 a) {
  const double mx = (box.x0 + box.x1) / 2.0;
  const double my = (box.y0 + box.y1) / 2.0;
  const Point2 left{box.x0, my};
  const Point2 right{box.x1, my};
  // Strict comparisons settle ties by order: left before right, either of them before bottom, and
  // bottom before top.
  Point2 best = core::distance(right, a) < core::distance(left, a) ? right : left;
  for (const Point2 q : {Point2{mx, box.y0}, Point2{mx, box.y1}}) {
    if (core::distance(q, a) < core::distance(best, a)) best = q;
  }
  return best;
}

void draw_box_leader(std::vector<sheet::LayoutItem>& out, Point2 anchor, const SheetRect& box) {
  const Point2 p = box_attachment_point(box, anchor);
  add_item(out, sheet::SheetLine{p, anchor}, sheet::SheetLayer::Dim);
  // The arrowhead takes its direction from the leader, and a leader of no length has none.
  if (core::distance(anchor, p) > kLeaderArrowMinLength) {
    sheet::push_layout_tick(out, anchor, core::to_point(anchor - p), sheet::kArrowLength, sheet::kArrowWidth);
  }
}

Point2 farther_point(Point2 a, Point2 b, Point2 reference) {
  return core::distance(a, reference) > core::distance(b, reference) ? a : b;
}

}  // namespace lv::drawing::layout
