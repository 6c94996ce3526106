/*
 * Measures, samples, splits and reverses the lines, arcs and cubics that loops are made of.
 * Positions are given as a fraction t of a segment's length: lines and arcs use t directly, while
 * cubics go through a table of summed chords that cubic_length_table builds and
 * cubic_parameter_at_length inverts. Arcs are held as three points, so their circle has to be
 * worked out before use, with a fallback where the points fix none. SegmentEvaluator keeps the
 * table or circle for repeated queries. Loops are sampled into polygons, from which
 * loop_centroid_and_area takes centre and vector area.
 */
#include "kernel/modeling/sections/segments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/fault.hpp"

namespace lv::sections {

namespace {

using core::Point3;
using core::Vector3;

// Floor of a chord length when a length fraction is interpolated within it.
constexpr double kMinChord = 1e-300;
// Samples per arc or cubic in a loop's polygon.
constexpr std::size_t kPolygonSteps = 8;

// False for NaN and infinite vectors too, so what passes can be normalised.
bool usable(const Vector3& v) noexcept {
  const double m = core::magnitude(v);
  return m > kDegenerateLength && std::isfinite(m);
}

Point3 lerp(Point3 a, Point3 b, double t) noexcept { return a + (b - a) * t; }

// Callers pass a share of the sweep, so angle 0 has to be the arc's start, with the frame's x axis
// pointing there from the centre.
Point3 arc_point(const geometry::ArcFrame& f, double angle) noexcept {
  return f.center + f.x_axis * (f.radius * std::cos(angle)) + f.y_axis * (f.radius * std::sin(angle));
}


// A piece of an arc so short that its three points no longer fix a circle
// (a split near an end) is its chord: the arc stands less than its sagitta,
// a fraction of a nanometre, away from it.
Segment3 arc_or_chord(const segment::Arc& a) {
  if (geometry::arc_from_three_points(a.start, a.through, a.end)) return a;
  return segment::Line{a.start, a.end};
}

}  // namespace

Point3 segment_start(const Segment3& s) noexcept {
  return std::visit(
      [](const auto& g) -> Point3 {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, segment::Line>) return g.from;
        else if constexpr (std::is_same_v<T, segment::Arc>) return g.start;
        else return g.p0;
      },
      s);
}

Point3 segment_end(const Segment3& s) noexcept {
  return std::visit(
      [](const auto& g) -> Point3 {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, segment::Line>) return g.to;
        else if constexpr (std::is_same_v<T, segment::Arc>) return g.end;
        else return g.p3;
      },
      s);
}

Segment3 reversed_segment(const Segment3& s) noexcept {
  return std::visit(
      [](const auto& g) -> Segment3 {
        using T = std::decay_t<decltype(g)>;
        // The through point stays in the middle, as the same three points fix the same circle from
        // either end.
        if constexpr (std::is_same_v<T, segment::Line>) return segment::Line{g.to, g.from};
        else if constexpr (std::is_same_v<T, segment::Arc>) return segment::Arc{g.end, g.through, g.start};
        else return segment::Cubic{g.p3, g.p2, g.p1, g.p0};
      },
      s);
}

// Both the order and each piece must turn, or the ends would no longer meet: A-B, B-C, C-A becomes
// A-C, C-B, B-A, still starting at A.
SectionLoop reversed_loop(const SectionLoop& loop) {
  SectionLoop out;
  out.reserve(loop.size());
  for (auto it = loop.rbegin(); it != loop.rend(); ++it) out.push_back(reversed_segment(*it));
  return out;
}

// At u = 0 and u = 1 three of the weights are exactly 0 and the fourth is 1, so finite end points
// come back without rounding.
Point3 cubic_point(const segment::Cubic& c, double u) noexcept {
  const double v = 1.0 - u;
  const double b0 = v * v * v;
  const double b1 = 3.0 * u * v * v;
  const double b2 = 3.0 * u * u * v;
  const double b3 = u * u * u;
  return Point3{b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x,
                b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y,
                b0 * c.p0.z + b1 * c.p1.z + b2 * c.p2.z + b3 * c.p3.z};
}

// Entry k is the summed chord length from u = 0 to chord k's end, starting from 0 and never
// falling for finite points, as the binary search in cubic_parameter_at_length needs. The last
// entry stands for the whole length.
CubicLengthTable cubic_length_table(const segment::Cubic& c) noexcept {
  CubicLengthTable table{};
  Point3 previous = cubic_point(c, 0.0);
  for (std::size_t k = 1; k <= kCubicLengthChords; ++k) {
    const Point3 p = cubic_point(c, static_cast<double>(k) / static_cast<double>(kCubicLengthChords));
    table[k] = table[k - 1] + core::distance(previous, p);
    previous = p;
  }
  return table;
}

// Finds the chord that holds the wanted length and interpolates within it. With p0, p1 and p2 at 0
// and p3 at distance 1 the position is u cubed, so t = 0.125 meets table entry 64 and gives u =
// 64/128 = 0.5.
double cubic_parameter_at_length(const CubicLengthTable& table, double t) noexcept {
  t = std::clamp(t, 0.0, 1.0);
  // The clamp lets NaN through, so it is caught afterwards.
  if (std::isnan(t)) t = 0.0;
  const double total = table.back();
  // A cubic shrunk to one point has no lengths to divide by; t then serves as the parameter.
  if (!(total > 0.0)) return t;
  const double target = t * total;
  // The last chord start at or below the target, within chords 0 .. 127.
  const auto it = std::upper_bound(table.begin(), table.end(), target);
  std::size_t k = it == table.begin() ? 0 : static_cast<std::size_t>(it - table.begin()) - 1;
  // At t = 1 the search runs off the end; the cap puts k back on the last chord, where f is 1 and
  // the result 1. Should that chord have no length, kMinChord keeps the division from being 0 / 0.
  k = std::min(k, kCubicLengthChords - 1);
  const double f = std::clamp((target - table[k]) / std::max(table[k + 1] - table[k], kMinChord), 0.0, 1.0);
  return (static_cast<double>(k) + f) / static_cast<double>(kCubicLengthChords);
}

std::optional<geometry::ArcFrame> segment_arc_frame(const Segment3& s) noexcept {
  const auto* a = std::get_if<segment::Arc>(&s);
  if (a == nullptr) return std::nullopt;
  return geometry::arc_from_three_points(a->start, a->through, a->end);
}

double segment_length(const Segment3& s) noexcept {
  return std::visit(
      [](const auto& g) -> double {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, segment::Line>) {
          return core::distance(g.from, g.to);
        } else if constexpr (std::is_same_v<T, segment::Arc>) {
          const auto f = geometry::arc_from_three_points(g.start, g.through, g.end);
          // An arc without a circle has length 0, in step with segment_point_at, which holds it at
          // its start for every t.
          return f ? f->radius * f->sweep : 0.0;
        } else {
          return cubic_length_table(g).back();
        }
      },
      s);
}

// Only cubics clamp t to 0..1; lines and arcs run on past their ends. Each call on a cubic builds
// its whole length table, so many points on one cubic are better taken through SegmentEvaluator or
// sample_segment.
Point3 segment_point_at(const Segment3& s, double t) noexcept {
  return std::visit(
      [t](const auto& g) -> Point3 {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, segment::Line>) {
          return lerp(g.from, g.to, t);
        } else if constexpr (std::is_same_v<T, segment::Arc>) {
          const auto f = geometry::arc_from_three_points(g.start, g.through, g.end);
          return f ? arc_point(*f, t * f->sweep) : g.start;
        } else {
          return cubic_point(g, cubic_parameter_at_length(cubic_length_table(g), t));
        }
      },
      s);
}

SegmentEvaluator::SegmentEvaluator(const Segment3& segment) : segment_(segment) {
  if (const auto* c = std::get_if<segment::Cubic>(&segment_)) {
    table_ = cubic_length_table(*c);
    length_ = table_.back();
  } else if (const auto* a = std::get_if<segment::Arc>(&segment_)) {
    frame_ = geometry::arc_from_three_points(a->start, a->through, a->end);
    length_ = frame_ ? frame_->radius * frame_->sweep : 0.0;
  } else {
    length_ = segment_length(segment_);
  }
}

// Has to give the same points as segment_point_at, including the start for an arc without a
// circle; a change to one belongs in the other.
Point3 SegmentEvaluator::point_at(double t) const noexcept {
  if (const auto* l = std::get_if<segment::Line>(&segment_)) return lerp(l->from, l->to, t);
  if (const auto* a = std::get_if<segment::Arc>(&segment_)) return frame_ ? arc_point(*frame_, t * frame_->sweep) : a->start;
  return cubic_point(std::get<segment::Cubic>(segment_), cubic_parameter_at_length(table_, t));
}

// Both halves share one computed cut point, and the outer ends are copied from the segment, so no
// gap opens between them or towards the neighbours in a loop.
std::pair<Segment3, Segment3> split_segment(const Segment3& s, double t) {
  if (const auto* l = std::get_if<segment::Line>(&s)) {
    const Point3 p = lerp(l->from, l->to, t);
    return {segment::Line{l->from, p}, segment::Line{p, l->to}};
  }
  if (const auto* a = std::get_if<segment::Arc>(&s)) {
    const auto frame = geometry::arc_from_three_points(a->start, a->through, a->end);
    // Without a circle the arc is cut along its chord and comes back as two lines.
    if (!frame) return split_segment(segment::Line{a->start, a->end}, t);
    const geometry::ArcFrame& f = *frame;
    const Point3 mid = arc_point(f, t * f.sweep);
    // The through points sit at the middle angle of each part: a sweep of 90 degrees cut at t =
    // 0.5 has its cut at 45 and through points at 22.5 and 67.5.
    return {arc_or_chord(segment::Arc{a->start, arc_point(f, t * f.sweep / 2.0), mid}),
            arc_or_chord(segment::Arc{mid, arc_point(f, (1.0 + t) * f.sweep / 2.0), a->end})};
  }
  const auto& c = std::get<segment::Cubic>(s);
  const double u = cubic_parameter_at_length(cubic_length_table(c), t);
  // de Casteljau at u.
  const Point3 a01 = lerp(c.p0, c.p1, u);
  const Point3 a12 = lerp(c.p1, c.p2, u);
  const Point3 a23 = lerp(c.p2, c.p3, u);
  const Point3 b0 = lerp(a01, a12, u);
  const Point3 b1 = lerp(a12, a23, u);
  const Point3 m = lerp(b0, b1, u);
  return {segment::Cubic{c.p0, a01, b0, m}, segment::Cubic{m, b1, a23, c.p3}};
}

// Gives n + 1 points with both ends included, evenly spaced by length; n = 0 is refused because
// the steps divide by it.
std::vector<Point3> sample_segment(const Segment3& s, std::size_t n) {
  if (n == 0) throw core::KernelFault("a segment is sampled with no steps");
  std::vector<Point3> out;
  out.reserve(n + 1);
  // Cubics build their length table once for all samples.
  if (const auto* c = std::get_if<segment::Cubic>(&s)) {
    const CubicLengthTable table = cubic_length_table(*c);
    for (std::size_t k = 0; k < n; ++k) {
      out.push_back(cubic_point(*c, cubic_parameter_at_length(table, static_cast<double>(k) / static_cast<double>(n))));
    }
    out.push_back(cubic_point(*c, cubic_parameter_at_length(table, 1.0)));
    return out;
  }
  for (std::size_t k = 0; k < n; ++k) out.push_back(segment_point_at(s, static_cast<double>(k) / static_cast<double>(n)));
  out.push_back(segment_point_at(s, 1.0));
  return out;
}

// Unit tangents in the running direction at start and end. A segment with no usable direction
// yields the x axis, which callers cannot tell from a real tangent.
std::pair<Vector3, Vector3> segment_end_tangents(const Segment3& s) {
  const Vector3 fallback = Vector3::unit_x();
  if (const auto* l = std::get_if<segment::Line>(&s)) {
    const Vector3 d = l->to - l->from;
    if (!usable(d)) return {fallback, fallback};
    const Vector3 u = core::normalize(d);
    return {u, u};
  }
  if (const auto* a = std::get_if<segment::Arc>(&s)) {
    const auto frame = geometry::arc_from_three_points(a->start, a->through, a->end);
    if (!frame) return segment_end_tangents(segment::Line{a->start, a->end});
    const geometry::ArcFrame& f = *frame;
    // The derivative of the circle at angle 0 and at the sweep: a quarter turn leaves along the y
    // axis and arrives along minus the x axis.
    return {f.y_axis, f.x_axis * -std::sin(f.sweep) + f.y_axis * std::cos(f.sweep)};
  }
  const auto& c = std::get<segment::Cubic>(s);
  const auto first_usable = [&](std::initializer_list<Vector3> candidates) {
    for (const Vector3& v : candidates) {
      if (usable(v)) return core::normalize(v);
    }
    return fallback;
  };
  // When the nearest control point coincides with the end, the curve leaves towards the next
  // distinct one: with p0 = p1 = (0, 0, 0) and p2 = (0, 2, 0) the start tangent is (0, 1, 0).
  return {first_usable({c.p1 - c.p0, c.p2 - c.p0, c.p3 - c.p0}), first_usable({c.p3 - c.p2, c.p3 - c.p1, c.p3 - c.p0})};
}

std::vector<Point3> loop_polygon(const SectionLoop& loop) {
  std::vector<Point3> out;
  for (const Segment3& s : loop) {
    if (std::holds_alternative<segment::Line>(s)) {
      out.push_back(segment_start(s));
      continue;
    }
    std::vector<Point3> samples = sample_segment(s, kPolygonSteps);
    // The last sample is left out because the next segment adds it as its start. A circle of four
    // arcs gives 32 points.
    out.insert(out.end(), samples.begin(), samples.end() - 1);
  }
  return out;
}

// The centroid is the mean of the polygon's points, not of its area, so finely sampled curves
// weigh more than lines. An empty loop returns a NaN centroid and zero area.
CentroidArea loop_centroid_and_area(const SectionLoop& loop) {
  const std::vector<Point3> polygon = loop_polygon(loop);
  CentroidArea result{Point3{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::quiet_NaN()},
                      Vector3::zero()};
  if (polygon.empty()) return result;
  Vector3 sum = Vector3::zero();
  for (const Point3& p : polygon) sum += core::to_vector(p);
  const double n = static_cast<double>(polygon.size());
  const Point3 g{sum.x / n, sum.y / n, sum.z / n};
  Vector3 area = Vector3::zero();
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point3& a = polygon[i];
    const Point3& b = polygon[(i + 1) % polygon.size()];
    // Sums triangles fanned from g; measuring from g keeps the factors small for loops far from
    // the origin. The square (0, 0), (2, 0), (2, 2), (0, 2) has g = (1, 1) and four products of 2,
    // which halve to an area of 4 along z.
    area += core::cross(a - g, b - g);
  }
  result.centroid = g;
  result.area = area * 0.5;
  return result;
}

}  // namespace lv::sections
