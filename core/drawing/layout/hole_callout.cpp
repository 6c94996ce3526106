/*
 * Matches circles of a view to hole records and finds room for callout texts. Both placement
 * functions build their candidates alike, stepping the elbow out along four diagonals and deriving
 * the text box with box_at, which callout_box also uses. place_callout_label judges candidates
 * against the view box and the points in the caller's list, then adds its own box to that list, so
 * the order of calls affects the result. find_clear_callout leaves the judgement to the caller's
 * test and records nothing.
 */
#include "core/drawing/layout/hole_callout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::drawing::layout {

namespace {

using core::Point2;
using core::Vector2;

constexpr double kCalloutParallelAxis = 0.999999;
constexpr double kMatchFactor = 0.001;
constexpr double kLeaderDiagonal = 0.7071067811865476;
constexpr double kLineSpacing = 5.6;
constexpr double kTextPadding = 3.0;
constexpr double kFirstDistance = 6.0;
constexpr double kDistanceStep = 2.0;
constexpr int kDistanceSteps = 77;  // d + 6 ... d + 158, below d + 160
constexpr double kFallbackDistance = 8.0;
constexpr double kFallbackStep = 6.0;
constexpr double kPointClearance = 2.0;

using CalloutBox = SheetRect;

// The block hangs below the elbow and away from the centre. Elbow (50, 40), centre (30, 20), width
// 33 and two lines (11.2 mm) give a box from (49, 28.3) to (84, 43.5).
CalloutBox box_at(Point2 e, Point2 centre, double w, double h) {
  const bool right = e.x >= centre.x;
  const double left = right ? e.x : e.x - w;
  const double rightx = right ? e.x + w : e.x;
  return {left - 1.0, e.y - h - 0.5, rightx + 1.0, e.y + 3.5};
}

double block_width(std::span<const std::string> lines) {
  double w = 0.0;
  for (const auto& line : lines) w = std::max(w, sheet::callout_text_width(line));
  return w + kTextPadding;
}

std::array<Vector2, 4> diagonals_from(Point2 centre, const SheetRect& box) {
  std::array<Vector2, 4> dirs{Vector2{kLeaderDiagonal, kLeaderDiagonal}, Vector2{-kLeaderDiagonal, kLeaderDiagonal},
                              Vector2{kLeaderDiagonal, -kLeaderDiagonal}, Vector2{-kLeaderDiagonal, -kLeaderDiagonal}};
  const Vector2 away = centre - Point2{(box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0};
  std::stable_sort(dirs.begin(), dirs.end(), [&](Vector2 a, Vector2 b) {
    return core::total_order_less(core::dot(b, away), core::dot(a, away));
  });
  return dirs;
}

// Strict comparisons: boxes that merely share an edge do not meet.
bool meets_view(const CalloutBox& b, const SheetRect& box) {
  return b.x0 < box.x1 && b.x1 > box.x0 && b.y0 < box.y1 && b.y1 > box.y0;
}

}  // namespace

const part::CachedHole* find_hole_for_circle(std::span<const part::CachedHole> holes, const project::ViewFrame& frame,
                                             Point2 centre, double radius) {
  // The tolerance scales with the circle but not below 0.001: radius 3.3 allows 0.0033, radius 0.2
  // allows 0.001.
  const double tol = std::max(radius, 1.0) * kMatchFactor;
  for (const auto& hole : holes) {
    if (!hole.wizard) continue;
    // The absolute value accepts a hole seen from either end. Writing the tests as a negated
    // comparison also rejects a NaN.
    if (!(std::fabs(core::dot(hole.axis, frame.dir)) >= kCalloutParallelAxis)) continue;
    if (!(core::distance(project::view_point(frame, hole.origin), centre) <= tol)) continue;
    // A stepped hole shows several circles, so each of its diameters can identify it.
    std::vector<double> radii{hole.diameter / 2.0};
    if (hole.counterbore) radii.push_back((*hole.counterbore)[0] / 2.0);
    if (hole.countersink) radii.push_back((*hole.countersink)[0] / 2.0);
    if (hole.counterdrill) radii.push_back((*hole.counterdrill)[0] / 2.0);
    if (std::any_of(radii.begin(), radii.end(), [&](double r) { return std::fabs(r - radius) < tol; })) return &hole;
  }
  return nullptr;
}

SheetRect callout_box(Point2 elbow, Point2 centre, std::span<const std::string> lines) {
  return box_at(elbow, centre, block_width(lines), static_cast<double>(lines.size()) * kLineSpacing);
}

std::optional<Point2> find_clear_callout(const SheetRect& box, std::span<const std::string> lines, Point2 centre,
                                         double radius, const std::function<bool(Point2, const SheetRect&)>& clear) {
  const double w = block_width(lines);
  const double h = static_cast<double>(lines.size()) * kLineSpacing;
  const auto dirs = diagonals_from(centre, box);
  // The second pass drops the view test but keeps the order, so boxes refused in the first are
  // offered to the test again. Within a pass a diagonal is tried to its end before the next, so a
  // far place on the preferred one beats a near place on another.
  for (const bool outside : {true, false}) {
    for (const Vector2 u : dirs) {
      for (int i = 0; i < kDistanceSteps; ++i) {
        const Point2 e = centre + u * (radius + kFirstDistance + kDistanceStep * i);
        const CalloutBox b = box_at(e, centre, w, h);
        if (outside && meets_view(b, box)) continue;
        if (clear(e, b)) return e;
      }
    }
  }
  return std::nullopt;
}

Point2 place_callout_label(const SheetRect& box, std::span<const std::string> lines, std::vector<Point2>& placed,
                           Point2 centre, double radius) {
  const double w = block_width(lines);
  const double h = static_cast<double>(lines.size()) * kLineSpacing;
  const auto dirs = diagonals_from(centre, box);
  const auto free = [&](const CalloutBox& b) {
    if (meets_view(b, box)) return false;
    return std::none_of(placed.begin(), placed.end(), [&](Point2 q) {
      return q.x >= b.x0 - kPointClearance && q.x <= b.x1 + kPointClearance && q.y >= b.y0 - kPointClearance &&
             q.y <= b.y1 + kPointClearance;
    });
  };
  std::optional<Point2> chosen;
  for (const Vector2 u : dirs) {
    for (int i = 0; i < kDistanceSteps && !chosen; ++i) {
      const Point2 e = centre + u * (radius + kFirstDistance + kDistanceStep * i);
      if (free(box_at(e, centre, w, h))) chosen = e;
    }
    if (chosen) break;
  }
  // The fallback is not tested for room. It counts points, not callouts: one earlier callout alone
  // adds 21 * 6 = 126 mm.
  const Point2 e = chosen.value_or(
      centre + dirs[0] * (radius + kFallbackDistance + kFallbackStep * static_cast<double>(placed.size())));
  const CalloutBox b = box_at(e, centre, w, h);
  // A grid of 7 by 3 points stands in for the box, edges included, because the list can hold only
  // points. Later calls keep their boxes 2 mm away from each.
  for (int ix = 0; ix <= 6; ++ix) {
    const double x = b.x0 + (b.x1 - b.x0) * ix / 6.0;
    for (int iy = 0; iy <= 2; ++iy) placed.push_back({x, b.y0 + (b.y1 - b.y0) * iy / 2.0});
  }
  return e;
}

}  // namespace lv::drawing::layout
