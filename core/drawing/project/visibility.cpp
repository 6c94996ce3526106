#include "core/drawing/project/visibility.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/numeric.hpp"

namespace lv::drawing::project {
namespace {

using core::Point2;
using core::Point3;


bool visible_at(const OcclusionModel& occlusion, const ViewFrame& f, Point3 q) {
  const core::Vector3 v = core::to_vector(q);
  return !occlusion.is_point_hidden(core::dot(v, f.right), core::dot(v, f.up), core::dot(v, f.dir));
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
  std::vector<bool> visible(c.probes.size());
  for (std::size_t i = 0; i < c.probes.size(); ++i) visible[i] = visible_at(occlusion, f, c.probes[i]);
  VisibilityRun run{.points = {c.points[0]}, .candidate = index, .visible = static_cast<std::uint8_t>(visible[0])};
  for (std::size_t i = 1; i < c.points.size(); ++i) {
    if (visible[i] == (run.visible != 0)) {
      run.points.push_back(c.points[i]);
      continue;
    }
    double lo = 0.0;
    double hi = 1.0;
    const Point3 q0 = c.probes[i - 1];
    const core::Vector3 dq = c.probes[i] - q0;
    for (int step = 0; step < kBisectionSteps; ++step) {
      const double mid = (lo + hi) / 2.0;
      if (visible_at(occlusion, f, q0 + dq * mid) == (run.visible != 0)) {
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

bool midpoint_covered(const SegmentGrid& grid, Point2 m, double r) {
  const std::int64_t x0 = grid_cell(m.x - r, grid.cell);
  const std::int64_t x1 = grid_cell(m.x + r, grid.cell);
  const std::int64_t y0 = grid_cell(m.y - r, grid.cell);
  const std::int64_t y1 = grid_cell(m.y + r, grid.cell);
  for (std::int64_t x = x0; x <= x1; ++x) {
    for (std::int64_t y = y0; y <= y1; ++y) {
      const auto it = grid.cells.find({x, y});
      if (it == grid.cells.end()) continue;
      for (const Segment2& s : it->second) {
        const core::Vector2 ce = s.b - s.a;
        const double len2 = core::magnitude2(ce);
        if (len2 <= 0.0) {
          if (core::distance(m, s.a) <= r) return true;
          continue;
        }
        const double t = core::dot(m - s.a, ce) / len2;
        if (t < -kCoverSlack || t > 1.0 + kCoverSlack) continue;
        if (core::distance(m, s.a + ce * std::clamp(t, 0.0, 1.0)) <= r) return true;
      }
      if (y == y1) break;  // y1 may be the largest i64: no step past it
    }
    if (x == x1) break;
  }
  return false;
}

void register_segment(SegmentGrid& grid, Point2 a, Point2 b) {
  const std::int64_t x0 = grid_cell(std::fmin(a.x, b.x), grid.cell);
  const std::int64_t x1 = grid_cell(std::fmax(a.x, b.x), grid.cell);
  const std::int64_t y0 = grid_cell(std::fmin(a.y, b.y), grid.cell);
  const std::int64_t y1 = grid_cell(std::fmax(a.y, b.y), grid.cell);
  for (std::int64_t x = x0; x <= x1; ++x) {
    for (std::int64_t y = y0; y <= y1; ++y) {
      grid.cells[{x, y}].push_back({a, b});
      if (y == y1) break;
    }
    if (x == x1) break;
  }
}

}  // namespace

bool near_accepted_segment(const SegmentGrid& grid, Point2 p, double radius) {
  const std::int64_t x0 = grid_cell(p.x - radius, grid.cell);
  const std::int64_t x1 = grid_cell(p.x + radius, grid.cell);
  const std::int64_t y0 = grid_cell(p.y - radius, grid.cell);
  const std::int64_t y1 = grid_cell(p.y + radius, grid.cell);
  for (std::int64_t x = x0; x <= x1; ++x) {
    for (std::int64_t y = y0; y <= y1; ++y) {
      const auto it = grid.cells.find({x, y});
      if (it != grid.cells.end()) {
        for (const Segment2& s : it->second) {
          if (distance_to(p, s.a, s.b) <= radius) return true;
        }
      }
      if (y == y1) break;
    }
    if (x == x1) break;
  }
  return false;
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
  std::vector<VisibilityRun> all;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::vector<VisibilityRun> runs = runs_of(candidates[i], i, occlusion, frame);
    remove_short_runs(runs, frame, tol.short_run);
    for (VisibilityRun& run : runs) all.push_back(std::move(run));
  }
  return all;
}

std::vector<KeptPiece> remove_overlaps(std::vector<VisibilityRun> runs, std::span<const CurveCandidate> candidates,
                                       const ViewFrame& frame, const ProjectionTolerances& tol) {
  std::stable_sort(runs.begin(), runs.end(), [&](const VisibilityRun& a, const VisibilityRun& b) {
    return compare_runs(a, b, candidates);
  });
  SegmentGrid grid{.cell = tol.overlap_cell};
  const double r = tol.overlap_radius;
  std::vector<KeptPiece> kept;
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
    for (std::size_t i = 1; i < flat.size(); ++i) {
      const Point2 a = flat[i - 1];
      const Point2 b = flat[i];
      bool keep = core::magnitude2(b - a) > tol.area_floor;
      if (keep && near_accepted_segment(grid, a, r) && near_accepted_segment(grid, b, r) &&
          midpoint_covered(grid, core::midpoint(a, b), r)) {
        keep = false;
      }
      if (!keep) {
        close();
        continue;
      }
      register_segment(grid, a, b);
      if (!piece) {
        piece = KeptPiece{.points2d = {a}, .candidate = run.candidate, .visible = run.visible,
                          .points = {run.points[i - 1]}};
      }
      piece->points2d.push_back(b);
      piece->points.push_back(run.points[i]);
    }
    close();
  }
  return kept;
}

}  // namespace lv::drawing::project
