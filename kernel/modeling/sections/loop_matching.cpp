/*
 * Brings a set of loops to one segment count in two independent ways. Resampling merges the vertex
 * fractions of all loops into clusters and splits each segment at the clusters between its ends,
 * which keeps the shapes. The biarc way replaces the shapes: it walks from 0 to 1 over intervals
 * shared by all loops, fits two tangent pieces per loop and interval, and halves an interval as
 * soon as one loop cannot be fitted. It gives up when the intervals become too narrow or too many.
 */
#include "kernel/modeling/sections/loop_matching.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/core.h>

#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/modeling/sections/loop_distance.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

namespace {

using core::Point3;
using core::Vector3;

// Split fractions stay this far inside a segment.
constexpr double kMatchSplitMargin = 1e-9;
// Joints whose unit tangents have a larger dot product are smooth.
constexpr double kSmoothJoint = 0.999999;
// The first intervals of the biarc search, and the narrowest one.
constexpr std::size_t kBiarcStartIntervals = 8;
constexpr double kMinBiarcInterval = 1e-6;
// Segments per loop the biarc search may spend, per segment of the longest
// input loop.
constexpr std::size_t kBiarcBudgetFactor = 8;
// Deviation tolerance of a biarc: relative to the loop length, with a floor.
constexpr double kBiarcRelativeTolerance = 1e-6;
constexpr double kBiarcMinTolerance = 1e-7;
// Tangent dot products this close to 1 are parallel.
constexpr double kParallelTangents = 1e-12;
// A biarc segment shorter than this fraction of the chord is degenerate.
constexpr double kMinBiarcSegment = 1e-9;
// The perpendicular part of a chord below this fraction of it is a line.
constexpr double kStraightChord = 1e-9;
// Cubic tangent difference step, in length fraction.
constexpr double kMatchTangentStep = 1e-4;
// Samples of a cubic when measuring a distance to it.
constexpr std::size_t kCubicDistanceSamples = 64;
constexpr double kTiny = 1e-300;

struct Entry {
  double parameter;
  std::size_t loop;
  std::size_t vertex;
};


Vector3 unit_or_x_axis(Vector3 v) {
  const double m = core::magnitude(v);
  if (!(m > kDegenerateLength) || !std::isfinite(m)) return Vector3::unit_x();
  return v / m;
}

Vector3 segment_tangent_at(const Segment3& s, double t) {
  if (const auto* l = std::get_if<segment::Line>(&s)) return unit_or_x_axis(l->to - l->from);
  if (std::holds_alternative<segment::Arc>(s)) {
    const auto f = segment_arc_frame(s);
    if (!f) return Vector3::unit_x();
    const double angle = t * f->sweep;
    return unit_or_x_axis(f->x_axis * -std::sin(angle) + f->y_axis * std::cos(angle));
  }
  const Vector3 d = segment_point_at(s, std::min(t + kMatchTangentStep, 1.0)) -
                    segment_point_at(s, std::max(t - kMatchTangentStep, 0.0));
  const double m = core::magnitude(d);
  if (m > kDegenerateLength && std::isfinite(m)) return d / m;
  const auto [start, end] = segment_end_tangents(s);
  return t < 0.5 ? start : end;
}

}  // namespace

std::vector<std::vector<double>> loop_vertex_parameters(const std::vector<SectionLoop>& loops) {
  std::vector<std::vector<double>> out;
  out.reserve(loops.size());
  for (const auto& loop : loops) {
    const std::vector<double> cum = cumulative_lengths(loop).table;
    const double total = cum.back();
    std::vector<double> params(loop.size());
    for (std::size_t i = 0; i < loop.size(); ++i) params[i] = cum[i] / total;
    out.push_back(std::move(params));
  }
  return out;
}

// Sweeps the vertices of all loops in increasing order. Within one loop the cluster indices
// strictly increase, which resample_loops relies on to know how many cuts fall inside a segment.
VertexClusters cluster_vertex_parameters(const std::vector<std::vector<double>>& parameters) {
  std::vector<Entry> entries;
  for (std::size_t l = 0; l < parameters.size(); ++l) {
    for (std::size_t v = 0; v < parameters[l].size(); ++v) entries.push_back({parameters[l][v], l, v});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return core::total_order_less(a.parameter, b.parameter); });

  VertexClusters result;
  result.vertex_map.resize(parameters.size());
  for (std::size_t l = 0; l < parameters.size(); ++l) result.vertex_map[l].assign(parameters[l].size(), 0);

  struct Cluster {
    double first;
    double sum;
    std::size_t count;
    std::vector<std::size_t> loops;
  };
  std::vector<Cluster> clusters;
  for (const Entry& e : entries) {
    bool joins = false;
    if (!clusters.empty()) {
      const Cluster& c = clusters.back();
      // Measured from the first member, so a cluster cannot creep along a row of close vertices:
      // 0.25 and 0.25005 of two loops join and average to 0.250025, while 0.25012 of a third opens
      // a new one. A loop may enter only once, or two of its vertices would share an index and its
      // segment count would fall short.
      joins = e.parameter < c.first + kClusterWidth &&
              std::find(c.loops.begin(), c.loops.end(), e.loop) == c.loops.end();
    }
    if (!joins) clusters.push_back(Cluster{e.parameter, 0.0, 0, {}});
    Cluster& c = clusters.back();
    c.sum += e.parameter;
    ++c.count;
    c.loops.push_back(e.loop);
    result.vertex_map[e.loop][e.vertex] = clusters.size() - 1;
  }
  result.parameters.reserve(clusters.size());
  for (const Cluster& c : clusters) result.parameters.push_back(c.sum / static_cast<double>(c.count));
  return result;
}

std::expected<std::vector<SectionLoop>, std::string> resample_loops(const std::vector<SectionLoop>& loops) {
  const auto params = loop_vertex_parameters(loops);
  const VertexClusters clusters = cluster_vertex_parameters(params);
  const std::size_t k_total = clusters.parameters.size();
  std::vector<SectionLoop> out;
  out.reserve(loops.size());
  for (std::size_t l = 0; l < loops.size(); ++l) {
    const SectionLoop& loop = loops[l];
    const std::size_t n = loop.size();
    SectionLoop result;
    for (std::size_t j = 0; j < n; ++j) {
      double h = params[l][j];
      const double e_param = j + 1 < n ? params[l][j + 1] : 1.0;
      // The clusters strictly between this segment's two vertices. With four clusters and vertices
      // mapped to 0 and 2, the first segment is cut at cluster 1 and the second at cluster 3,
      // giving four segments.
      const std::size_t from = clusters.vertex_map[l][j] + 1;
      const std::size_t to = j + 1 < n ? clusters.vertex_map[l][j + 1] : k_total;
      const double margin = (e_param - h) * kMatchSplitMargin;
      Segment3 rest = loop[j];
      for (std::size_t c = from; c < to; ++c) {
        // A cluster's mean can lie slightly outside this loop's own segment, so it is pulled
        // inside before it becomes a cut.
        const double r = std::clamp(clusters.parameters[c], h + margin, e_param - margin);
        // h moves along with each cut, so the fraction refers to the remaining piece: for a
        // segment from 0 to 0.5, cuts at 0.1 and 0.3 give 0.2 and then 0.2 / 0.4 = 0.5.
        double f = std::clamp((r - h) / (e_param - h), kMatchSplitMargin, 1.0 - kMatchSplitMargin);
        // A segment of no length has no fraction: split it in the middle.
        if (std::isnan(f)) f = 0.5;
        auto [first, second] = split_segment(rest, f);
        result.push_back(std::move(first));
        rest = std::move(second);
        h = r;
      }
      result.push_back(std::move(rest));
    }
    // The pieces add up to the cluster count only if the loop's first vertex lies in cluster 0.
    if (result.size() != k_total) {
      return std::unexpected(
          fmt::format("internal: section loop resampled to {} segments, expected {}", result.size(), k_total));
    }
    out.push_back(std::move(result));
  }
  return out;
}

bool loops_are_smooth(const std::vector<SectionLoop>& loops) {
  for (const auto& loop : loops) {
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Vector3 end = segment_end_tangents(loop[i]).second;
      const Vector3 start = segment_end_tangents(loop[(i + 1) % n]).first;
      // The threshold allows about 0.08 degrees of turn; a NaN tangent counts as a corner.
      if (!(core::dot(end, start) > kSmoothJoint)) return false;
    }
  }
  return true;
}

// f is clamped to [0, 1], and an inner joint belongs to the segment starting there. At f = 1 the
// answer is the end of the last segment with that segment's tangent, not the start of the first.
PointTangent loop_point_at_length(const SectionLoop& loop, double f) {
  if (loop.empty()) return {Point3::origin(), Vector3::unit_x()};
  const std::vector<double> cum = cumulative_lengths(loop).table;
  const double total = cum.back();
  double x = std::clamp(f * total, 0.0, total);
  if (std::isnan(x)) x = 0.0;
  const auto it = std::upper_bound(cum.begin(), cum.end(), x);
  std::size_t i = it == cum.begin() ? 0 : static_cast<std::size_t>(it - cum.begin()) - 1;
  i = std::min(i, loop.size() - 1);
  const double len = cum[i + 1] - cum[i];
  double t = len > 0.0 ? std::clamp((x - cum[i]) / len, 0.0, 1.0) : 0.0;
  if (std::isnan(t)) t = 0.0;
  return {segment_point_at(loop[i], t), segment_tangent_at(loop[i], t)};
}

Segment3 tangent_arc_to_point(Point3 p, Vector3 t, Point3 q) {
  const Vector3 d = q - p;
  const double m = core::dot(d, t);
  const Vector3 perp = d - t * m;
  const double perp_len = core::magnitude(perp);
  const double d_len = core::magnitude(d);
  if (perp_len <= std::max(d_len, kTiny) * kStraightChord) return segment::Line{p, q};
  const Vector3 u = perp / perp_len;
  // The centre lies at p + u * r, and equal distances to p and q require |d|^2 = 2 r (d . u). For
  // p = (0, 0), t = (1, 0), q = (1, 1) this gives r = 2 / 2 = 1 and the centre (0, 1).
  const double r = core::magnitude2(d) / (2.0 * core::dot(d, u));
  const Point3 z = p + u * r;
  const Point3 chord_mid = p + d * 0.5;
  const Vector3 toward = chord_mid - z;
  const double toward_len = core::magnitude(toward);
  Vector3 w = toward_len > 0.0 && std::isfinite(toward_len) ? toward / toward_len : -u;
  // With q behind p the arc exceeds a half circle, so its middle lies on the far side of the
  // centre from the chord.
  if (!(m > 0.0)) w = -w;
  return segment::Arc{p, z + w * std::abs(r), q};
}

double point_segment_distance(const Segment3& s, Point3 x) {
  if (const auto* l = std::get_if<segment::Line>(&s)) {
    return core::segment_distance(x, l->from, l->to, kTiny);
  }
  if (const auto* a = std::get_if<segment::Arc>(&s)) {
    const auto f = segment_arc_frame(s);
    if (f) {
      const Vector3 rel = x - f->center;
      const double h = core::dot(rel, f->normal);
      const double px = core::dot(rel, f->x_axis);
      const double py = core::dot(rel, f->y_axis);
      double angle = std::atan2(py, px);
      // atan2 answers within half a turn either way, while the sweep counts up from x_axis: -90
      // degrees must read 270 to fall within a sweep of 300.
      if (angle < 0.0) angle += 2.0 * std::numbers::pi;
      if (angle <= f->sweep) {
        const double rho = std::hypot(px, py);
        return std::hypot(rho - f->radius, h);
      }
    }
    return std::min(core::distance(x, a->start), core::distance(x, a->end));
  }
  const auto& c = std::get<segment::Cubic>(s);
  const CubicLengthTable table = cubic_length_table(c);
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k <= kCubicDistanceSamples; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(kCubicDistanceSamples);
    best = std::min(best, core::distance(x, cubic_point(c, cubic_parameter_at_length(table, t))));
  }
  return best;
}

std::optional<std::pair<Segment3, Segment3>> next_biarc_span(const SectionLoop& loop, double a, double b) {
  const double total = cumulative_lengths(loop).total;
  const double tol = std::max(total * kBiarcRelativeTolerance, kBiarcMinTolerance);
  const PointTangent start = loop_point_at_length(loop, a);
  // Reading the last interval's end at 0 makes it share point and tangent with the first
  // interval's start, so the chain closes.
  const PointTangent end = loop_point_at_length(loop, b >= 1.0 ? 0.0 : b);
  const Point3 p0 = start.point;
  const Point3 p1 = end.point;
  const Vector3 t0 = start.tangent;
  const Vector3 t1 = end.tangent;
  const Vector3 v = p1 - p0;
  // n is |t0 - t1|^2. The arcs join halfway between p0 + t0 * d and p1 - t1 * d when those points
  // are 2d apart, which gives n d^2 + 2 s d = |v|^2. For a quarter of the unit circle n, s and
  // |v|^2 are all 2, so d = 0.414 and the joint falls on the circle at 45 degrees.
  const double n = 2.0 * (1.0 - core::dot(t0, t1));
  double d = 0.0;
  // With parallel tangents the quadratic term vanishes and the division by n would fail; the
  // linear rest has a positive root only if the chord runs forwards.
  if (n < kParallelTangents) {
    const double w = core::dot(v, t0);
    if (!(w > 0.0)) return std::nullopt;
    d = core::magnitude2(v) / (4.0 * w);
  } else {
    const double s = core::dot(v, t0 + t1);
    d = (std::sqrt(core::magnitude2(v) * n + s * s) - s) / n;
  }
  if (!(d > 0.0) || !std::isfinite(d)) return std::nullopt;
  const Point3 joint = core::to_point((core::to_vector(p0 + t0 * d) + core::to_vector(p1 - t1 * d)) * 0.5);
  Segment3 first = tangent_arc_to_point(p0, t0, joint);
  // Built backwards from p1 and then reversed, so that it arrives at p1 along t1 and meets the
  // first piece smoothly at the joint.
  Segment3 second = reversed_segment(tangent_arc_to_point(p1, -t1, joint));
  const double min_len = core::magnitude(v) * kMinBiarcSegment;
  if (!(segment_length(first) > min_len) || !(segment_length(second) > min_len)) return std::nullopt;
  for (std::size_t k = 1; k < 8; ++k) {
    const double f = a + (b - a) * static_cast<double>(k) / 8.0;
    const Point3 x = loop_point_at_length(loop, f).point;
    const double d1 = point_segment_distance(first, x);
    const double d2 = point_segment_distance(second, x);
    double dist = std::isnan(d1) ? d2 : (std::isnan(d2) ? d1 : std::min(d1, d2));
    if (!(dist <= tol)) return std::nullopt;
  }
  return std::pair{std::move(first), std::move(second)};
}

std::optional<std::vector<SectionLoop>> approximate_loops_by_biarcs(const std::vector<SectionLoop>& loops) {
  if (loops.empty()) return std::vector<SectionLoop>{};
  std::size_t m = 0;
  for (const auto& l : loops) m = std::max(m, l.size());
  const std::size_t budget = kBiarcBudgetFactor * m;
  // The top of the stack is its back; intervals are worked from 0 towards 1.
  std::vector<std::pair<double, double>> stack;
  for (std::size_t k = kBiarcStartIntervals; k-- > 0;) {
    stack.emplace_back(static_cast<double>(k) / kBiarcStartIntervals, static_cast<double>(k + 1) / kBiarcStartIntervals);
  }
  std::vector<SectionLoop> out(loops.size());
  std::vector<std::pair<Segment3, Segment3>> spans;
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    spans.clear();
    bool all = true;
    for (const auto& loop : loops) {
      auto span = next_biarc_span(loop, a, b);
      if (!span) {
        all = false;
        break;
      }
      spans.push_back(std::move(*span));
    }
    if (all) {
      stack.pop_back();
      for (std::size_t l = 0; l < loops.size(); ++l) {
        out[l].push_back(std::move(spans[l].first));
        out[l].push_back(std::move(spans[l].second));
      }
      continue;
    }
    if (b - a < kMinBiarcInterval) return std::nullopt;
    // Two segments for each pending interval plus those already written. If the longest loop has
    // one segment, the budget of 8 is below the 16 of the first intervals and any failed fit ends
    // the search; with four segments it is 32 and leaves room to halve.
    if (2 * stack.size() + out[0].size() > budget) return std::nullopt;
    const double mid = (a + b) / 2.0;
    // The far half stays below and the near half goes on top, which keeps the output in loop
    // order.
    stack.back() = {mid, b};
    stack.emplace_back(a, mid);
  }
  return out;
}

std::vector<Vector3> normalized_loop_vertices(const SectionLoop& loop) {
  const Point3 c = loop_centroid_and_area(loop).centroid;
  std::vector<Vector3> out;
  out.reserve(loop.size());
  double sum = 0.0;
  for (const Segment3& s : loop) {
    const Vector3 d = segment_start(s) - c;
    sum += core::magnitude2(d);
    out.push_back(d);
  }
  // A square of side 2 has its corners sqrt(2) from the centroid, so they come out at length 1.
  // The floor lets a loop whose vertices all lie at the centroid give zero vectors.
  const double rms = loop.empty() ? kTiny : std::max(std::sqrt(sum / static_cast<double>(loop.size())), kTiny);
  for (Vector3& v : out) v /= rms;
  return out;
}

std::vector<SectionLoop> repeat_segments(const SectionLoop& loop, std::size_t n) {
  return std::vector<SectionLoop>(n, loop);
}

}  // namespace lv::sections
