#include "core/surface_analysis/judge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::surface_analysis {

namespace {

using lv::core::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool finite(double x) { return std::isfinite(x); }

// Adds p to the places unless the list is full or p lies within the
// tolerance of a place held: the first place of a cluster stands for it.
void add_place(std::vector<core::Point3>& places, const core::Point3& p, double tolerance) {
  if (places.size() >= kMaxPlaces) return;
  for (const core::Point3& q : places) {
    if (!(core::distance(p, q) > tolerance)) return;
  }
  places.push_back(p);
}

// A running maximum over finite values: the first, then only strictly
// larger ones, so ties keep the earliest sample.
struct RunningMax {
  double value = 0.0;
  core::Point3 point;
  bool seen = false;
  void offer(double x, const core::Point3& at) {
    if (!finite(x) || (seen && !(x > value))) return;
    value = x;
    point = at;
    seen = true;
  }
};

SurfaceIssue edge_issue(SurfaceIssueKind kind, Severity severity, std::string_view body_id, std::uint32_t edge,
                        std::string message) {
  return {.kind = kind,
          .severity = severity,
          .body_id = std::string(body_id),
          .edge_id = edge,
          .message = std::move(message)};
}

SurfaceIssue face_issue(SurfaceIssueKind kind, Severity severity, std::string_view body_id, std::uint32_t face,
                        std::optional<core::Point3> point, std::string message) {
  return {.kind = kind,
          .severity = severity,
          .body_id = std::string(body_id),
          .face_id = face,
          .point = point,
          .message = std::move(message)};
}

std::string fixed(double x, int decimals) { return core::format_fixed(x, decimals); }

std::string gap_message(const EdgeContinuity& e, std::uint32_t offset_face, const AcceptanceSpec& spec) {
  std::string text = fmt::format("edge {}: the faces are {} mm apart (G0 tolerance {} mm)", e.edge_id,
                                 fixed(e.max_gap_mm, 4), core::format_display(spec.g0_gap_mm));
  if (e.max_curve_offset_mm > spec.g0_gap_mm) {
    text += fmt::format(
        "; the edge curve itself lies up to {} mm off face {}, so the faces do not meet within tolerance along this "
        "edge (an approximate edge in the geometry)",
        fixed(e.max_curve_offset_mm, 4), offset_face);
  }
  return text;
}

bool is_any_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

double place_tolerance(double body_scale) {
  const double t = body_scale * kPlaceToleranceFactor;
  return t > kMinPlaceTolerance ? t : kMinPlaceTolerance;
}

bool usable(const analysis::CurvatureSample& s) {
  return s.regularity >= kMinNormalMagnitude && finite(s.k_max) && finite(s.k_min);
}

// One walk of grid values with their cells; a NaN ends a run. The first
// `count` entries hold the walk; the buffers only grow, so that a walk
// writes in place.
struct Walk {
  std::vector<double> values;
  std::vector<std::size_t> cells;
  std::size_t count = 0;
};

// The buffers of the ripple search, kept per thread: the search runs for
// every spline face of a body and would otherwise allocate its walk, its
// knot-line marks and its turning points anew each time.
struct RippleScratch {
  Walk walk;
  std::vector<unsigned char> line_after_row;
  std::vector<unsigned char> line_after_col;
  std::vector<std::size_t> turns;
};

RippleScratch& ripple_scratch() {
  thread_local RippleScratch scratch;
  return scratch;
}

// One pass over a face's samples: the curvature extremes of the usable ones
// (finite principal curvatures; their product and mean may still overflow,
// and are then skipped), the usable ones noted in sample order (the middle
// one represents the face) and the degenerate ones, to be added to the
// places after the pass. The pass holds no call and is inlined into the
// face's judging, so its extremes stay in registers.
struct SampleStatistics {
  const analysis::CurvatureSample** degenerate = nullptr;
  const analysis::CurvatureSample** usable_at = nullptr;
  std::size_t degenerate_count = 0;
  const analysis::CurvatureSample* first = nullptr;
  std::size_t usable_count = 0;
  double k_min = kInf;
  double k_max = -kInf;
  double g_min = kInf;
  double g_max = -kInf;
  double m_min = kInf;
  double m_max = -kInf;

  [[gnu::always_inline]] void add(const analysis::CurvatureSample& s) {
    if (first == nullptr) first = &s;
    if (s.regularity < kMinNormalMagnitude) degenerate[degenerate_count++] = &s;
    if (!usable(s)) return;
    usable_at[usable_count++] = &s;
    const double gauss = s.k_max * s.k_min;
    const double mean = (s.k_max + s.k_min) / 2;
    k_min = std::min(k_min, s.k_min);
    k_max = std::max(k_max, s.k_max);
    if (finite(gauss)) {
      g_min = std::min(g_min, gauss);
      g_max = std::max(g_max, gauss);
    }
    if (finite(mean)) {
      m_min = std::min(m_min, mean);
      m_max = std::max(m_max, mean);
    }
  }
};

// The degenerate and the usable samples of a face, noted per thread by the
// statistics pass.
struct SampleScratch {
  std::vector<const analysis::CurvatureSample*> degenerate;
  std::vector<const analysis::CurvatureSample*> usable;
};

SampleScratch& sample_scratch() {
  thread_local SampleScratch scratch;
  return scratch;
}

// Rows (fixed u, across the columns, curvature along v) then columns
// (fixed v, across the rows, curvature along u); a NaN after each cell on a
// knot line and after each row or column, so no run crosses either. The
// grid holds at least rows x cols entries (the caller checks).
void grid_walk(const analysis::FaceAnalysis& face, RippleScratch& scratch) {
  const std::size_t rows = face.grid_rows;
  const std::size_t cols = face.grid_cols;
  // Each cell once per direction, a cut after each cell at most, and one
  // after each row or column.
  const std::size_t most = 4 * rows * cols + rows + cols;
  Walk& walk = scratch.walk;
  if (walk.values.size() < most) {
    walk.values.resize(most);
    walk.cells.resize(most);
  }
  // The knot lines looked up once per row and column, not once per cell.
  const auto mark = [](const std::vector<std::size_t>& cells, std::size_t n, std::vector<unsigned char>& marks) {
    marks.resize(n);
    for (std::size_t k = 0; k < n; ++k) marks[k] = std::binary_search(cells.begin(), cells.end(), k) ? 1 : 0;
  };
  mark(face.u_knot_cells, rows, scratch.line_after_row);
  mark(face.v_knot_cells, cols, scratch.line_after_col);
  const unsigned char* const line_after_row = scratch.line_after_row.data();
  const unsigned char* const line_after_col = scratch.line_after_col.data();
  double* const values = walk.values.data();
  std::size_t* const cells = walk.cells.data();
  const std::optional<analysis::CurvatureSample>* const grid = face.grid.data();
  std::size_t k = 0;
  const auto cut = [&] {
    values[k] = kNaN;
    cells[k] = 0;
    ++k;
  };
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      const std::size_t at = i * cols + j;
      const auto& c = grid[at];
      if (c && usable(*c)) {
        values[k] = c->k_v;
        cells[k] = at;
        ++k;
      } else {
        cut();
      }
      if (line_after_col[j]) cut();
    }
    cut();
  }
  for (std::size_t j = 0; j < cols; ++j) {
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t at = i * cols + j;
      const auto& c = grid[at];
      if (c && usable(*c)) {
        values[k] = c->k_u;
        cells[k] = at;
        ++k;
      } else {
        cut();
      }
      if (line_after_row[i]) cut();
    }
    cut();
  }
  walk.count = k;
}

void collect_turning_points(std::span<const double> run, double swing, std::vector<std::size_t>& turns);

void find_ripples(const analysis::FaceAnalysis& face, const AcceptanceSpec& spec, double tolerance,
                  std::vector<core::Point3>& places) {
  if (face.grid_rows < 3 || face.grid_cols < 3) return;
  if (face.grid.size() / face.grid_cols < face.grid_rows) return;  // a grid shorter than it says
  RippleScratch& scratch = ripple_scratch();
  const Walk& walk = scratch.walk;
  grid_walk(face, scratch);
  std::size_t start = 0;
  const std::size_t n = walk.count;
  while (start < n) {
    // The run up to the next NaN, and its largest magnitude.
    std::size_t end = start;
    double largest = 0.0;
    while (end < n && !std::isnan(walk.values[end])) {
      largest = std::max(largest, std::fabs(walk.values[end]));
      ++end;
    }
    if (end - start >= kMinRippleRun) {
      const std::span<const double> run(walk.values.data() + start, end - start);
      const double swing = std::max(spec.ripple_curvature_tol, kRippleSwingShare * largest);
      collect_turning_points(run, swing, scratch.turns);
      const std::vector<std::size_t>& turns = scratch.turns;
      if (turns.size() >= kMinRippleTurns) add_place(places, face.grid[walk.cells[start + turns[turns.size() / 2]]]->point, tolerance);
    }
    start = end + 1;
  }
}

// The turning points of a run, into `turns` (cleared first).
void collect_turning_points(std::span<const double> run, double swing, std::vector<std::size_t>& turns) {
  enum class Phase { Open, Rising, Falling };
  turns.clear();
  if (run.empty()) return;
  Phase phase = Phase::Open;
  const double first = run[0];
  std::size_t extreme = 0;  // the running maximum (rising) or minimum (falling)
  for (std::size_t i = 1; i < run.size(); ++i) {
    const double v = run[i];
    switch (phase) {
      case Phase::Open:
        if (v > first + swing) {
          phase = Phase::Rising;
          extreme = i;
        } else if (v < first - swing) {
          phase = Phase::Falling;
          extreme = i;
        }
        break;
      case Phase::Rising:
        if (v > run[extreme]) {
          extreme = i;
        } else if (v < run[extreme] - swing) {
          turns.push_back(extreme);
          phase = Phase::Falling;
          extreme = i;
        }
        break;
      case Phase::Falling:
        if (v < run[extreme]) {
          extreme = i;
        } else if (v > run[extreme] + swing) {
          turns.push_back(extreme);
          phase = Phase::Rising;
          extreme = i;
        }
        break;
    }
  }
}

// What one pass over an edge's stations gathers: the running maxima of the
// gap, the normals' angle and the curvature difference, absolute and
// relative, and the largest distance of the edge curve from a face.
struct EdgeMeasures {
  RunningMax gap{};
  RunningMax angle{};
  // The largest finite absolute difference; its station is not reported.
  double max_diff = -kInf;
  RunningMax rel{};
  bool curvature_measured = false;
  double max_offset = 0.0;
  std::uint32_t offset_face = 0;
  std::vector<EdgeSample> samples{};
};

double angle_between_deg(double dot) { return std::acos(std::clamp(dot, -1.0, 1.0)) * kDegreesPerRadian; }

// The relative curvature difference: none at or below the absolute floor.
double relative_difference(double d, double ka, double kb, double floor) {
  return d <= floor ? 0.0 : d / std::max(std::fabs(ka), std::fabs(kb));
}

// Every station converted and kept as a sample of the report.
void measure_with_samples(const analysis::EdgeAnalysis& edge, const AcceptanceSpec& spec, EdgeMeasures& m) {
  for (const analysis::EdgeSample& s : edge.samples) {
    if (s.sides.size() < 2) continue;
    const analysis::EdgeSide& a = s.sides[0];
    const analysis::EdgeSide& b = s.sides[1];
    const double g = std::sqrt(core::distance2(a.point, b.point));
    const double angle_deg = angle_between_deg(core::dot(a.normal, b.normal));
    m.gap.offer(g, s.point);
    m.angle.offer(angle_deg, s.point);
    const double ka = a.normal_curvature;
    const double kb = b.normal_curvature;
    if (finite(ka) && finite(kb)) {
      m.curvature_measured = true;
      const double d = std::fabs(ka - kb);
      if (finite(d) && d > m.max_diff) m.max_diff = d;
      m.rel.offer(relative_difference(d, ka, kb, spec.g2_curvature_abs), s.point);
    }
    if (a.face != b.face) {
      if (finite(a.distance) && a.distance > m.max_offset) {
        m.max_offset = a.distance;
        m.offset_face = a.face;
      }
      if (finite(b.distance) && b.distance > m.max_offset) {
        m.max_offset = b.distance;
        m.offset_face = b.face;
      }
    }
    m.samples.push_back({.t = s.fraction,
                         .point = s.point,
                         .gap_mm = g,
                         .angle_deg = angle_deg,
                         .k_a = finite(ka) ? std::optional(ka) : std::nullopt,
                         .k_b = finite(kb) ? std::optional(kb) : std::nullopt});
  }
}

// The skipped divisions of the relative curvature difference: its bound is
// the largest quotient so far times this (three roundings below one); none
// is skipped for a difference or a maximum below the floor.
constexpr double kRelBoundShare = 1.0 - 0x1p-50;
constexpr double kRelNormalFloor = 1e-300;

// The stations where the gap or the angle can set a new maximum, kept per
// thread so that the station pass neither allocates nor calls out.
struct StationScratch {
  std::vector<std::size_t> gap_at;
  std::vector<std::size_t> angle_at;
};

StationScratch& station_scratch() {
  thread_local StationScratch scratch;
  return scratch;
}

// The same maxima without samples. The pass over the stations holds no call
// (a call inside it, even one rarely taken, made the compiler keep every
// running value in memory, a store and a load from station to station):
// it only notes the stations where the squared gap exceeds the largest
// finite one so far or the normals' dot product falls below the smallest,
// and the square roots and arc cosines of those are taken after it, in
// station order. Both conversions are monotone and no other station can
// move a maximum, so the maxima and their first stations are those of
// converting every station.
void measure_stations(const analysis::EdgeAnalysis& edge, const AcceptanceSpec& spec, EdgeMeasures& m) {
  const std::span<const analysis::EdgeSample> stations = edge.samples;
  const std::size_t n = stations.size();
  StationScratch& scratch = station_scratch();
  if (scratch.gap_at.size() < n) {
    scratch.gap_at.resize(n);
    scratch.angle_at.resize(n);
  }
  std::size_t* const gap_at = scratch.gap_at.data();
  std::size_t* const angle_at = scratch.angle_at.data();
  std::size_t gaps = 0;
  std::size_t angles = 0;
  double largest_g2 = -kInf;
  double smallest_dot = kInf;
  // Strictly larger finite values replace a maximum, so the first of equal
  // values keeps its station, as RunningMax does.
  double max_diff = -kInf;
  double max_rel = -kInf;
  std::size_t rel_at = 0;
  // Curvatures are measured where the difference is finite (and max_diff
  // is then finite) or where two finite curvatures give an overflowing one.
  bool overflow_measured = false;
  double max_offset = m.max_offset;
  std::uint32_t offset_face = m.offset_face;
  const double abs_tolerance = spec.g2_curvature_abs;
  // Below the largest relative difference so far, by more than the
  // rounding of a quotient and a product: a difference d at or below
  // rel_bound * m (m the larger curvature) gives a quotient d / m no larger
  // than the maximum, so its division is skipped. Only for quotients and
  // maxima in the normal range, where the rounding is relative. (A bound
  // that overflows skips rightly: the quotient of a finite difference is
  // then below the maximum.)
  double rel_bound = -kInf;
  for (std::size_t i = 0; i < n; ++i) {
    const analysis::EdgeSample& s = stations[i];
    if (s.sides.size() < 2) continue;
    const analysis::EdgeSide& a = s.sides[0];
    const analysis::EdgeSide& b = s.sides[1];
    const double g2 = core::distance2(a.point, b.point);
    const double dot = core::dot(a.normal, b.normal);
    // An infinite squared gap gives no gap.
    if (g2 > largest_g2) [[unlikely]] {
      if (finite(g2)) {
        largest_g2 = g2;
        gap_at[gaps++] = i;
      }
    }
    // A NaN product gives no angle; an infinite one is clamped like any.
    if (dot < smallest_dot) [[unlikely]] {
      smallest_dot = dot;
      angle_at[angles++] = i;
    }
    const double ka = a.normal_curvature;
    const double kb = b.normal_curvature;
    const double signed_diff = ka - kb;
    // A finite difference has two finite curvatures.
    if (finite(signed_diff)) {
      const double d = std::fabs(signed_diff);
      if (d > max_diff) max_diff = d;
      const double bound = rel_bound * std::max(std::fabs(ka), std::fabs(kb));
      if (!(d <= bound && d >= kRelNormalFloor)) [[unlikely]] {
        const double r = relative_difference(d, ka, kb, abs_tolerance);
        if (finite(r) && r > max_rel) {
          max_rel = r;
          rel_at = i;
          rel_bound = max_rel >= kRelNormalFloor ? max_rel * kRelBoundShare : 0.0;
        }
      }
    } else if (finite(ka) && finite(kb)) [[unlikely]] {
      // Measured, but the difference overflows: no maximum can take it.
      overflow_measured = true;
    }
    // The faces are told apart only where an offset could move the maximum.
    if (a.distance > max_offset || b.distance > max_offset) [[unlikely]] {
      if (a.face != b.face) {
        if (a.distance > max_offset && finite(a.distance)) {
          max_offset = a.distance;
          offset_face = a.face;
        }
        if (b.distance > max_offset && finite(b.distance)) {
          max_offset = b.distance;
          offset_face = b.face;
        }
      }
    }
  }
  for (std::size_t k = 0; k < gaps; ++k) {
    const analysis::EdgeSample& s = stations[gap_at[k]];
    m.gap.offer(std::sqrt(core::distance2(s.sides[0].point, s.sides[1].point)), s.point);
  }
  for (std::size_t k = 0; k < angles; ++k) {
    const analysis::EdgeSample& s = stations[angle_at[k]];
    m.angle.offer(angle_between_deg(core::dot(s.sides[0].normal, s.sides[1].normal)), s.point);
  }
  m.max_diff = max_diff;
  if (max_rel > -kInf) m.rel.offer(max_rel, stations[rel_at].point);
  m.curvature_measured = max_diff > -kInf || overflow_measured;
  m.max_offset = max_offset;
  m.offset_face = offset_face;
}

}  // namespace

std::vector<std::size_t> turning_points(std::span<const double> run, double swing) {
  std::vector<std::size_t> turns;
  collect_turning_points(run, swing, turns);
  return turns;
}

void judge_edge(std::string_view body_id, const analysis::EdgeAnalysis& edge, const AcceptanceSpec& spec,
                bool include_samples, BodyFindings& out) {
  if (edge.faces.size() < 2) return;
  if (edge.faces.size() > 2) {
    out.issues.push_back(edge_issue(
        SurfaceIssueKind::Evaluation, Severity::Info, body_id, edge.edge,
        fmt::format("edge {} is shared by {} faces (non-manifold); not checked", edge.edge, edge.faces.size())));
    return;
  }
  EdgeContinuity record{.body_id = std::string(body_id),
                        .edge_id = edge.edge,
                        .face_a = edge.faces[0],
                        .face_b = edge.faces[1],
                        .seam = edge.faces[0] == edge.faces[1]};
  EdgeMeasures m{.offset_face = record.face_a};
  if (include_samples) {
    measure_with_samples(edge, spec, m);
  } else {
    measure_stations(edge, spec, m);
  }
  const RunningMax& gap = m.gap;
  const RunningMax& angle = m.angle;
  const RunningMax& rel = m.rel;
  const bool curvature_measured = m.curvature_measured;
  const double max_offset = m.max_offset;
  const std::uint32_t offset_face = m.offset_face;
  if (!gap.seen) {
    out.issues.push_back(edge_issue(
        SurfaceIssueKind::Evaluation, Severity::Warning, body_id, edge.edge,
        fmt::format("edge {}: the adjacent surfaces could not be evaluated; continuity not checked", edge.edge)));
    return;
  }

  record.max_gap_mm = gap.value;
  record.max_angle_deg = angle.seen ? angle.value : 0.0;
  record.max_curvature_diff = m.max_diff > -kInf ? m.max_diff : 0.0;
  record.max_curvature_rel = rel.seen ? rel.value : 0.0;
  record.max_curve_offset_mm = record.seam ? 0.0 : max_offset;
  bool near_miss = false;
  const core::Point3 angle_or_gap = angle.seen ? angle.point : gap.point;
  if (record.max_gap_mm > spec.g0_gap_mm) {
    record.achieved = ContinuityLevel::None;
    record.worst_point = gap.point;
  } else if (record.max_angle_deg > spec.g1_angle_deg) {
    record.achieved = ContinuityLevel::G0;
    record.worst_point = angle_or_gap;
    near_miss = record.max_angle_deg < spec.near_miss_angle_deg;
  } else if (curvature_measured) {
    record.achieved = record.max_curvature_rel > spec.g2_curvature_rel ? ContinuityLevel::G1 : ContinuityLevel::G2;
    record.worst_point = rel.point;
  } else {
    record.achieved = ContinuityLevel::G2;
    record.worst_point = angle_or_gap;
  }
  if (include_samples) record.samples = std::move(m.samples);

  std::optional<SurfaceIssue> issue;
  const auto continuity_issue = [&](Severity severity, std::string message) {
    SurfaceIssue i = edge_issue(SurfaceIssueKind::Continuity, severity, body_id, edge.edge, std::move(message));
    i.point = record.worst_point;
    issue = std::move(i);
  };
  const bool meets_requirement = spec.required && record.achieved >= *spec.required;
  if (!meets_requirement) {
    if (record.achieved == ContinuityLevel::None) {
      continuity_issue(Severity::Error, gap_message(record, offset_face, spec));
    } else if (record.achieved == ContinuityLevel::G0 && near_miss) {
      continuity_issue(Severity::Warning,
                       fmt::format("edge {}: near-tangent join, normals differ by {}° (G1 tolerance {}°)", edge.edge,
                                   fixed(record.max_angle_deg, 3), core::format_display(spec.g1_angle_deg)));
    } else if (spec.required) {
      continuity_issue(Severity::Error,
                       fmt::format("edge {} reaches {} but {} is required (gap {} mm, angle {}°, curvature "
                                   "difference {} %)",
                                   edge.edge, continuity_message_word(record.achieved),
                                   continuity_message_word(*spec.required), fixed(record.max_gap_mm, 2),
                                   fixed(record.max_angle_deg, 3), fixed(record.max_curvature_rel * 100, 1)));
    }
  }
  record.passes = !issue.has_value();
  out.edges.push_back(std::move(record));
  if (issue) out.issues.push_back(std::move(*issue));
}

void judge_face(std::string_view body_id, const analysis::FaceAnalysis& face, double body_scale,
                const AcceptanceSpec& spec, bool include_control_net, BodyFindings& out) {
  FaceQuality q{.body_id = std::string(body_id), .face_id = face.face, .surface_type = face.kind,
                .area_mm2 = face.area};
  const auto issue = [&](SurfaceIssueKind kind, Severity severity, std::optional<core::Point3> point,
                         std::string message) {
    out.issues.push_back(face_issue(kind, severity, body_id, face.face, point, std::move(message)));
  };
  if (face.note) {
    issue(SurfaceIssueKind::Evaluation, Severity::Warning, std::nullopt,
          fmt::format("face {}: {}", face.face, *face.note));
  }

  const double tolerance = place_tolerance(body_scale);
  std::size_t usable_count = 0;
  const analysis::CurvatureSample* first = nullptr;
  const analysis::CurvatureSample* middle = nullptr;
  {
    SampleScratch& scratch = sample_scratch();
    const std::size_t most = face.grid.size() + face.vertex_samples.size();
    if (scratch.degenerate.size() < most) {
      scratch.degenerate.resize(most);
      scratch.usable.resize(most);
    }
    SampleStatistics stats{.degenerate = scratch.degenerate.data(), .usable_at = scratch.usable.data()};
    // The grid's present cells, then the further samples.
    for (const auto& cell : face.grid) {
      if (cell) stats.add(*cell);
    }
    for (const auto& s : face.vertex_samples) stats.add(s);
    first = stats.first;
    usable_count = stats.usable_count;
    const double k_min = stats.k_min, k_max = stats.k_max, g_min = stats.g_min, g_max = stats.g_max,
                 m_min = stats.m_min, m_max = stats.m_max;
    const analysis::CurvatureSample* const* const degenerate_at = stats.degenerate;
    const std::size_t degenerate_count = stats.degenerate_count;
    for (std::size_t k = 0; k < degenerate_count; ++k) add_place(q.singularities, degenerate_at[k]->point, tolerance);
    const auto or_zero = [](double x) { return finite(x) ? x : 0.0; };
    if (usable_count > 0) {
      q.k_min = or_zero(k_min);
      q.k_max = or_zero(k_max);
      q.gaussian_min = or_zero(g_min);
      q.gaussian_max = or_zero(g_max);
      q.mean_min = or_zero(m_min);
      q.mean_max = or_zero(m_max);
      const double largest = std::max(std::fabs(q.k_max), std::fabs(q.k_min));
      if (largest > kFlatCurvature) q.min_radius_mm = 1.0 / largest;
      middle = stats.usable_at[usable_count / 2];
    }
  }
  std::optional<core::Point3> representative;
  if (middle != nullptr) {
    representative = middle->point;
  } else if (first != nullptr) {
    representative = first->point;
  }
  if (usable_count == 0 && !face.note && face.kind != "plane") {
    issue(SurfaceIssueKind::Evaluation, Severity::Warning, std::nullopt,
          fmt::format("face {}: no point of the face could be evaluated", face.face));
  }

  // Width: the kernel's estimate, or twice the area over the boundary
  // length where that is larger.
  q.width_mm = face.width;
  if (face.perimeter > 0) {
    const double quotient = 2 * face.area / face.perimeter;
    if (!std::isnan(quotient)) q.width_mm = std::max(face.width, quotient);
  }
  if (face.area > 0 && q.width_mm < spec.sliver_min_width_mm) {
    q.sliver = true;
    issue(SurfaceIssueKind::Sliver, Severity::Warning, representative,
          fmt::format("face {} is a sliver: about {} mm wide (minimum {} mm), area {} mm²", face.face,
                      fixed(q.width_mm, 4), core::format_display(spec.sliver_min_width_mm), fixed(face.area, 4)));
  }

  if (!q.singularities.empty()) {
    const bool pole_expected = is_any_of(face.kind, {"torus", "sphere", "revolution"});
    issue(SurfaceIssueKind::Singularity, pole_expected ? Severity::Info : Severity::Warning, q.singularities.front(),
          fmt::format("face {} has {} degenerate parameter point(s) (pole: the surface normal is undefined there)",
                      face.face, q.singularities.size()));
  }

  if (is_any_of(face.kind, {"nurbs", "bspline", "tspline", "revolution"})) {
    find_ripples(face, spec, tolerance, q.ripples);
  }
  if (!q.ripples.empty()) {
    issue(SurfaceIssueKind::Ripple, Severity::Warning, q.ripples.front(),
          fmt::format("face {}: curvature oscillates along its iso-lines (ripple) at {} place(s)", face.face,
                      q.ripples.size()));
  }

  std::size_t counted = 0;
  for (const analysis::KnotLine& line : face.knot_lines) {
    const double rel =
        line.max_jump > spec.g2_curvature_abs && line.jump_scale > 0 ? line.max_jump / line.jump_scale : 0.0;
    const bool kinked = line.max_angle_deg > spec.g1_angle_deg;
    if (!kinked && !(rel > spec.g2_curvature_rel)) continue;
    ++counted;
    if (finite(rel)) q.internal_curvature_jump = std::max(q.internal_curvature_jump, rel);
    if (finite(line.max_angle_deg)) q.internal_angle_deg = std::max(q.internal_angle_deg, line.max_angle_deg);
    q.internal_continuity = std::min(q.internal_continuity, kinked ? ContinuityLevel::G0 : ContinuityLevel::G1);
    add_place(q.knot_jumps, line.worst_point, tolerance);
  }
  if (counted > 0) {
    const Severity severity = spec.required ? Severity::Error : Severity::Warning;
    const std::optional<core::Point3> at =
        q.knot_jumps.empty() ? std::nullopt : std::optional<core::Point3>(q.knot_jumps.front());
    const std::string creased =
        fmt::format("face {}: creased inside: normals differ by up to {}° across {} internal knot line(s)", face.face,
                    fixed(q.internal_angle_deg, 3), counted);
    if (spec.required && q.internal_continuity < *spec.required) {
      issue(SurfaceIssueKind::Continuity, severity, at,
            q.internal_continuity == ContinuityLevel::G0
                ? creased
                : fmt::format("face {}: only G1 inside: curvature jumps by up to {} % across {} internal knot line(s)",
                              face.face, fixed(q.internal_curvature_jump * 100, 1), counted));
    } else if (q.internal_continuity == ContinuityLevel::G0) {
      issue(SurfaceIssueKind::Continuity, severity, at, creased);
    }
  }

  if (include_control_net && face.control_net) {
    const analysis::ControlNet& net = *face.control_net;
    q.control_net = ControlNet{.degree_u = net.u_degree,
                               .degree_v = net.v_degree,
                               .count_u = net.rows,
                               .count_v = net.cols,
                               .knots_u = net.u_knots,
                               .knots_v = net.v_knots,
                               .rational = net.rational,
                               .points = net.points,
                               .weights = net.weights};
  }
  out.faces.push_back(std::move(q));
}

void judge_body(std::string_view body_id, const analysis::SurfaceAnalysis& analysis, const AcceptanceSpec& spec,
                const JudgeOptions& options, BodyFindings& out) {
  for (const analysis::EdgeAnalysis& edge : analysis.edges) judge_edge(body_id, edge, spec, options.include_samples, out);
  for (const analysis::FaceAnalysis& face : analysis.faces) {
    judge_face(body_id, face, analysis.diagonal, spec, options.include_control_net, out);
  }
}

}  // namespace lv::surface_analysis
