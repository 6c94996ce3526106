/*
 * Builds a group of ordinate, baseline or chain dimensions that measure several points from one
 * origin along one axis of a view. The references are resolved to points on the view's projection,
 * ordered as the set type needs, and turned into dimensions with a position each. New dimensions
 * gather in a local list and reach the document only at the end, so any failure leaves its
 * dimensions unchanged.
 */
#include "core/document/drawings/dimension_sets.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/document/drawings/drawing_views.hpp"
#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/placement.hpp"

namespace lv::document {
namespace {

using drawing::Dimension;
using drawing::DimensionKind;
using core::Point2;
namespace layout = drawing::layout;

double along(Point2 p, bool x_axis) { return x_axis ? p.x : p.y; }

// Keeps the reference beside its point: the dimension stores the reference, while the point only
// serves to sort and place it.
struct Resolved {
  std::string ref;
  Point2 p;
};

}  // namespace

// The ids come back in the order the dimensions were made, which for baseline and chain sets is
// the sorted order and not that of `set.refs`.
std::expected<std::vector<std::string>, std::string> apply_dimension_set(drawing::DrawingDocument& doc,
                                                                         DrawingSourceSnapshot& snapshot,
                                                                         const drawing::AddDimensionSet& set) {
  auto projections = compute_views_parallel(doc, snapshot);
  if (!projections) return std::unexpected(projections.error().message);
  const drawing::View* view = drawing::find_view(doc.views, set.view);
  if (view == nullptr) return std::unexpected(fmt::format("no view '{}'", set.view));
  if (set.refs.empty()) return std::unexpected(std::string("refs must list at least one point"));
  // A detail view is measured on its parent's projection, while the scale used below is the
  // detail's own.
  const std::string& key = view->type == drawing::ViewKind::Detail && view->parent ? *view->parent : view->id;
  const auto found = projections->find(key);
  if (found == projections->end()) return std::unexpected(fmt::format("view '{}' has no projection", set.view));
  const auto& projection = *found->second;

  auto origin_anchor = layout::resolve_edge_anchor(projection.edges, set.origin);
  if (!origin_anchor) return std::unexpected(origin_anchor.error());
  const Point2 origin = std::visit(
      [](const auto& a) -> Point2 {
        using T = std::decay_t<decltype(a)>;
        // A segment given as the origin stands for its first end; a round anchor stands for its
        // centre.
        if constexpr (std::is_same_v<T, layout::AnchorPoint>) return a.p;
        else if constexpr (std::is_same_v<T, layout::AnchorSegment>) return a.a;
        else return a.center;
      },
      *origin_anchor);
  std::vector<Resolved> points;
  for (const auto& ref : set.refs) {
    auto anchor = layout::resolve_edge_anchor(projection.edges, ref);
    if (!anchor) return std::unexpected(anchor.error());
    const Point2 p = std::visit(
        [&](const auto& a) -> Point2 {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, layout::AnchorPoint>) {
            return a.p;
          } else if constexpr (std::is_same_v<T, layout::AnchorSegment>) {
            // A segment stands for its end nearer the origin, measured in the plane and not along
            // the axis; a tie takes the first end. With the origin at (0, 0), a segment from (40,
            // 0) to (10, 0) gives (10, 0).
            return core::distance(a.b, origin) < core::distance(a.a, origin) ? a.b : a.a;
          } else {
            return a.center;
          }
        },
        *anchor);
    points.push_back({ref, p});
  }

  const bool x_axis = set.axis == drawing::DimensionSetAxis::X;
  // Row distances are divided by this scale so that they come out the same on the sheet: at 0.5 a
  // row lies twice as far out in view units.
  const double s = drawing::effective_view_scale(doc, *view);
  const auto& b = projection.bounds;
  // Negated so that NaN bounds also count as empty; the centre then falls back to 0.
  const bool empty = !(b[2] >= b[0]);
  const double cx = empty ? 0.0 : (b[0] + b[2]) / 2;
  const double cy = empty ? 0.0 : (b[1] + b[3]) / 2;
  const double min_x = b[0];
  const double min_y = b[1];
  // Without a given position, a horizontal row goes below the lowest y of the view and a vertical
  // one left of its lowest x.
  const Point2 base = set.position ? *set.position
                      : x_axis     ? Point2{cx, min_y - kSetFirstRow / s}
                                   : Point2{min_x - kSetFirstRow / s, cy};
  const double o = along(origin, x_axis);
  const DimensionKind straight = x_axis ? DimensionKind::Horizontal : DimensionKind::Vertical;

  // Ids: "d" and a counter from 1, skipping every id taken when the set began.
  std::set<std::string, std::less<>> taken;
  for (const auto& d : doc.dimensions) taken.insert(d.id);
  std::uint64_t counter = 0;
  std::vector<Dimension> made;
  // The counter runs on through the whole set, so new ids cannot clash with each other. With d1
  // and d3 taken, three dimensions become d2, d4 and d5.
  const auto add = [&](DimensionKind kind, std::vector<std::string> refs, Point2 position) {
    std::string id;
    do {
      id = fmt::format("d{}", ++counter);
    } while (taken.contains(id));
    Dimension d{.id = id, .view = set.view, .kind = kind, .refs = std::move(refs)};
    d.position = position;
    d.decimals = set.decimals;
    if (kind == DimensionKind::Ordinate) {
      d.axis = x_axis ? drawing::DimensionAxis::X : drawing::DimensionAxis::Y;
    }
    made.push_back(std::move(d));
  };

  switch (set.type) {
    case drawing::DimensionSetType::Ordinate:
      // Ordinates keep the given order, share one position and include points level with the
      // origin.
      for (const auto& r : points) add(DimensionKind::Ordinate, {set.origin, r.ref}, base);
      break;
    case drawing::DimensionSetType::Baseline: {
      std::vector<Resolved> sorted = points;
      // Nearest first, whichever side of the origin, so longer dimensions lie further out. Points
      // at equal distance keep their given order.
      std::stable_sort(sorted.begin(), sorted.end(), [&](const Resolved& a, const Resolved& c) {
        return std::fabs(along(a.p, x_axis) - o) < std::fabs(along(c.p, x_axis) - o);
      });
      for (std::size_t k = 0; k < sorted.size(); ++k) {
        const double pa = along(sorted[k].p, x_axis);
        // A point level with the origin is skipped but still uses up its row, because the row
        // number is the sorted index.
        if (std::fabs(pa - o) < kSetZeroDistance) continue;
        const double step = (kSetFirstRow + kSetRowPitch * static_cast<double>(k)) / s;
        const double pitch = kSetRowPitch * static_cast<double>(k) / s;
        // A given position sets only where the rows start. The coordinate along the axis is
        // replaced by the midpoint: a point at 25 and an origin at 5 give 15.
        Point2 position = set.position ? (x_axis ? Point2{set.position->x, set.position->y - pitch}
                                                 : Point2{set.position->x - pitch, set.position->y})
                                       : (x_axis ? Point2{cx, min_y - step} : Point2{min_x - step, cy});
        (x_axis ? position.x : position.y) = (pa + o) / 2;
        add(straight, {set.origin, sorted[k].ref}, position);
      }
      break;
    }
    case drawing::DimensionSetType::Chain: {
      std::vector<Resolved> sorted = points;
      // Points before the origin are side 0, those at or after it side 1, so the chain runs
      // outwards on one side and then on the other.
      const auto side = [&](const Resolved& r) { return std::signbit(along(r.p, x_axis) - o) ? 0 : 1; };
      std::stable_sort(sorted.begin(), sorted.end(), [&](const Resolved& a, const Resolved& c) {
        if (side(a) != side(c)) return side(a) < side(c);
        return std::fabs(along(a.p, x_axis) - o) < std::fabs(along(c.p, x_axis) - o);
      });
      std::string previous_ref = set.origin;
      Point2 previous = origin;
      std::optional<int> last_side;
      for (const auto& r : sorted) {
        // Starts again from the origin when the side changes. For origin 0 and points 30, -10 and
        // 10, the dimensions are 0 to -10, 0 to 10 and 10 to 30.
        if (last_side && *last_side != side(r)) {
          previous_ref = set.origin;
          previous = origin;
        }
        const double pa = along(r.p, x_axis);
        // A point level with the previous one adds no link, and the chain continues from the
        // earlier point.
        if (std::fabs(pa - along(previous, x_axis)) <= kSetZeroDistance) continue;
        Point2 position = base;
        (x_axis ? position.x : position.y) = (pa + along(previous, x_axis)) / 2;
        add(straight, {previous_ref, r.ref}, position);
        previous_ref = r.ref;
        previous = r.p;
        last_side = side(r);
      }
      break;
    }
  }
  // Reached by baseline and chain sets whose points were all skipped; an ordinate set makes one
  // dimension for each reference.
  if (made.empty()) return std::unexpected(std::string("every point lies on the origin along that axis"));
  std::vector<std::string> ids;
  for (auto& d : made) {
    // The id is copied before the dimension is moved into the document.
    ids.push_back(d.id);
    doc.dimensions.push_back(std::move(d));
  }
  return ids;
}

}  // namespace lv::document
