/*
 * Decides which proposed dimensions survive when the source has modelled holes. A reference is
 * followed from view to geometry to circular edge, and the circle is then matched to a hole
 * through the view's frame. The filter carries state from one proposal to the next, so the first
 * proposal for a callout or a location wins and the order of calls matters.
 */
#include "core/drawing/dims/hole_filter.hpp"

#include <algorithm>
#include <cmath>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/hole_callout.hpp"
#include "core/drawing/layout/view_geometry.hpp"
#include "core/drawing/lookups.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::drawing::dims {
namespace {

// A detail view shows its parent's geometry.
std::string geometry_key(const View& view) {
  if (view.type == ViewKind::Detail) return view.parent.value_or(std::string{});
  return view.id;
}

// The edge a reference names in the geometry the view shows, or null.
const sheet::ViewEdge* referenced_edge(const HoleFilter& filter, const View& view, std::string_view reference) {
  const auto geometry = filter.geometries.find(geometry_key(view));
  // A view can lack an entry or have a null one; both count as no geometry.
  if (geometry == filter.geometries.end() || geometry->second == nullptr) return nullptr;
  const layout::PointRef ref = layout::parse_point_ref(reference);
  const auto& edges = geometry->second->edges;
  // Only the edge id is compared, so "b0:e7" and "b0:e7.center" find the same edge. The pointer
  // returned looks into the geometry's own list and lasts no longer than that list stays
  // unchanged.
  const auto edge = std::find_if(edges.begin(), edges.end(), [&](const sheet::ViewEdge& e) { return e.id == ref.edge_id; });
  return edge == edges.end() ? nullptr : &*edge;
}

}  // namespace

std::optional<HoleResolution> resolve_hole_ref(const HoleFilter& filter, std::string_view view_id,
                                               std::string_view reference) {
  if (filter.doc == nullptr) return std::nullopt;
  const View* view = find_view(filter.doc->views, view_id);
  if (view == nullptr) return std::nullopt;
  const auto frame = layout::view_frame(filter.doc->views, *view);
  if (!frame) return std::nullopt;
  const sheet::ViewEdge* edge = referenced_edge(filter, *view, reference);
  // Only edges with both a centre and a radius can match a hole; straight edges end here.
  if (edge == nullptr || !edge->center || !edge->radius) return std::nullopt;
  const part::CachedHole* hole = layout::find_hole_for_circle(filter.holes, *frame, *edge->center, *edge->radius);
  if (hole == nullptr) return std::nullopt;
  return HoleResolution{.view = std::string(view_id), .feature = hole->feature, .callout = hole->callout};
}

// True keeps the proposal. Whenever a hole cannot be resolved the answer is true, so missing data
// never costs a dimension.
bool keep_auto_dimension(HoleFilter& filter, const Dimension& proposal) {
  const DimensionKind k = proposal.kind;
  if ((k == DimensionKind::Radius || k == DimensionKind::Diameter) && !proposal.refs.empty()) {
    auto hole = resolve_hole_ref(filter, proposal.view, proposal.refs.front());
    if (!hole) return true;
    if (k == DimensionKind::Diameter) {
      // Equality covers view, feature and callout. Circles in one view that resolve to the same
      // three values share one request, which keeps the reference of the first; the same hole in
      // another view gets its own.
      const bool known =
          std::find(filter.existing.begin(), filter.existing.end(), *hole) != filter.existing.end() ||
          std::any_of(filter.requests.begin(), filter.requests.end(),
                      [&](const CalloutRequest& r) { return r.hole == *hole; });
      if (!known) filter.requests.push_back({std::move(*hole), proposal.refs.front()});
    }
    // Reached by radii too, which leave no request behind.
    return false;
  }
  // The hole is expected as the second reference, by its centre; the first is the datum measured
  // from. Other linear proposals pass unscreened.
  if ((k == DimensionKind::Horizontal || k == DimensionKind::Vertical) && proposal.refs.size() >= 2 &&
      proposal.refs[1].ends_with(".center")) {
    if (!resolve_hole_ref(filter, proposal.view, proposal.refs[1])) return true;
    const View* view = filter.doc != nullptr ? find_view(filter.doc->views, proposal.view) : nullptr;
    if (view == nullptr) return true;
    const sheet::ViewEdge* edge = referenced_edge(filter, *view, proposal.refs[1]);
    if (edge == nullptr || !edge->center) return true;
    const bool horizontal = k == DimensionKind::Horizontal;
    const double value = horizontal ? edge->center->x : edge->center->y;
    // Rounding to whole micrometres lets nearly equal centres compare as one: 12.3456 and 12.34561
    // mm both become 12346. Since the direction is in the key, a hole can keep one horizontal and
    // one vertical location from the same datum.
    LocationKey key{.view = proposal.view,
                    .datum = proposal.refs.front(),
                    .horizontal = horizontal,
                    .position = core::saturating_cast<std::int64_t>(std::round(value * 1000.0))};
    if (std::find(filter.locations.begin(), filter.locations.end(), key) != filter.locations.end()) return false;
    filter.locations.push_back(std::move(key));
    return true;
  }
  return true;
}

}  // namespace lv::drawing::dims
