/*
 * Finds a balloon's text from the bill of materials, draws balloons and arranges a set of them
 * around a view box. Placement reduces each balloon to two numbers, its distance along a
 * rectangular ring around the box and its offset outward from it, and the steps work on those
 * shared arrays. Balloons start opposite their anchors, are pushed apart and moved off obstacles
 * in turn, exchange spots where leaders cross, and get one last check. The loops are bounded, so
 * crowded input yields the best arrangement reached, not an error.
 */
#include "core/drawing/layout/balloons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/layout_support.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing::layout {

namespace {

using core::Point2;
using core::Vector2;

constexpr double kBalloonTextHeight = 3.5;
constexpr double kMinBalloonRadius = 4.5;
constexpr double kBalloonPadding = 1.2;
constexpr double kLeaderSlack = 0.5;
constexpr double kDotRadius = 0.6;
constexpr double kSpotTolerance = 1e-6;
constexpr double kSideTolerance = 1e-6;
constexpr double kCentreTolerance = 1e-9;
constexpr double kZeroDelta = 1e-9;
constexpr double kPushExtra = 0.05;
constexpr double kCrossTolerance = 1e-9;
constexpr double kEqualRadii = 1e-9;
constexpr int kMaxCycles = 8;
constexpr int kMaxSweeps = 60;
// The search for a free spot reaches 48 mm either way along the ring and 36 mm outward.
constexpr double kAlongStep = 4.0;
constexpr double kOutStep = 3.0;
constexpr int kSearchAlong = 12;
constexpr int kSearchOut = 12;

// Defined for every input, also when lo > hi or a value is not a number.
double clamp_any(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// A rectangle measured by the distance s along its outline, starting at the middle of the right
// side and running counterclockwise with y up. With w = 100 and h = 60 the top covers s from 30 to
// 130, the left side 130 to 190, the bottom 190 to 290, and the lower right half 290 to 320.
struct Ring {
  double x0, y0, x1, y1, w, h, p, ym;
  bool around;
  double lo = 0, hi = 0;  // side range

  Point2 point(double s, double o) const {
    // Brings s into one turn, so callers may pass negative or large values: with p = 320, -10
    // becomes 310, a point 10 below the middle of the right side.
    if (p > 0.0 && std::isfinite(p)) {
      s = std::fmod(s, p);
      if (s < 0.0) s += p;
    }
    if (s < h / 2.0) return {x1 + o, ym + s};
    if (s < h / 2.0 + w) return {x1 - (s - h / 2.0), y1 + o};
    const double t = s - h / 2.0 - w;
    if (t < h) return {x0 - o, y1 - t};
    if (t - h < w) return {x0 + (t - h), y0 - o};
    return {x1 + o, y0 + (t - h - w)};
  }
  // The inverse of point() at offset 0. The point must lie on the ring, since whatever matches
  // none of the first three sides is taken as the bottom.
  double along(Point2 q) const {
    if (std::fabs(q.x - x1) <= kSideTolerance) return q.y >= ym ? q.y - ym : (q.y - y0) + 1.5 * h + 2.0 * w;
    if (std::fabs(q.y - y1) <= kSideTolerance) return (x1 - q.x) + h / 2.0;
    if (std::fabs(q.x - x0) <= kSideTolerance) return (y1 - q.y) + h / 2.0 + w;
    return (q.x - x0) + w + 1.5 * h;
  }
  // A full ring has no ends, so s may run on freely; on a single side it is held within that
  // side's range.
  double keep(double s) const { return around ? s : clamp_any(s, lo, hi); }
};

// The working state of one placement: s[i] and o[i] belong to requests[i]. It refers to the ring
// and the input spans without owning them, so they must outlive it.
struct Run {
  const Ring& ring;
  std::span<const SheetRect> obstacles;
  std::span<const BalloonRequest> requests;
  double spacing;
  std::vector<double> s, o;

  bool hits_obstacle(std::size_t i, Point2 p) const {
    // Tests the square around the balloon with 0.5 added on each side, so a balloon keeps a small
    // gap to obstacles.
    const double v = requests[i].radius + 0.5;
    const SheetRect sq{p.x - v, p.y - v, p.x + v, p.y + v};
    return std::any_of(obstacles.begin(), obstacles.end(), [&](const SheetRect& b) { return boxes_overlap(sq, b); });
  }
  bool spot_is_free(std::size_t i, double si, double oi) const {
    const Point2 p = ring.point(si, oi);
    if (hits_obstacle(i, p)) return false;
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (k == i) continue;
      const double need = requests[k].radius + requests[i].radius + spacing - kSpotTolerance;
      // The tolerance lets pairs at exactly the needed distance pass despite rounding. The negated
      // comparison rejects a distance that is not a number.
      if (!(core::distance(p, ring.point(s[k], o[k])) >= need)) return false;
    }
    return true;
  }
  // Tries 325 spots around the current one, nearest first, and takes the first free one. If none
  // is free, it returns false and leaves the balloon where it was. Offsets are only added to, so a
  // balloon never moves inward.
  bool find_free_spot(std::size_t i) {
    struct Candidate {
      double s, o, cost;
    };
    std::vector<Candidate> candidates;
    candidates.reserve((kSearchOut + 1) * (2 * kSearchAlong + 1));
    for (int c = 0; c <= kSearchOut; ++c) {
      for (int k = -kSearchAlong; k <= kSearchAlong; ++k) {
        const double ds = kAlongStep * k;
        const double dout = kOutStep * c;
        candidates.push_back({ring.keep(s[i] + ds), o[i] + dout, ds * ds + dout * dout});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    for (const auto& c : candidates) {
      if (spot_is_free(i, c.s, c.o)) {
        s[i] = c.s;
        o[i] = c.o;
        return true;
      }
    }
    return false;
  }
};

// True only for a proper crossing, where each segment's ends lie clearly on opposite sides of the
// other's line. Leaders that merely touch or share a line do not count.
bool crosses(Point2 a, Point2 b, Point2 c, Point2 d) {
  const auto side = [](Point2 p, Point2 q, Point2 r) { return core::cross(q - p, r - p); };
  const auto opposite = [](double u, double v) {
    return (u > kCrossTolerance && v < -kCrossTolerance) || (u < -kCrossTolerance && v > kCrossTolerance);
  };
  return opposite(side(a, b, c), side(a, b, d)) && opposite(side(c, d, a), side(c, d, b));
}

}  // namespace

// Everything after ':' is dropped, then the last dotted piece, and the remaining dots become
// slashes: "a/b.c.d:e1" gives "a/b/c". A reference without a slash names no component.
std::optional<std::string> component_path_of_ref(std::string_view reference) {
  const std::string_view body = reference.substr(0, reference.find(':'));
  const auto slash = body.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string path(body.substr(0, slash));
  std::string_view rest = body.substr(slash + 1);
  for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    path += '/';
    path += rest.substr(0, dot);
    rest = rest.substr(dot + 1);
  }
  return path;
}

// Looks for the path itself, then for its parents: "a/b/c", "a/b", "a". This way a part inside an
// assembly listed as one row still finds that row.
const assembly::BomRow* bom_row_for_component(const BillOfMaterials& bom, BomStructure structure,
                                              std::string_view path) {
  const auto& rows = bom.rows(structure);
  while (true) {
    const assembly::BomRow* best = nullptr;
    for (const auto& row : rows) {
      if (std::find(row.components.begin(), row.components.end(), path) == row.components.end()) continue;
      // The row with the highest level wins, and the later one on a tie.
      if (best == nullptr || row.level >= best->level) best = &row;
    }
    if (best != nullptr) return best;
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return nullptr;
    path = path.substr(0, slash);
  }
}

std::expected<std::string, std::string> balloon_text(const BillOfMaterials* bom, BomStructure structure,
                                                     const Annotation& balloon) {
  if (balloon.refs.empty()) return std::unexpected("balloons need refs: [an edge]");
  // The balloon's own text wins and is returned untrimmed; blank text counts as absent. References
  // are required even then, as checked just before.
  if (balloon.text && !core::trim_unicode_white_space(*balloon.text).empty()) return *balloon.text;
  const auto path = component_path_of_ref(balloon.refs.front());
  if (!path) return std::unexpected("balloons on part drawings need 'text' (the item number)");
  if (bom == nullptr) return std::unexpected("the drawing's source has no bill of materials");
  const assembly::BomRow* row = bom_row_for_component(*bom, structure, *path);
  if (row == nullptr) return std::unexpected(fmt::format("component '{}' is not in the BOM", *path));
  return row->number;
}

double balloon_radius(std::string_view text) {
  // A text 8 mm wide gives 4 + 1.2 = 5.2; one 5 mm wide would give 3.7 and is raised to 4.5, so
  // short numbers share one size.
  return std::max(sheet::text_width(text, kBalloonTextHeight) / 2.0 + kBalloonPadding, kMinBalloonRadius);
}

void draw_balloon(std::vector<sheet::LayoutItem>& out, Point2 c, std::string_view text, Point2 a) {
  const double r = balloon_radius(text);
  add_item(out, sheet::SheetCircle{c, r}, sheet::SheetLayer::Dim);
  // The text is set half its height of 3.5 below the centre, which centres it vertically.
  sheet::push_layout_text(out, {c.x, c.y - 1.75}, text, sheet::TextAnchor::Middle, false, kBalloonTextHeight);
  const double d = core::distance(c, a);
  // No leader or dot when the anchor lies inside the circle or within 0.5 of it. Past this check d
  // is positive, so the division below is defined.
  if (!(d > r + kLeaderSlack)) return;
  add_item(out, sheet::SheetLine{c + (a - c) * (r / d), a}, sheet::SheetLayer::Dim);
  add_item(out, sheet::SheetCircle{a, kDotRadius}, sheet::SheetLayer::Dim);
  // Fills the dot with an eight-sided polygon whose corners lie on the circle just added.
  std::vector<Point2> octagon;
  octagon.reserve(8);
  for (int i = 0; i < 8; ++i) {
    const double ang = i * 45.0 * std::numbers::pi / 180.0;
    octagon.push_back({a.x + kDotRadius * std::cos(ang), a.y + kDotRadius * std::sin(ang)});
  }
  add_item(out, sheet::SheetFill{std::move(octagon)}, sheet::SheetLayer::Dim);
}

std::vector<Point2> place_balloons(std::span<const BalloonRequest> requests, const SheetRect& box,
                                   std::span<const SheetRect> obstacles, const BalloonOptions& options) {
  const std::size_t n = requests.size();
  if (n == 0) return {};
  const double spacing = std::max(0.0, options.spacing);
  const double margin = std::max(0.0, options.margin);
  double rmax = 0.0;
  for (const auto& r : requests) {
    if (!std::isnan(r.radius)) rmax = std::max(rmax, r.radius);
  }
  // Moves the ring out far enough that even the largest balloon, centred on it, keeps the margin
  // to the box. Radii that are not numbers are left out.
  const double g = margin + rmax;
  Ring ring{box.x0 - g, box.y0 - g, box.x1 + g, box.y1 + g, 0, 0, 0, 0, options.side == BalloonSide::Around};
  ring.w = ring.x1 - ring.x0;
  ring.h = ring.y1 - ring.y0;
  ring.p = 2.0 * (ring.w + ring.h);
  ring.ym = (ring.y0 + ring.y1) / 2.0;
  const double w = ring.w;
  const double h = ring.h;
  // These ranges follow the ring's numbering. The right side contains the starting point, so its
  // range runs from negative to positive.
  switch (options.side) {
    case BalloonSide::Right: ring.lo = -h / 2.0; ring.hi = h / 2.0; break;
    case BalloonSide::Top: ring.lo = h / 2.0; ring.hi = h / 2.0 + w; break;
    case BalloonSide::Left: ring.lo = h / 2.0 + w; ring.hi = 1.5 * h + w; break;
    case BalloonSide::Bottom: ring.lo = 1.5 * h + w; ring.hi = 1.5 * h + 2.0 * w; break;
    case BalloonSide::Around: break;
  }

  Run run{ring, obstacles, requests, spacing, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  const double cx = (ring.x0 + ring.x1) / 2.0;
  const double cy = ring.ym;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2 a = requests[i].anchor;
    if (options.side == BalloonSide::Around) {
      const double dx = a.x - cx;
      const double dy = a.y - cy;
      // An anchor at the centre points in no direction, and the division below would give infinity
      // times zero; it starts at the middle of the right side.
      if (std::fabs(dx) <= kCentreTolerance && std::fabs(dy) <= kCentreTolerance) {
        run.s[i] = 0.0;
      } else {
        // Stretches the ray from the centre through the anchor until it meets the nearer side.
        // With w = 100, h = 60 and an anchor at (10, 3) from the centre, f is min(5, 10) = 5 and
        // the start is (50, 15), on the right side at s = 15.
        const double f = std::min(w / 2.0 / std::fabs(dx), h / 2.0 / std::fabs(dy));
        run.s[i] = ring.along({cx + f * dx, cy + f * dy});
      }
      continue;
    }
    Point2 q = a;
    switch (options.side) {
      case BalloonSide::Left: q.x = ring.x0; break;
      case BalloonSide::Right: q.x = ring.x1; break;
      case BalloonSide::Top: q.y = ring.y1; break;
      default: q.y = ring.y0; break;
    }
    q = {clamp_any(q.x, ring.x0, ring.x1), clamp_any(q.y, ring.y0, ring.y1)};
    double s = ring.along(q);
    // along() numbers the lower right half near the end of the turn. With p = 320, 310 becomes
    // -10, inside the side's range; otherwise clamping would send it to the top corner.
    if (options.side == BalloonSide::Right && s > ring.p / 2.0) s -= ring.p;
    run.s[i] = s;
  }

  // Moving a balloon off an obstacle can bring it too close to another, so spreading and clearing
  // alternate. At least two cycles run, so the spreading sees the first cycle's moves.
  for (int cycle = 0; cycle < kMaxCycles; ++cycle) {
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
      bool moved = false;
      for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = j + 1; k < n; ++k) {
          const double d = core::distance(ring.point(run.s[j], run.o[j]), ring.point(run.s[k], run.o[k]));
          const double need = requests[j].radius + requests[k].radius + spacing;
          if (!(d < need - kSpotTolerance)) continue;
          // Each of the two takes half the shortfall plus a little extra. Needing 11 at a distance
          // of 9 moves both by 1.05. The distance is straight, not along the ring, so pairs near a
          // corner may need several sweeps.
          double push = (need - d) / 2.0 + kPushExtra;
          double delta = run.s[k] - run.s[j];
          // On the full ring the shorter way round decides who moves where: with p = 320, spots
          // 310 and 10 differ by 20, not -300.
          if (ring.around && ring.p > 0.0) {
            delta = std::fmod(delta, ring.p);
            if (delta < 0.0) delta += ring.p;
            if (delta > ring.p / 2.0) delta -= ring.p;
          }
          // Balloons at the same s have no order, so the push stays positive: the earlier one
          // moves back and the later one forward, which separates equal anchors.
          if (!(std::fabs(delta) < kZeroDelta)) push = std::copysign(push, delta);
          run.s[j] = ring.keep(run.s[j] - push);
          run.s[k] = ring.keep(run.s[k] + push);
          moved = true;
        }
      }
      if (!moved) break;
    }
    bool changed = false;
    for (std::size_t j = 0; j < n; ++j) {
      if (!run.hits_obstacle(j, ring.point(run.s[j], run.o[j]))) continue;
      run.find_free_spot(j);
      // Set even if no free spot was found, so a balloon that stays stuck uses up the remaining
      // cycles.
      changed = true;
    }
    if (cycle > 0 && !changed) break;
  }

  for (std::size_t pass = 0; pass < n; ++pass) {
    bool exchanged = false;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        // Only balloons of equal radius exchange spots, so the spacing and the clearance to
        // obstacles stay as they were.
        if (!(std::fabs(requests[i].radius - requests[j].radius) < kEqualRadii)) continue;
        if (!crosses(requests[i].anchor, ring.point(run.s[i], run.o[i]), requests[j].anchor,
                     ring.point(run.s[j], run.o[j]))) {
          continue;
        }
        // Exchanging the spots of two crossing leaders shortens their total length, but can create
        // a crossing with a third, hence the repeated passes.
        std::swap(run.s[i], run.s[j]);
        std::swap(run.o[i], run.o[j]);
        exchanged = true;
      }
    }
    if (!exchanged) break;
  }

  for (std::size_t i = 0; i < n; ++i) {
    // A last attempt for balloons that still overlap something; one without a free spot in reach
    // keeps its place.
    if (!run.spot_is_free(i, run.s[i], run.o[i])) run.find_free_spot(i);
  }
  std::vector<Point2> out;
  out.reserve(n);
  // The centres come back in the order of the requests, one for each.
  for (std::size_t i = 0; i < n; ++i) out.push_back(ring.point(run.s[i], run.o[i]));
  return out;
}

}  // namespace lv::drawing::layout
