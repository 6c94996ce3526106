/*
 * Draws dimension labels and their leaders into a layout builder and picks the knee where a leader
 * bends. dimension_label_width and push_dimension_label go through the same label parts, so a part
 * added to one has to be added to the other. leader_label_shape holds the geometry of a leader
 * label and push_leader_label draws from it, so a box tested for a knee and width is where that
 * label lands. The two knee searches share diagonals, margin and step constants: place_leader_knee
 * ends with a point in every case and records it in the caller's list, while find_clear_knee
 * relies on the caller's test and may return nothing.
 */
#include "core/drawing/layout/dimension_labels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/drawing/layout/layout_support.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::drawing::layout {

namespace {

using sheet::SheetLayer;
using sheet::TextAnchor;

constexpr double kStackGap = 0.8;
constexpr double kEmptyValueStackGap = 0.3;
constexpr double kBasicFramePadding = 1.6;
// Baselines of the stacked tolerances relative to the main one. The lower text, 2.5 mm high,
// reaches up to -0.7 + 2.5 = 1.8, which leaves 0.1 mm below the upper text's baseline at 1.9.
constexpr double kUpperStackRise = 1.9;
constexpr double kLowerStackDrop = -0.7;
constexpr double kLandingLength = 2.0;
constexpr double kLabelGap = 0.8;
// Half of the 3.5 mm text height, so a landing points at the middle of the label's main text.
constexpr double kBaselineDrop = 1.75;
constexpr double kLabelDiagonal = 0.7071067811865476;
constexpr double kKneeStart = 8.0;
constexpr double kKneeLimit = 200.0;
// The literals repeat kKneeStart and kKneeStep, so a change to either belongs here too: (200 - 8)
// / 2 gives 96 steps.
constexpr int kKneeMaxSteps = static_cast<int>((kKneeLimit - 8.0) / 2.0);
constexpr double kKneeReach = 40.0;
constexpr double kKneeStep = 2.0;
constexpr double kKneeBoxMargin = 3.0;
constexpr double kKneeClearance = 8.0;
constexpr double kKneeFallbackStep = 6.0;
// Knees tried inside the view when no place outside near the circle is
// clear, and how far out that is.
constexpr int kInsideSteps = 17;
constexpr double kKneeNearReach = 60.0;

double width(std::string_view text, double height) { return sheet::text_width(text, height); }

// The four diagonals, those pointing most away from the box's centre first
// (ties keep the listed order).
std::array<Vector2, 4> diagonals_away(Point2 anchor, const SheetRect& box) {
  std::array<Vector2, 4> dirs{Vector2{kLabelDiagonal, kLabelDiagonal}, Vector2{-kLabelDiagonal, kLabelDiagonal},
                              Vector2{kLabelDiagonal, -kLabelDiagonal}, Vector2{-kLabelDiagonal, -kLabelDiagonal}};
  const Point2 centre{(box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0};
  const Vector2 away = anchor - centre;
  // Swapping the arguments sorts the largest dot product first. For an anchor 40 right of and 15
  // above the centre, the order is right-up, right-down, left-up, left-down.
  std::stable_sort(dirs.begin(), dirs.end(), [&](Vector2 a, Vector2 b) {
    return core::total_order_less(core::dot(b, away), core::dot(a, away));
  });
  return dirs;
}

// An empty text adds no item, so push_dimension_label can hand over absent parts without testing
// them.
void push_text(sheet::LayoutBuilder& b, Point2 p, std::string text, double height, double rotation) {
  if (text.empty()) return;
  b.push_item(sheet::SheetText{p, height, std::move(text), TextAnchor::Start, rotation, false}, SheetLayer::Text);
}

}  // namespace

void push_arrowhead(sheet::LayoutBuilder& builder, Point2 tip, Vector2 direction) {
  const double len = core::magnitude(direction);
  const Vector2 d = len > kMinDirectionLength ? direction / len : Vector2{1, 0};
  // The tip stays exactly where asked and the body trails behind it: tip (10, 0) with direction
  // (5, 0) puts the base at (7, 0) and its corners 0.5 mm to each side.
  const Point2 base = tip - d * sheet::kArrowLength;
  const Vector2 n = Vector2{-d.y, d.x} * (sheet::kArrowWidth / 2.0);
  builder.push_item(sheet::SheetFill{{tip, base + n, base - n}}, SheetLayer::Dim);
}

double dimension_label_width(const sheet::DimensionLabel& label) {
  double w = width(label.before + label.value, kDimensionTextHeight) + width(label.tolerance, kDimensionTextHeight);
  if (label.stacked) {
    // The stacked texts start at the same x, one above the other, so just the wider one counts.
    w += std::max(width(label.stacked->first, kToleranceTextHeight), width(label.stacked->second, kToleranceTextHeight)) +
         kStackGap;
  }
  w += width(label.after, kDimensionTextHeight);
  if (label.basic) w += kBasicFramePadding;
  return w;
}

void push_dimension_label(sheet::LayoutBuilder& builder, Point2 origin, double rotation, TextAnchor alignment,
                          const sheet::DimensionLabel& label) {
  const double rad = rotation * std::numbers::pi / 180.0;
  const double s = std::sin(rad);
  const double c = std::cos(rad);
  // Maps k mm along the baseline and h mm across it to the sheet, so the rest can ignore the
  // rotation. At 90 degrees, at(5, 1) is the origin moved by (-1, 5).
  const auto at = [&](double k, double h) { return Point2{origin.x + k * c - h * s, origin.y + k * s + h * c}; };
  const double total = dimension_label_width(label);
  // Alignment is settled once, here, because push_text anchors each part at its start. A centred
  // label 20 mm wide begins at k = -10, and k then advances past each part drawn.
  double k = alignment == TextAnchor::Start ? 0.0 : alignment == TextAnchor::Middle ? -total / 2.0 : -total;
  const std::string main = label.before + label.value;
  if (!label.basic) {
    const std::string text = main + label.tolerance;
    push_text(builder, at(k, 0), text, kDimensionTextHeight, rotation);
    k += width(text, kDimensionTextHeight);
  } else {
    const double w = width(main, kDimensionTextHeight);
    // The frame runs from 1 mm below the baseline to 1 mm above the 3.5 mm text, with half of
    // kBasicFramePadding at either end. It encloses the main text alone; tolerances follow outside
    // it.
    builder.push_item(sheet::SheetPolyline{{at(k, -1.0), at(k + w + kBasicFramePadding, -1.0),
                                            at(k + w + kBasicFramePadding, 4.5), at(k, 4.5)},
                                           true},
                      SheetLayer::Dim);
    push_text(builder, at(k + kBasicFramePadding / 2.0, 0), main, kDimensionTextHeight, rotation);
    k += w + kBasicFramePadding;
    if (!label.tolerance.empty()) {
      push_text(builder, at(k, 0), label.tolerance, kDimensionTextHeight, rotation);
      k += width(label.tolerance, kDimensionTextHeight);
    }
  }
  if (label.stacked) {
    k += label.value.empty() ? kEmptyValueStackGap : kStackGap;
    push_text(builder, at(k, kUpperStackRise), label.stacked->first, kToleranceTextHeight, rotation);
    push_text(builder, at(k, kLowerStackDrop), label.stacked->second, kToleranceTextHeight, rotation);
    k += std::max(width(label.stacked->first, kToleranceTextHeight), width(label.stacked->second, kToleranceTextHeight));
  }
  push_text(builder, at(k, 0), label.after, kDimensionTextHeight, rotation);
}

// A knee straight above or below the centre counts as right. For centre (10, 0), knee (30, 20),
// width 12 and an extent of 0 to 3.5, the landing ends at (32, 20), the origin is (32.8, 18.25)
// and the box spans 32.8 to 44.8 by 18.25 to 21.75.
LeaderShape leader_label_shape(Point2 knee, Point2 centre, double radius, double width, double below, double above) {
  const Vector2 g = knee - centre;
  const double gl = core::magnitude(g);
  const Vector2 gh = gl > kMinDirectionLength ? g / gl : Vector2{1, 0};
  LeaderShape out;
  out.rim = centre + gh * radius;
  const bool right = g.x >= 0.0;
  out.landing = knee + Vector2{right ? kLandingLength : -kLandingLength, 0.0};
  const double baseline = out.landing.y - kBaselineDrop;
  const double x = right ? out.landing.x + kLabelGap : out.landing.x - kLabelGap;
  out.origin = {x, baseline};
  out.align = right ? TextAnchor::Start : TextAnchor::End;
  out.box = right ? SheetRect{x, baseline + below, x + width, baseline + above}
                  : SheetRect{x - width, baseline + below, x, baseline + above};
  return out;
}

Point2 push_leader_label(sheet::LayoutBuilder& builder, Point2 knee, Point2 centre, double radius,
                         const sheet::DimensionLabel& label) {
  const double w = dimension_label_width(label);
  const LeaderShape shape = leader_label_shape(knee, centre, radius, w, 0.0, kDimensionTextHeight);
  const Point2 t = shape.rim;
  builder.push_item(sheet::SheetLine{t, knee}, SheetLayer::Dim);
  const Vector2 g = knee - centre;
  const double gl = core::magnitude(g);
  const Vector2 gh = gl > kMinDirectionLength ? g / gl : Vector2{1, 0};
  // The arrowhead lies along the leader on the knee's side of the rim: it points at the centre
  // when the knee is outside the circle or on it, and outwards when the knee is inside.
  const Vector2 m = radius <= gl ? -gh : gh;
  const Point2 base = t - m * sheet::kArrowLength;
  const Vector2 n = Vector2{-m.y, m.x} * (sheet::kArrowWidth / 2.0);
  builder.push_item(sheet::SheetFill{{t, base + n, base - n}}, SheetLayer::Dim);
  builder.push_item(sheet::SheetLine{knee, shape.landing}, SheetLayer::Dim);
  push_dimension_label(builder, shape.origin, 0.0, shape.align, label);
  const bool right = shape.align == TextAnchor::Start;
  return {right ? shape.origin.x + w / 2.0 : shape.origin.x - w / 2.0, shape.origin.y};
}

Point2 place_leader_knee(Point2 anchor, double radius, const SheetRect& box, std::vector<Point2>& placed) {
  const auto dirs = diagonals_away(anchor, box);
  const SheetRect search{box.x0 - kKneeBoxMargin, box.y0 - kKneeBoxMargin, box.x1 + kKneeBoxMargin,
                         box.y1 + kKneeBoxMargin};
  const auto inside = [&](Point2 p) {
    return p.x >= search.x0 && p.x <= search.x1 && p.y >= search.y0 && p.y <= search.y1;
  };
  // A distance of exactly 8 mm still counts as crowded.
  const auto crowded = [&](Point2 p) {
    return std::any_of(placed.begin(), placed.end(), [&](Point2 q) { return core::distance(p, q) <= kKneeClearance; });
  };
  const auto take = [&](Point2 p) {
    placed.push_back(p);
    return p;
  };
  // With a view from (0, 0) to (100, 50), anchor (90, 40) and radius 5, the right-up walk starts
  // 13 mm out and leaves the widened box after 3 steps, 19 mm out at about (103.4, 53.4).
  for (const Vector2 dir : dirs) {
    // Counted steps: the distance radius + 8 + 2 i stays below radius + 200
    // for i < 96, and a counter cannot stall on a huge radius.
    int steps = 0;
    Point2 p = anchor + dir * (radius + kKneeStart);
    while (inside(p) && steps < kKneeMaxSteps) {
      ++steps;
      p = anchor + dir * (radius + kKneeStart + kKneeStep * steps);
    }
    // Up to 16 steps pass, as 8 + 2 * 16 = 40; a diagonal that needs more to leave the view is
    // dropped.
    if (kKneeStart + kKneeStep * steps > kKneeReach) continue;
    if (crowded(p)) continue;
    return take(p);
  }
  // Second choice: 8 mm past the circle on each diagonal, even if that lies inside the view.
  for (const Vector2 dir : dirs) {
    const Point2 p = anchor + dir * (radius + kKneeStart);
    if (!crowded(p)) return take(p);
  }
  // Last resort, taken without a crowding test. Each point already in the list pushes the knee 6
  // mm further out, so 3 of them give radius + 26 and successive fallbacks from one circle do not
  // coincide.
  const double n = static_cast<double>(placed.size());
  return take(anchor + dirs[0] * (radius + kKneeStart + kKneeFallbackStep * n));
}

}  // namespace lv::drawing::layout

namespace lv::drawing::layout {

std::optional<Point2> find_clear_knee(Point2 anchor, double radius, const SheetRect& box,
                                      const std::function<bool(Point2)>& clear) {
  const auto dirs = diagonals_away(anchor, box);
  const SheetRect search{box.x0 - kKneeBoxMargin, box.y0 - kKneeBoxMargin, box.x1 + kKneeBoxMargin,
                         box.y1 + kKneeBoxMargin};
  const auto inside = [&](Point2 p) {
    return p.x >= search.x0 && p.x <= search.x1 && p.y >= search.y0 && p.y <= search.y1;
  };
  // The first distance out of the view along each diagonal, as
  // place_leader_knee walks it.
  std::array<int, 4> escape{};
  // The escape step is kept for each diagonal even when its point is too far out or fails the
  // test, since outward starts beyond it. A walk that hits the step limit stores 96, which leaves
  // outward nothing on that diagonal.
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    int steps = 0;
    while (inside(anchor + dirs[i] * (radius + kKneeStart + kKneeStep * steps)) && steps < kKneeMaxSteps) ++steps;
    escape[i] = steps;
    if (kKneeStart + kKneeStep * steps <= kKneeReach) {
      const Point2 p = anchor + dirs[i] * (radius + kKneeStart + kKneeStep * steps);
      if (clear(p)) return p;
    }
  }
  // Further out along the diagonals, nearer before farther: up to
  // kKneeNearReach past the circle, then on the diagonals inside the view,
  // then out to the walk's limit.
  const auto outward = [&](int from, int to) -> std::optional<Point2> {
    // Distance is the outer loop, so a near point on the least preferred diagonal wins over a
    // farther one on the best.
    for (int steps = from; steps <= to; ++steps) {
      for (std::size_t i = 0; i < dirs.size(); ++i) {
        if (steps <= escape[i]) continue;
        const Point2 p = anchor + dirs[i] * (radius + kKneeStart + kKneeStep * steps);
        if (clear(p)) return p;
      }
    }
    return std::nullopt;
  };
  // (60 - 8) / 2 gives 26 steps, so the first call ends 60 mm past the circle and the last one
  // resumes at 62.
  const int near_steps = static_cast<int>((kKneeNearReach - kKneeStart) / kKneeStep);
  if (auto p = outward(1, near_steps)) return p;
  // Covers 8 to 40 mm past the circle. The inside test leaves out points beyond the view's margin.
  for (int k = 0; k < kInsideSteps; ++k) {
    for (const Vector2 dir : dirs) {
      const Point2 p = anchor + dir * (radius + kKneeStart + kKneeStep * k);
      if (inside(p) && clear(p)) return p;
    }
  }
  if (auto p = outward(near_steps + 1, kKneeMaxSteps)) return p;
  return std::nullopt;
}

}  // namespace lv::drawing::layout
