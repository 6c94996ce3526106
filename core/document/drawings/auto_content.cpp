/*
 * Turns the projections of a drawing's views into generated annotations, appended to the in-memory
 * document. For dimensions, the eligible views become candidates, proposals are computed from
 * them, and successive filters drop duplicates, what the hole filter rejects and, for an assembly,
 * all but overall sizes. For balloons, one edge is picked for each bill-of-materials row, the
 * balloons are appended without a position, and the sheet is then composed to find where layout
 * put them. Both paths depend on that order, since later steps read what earlier ones left in the
 * document.
 */
#include "core/document/drawings/auto_content.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_views.hpp"
#include "core/drawing/dims/hole_filter.hpp"
#include "core/drawing/dims/view_dimensions.hpp"
#include "core/drawing/layout/balloons.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/validation.hpp"

namespace lv::document {
namespace {

namespace dims = drawing::dims;
namespace layout = drawing::layout;
namespace sheet = drawing::sheet;
using drawing::Annotation;
using drawing::AnnotationKind;
using drawing::Dimension;
using drawing::DimensionKind;
using drawing::View;
using drawing::ViewKind;

// A balloon circle at least this large is the balloon itself (the leader's
// dot is smaller).
constexpr double kBalloonCircleFloor = 4.499999;

// The absent case is tested first because the search dereferences the list.
bool listed(const std::optional<std::vector<std::string>>& views, std::string_view id) {
  return !views || std::find(views->begin(), views->end(), id) != views->end();
}

// Around leaves the switch and shares the final return, which also catches a value outside the
// enumerators.
layout::BalloonSide layout_side(drawing::BalloonSide side) {
  switch (side) {
    case drawing::BalloonSide::Left: return layout::BalloonSide::Left;
    case drawing::BalloonSide::Right: return layout::BalloonSide::Right;
    case drawing::BalloonSide::Top: return layout::BalloonSide::Top;
    case drawing::BalloonSide::Bottom: return layout::BalloonSide::Bottom;
    case drawing::BalloonSide::Around: break;
  }
  return layout::BalloonSide::Around;
}

// The item text of the row an edge or balloon reference belongs to.
std::optional<std::string> item_of_ref(const layout::BillOfMaterials& bom, drawing::BomStructure structure,
                                       std::string_view reference) {
  // Empty when the reference carries no component path or the path has no row in this structure.
  // Callers rely on an empty result comparing unequal to every row number.
  const auto path = layout::component_path_of_ref(reference);
  if (!path) return std::nullopt;
  const auto* row = layout::bom_row_for_component(bom, structure, *path);
  if (row == nullptr) return std::nullopt;
  return row->number;
}

// Ranks edges when a balloon picks its target. A circle counts its circumference and anything else
// the straight distance between its ends, so a circle of radius 5 (about 31.4) beats a line of 30,
// while an arc counts only its chord.
double edge_length(const drawing::project::ProjectedEdge& e) {
  if (e.shape == drawing::project::kEntryCircle && e.radius) return 2.0 * std::numbers::pi * *e.radius;
  return std::hypot(e.end.x - e.start.x, e.end.y - e.start.y);
}

}  // namespace

std::expected<std::size_t, CommandError> auto_dimension_view(drawing::DrawingDocument& doc,
                                                             DrawingSourceSnapshot& snapshot,
                                                             const std::optional<std::vector<std::string>>& views,
                                                             bool replace, bool assembly) {
  // All ids are checked before anything is erased, so an unknown view leaves the document as it
  // was.
  if (views) {
    for (const auto& id : *views) {
      if (drawing::find_view(doc.views, id) == nullptr) {
        return std::unexpected(bad_request(fmt::format("auto_dimension: no view '{}'", id)));
      }
    }
  }
  // The ids of the erased dimensions are collected first, then the annotations attached to them go
  // too; otherwise those would point at dimensions that no longer exist. This runs before the
  // projections are computed, so an error from there returns with the erasures already made.
  if (replace) {
    std::set<std::string, std::less<>> removed;
    std::erase_if(doc.dimensions, [&](const Dimension& d) {
      if (!listed(views, d.view)) return false;
      removed.insert(d.id);
      return true;
    });
    std::erase_if(doc.annotations,
                  [&](const Annotation& a) { return a.dimension && removed.contains(*a.dimension); });
  }
  auto projections = compute_views_parallel(doc, snapshot);
  if (!projections) return std::unexpected(projections.error());

  const std::vector<sheet::ViewGeometry> geometries = collect_view_geometry(doc, *projections);
  // Holds pointers into `geometries`, as do the candidates and the hole filter below, so that
  // vector must stay unchanged until the function ends.
  std::map<std::string, const sheet::ViewGeometry*, std::less<>> by_view;
  for (const auto& g : geometries) by_view.emplace(g.id, &g);
  std::vector<dims::ViewToDimension> candidates;
  for (const View& view : doc.views) {
    // Only standard views that are listed, not exploded and both projected and laid out are
    // dimensioned. An explode value of 0 counts as not exploded.
    if (view.type != ViewKind::Standard || !listed(views, view.id)) continue;
    if (view.explode && *view.explode > 0) continue;
    if (!projections->contains(view.id)) continue;
    const auto g = by_view.find(view.id);
    if (g == by_view.end()) continue;
    candidates.push_back({&view, g->second});
  }
  dims::DimensionNaming naming;
  // Read after the replace step, so the ids of removed dimensions are no longer among the taken
  // ones.
  for (const auto& d : doc.dimensions) naming.taken.push_back(d.id);
  // An assembly drawing shows overall sizes only: its parts' chamfers and
  // pockets are not read.
  static const dims::SourceFeatures kNone;
  const dims::SourceFeatures& features = assembly ? kNone : source_features(snapshot);
  std::vector<Dimension> proposals = dims::compute_view_dimensions(doc, candidates, naming, features);
  // A proposal the drawing already has (the same kind between the same
  // references in the same view) is not added again.
  std::erase_if(proposals, [&](const Dimension& d) {
    // References are compared in order: {a, b} and {b, a} do not match. Proposals are checked
    // against the drawing's dimensions, not against each other.
    return std::any_of(doc.dimensions.begin(), doc.dimensions.end(), [&](const Dimension& e) {
      return e.view == d.view && e.kind == d.kind && e.refs == d.refs;
    });
  });

  dims::HoleFilter filter{.doc = &doc, .geometries = by_view, .holes = snapshot.holes};
  if (!snapshot.holes.empty()) {
    // Holes that already have a callout are entered in the filter before it judges any proposal. A
    // callout without a view or reference, or whose reference resolves to no hole, is passed over.
    for (const Annotation& a : doc.annotations) {
      if (a.type != AnnotationKind::HoleCallout || !a.view || a.refs.empty()) continue;
      if (auto hole = dims::resolve_hole_ref(filter, *a.view, a.refs.front())) filter.existing.push_back(*hole);
    }
    // The filter is shared by reference across all calls, and its `requests` are read only after
    // this pass, when they become hole callouts.
    std::erase_if(proposals, [&](const Dimension& d) { return !dims::keep_auto_dimension(filter, d); });
  }
  if (assembly) {
    // Keeps horizontal and vertical dimensions whose references all avoid a centre point. A
    // diameter goes, and so does a horizontal distance from an edge to a ".center" reference.
    std::erase_if(proposals, [](const Dimension& d) {
      if (d.kind != DimensionKind::Horizontal && d.kind != DimensionKind::Vertical) return true;
      return std::any_of(d.refs.begin(), d.refs.end(), [](const std::string& r) { return r.ends_with(".center"); });
    });
  }
  // Dimensions and callouts count together: 6 proposals left and 2 requests answer 8.
  const std::size_t added = proposals.size() + filter.requests.size();
  for (auto& d : proposals) doc.dimensions.push_back(std::move(d));
  for (const auto& request : filter.requests) {
    // The next id is derived from the current list, so each callout must be appended before the
    // following id is asked for.
    doc.annotations.push_back(Annotation{.id = drawing::next_annotation_id(doc.annotations),
                                         .type = AnnotationKind::HoleCallout,
                                         .view = request.hole.view,
                                         .refs = {request.ref}});
  }
  return added;
}

std::expected<std::size_t, std::string> auto_balloon_view(drawing::DrawingDocument& doc,
                                                          DrawingSourceSnapshot& snapshot,
                                                          const std::optional<std::string>& view_id, bool replace,
                                                          std::optional<double> spacing,
                                                          std::optional<drawing::BalloonSide> side) {
  // Both bounds are allowed; NaN and infinities are refused. An absent spacing passes and takes
  // the default further down.
  if (spacing && !(std::isfinite(*spacing) && *spacing >= 0.0 && *spacing <= kMaxBalloonSpacing)) {
    return std::unexpected(std::string("spacing must be between 0 and 100 mm"));
  }
  // Must precede everything that dereferences the bill of materials below.
  if (!snapshot.bom) return std::unexpected(std::string(kBalloonsNeedAssembly));
  auto projections = compute_views_parallel(doc, snapshot);
  if (!projections) return std::unexpected(projections.error().message);

  const View* view = nullptr;
  if (view_id) {
    view = drawing::find_view(doc.views, *view_id);
    if (view == nullptr) return std::unexpected(fmt::format("no view '{}'", *view_id));
  } else {
    const auto iso = std::find_if(doc.views.begin(), doc.views.end(),
                                  [](const View& v) { return v.orientation == drawing::ViewOrientation::Iso; });
    if (iso != doc.views.end()) {
      view = &*iso;
    } else if (!doc.views.empty()) {
      view = &doc.views.front();
    }
    if (view == nullptr) return std::unexpected(std::string("the drawing has no views"));
  }
  const std::string chosen = view->id;
  // A detail view takes its edges from its parent's projection, but the balloons still belong to
  // the detail: for detail v5 of v1, edges are read from v1 and the annotations name v5.
  const std::string projection_id = view->type == ViewKind::Detail && view->parent ? *view->parent : view->id;
  const auto projection = projections->find(projection_id);
  if (projection == projections->end() || !projection->second) {
    return std::unexpected(std::string("the view has no projection"));
  }

  // Every error return lies above this point, so a failed call has not touched the annotations.
  // Balloons on other views stay.
  if (replace) {
    std::erase_if(doc.annotations,
                  [&](const Annotation& a) { return a.type == AnnotationKind::Balloon && a.view == chosen; });
  }
  // The first bill-of-materials table in the drawing decides the structure, so balloon numbers
  // agree with the rows it shows. Without a table, or with none set on it, the top structure
  // applies.
  drawing::BomStructure structure = drawing::BomStructure::Top;
  const auto table = std::find_if(doc.annotations.begin(), doc.annotations.end(),
                                  [](const Annotation& a) { return a.type == AnnotationKind::BomTable; });
  if (table != doc.annotations.end() && table->structure) structure = *table->structure;
  const layout::BillOfMaterials& bom = *snapshot.bom;

  // Item numbers that already have a balloon on this view, found through the balloon's first
  // reference. A balloon whose reference leads to no row does not block a new one.
  std::set<std::string, std::less<>> ballooned;
  for (const Annotation& a : doc.annotations) {
    if (a.type != AnnotationKind::Balloon || a.view != chosen || a.refs.empty()) continue;
    if (auto item = item_of_ref(bom, structure, a.refs.front())) ballooned.insert(std::move(*item));
  }
  std::vector<std::string> targets;
  for (const auto& row : bom.rows(structure)) {
    if (ballooned.contains(row.number)) continue;
    const drawing::project::ProjectedEdge* best = nullptr;
    double best_length = 0.0;
    // Looks for the longest usable edge belonging to this row. A row with no such edge in the view
    // gets no balloon and no error.
    for (const auto& e : projection->second->edges) {
      if (e.visible == 0 || e.drawn == 0 || e.id.find(":s") != std::string::npos) continue;
      if (item_of_ref(bom, structure, e.id) != row.number) continue;
      const double length = edge_length(e);
      // Among equal lengths the later edge wins.
      if (best == nullptr || length >= best_length) {
        best = &e;
        best_length = length;
      }
    }
    if (best == nullptr) continue;
    // Circles and degenerate edges are referenced at their start, other edges at their middle.
    const bool at_start = best->shape == drawing::project::kEntryCircle || best->shape == drawing::project::kEntryDegenerate;
    targets.push_back(fmt::format("{}{}", best->id, at_start ? ".start" : ".mid"));
    // Rows sharing an item number get one balloon between them, on the first row that has a usable
    // edge.
    ballooned.insert(row.number);
  }

  // Ids of the balloons made here. They tell the new balloons apart from older ones when the
  // composed sheet is read, so existing balloons keep their positions.
  std::set<std::string, std::less<>> added;
  for (auto& reference : targets) {
    Annotation balloon{.id = drawing::next_annotation_id(doc.annotations),
                       .type = AnnotationKind::Balloon,
                       .view = chosen,
                       .refs = {std::move(reference)}};
    added.insert(balloon.id);
    doc.annotations.push_back(std::move(balloon));
  }
  if (added.empty()) return std::size_t{0};

  const layout::SheetContext context{
      .holes = snapshot.holes,
      .threads = snapshot.threads,
      .bom = snapshot.bom,
      .balloons = {.spacing = spacing.value_or(kBalloonSpacing),
                   .margin = kBalloonMargin,
                   .side = layout_side(side.value_or(drawing::BalloonSide::Around))}};
  // Composes the sheet with the new balloons in it, so that layout spaces them around the view;
  // the positions it chose are then copied back.
  for (const auto& composed : compose_sheet_items(doc, *projections, context)) {
    const auto placed = std::find_if(composed.views.begin(), composed.views.end(),
                                     [&](const sheet::PlacedView& p) { return p.id == chosen; });
    if (placed == composed.views.end()) continue;
    for (const auto& item : composed.items) {
      if (!item.ann || !added.contains(*item.ann)) continue;
      const auto* circle = std::get_if<sheet::SheetCircle>(&item.shape);
      if (circle == nullptr || !(circle->r >= kBalloonCircleFloor)) continue;
      // Converts the circle's centre from sheet to view coordinates. With anchor (10, 0), view
      // position (150, 220) and scale 0.5, a circle at (200, 250) gives 10 + 50 / 0.5 = 110 and 0
      // + 30 / 0.5 = 60.
      const core::Point2 at{placed->anchor.x + (circle->c.x - placed->position.x) / placed->scale,
                            placed->anchor.y + (circle->c.y - placed->position.y) / placed->scale};
      for (auto& a : doc.annotations) {
        if (a.id == *item.ann) a.position = drawing::round_sheet_point(at);
      }
    }
  }
  // Counts the balloons appended, including one whose circle was not found and which therefore has
  // no stored position.
  return added.size();
}

}  // namespace lv::document
