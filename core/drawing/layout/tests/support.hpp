/*
 * Builds small in-memory inputs for sheet composition and picks items out of the result. A test
 * makes edges, wraps them with projection_of, pairs the projection with a view through placement,
 * derives the document from the same list with drawing_with, and hands both to compose. The
 * finders then filter the layout by tag, text or shape type. They return pointers into that
 * layout, so it must outlive them and its item list must stay unchanged meanwhile.
 */
#pragma once
// Hand-made views and drawings for the composition tests: projections of a
// few named edges, placements, and finders over the composed items.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/layout/compose.hpp"
#include "core/drawing/lookups.hpp"

namespace lv::drawing::layout::testing_support {

using core::Point2;
using core::Vector2;
using project::ProjectedCurve;
using project::ProjectedEdge;
using project::ViewProjection;
using sheet::SheetItem;
using sheet::SheetLayer;
using sheet::SheetLayout;

inline ProjectedEdge line_edge(std::string id, Point2 a, Point2 b) {
  return {.id = std::move(id), .start = a, .end = b, .visible = 1, .drawn = 1, .shape = project::kEntryLine};
}
// A closed edge: start and end are the same point at angle 0, so the circle in plate_projection
// starts and ends at (25, 10).
inline ProjectedEdge circle_edge(std::string id, Point2 c, double r) {
  return {.center = c, .radius = r, .id = std::move(id), .start = {c.x + r, c.y}, .end = {c.x + r, c.y},
          .visible = 1, .drawn = 1, .shape = project::kEntryCircle};
}
inline ProjectedCurve line_curve(std::string id, Point2 a, Point2 b, bool visible = true) {
  return {.geometry = project::LineCurve{a.x, a.y, b.x, b.y}, .id = std::move(id),
          .visible = static_cast<std::uint8_t>(visible ? 1 : 0)};
}

// A projection of the given edges, each drawn as a visible curve (circles as
// circles); bounds from their points.
inline ViewProjection projection_of(std::vector<ProjectedEdge> edges) {
  ViewProjection p;
  // Starts inverted so the first point replaces all four limits, kept as min x, min y, max x, max
  // y. With no edges the bounds stay inverted.
  p.bounds = {1e300, 1e300, -1e300, -1e300};
  const auto grow = [&](Point2 q) {
    p.bounds[0] = std::min(p.bounds[0], q.x);
    p.bounds[1] = std::min(p.bounds[1], q.y);
    p.bounds[2] = std::max(p.bounds[2], q.x);
    p.bounds[3] = std::max(p.bounds[3], q.y);
  };
  for (const auto& e : edges) {
    // Circle edges must have radius and center set, since both are dereferenced unchecked.
    if (e.shape == project::kEntryCircle) {
      p.curves.push_back({.geometry = project::CircleCurve{*e.radius, e.center->x, e.center->y}, .id = e.id});
      // Two opposite corners of the bounding square cover the circle; radius 5 at (20, 10) adds
      // (15, 5) and (25, 15).
      grow({e.center->x - *e.radius, e.center->y - *e.radius});
      grow({e.center->x + *e.radius, e.center->y + *e.radius});
    } else {
      p.curves.push_back(line_curve(e.id, e.start, e.end));
      grow(e.start);
      grow(e.end);
    }
  }
  // Moved last, because the loop above still reads the edges and their ids.
  p.edges = std::move(edges);
  return p;
}

// A 40 x 20 rectangle from the origin (e1 bottom, e2 right, e3 top, e4
// left) with a circle e5 of radius 5 at (20, 10).
inline ViewProjection plate_projection() {
  return projection_of({line_edge("b0:e1", {0, 0}, {40, 0}), line_edge("b0:e2", {40, 0}, {40, 20}),
                        line_edge("b0:e3", {40, 20}, {0, 20}), line_edge("b0:e4", {0, 20}, {0, 0}),
                        circle_edge("b0:e5", {20, 10}, 5)});
}

// A second view in the same drawing needs its own id, since views are looked up by it.
inline View front_view(std::string id = "v1") {
  return View{.id = std::move(id), .type = ViewKind::Standard, .orientation = ViewOrientation::Front};
}

inline ViewPlacement placement(View view, ViewProjection projection, Point2 at, Point2 origin = {0, 0},
                               double scale = 1.0) {
  // The projection moves into a shared const object, so copies of the placement refer to the same
  // one.
  return {.view = std::move(view),
          .projection = std::make_shared<const ViewProjection>(std::move(projection)),
          .placement = at,
          .origin = origin,
          .scale = scale};
}

// A drawing with the views' records (positions as placed).
inline DrawingDocument drawing_with(const std::vector<ViewPlacement>& views) {
  DrawingDocument doc;
  // Copies the view records alone; point, origin and scale stay in the placements, which is why
  // compose takes both.
  for (const auto& v : views) doc.views.push_back(v.view);
  return doc;
}

inline SheetLayout compose(const DrawingDocument& doc, const std::vector<ViewPlacement>& views,
                           const SheetContext& context = {}, const ViewLetters& letters = {}, std::size_t index = 0) {
  const auto ids = sheet_ids(doc.sheets);
  // `index` counts from zero into the sheet ids; at() throws std::out_of_range when it is past the
  // end.
  return compose_sheet(doc, views, letters, index, ids.at(index), ids.size(), context);
}

// Items carrying the tag, in order.
inline std::vector<const SheetItem*> items_of_dim(const SheetLayout& s, std::string_view id) {
  std::vector<const SheetItem*> out;
  for (const auto& i : s.items) {
    // An item without a dimension tag is skipped, even when `id` is empty.
    if (i.dim && *i.dim == id) out.push_back(&i);
  }
  return out;
}
inline std::vector<const SheetItem*> items_of_ann(const SheetLayout& s, std::string_view id) {
  std::vector<const SheetItem*> out;
  for (const auto& i : s.items) {
    if (i.ann && *i.ann == id) out.push_back(&i);
  }
  return out;
}
inline std::vector<std::string> texts_of(const std::vector<const SheetItem*>& items) {
  std::vector<std::string> out;
  for (const auto* i : items) {
    // Items of other shapes drop out, so the result can be shorter than the input.
    if (const auto* t = std::get_if<sheet::SheetText>(&i->shape)) out.push_back(t->text);
  }
  return out;
}
// First item whose whole text matches, or null when there is none.
inline const sheet::SheetText* find_text(const SheetLayout& s, std::string_view text) {
  for (const auto& i : s.items) {
    if (const auto* t = std::get_if<sheet::SheetText>(&i.shape); t != nullptr && t->text == text) return t;
  }
  return nullptr;
}
// Gives the items that hold a Shape, in order; the type must be named by the caller, as in
// shapes_of<sheet::SheetLine>(items).
template <class Shape>
std::vector<const Shape*> shapes_of(const std::vector<const SheetItem*>& items) {
  std::vector<const Shape*> out;
  for (const auto* i : items) {
    if (const auto* s = std::get_if<Shape>(&i->shape)) out.push_back(s);
  }
  return out;
}

}  // namespace lv::drawing::layout::testing_support
