#pragma once
// Dimension texts and leaders on the sheet: arrowheads, labels with their
// tolerance stacks and basic-dimension frames, leaders from a circle with a
// landing and a label, and the choice of a leader's knee point.

#include <functional>
#include <optional>
#include <vector>

#include "core/drawing/placement.hpp"
#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

using core::Point2;
using core::Vector2;

// Cap heights of dimension texts and of tolerance stacks, mm.
inline constexpr double kDimensionTextHeight = 3.5;
inline constexpr double kToleranceTextHeight = 2.5;

// A filled arrowhead 3 mm long and 1 mm wide on layer "dim" (along +x for a
// zero direction).
void push_arrowhead(sheet::LayoutBuilder& builder, Point2 tip, Vector2 direction);
// The label's width in mm as it is drawn.
double dimension_label_width(const sheet::DimensionLabel& label);
// Draws the label along a baseline through `origin` at `rotation` degrees,
// starting at, centred on or ending at the origin.
void push_dimension_label(sheet::LayoutBuilder& builder, Point2 origin, double rotation, sheet::TextAnchor alignment,
                          const sheet::DimensionLabel& label);
// A leader from the circle (centre, radius) to the knee with its arrowhead,
// a 2 mm landing and the label; returns the label's centre x and baseline y.
Point2 push_leader_label(sheet::LayoutBuilder& builder, Point2 knee, Point2 centre, double radius,
                         const sheet::DimensionLabel& label);
// The knee of a leader from a circle (anchor, radius) outside the view box,
// 8 mm clear of the points placed before; appended to `placed`.
Point2 place_leader_knee(Point2 anchor, double radius, const SheetRect& view_box, std::vector<Point2>& placed);

// Where push_leader_label puts things for a knee: the leader's start on the
// circle, the landing's end, the label's origin and alignment, and the
// label's box for a width and an extent across its baseline.
struct LeaderShape {
  Point2 rim{};
  Point2 landing{};
  Point2 origin{};
  sheet::TextAnchor align = sheet::TextAnchor::Start;
  SheetRect box{};
};
LeaderShape leader_label_shape(Point2 knee, Point2 centre, double radius, double width, double below, double above);

// A knee whose leader and label pass the test, among the knees
// place_leader_knee considers (each diagonal's first point outside the
// view, the preferred diagonal first), then further out along the
// diagonals (nearer before farther, up to 200 mm past the circle), then on
// the diagonals inside the view; nothing when none passes.
std::optional<Point2> find_clear_knee(Point2 anchor, double radius, const SheetRect& view_box,
                                      const std::function<bool(Point2)>& clear);

}  // namespace lv::drawing::layout
