#include "core/drawing/project/visibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::drawing::project {
namespace {

using core::Point2;
using core::Point3;


bool visible_at(const OcclusionModel& occlusion, const ViewFrame& f, Point3 q, HiddenHint& hint) {
  const core::Vector3 v = core::to_vector(q);
  return !occlusion.is_point_hidden(core::dot(v, f.right), core::dot(v, f.up), core::dot(v, f.dir), hint);
}

double run_length(const VisibilityRun& run, const ViewFrame& f) {
  double length = 0.0;
  for (std::size_t i = 1; i < run.points.size(); ++i) {
    length += core::distance(view_point(f, run.points[i - 1]), view_point(f, run.points[i]));
  }
  return length;
}

// Merges every run into the one before it when both have the same state.
void merge_equal_neighbours(std::vector<VisibilityRun>& runs) {
  std::vector<VisibilityRun> merged;
  for (VisibilityRun& run : runs) {
    if (!merged.empty() && merged.back().visible == run.visible) {
      auto& target = merged.back().points;
      if (!run.points.empty()) target.insert(target.end(), run.points.begin() + 1, run.points.end());
    } else {
      merged.push_back(std::move(run));
    }
  }
  runs = std::move(merged);
}

void remove_short_runs(std::vector<VisibilityRun>& runs, const ViewFrame& f, double short_run) {
  while (runs.size() > 1) {
    std::vector<double> lengths;
    lengths.reserve(runs.size());
    for (const VisibilityRun& run : runs) lengths.push_back(run_length(run, f));
    std::optional<std::size_t> shortest;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (lengths[i] < short_run && (!shortest || lengths[i] < lengths[*shortest])) shortest = i;
    }
    if (!shortest) return;
    const std::size_t i = *shortest;
    const bool has_left = i > 0;
    const bool has_right = i + 1 < runs.size();
    if (has_left && (!has_right || lengths[i - 1] >= lengths[i + 1])) {
      runs[i].visible = runs[i - 1].visible;
    } else {
      runs[i].visible = runs[i + 1].visible;
    }
    merge_equal_neighbours(runs);
  }
}

std::vector<VisibilityRun> runs_of(const CurveCandidate& c, std::uint64_t index, const OcclusionModel& occlusion,
                                   const ViewFrame& f) {
  std::vector<VisibilityRun> runs;
  if (c.points.empty()) return runs;
  HiddenHint hint;
  const std::span<const Point3> probes = probes_of(c);
  std::vector<bool> visible(probes.size());
  for (std::size_t i = 0; i < probes.size(); ++i) visible[i] = visible_at(occlusion, f, probes[i], hint);
  VisibilityRun run{.points = {c.points[0]}, .candidate = index, .visible = static_cast<std::uint8_t>(visible[0])};
  run.points.reserve(c.points.size());  // most candidates are one run
  for (std::size_t i = 1; i < c.points.size(); ++i) {
    if (visible[i] == (run.visible != 0)) {
      run.points.push_back(c.points[i]);
      continue;
    }
    double lo = 0.0;
    double hi = 1.0;
    const Point3 q0 = probes[i - 1];
    const core::Vector3 dq = probes[i] - q0;
    for (int step = 0; step < kBisectionSteps; ++step) {
      const double mid = (lo + hi) / 2.0;
      if (visible_at(occlusion, f, q0 + dq * mid, hint) == (run.visible != 0)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const double t = (lo + hi) / 2.0;
    const Point3 boundary = c.points[i - 1] + (c.points[i] - c.points[i - 1]) * t;
    run.points.push_back(boundary);
    runs.push_back(std::move(run));
    run = VisibilityRun{.points = {boundary, c.points[i]}, .candidate = index,
                        .visible = static_cast<std::uint8_t>(visible[i])};
  }
  runs.push_back(std::move(run));
  return runs;
}

double distance_to(Point2 p, Point2 c, Point2 e) {
  const core::Vector2 ce = e - c;
  const double len2 = core::magnitude2(ce);
  const double t = len2 <= 0.0 ? 0.0 : std::clamp(core::dot(p - c, ce) / len2, 0.0, 1.0);
  return core::distance(p, c + ce * t);
}

// The parameter window of a covering segment widened by a millionth: a
// quotient outside it is outside the window whatever its rounding.
constexpr double kCoverWindowLow = -kCoverSlack - 1e-6;
constexpr double kCoverWindowHigh = 1.0 + kCoverSlack + 1e-6;

// Whether s covers the midpoint m of a segment: m lies within r of s and
// projects onto it or just past its ends.
bool covers(const Segment2& s, Point2 m, double r) {
  const core::Vector2 ce = s.b - s.a;
  const double len2 = core::magnitude2(ce);
  if (len2 <= 0.0) return core::distance(m, s.a) <= r;
  // Clearly beyond the parameter window (by more than any rounding of the
  // quotient below): no need to divide.
  const double along = core::dot(m - s.a, ce);
  if (along < kCoverWindowLow * len2 || along > kCoverWindowHigh * len2) return false;
  const double t = along / len2;
  if (t < -kCoverSlack || t > 1.0 + kCoverSlack) return false;
  return core::distance(m, s.a + ce * std::clamp(t, 0.0, 1.0)) <= r;
}

// The accepted segments a run's searches found last, and the newest one,
// asked before the grid is searched: the next segment of a run lies beside
// the previous one, so the segment that covered or neared the previous one
// is the likeliest to answer again. Each is a registered segment and each
// test is the grid search's own test of it, and the grid offers a search
// every registered segment within its radius, so the answers are the
// search's.
struct RecentSegments {
  std::optional<Segment2> newest;
  std::optional<Segment2> near;
  std::optional<Segment2> cover;
};

bool near_accepted(const SegmentGrid& grid, Point2 p, double r, RecentSegments& recent) {
  const auto near = [&](const Segment2& s) { return distance_to(p, s.a, s.b) <= r; };
  if (recent.newest && near(*recent.newest)) return true;
  if (recent.near && near(*recent.near)) return true;
  return grid.any_near(p, r, [&](const Segment2& s) {
    if (!near(s)) return false;
    recent.near = s;
    return true;
  });
}

bool midpoint_covered(const SegmentGrid& grid, Point2 m, double r, RecentSegments& recent) {
  if (recent.cover && covers(*recent.cover, m, r)) return true;
  return grid.any_near(m, r, [&](const Segment2& s) {
    if (!covers(s, m, r)) return false;
    recent.cover = s;
    return true;
  });
}


// A segment whose box spans at most this many cells is listed in all of
// them.
constexpr std::size_t kVisibilityBoxCells = 4;

}  // namespace

SegmentGrid::SegmentGrid(Point2 lo, Point2 hi, double radius) : x0_(lo.x), y0_(lo.y) {
  const double width = hi.x - lo.x;
  const double height = hi.y - lo.y;
  // A single cell (every segment read by every search) when the radius or
  // the box is not a finite size.
  if (std::isfinite(width) && std::isfinite(height) && width >= 0.0 && height >= 0.0 && std::isfinite(radius) &&
      radius > 0.0) {
    double cell = kSegmentCellRadii * radius;
    const auto count = [&](double extent) {
      return std::max<std::size_t>(1, core::saturating_cast<std::size_t>(std::ceil(extent / cell)));
    };
    if (static_cast<double>(count(width)) * static_cast<double>(count(height)) > kMaxSegmentCells) {
      cell = std::fmax(cell, std::sqrt(width * height / static_cast<double>(kMaxSegmentCells)));
      // A long thin box: the longer side alone bounds the count.
      cell = std::fmax(cell, std::fmax(width, height) / static_cast<double>(kMaxSegmentCells));
    }
    columns_ = std::min(count(width), kMaxSegmentCells);
    rows_ = std::min(count(height), kMaxSegmentCells / columns_);
    cell_x_ = cell;
    cell_y_ = cell;
    per_cell_x_ = 1.0 / cell;
    per_cell_y_ = 1.0 / cell;
    pad_ = 1e-9 * cell + 1e-12 * std::fmax(std::fmax(std::fabs(lo.x), std::fabs(hi.x)),
                                          std::fmax(std::fabs(lo.y), std::fabs(hi.y)));
  }
  heads_.assign(columns_ * rows_, 0);
}

void SegmentGrid::list(std::size_t cell, const Segment2& s) {
  nodes_.push_back({s, heads_[cell]});
  heads_[cell] = nodes_.size();
}

void SegmentGrid::add(const Segment2& s) {
  if (heads_.size() == 1) {
    list(0, s);
    return;
  }
  // A segment that is not finite is never within a finite radius of
  // anything.
  if (!core::all_finite(s.a) || !core::all_finite(s.b)) return;
  const double lo_x = std::fmin(s.a.x, s.b.x) - pad_;
  const double hi_x = std::fmax(s.a.x, s.b.x) + pad_;
  const std::size_t r0 = row_of(std::fmin(s.a.y, s.b.y) - pad_);
  const std::size_t r1 = row_of(std::fmax(s.a.y, s.b.y) + pad_);
  const std::size_t c0 = column_of(lo_x);
  const std::size_t c1 = column_of(hi_x);
  const double dy = s.b.y - s.a.y;
  if (r0 == r1 || c0 == c1 || dy == 0.0 || (r1 - r0 + 1) * (c1 - c0 + 1) <= kVisibilityBoxCells) {
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) list(r * columns_ + c, s);
    }
    return;
  }
  // Row by row, the stretch of the segment across the row's band (widened;
  // the first and the last row hold everything beyond them as well).
  using lv::core::kInf;
  for (std::size_t r = r0; r <= r1; ++r) {
    const double ya = r == 0 ? -kInf : y0_ + static_cast<double>(r) * cell_y_ - pad_;
    const double yb = r + 1 == rows_ ? kInf : y0_ + static_cast<double>(r + 1) * cell_y_ + pad_;
    const double ta = std::clamp((ya - s.a.y) / dy, 0.0, 1.0);
    const double tb = std::clamp((yb - s.a.y) / dy, 0.0, 1.0);
    const double xa = s.a.x + (s.b.x - s.a.x) * ta;
    const double xb = s.a.x + (s.b.x - s.a.x) * tb;
    const std::size_t ca = column_of(std::fmax(std::fmin(xa, xb) - pad_, lo_x));
    const std::size_t cb = column_of(std::fmin(std::fmax(xa, xb) + pad_, hi_x));
    for (std::size_t c = ca; c <= cb; ++c) list(r * columns_ + c, s);
  }
}

bool near_accepted_segment(const SegmentGrid& grid, Point2 p, double radius) {
  return grid.any_near(p, radius, [&](const Segment2& s) { return distance_to(p, s.a, s.b) <= radius; });
}

bool compare_runs(const VisibilityRun& a, const VisibilityRun& b, std::span<const CurveCandidate> candidates) {
  if (a.visible != b.visible) return a.visible > b.visible;
  const CurveCandidate& ca = candidates[a.candidate];
  const CurveCandidate& cb = candidates[b.candidate];
  if (ca.cls != cb.cls) return ca.cls < cb.cls;
  return core::total_order_less(ca.depth, cb.depth);
}

std::vector<VisibilityRun> classify_runs(std::span<const CurveCandidate> candidates, const OcclusionModel& occlusion,
                                         const ViewFrame& frame, const ProjectionTolerances& tol) {
  // Each candidate's runs depend on it and the occlusion model alone: they
  // are worked out in parallel and joined in candidate order.
  auto per_candidate = pool::parallel_map_index(candidates.size(), [&](std::size_t i) {
    std::vector<VisibilityRun> runs = runs_of(candidates[i], i, occlusion, frame);
    remove_short_runs(runs, frame, tol.short_run);
    return runs;
  });
  std::size_t count = 0;
  for (const auto& runs : per_candidate) count += runs.size();
  std::vector<VisibilityRun> all;
  all.reserve(count);
  for (auto& runs : per_candidate) {
    for (VisibilityRun& run : runs) all.push_back(std::move(run));
  }
  return all;
}

std::vector<KeptPiece> remove_overlaps(std::vector<VisibilityRun> runs, std::span<const CurveCandidate> candidates,
                                       const ViewFrame& frame, const ProjectionTolerances& tol) {
  std::stable_sort(runs.begin(), runs.end(), [&](const VisibilityRun& a, const VisibilityRun& b) {
    return compare_runs(a, b, candidates);
  });
  // The grid's box: every point of the runs in the view.
  Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::size_t segments = 0;
  for (const VisibilityRun& run : runs) {
    if (run.points.size() < 2) continue;
    segments += run.points.size() - 1;
    for (const Point3& p : run.points) {
      const Point2 q = view_point(frame, p);
      if (!core::all_finite(q)) continue;
      lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
      hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
    }
  }
  if (!(lo.x <= hi.x)) lo = hi = Point2{0.0, 0.0};
  const double r = tol.overlap_radius;
  SegmentGrid grid(lo, hi, r);
  // Most segments fall in one or two cells.
  grid.reserve(segments + segments / 4);
  std::vector<KeptPiece> kept;
  RecentSegments recent;
  for (const VisibilityRun& run : runs) {
    if (run.points.size() < 2) continue;
    std::vector<Point2> flat;
    flat.reserve(run.points.size());
    for (const Point3& p : run.points) flat.push_back(view_point(frame, p));
    std::optional<KeptPiece> piece;
    const auto close = [&] {
      if (piece) kept.push_back(std::move(*piece));
      piece.reset();
    };
    // Whether the segment's start is near accepted line work, when known:
    // the previous segment's end was asked and nothing was registered since.
    std::optional<bool> near_start;
    for (std::size_t i = 1; i < flat.size(); ++i) {
      const Point2 a = flat[i - 1];
      const Point2 b = flat[i];
      bool keep = core::magnitude2(b - a) > tol.area_floor;
      std::optional<bool> near_end;
      // Covered needs all three; the segment's far end and middle are the
      // likelier to be free, so they are asked first.
      if (keep) {
        near_end = near_accepted(grid, b, r, recent);
        if (*near_end && midpoint_covered(grid, core::midpoint(a, b), r, recent) &&
            (near_start ? *near_start : near_accepted(grid, a, r, recent))) {
          keep = false;
        }
      }
      near_start.reset();
      if (!keep) {
        if (near_end) near_start = near_end;  // the grid is as it was
        close();
        continue;
      }
      grid.add({a, b});
      if (core::all_finite(a) && core::all_finite(b)) recent.newest = Segment2{a, b};
      if (!piece) {
        piece = KeptPiece{.points2d = {a}, .candidate = run.candidate, .visible = run.visible};
        piece->points2d.reserve(flat.size() - i + 1);
      }
      piece->points2d.push_back(b);
    }
    close();
  }
  return kept;
}

}  // namespace lv::drawing::project
