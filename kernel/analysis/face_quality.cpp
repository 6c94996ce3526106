/*
 * Measures one face: the length of its boundary, its area, curvature samples, its width and the
 * breaks in smoothness along its knot lines. The boundary and the control net come first because
 * they need no mesh, and a face without triangles returns right after them with a note. Otherwise
 * curvature is sampled at mesh vertices and then on a parameter grid, where a cell index over the
 * triangles tells which grid points lie on the face. Those points also give the width, as twice
 * the largest distance found to the boundary chords. Knot lines come last and reuse the same cell
 * index.
 */
#include "kernel/analysis/face_quality.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "kernel/adapter/face_samples.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/kind_names.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::analysis {

namespace {

using core::Point3;
using core::Vector3;
using modeling::ParameterPair;

using lv::core::kNaN;
// A floor for cell sizes and doubled triangle areas, which keeps a box without width from causing
// a division by zero.
constexpr double kTiny = 1e-300;

// floor((x - origin) / step) as a cell index clamped to 0 .. n - 1; x must
// be a number.
std::size_t clamped_cell(double x, double origin, double step, std::size_t n) {
  // The clamp happens while the value is still a double, because converting a negative or
  // oversized double to an unsigned integer is undefined. With origin 0, step 0.1 and n = 10, x =
  // 1 floors to 10 and lands in cell 9.
  const double cell = std::floor((x - origin) / step);
  return static_cast<std::size_t>(std::clamp(cell, 0.0, static_cast<double>(n - 1)));
}

// s * ((v - a.v)(b.u - a.u) - (u - a.u)(b.v - a.v)) >= tolerance: (u, v)
// on the inner side of the edge a -> b.
bool inside_edge(const ParameterPair& a, const ParameterPair& b, double u, double v, double sign, double tolerance) {
  // The cross product is twice the signed area of a, b and the point. For a = (0, 0), b = (1, 0)
  // and the point (0.5, 0.25) it is 0.25, so with sign 1 the point is inside.
  return sign * ((v - a.second) * (b.first - a.first) - (u - a.first) * (b.second - a.second)) >= tolerance;
}

struct Segment {
  Point3 a;
  Point3 b;
};

double distance2_to_segment(const Point3& p, const Segment& s) {
  const Vector3 d = s.b - s.a;
  const double len2 = core::magnitude2(d);
  // A chord without length has no direction to project on, so the distance is taken to its start.
  if (!(len2 > 0.0)) return core::distance2(p, s.a);
  // The clamp keeps the foot on the chord. For a chord from x = 0 to x = 2 and p = (3, 1, 0), t is
  // 6 / 4 and becomes 1, which gives a squared distance of 2 from the far end.
  const double t = std::clamp(core::dot(p - s.a, d) / len2, 0.0, 1.0);
  return core::distance2(p, s.a + d * t);
}

// The face's boundary as chords, grouped by edge with each group's box, so
// that a distance scan can visit the edges nearest first and skip those
// that cannot come closer.
class BoundaryChords {
 public:
  explicit BoundaryChords(const topology::Face& face) {
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : adapter::face_boundary_edges(wire, face.orientation)) {
        const std::vector<Point3> points = meshing::edge_sample_points(edge, kBoundaryEdgeSegments);
        // The box starts inverted so that the first point sets both corners. The group's chords
        // will begin at the current end of the shared list, which is why one edge is finished
        // before the next starts.
        Group group{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, segments_.size(), 0};
        for (std::size_t k = 1; k < points.size(); ++k) {
          perimeter_ += core::distance(points[k - 1], points[k]);
          segments_.push_back({points[k - 1], points[k]});
          ++group.count;
        }
        for (const Point3& p : points) {
          group.lo = {std::fmin(group.lo.x, p.x), std::fmin(group.lo.y, p.y), std::fmin(group.lo.z, p.z)};
          group.hi = {std::fmax(group.hi.x, p.x), std::fmax(group.hi.y, p.y), std::fmax(group.hi.z, p.z)};
        }
        groups_.push_back(group);
      }
    }
  }

  // The summed chord lengths.
  double perimeter() const { return perimeter_; }

  // The smallest squared distance from p to a chord, or any value at most
  // `enough` as soon as one chord comes that close (infinite without
  // chords). The groups are visited nearest box first, and the scan ends
  // once no box can hold a nearer chord; a chord with a coordinate that is
  // not a number is never nearest, as in a plain scan.
  double nearest2(const Point3& p, double enough) {
    // The order list is a member so that its memory is reused from sample to sample. This makes
    // the query a changing call, so one object must not serve two threads at once.
    order_.clear();
    std::optional<std::size_t> first;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      order_.push_back({box_distance2(p, groups_[g]), g});
      // The strict comparison keeps the earliest group among equal distances.
      if (!first || core::total_order_less(order_[g].first, order_[*first].first)) first = g;
    }
    double nearest = INFINITY;
    if (!first) return nearest;
    // The nearest box alone settles most samples; the rest are sorted only
    // when it does not.
    if (scan(groups_[*first], p, enough, nearest)) return nearest;
    // Ties keep the boundary's order, so the visiting order is fixed.
    std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) {
      return core::total_order_less(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    // Since the scan can stop at `enough`, the result is exact only when it is above that value.
    for (const auto& [bound, g] : order_) {
      // Boxes come nearest first: once one lies no nearer than the nearest
      // chord, none after it can hold a nearer one.
      if (bound >= nearest) break;
      // The first group has been scanned already, so it is passed over here.
      if (g != *first && scan(groups_[g], p, enough, nearest)) return nearest;
    }
    return nearest;
  }

 private:
  struct Group {
    Point3 lo;
    Point3 hi;
    std::size_t first = 0;
    std::size_t count = 0;
  };

  // Lowers `nearest` over the group's chords; true as soon as it is at most
  // `enough`.
  bool scan(const Group& group, const Point3& p, double enough, double& nearest) const {
    // The group's chords are consecutive in the shared list, so a start and a count are enough to
    // find them.
    for (std::size_t k = group.first; k < group.first + group.count; ++k) {
      nearest = std::fmin(nearest, distance2_to_segment(p, segments_[k]));
      if (nearest <= enough) return true;
    }
    return false;
  }

  // Zero inside the box, otherwise the squared distance to its nearest face, edge or corner; x = 5
  // against 1 .. 3 adds a gap of 2. A chord lies within the box of its ends, so this never exceeds
  // the distance to a chord of the group.
  static double box_distance2(const Point3& p, const Group& g) {
    const auto gap = [](double x, double lo, double hi) { return x < lo ? lo - x : (x > hi ? x - hi : 0.0); };
    const Vector3 d{gap(p.x, g.lo.x, g.hi.x), gap(p.y, g.lo.y, g.hi.y), gap(p.z, g.lo.z, g.hi.z)};
    return core::magnitude2(d);
  }

  std::vector<Segment> segments_;
  std::vector<Group> groups_;
  std::vector<std::pair<double, std::size_t>> order_;
  double perimeter_ = 0.0;
};

// The area is that of the flat triangles, so on a curved face it depends on how fine the mesh is.
double triangulation_area(const FaceAnalysisContext& context) {
  double area = 0.0;
  for (const auto& [a, b, c] : context.triangles) {
    const Point3& pa = context.points.at(a);
    area += 0.5 * core::magnitude(core::cross(context.points.at(b) - pa, context.points.at(c) - pa));
  }
  return area;
}

// The spline degrees of a surface: knot count - control points - 1 in each
// direction (0 for a malformed count).
std::size_t degree_of(std::size_t knots, std::size_t points) { return knots > points ? knots - points - 1 : 0; }

template <class P>
std::pair<std::size_t, std::size_t> spline_degrees(const geometry::BsplineSurface<P>& s) {
  // Rows run along u and columns along v, and the first row stands for the column count. Eight u
  // knots over four rows give degree 8 - 4 - 1 = 3.
  const std::size_t rows = s.control_points.size();
  const std::size_t cols = rows == 0 ? 0 : s.control_points[0].size();
  return {degree_of(s.knot_vecs.first.size(), rows), degree_of(s.knot_vecs.second.size(), cols)};
}

// The u and v knot jumps of a B-spline or NURBS surface; none for the rest.
std::pair<std::vector<double>, std::vector<double>> surface_knot_jumps(const geometry::Surface& surface) {
  // Both spline types name their knots and control points alike, so one generic lambda serves
  // them.
  const auto jumps = [](const auto& s) {
    const auto [p, q] = spline_degrees(s);
    return std::pair{knot_jumps(s.knot_vecs.first, p), knot_jumps(s.knot_vecs.second, q)};
  };
  if (const auto* b = std::get_if<geometry::BsplineSurface<Point3>>(&surface)) return jumps(*b);
  if (const auto* n = std::get_if<geometry::NurbsSurface>(&surface)) return jumps(*n);
  return {};
}

// One side of a knot line at a station: the normal curvature across the
// line (in the direction of the parameter derivative across it), the
// normal and the point.
struct KnotSide {
  double curvature = 0.0;
  Vector3 normal;
  Point3 point;
};

// Gives nothing when the frame is missing, the derivative across the line vanishes or the
// curvature is undefined, so a caller never compares against a NaN.
std::optional<KnotSide> knot_side(const modeling::FaceView& view, ParameterPair uv, bool along_u) {
  const auto frame = modeling::face_surface_frame(view, uv);
  if (!frame) return std::nullopt;
  const Vector3 across = along_u ? frame->du : frame->dv;
  const double len = core::magnitude(across);
  if (!(len > 0.0)) return std::nullopt;
  const double kappa = normal_curvature_along(*frame, across / len);
  if (!std::isfinite(kappa)) return std::nullopt;
  return KnotSide{kappa, frame->normal, frame->point};
}

// The jump and kink across the line at `value` over 17 stations inside the
// face; none when no station could be measured.
std::optional<KnotLine> measure_knot_line(const modeling::FaceView& view, const FaceDomainGrid& domain,
                                          const ParameterBox& box, double value, bool along_u) {
  // The two sides are evaluated a small fraction of the box width away from the line, because on
  // the knot itself the second derivatives may have two values.
  const double offset = (along_u ? box.uend - box.ustart : box.vend - box.vstart) * kKnotLineOffset;
  const double lo = along_u ? box.vstart : box.ustart;
  const double hi = along_u ? box.vend : box.uend;
  KnotLine line;
  line.value = value;
  line.along_u = along_u;
  // Starting below zero lets the first measured station be recorded even when its jump is 0, so
  // the worst point is set whenever a station counts.
  double best = -1.0;
  bool counted = false;
  for (std::size_t s = 0; s < kKnotLineStations; ++s) {
    // Stations sit in the middle of 17 equal strips, which keeps them off the box's ends: over 0
    // .. 17 they fall at 0.5, 1.5 and on to 16.5.
    const double t = lo + (static_cast<double>(s) + 0.5) * (hi - lo) / static_cast<double>(kKnotLineStations);
    const auto at = [&](double k) { return along_u ? ParameterPair{k, t} : ParameterPair{t, k}; };
    const ParameterPair on = at(value);
    // The test is made on the line itself; the two offset points are not tested again.
    if (!domain.contains(on.first, on.second)) continue;
    const auto before = knot_side(view, at(value - offset), along_u);
    if (!before) continue;
    const auto after = knot_side(view, at(value + offset), along_u);
    if (!after) continue;
    counted = true;
    // Rounding can push the dot product of two unit normals just past 1, where acos would return
    // NaN.
    const double angle = std::acos(std::clamp(core::dot(before->normal, after->normal), -1.0, 1.0)) * kDegreesPerRadian;
    line.max_angle_deg = std::max(line.max_angle_deg, angle);
    const double jump = std::abs(before->curvature - after->curvature);
    // The scale and the point belong to the station with the largest jump, while the largest angle
    // is tracked on its own and may come from another station.
    if (jump > best) {
      best = jump;
      line.max_jump = jump;
      line.jump_scale = std::max(std::abs(before->curvature), std::abs(after->curvature));
      line.worst_point = before->point;
    }
  }
  if (!counted) return std::nullopt;
  return line;
}

}  // namespace

// Derives the principal curvatures from the frame's first form (e, f, g) and second form (l, m,
// n). Where the parametrisation is degenerate the sample is kept with its point and normal, and
// its four curvatures are NaN, so readers must test them.
std::optional<CurvatureSample> curvature_sample(const modeling::FaceView& face, ParameterPair uv) {
  const auto frame = modeling::face_surface_frame(face, uv);
  if (!frame) return std::nullopt;
  CurvatureSample sample;
  sample.point = frame->point;
  sample.normal = frame->normal;
  sample.regularity = frame->regularity;
  const double det = frame->e * frame->g - frame->f * frame->f;
  if (det > 0.0 && frame->regularity > kCurvatureRegularity) {
    const double gauss = (frame->l * frame->n - frame->m * frame->m) / det;
    const double mean = (frame->e * frame->n - 2.0 * frame->f * frame->m + frame->g * frame->l) / (2.0 * det);
    // Half the difference of the principal curvatures. Rounding can make the term slightly
    // negative where the two are equal, hence the floor of 0. With e = g = 1, f = m = 0, l = 0.5
    // and n = 0, the mean is 0.25 and the Gaussian curvature 0, so k_max is 0.5 and k_min 0.
    const double spread = std::sqrt(std::max(mean * mean - gauss, 0.0));
    sample.k_max = mean + spread;
    sample.k_min = mean - spread;
    // The normal curvatures along the two parameter lines, which need not be the principal
    // directions.
    sample.k_u = frame->l / frame->e;
    sample.k_v = frame->n / frame->g;
  } else {
    sample.k_max = sample.k_min = sample.k_u = sample.k_v = kNaN;
  }
  if (!core::all_finite(sample.point)) return std::nullopt;
  return sample;
}

// Writes the direction as a * du + b * dv and divides the second form by the first. The division
// makes the direction's length irrelevant, and any part of it along the normal drops out.
double normal_curvature_along(const modeling::SurfaceFrame& frame, core::Vector3 direction) {
  const double det = frame.e * frame.g - frame.f * frame.f;
  if (!(det > 0.0) || frame.regularity < kCurvatureRegularity) return kNaN;
  // The two dot products are turned into a and b by the inverse of the first form. For du = (2, 0,
  // 0), dv = (0, 1, 0) and the direction (1, 0, 0), ru is 2 and det is 4, so a = 0.5 and b = 0.
  const double ru = core::dot(frame.du, direction);
  const double rv = core::dot(frame.dv, direction);
  const double a = (frame.g * ru - frame.f * rv) / det;
  const double b = (frame.e * rv - frame.f * ru) / det;
  const double q = frame.e * a * a + 2.0 * frame.f * a * b + frame.g * b * b;
  // A direction with no part in the tangent plane leaves nothing to divide by.
  if (!(q > 0.0)) return kNaN;
  const double kappa = (frame.l * a * a + 2.0 * frame.m * a * b + frame.n * b * b) / q;
  return std::isfinite(kappa) ? kappa : kNaN;
}

// Lists the interior knots where a spline of this degree may fail to have a continuous second
// derivative: continuity at a knot is the degree less its multiplicity. The knots must be in
// ascending order, and the result is too.
std::vector<double> knot_jumps(const geometry::KnotVec& knots, std::size_t degree) {
  std::vector<double> jumps;
  if (knots.empty()) return jumps;
  const double first = knots.front();
  const double last = knots.back();
  // Relative to the knot range, so rescaling the parameter does not change which knots count as
  // repeated.
  const double tolerance = std::abs(last - first) * kKnotRunTolerance;
  std::size_t i = 0;
  while (i < knots.size()) {
    const double e = knots[i];
    // Counts how often the knot repeats. In the cubic vector 0 0 0 0 1 2 2 3 3 3 3, knot 1 has m =
    // 1 and is left out (3 < 3 fails), while knot 2 has m = 2 and is reported (3 < 4).
    std::size_t m = 1;
    while (i + m < knots.size() && std::abs(knots[i + m] - e) <= tolerance) ++m;
    // degree - m < 2, without leaving the unsigned numbers.
    if (e - first > tolerance && last - e > tolerance && degree < m + 2) jumps.push_back(e);
    i += m;
  }
  return jumps;
}

// Finds the grid interval that holds each jump, for n samples and so n - 1 intervals. Jumps
// outside the range match none.
std::vector<std::size_t> knot_cells(double lo, double hi, std::span<const double> jumps, std::size_t n) {
  std::vector<std::size_t> cells;
  if (n < 2) return cells;
  const double step = (hi - lo) / static_cast<double>(n - 1);
  for (const double k : jumps) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
      // Intervals are open below and closed above: with lo = 0 and a step of 1, a jump at 3
      // belongs to interval 2 and one at 3.5 to interval 3. A jump at lo itself belongs to none.
      if (lo + static_cast<double>(i) * step < k && k <= lo + static_cast<double>(i + 1) * step) {
        // Comparing with the last entry is enough to drop repeats because the jumps arrive in
        // ascending order.
        if (cells.empty() || cells.back() != i) cells.push_back(i);
        break;
      }
    }
  }
  return cells;
}

// Flattens the control points row by row, so the point at row r and column c is at r * cols + c as
// long as the rows are equally long.
std::optional<ControlNet> control_net(const geometry::Surface& surface) {
  const auto net_of = [](const auto& s, bool rational) {
    ControlNet net;
    net.u_knots.assign(s.knot_vecs.first.begin(), s.knot_vecs.first.end());
    net.v_knots.assign(s.knot_vecs.second.begin(), s.knot_vecs.second.end());
    net.rows = s.control_points.size();
    net.cols = net.rows == 0 ? 0 : s.control_points[0].size();
    std::tie(net.u_degree, net.v_degree) = spline_degrees(s);
    net.rational = rational;
    return net;
  };
  if (const auto* b = std::get_if<geometry::BsplineSurface<Point3>>(&surface)) {
    ControlNet net = net_of(*b, false);
    for (const auto& row : b->control_points) net.points.insert(net.points.end(), row.begin(), row.end());
    return net;
  }
  if (const auto* n = std::get_if<geometry::NurbsSurface>(&surface)) {
    ControlNet net = net_of(*n, true);
    for (const auto& row : n->control_points) {
      for (const core::Vector4& h : row) {
        // NURBS points are stored multiplied by their weight: (2, 4, 6) with weight 2 becomes (1,
        // 2, 3). A weight near zero is replaced by 1 for the division alone, and the list below
        // keeps the stored one.
        const double w = std::abs(h.w) <= kTinyWeight ? 1.0 : h.w;
        net.points.push_back({h.x / w, h.y / w, h.z / w});
        net.weights.push_back(h.w);
      }
    }
    return net;
  }
  return std::nullopt;
}

// Builds an index from the cells of an n x n division of the box to the triangles whose parameter
// boxes touch them, so that a point test looks at one cell instead of the whole mesh.
FaceDomainGrid::FaceDomainGrid(const FaceAnalysisContext& context, const ParameterBox& box, std::size_t n)
    : context_(context),
      box_(box),
      n_(n),
      du_(std::max((box.uend - box.ustart) / static_cast<double>(n), kTiny)),
      dv_(std::max((box.vend - box.vstart) / static_cast<double>(n), kTiny)),
      cell_start_(n * n + 1, 0) {
  // Each triangle's cell range, then the cells filled in two passes (counts,
  // then triangles in order) into one list.
  struct Range {
    std::size_t i0, i1, j0, j1;
  };
  std::vector<std::optional<Range>> ranges(context.triangles.size());
  for (std::size_t t = 0; t < context.triangles.size(); ++t) {
    const auto& [a, b, c] = context.triangles[t];
    const ParameterPair& pa = context.uv.at(a);
    const ParameterPair& pb = context.uv.at(b);
    const ParameterPair& pc = context.uv.at(c);
    // Cell numbers can be computed from numbers alone, so a triangle with a NaN corner is left out
    // and never contains a point.
    const bool numbers = !std::isnan(pa.first) && !std::isnan(pa.second) && !std::isnan(pb.first) &&
                         !std::isnan(pb.second) && !std::isnan(pc.first) && !std::isnan(pc.second);
    if (!numbers) continue;
    const double u_lo = std::min({pa.first, pb.first, pc.first});
    const double u_hi = std::max({pa.first, pb.first, pc.first});
    const double v_lo = std::min({pa.second, pb.second, pc.second});
    const double v_hi = std::max({pa.second, pb.second, pc.second});
    // The range is stretched slightly on both sides so that a point accepted within the edge
    // tolerance still finds its triangle across a cell border.
    const Range r{clamped_cell(u_lo - kDomainTolerance * du_, box.ustart, du_, n),
                  clamped_cell(u_hi + kDomainTolerance * du_, box.ustart, du_, n),
                  clamped_cell(v_lo - kDomainTolerance * dv_, box.vstart, dv_, n),
                  clamped_cell(v_hi + kDomainTolerance * dv_, box.vstart, dv_, n)};
    ranges[t] = r;
    for (std::size_t i = r.i0; i <= r.i1; ++i) {
      // The count goes one slot past its cell, so that the running sum turns counts into start
      // offsets: counts 2, 0, 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3.
      for (std::size_t j = r.j0; j <= r.j1; ++j) ++cell_start_[i * n + j + 1];
    }
  }
  for (std::size_t k = 1; k < cell_start_.size(); ++k) cell_start_[k] += cell_start_[k - 1];
  cell_triangles_.resize(cell_start_.back());
  // A copy of the starts serves as write positions, since the starts themselves are still needed
  // for lookups.
  std::vector<std::size_t> fill(cell_start_.begin(), cell_start_.end() - 1);
  for (std::size_t t = 0; t < ranges.size(); ++t) {
    if (!ranges[t]) continue;
    const Range& r = *ranges[t];
    for (std::size_t i = r.i0; i <= r.i1; ++i) {
      for (std::size_t j = r.j0; j <= r.j1; ++j) cell_triangles_[fill[i * n + j]++] = t;
    }
  }
}

bool FaceDomainGrid::contains(double u, double v) const {
  // Tested as doubles first: NaN, and values far outside, never become
  // integers.
  const double fi = std::floor((u - box_.ustart) / du_);
  const double fj = std::floor((v - box_.vstart) / dv_);
  const double n = static_cast<double>(n_);
  // One cell of slack is allowed on each side. A point exactly on the upper end floors to n and is
  // then clamped into the last cell.
  if (!(fi >= -1.0 && fi <= n) || !(fj >= -1.0 && fj <= n)) return false;
  const auto i = static_cast<std::size_t>(std::clamp(fi, 0.0, n - 1.0));
  const auto j = static_cast<std::size_t>(std::clamp(fj, 0.0, n - 1.0));
  const std::size_t cell = i * n_ + j;
  for (std::size_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
    const std::size_t t = cell_triangles_[k];
    const auto& [ia, ib, ic] = context_.triangles[t];
    const ParameterPair& a = context_.uv[ia];
    const ParameterPair& b = context_.uv[ib];
    const ParameterPair& c = context_.uv[ic];
    const double area2 = (c.second - a.second) * (b.first - a.first) - (c.first - a.first) * (b.second - a.second);
    // A triangle with no area in parameter space has no inside and is passed over.
    if (!(std::abs(area2) >= kTiny)) continue;
    // The sign makes the test independent of the winding, so mirrored triangles work as well.
    const double sign = area2 > 0.0 ? 1.0 : -1.0;
    // The bound is slightly negative, so a point on an edge shared by two triangles is not lost to
    // rounding.
    const double tolerance = -kDomainTolerance * std::max(std::sqrt(std::abs(area2)), kTiny);
    if (inside_edge(a, b, u, v, sign, tolerance) && inside_edge(b, c, u, v, sign, tolerance) &&
        inside_edge(c, a, u, v, sign, tolerance)) {
      return true;
    }
  }
  return false;
}

// `contexts` is indexed by face number and must have a slot for this face, though the slot may be
// empty.
FaceAnalysis analyze_face(std::uint32_t face, const adapter::FaceTable& table,
                          std::span<const std::optional<FaceAnalysisContext>> contexts,
                          const SurfaceAnalysisOptions& options) {
  const topology::Face& topo = table.faces.at(face);
  FaceAnalysis out;
  out.face = face;
  const geometry::Surface surface = topo.surface();
  out.kind = geometry::surface_kind_name(surface);
  if (options.include_control_net) out.control_net = control_net(surface);
  BoundaryChords boundary(topo);
  out.perimeter = boundary.perimeter();

  const std::optional<FaceAnalysisContext>& slot = contexts[face];
  if (!slot || slot->triangles.empty()) {
    out.note = std::string(kUntriangulatedNote);
    return out;
  }
  const FaceAnalysisContext& context = *slot;
  const modeling::FaceView view = face_view(context);
  out.area = triangulation_area(context);

  const std::size_t vertices = context.uv.size();
  // Integer division gives the stride: 2.5 times the target gives a stride of 2 and so about 1.25
  // times the target. The sample count stays below twice the target, or at the vertex count if
  // that is smaller.
  const std::size_t step = std::max<std::size_t>(1, vertices / kVertexSampleTarget);
  out.vertex_samples.reserve((vertices + step - 1) / step);
  for (std::size_t i = 0; i < vertices; i += step) {
    if (auto sample = curvature_sample(view, context.uv[i])) out.vertex_samples.push_back(*sample);
  }
  if (!context.uv_box) return out;
  const ParameterBox& box = *context.uv_box;

  const std::size_t n = std::max<std::size_t>(options.grid_size, kMinGridSize);
  // The index divides the box into n cells per direction, while the samples below lie n - 1 steps
  // apart, so a sample's number is not its cell number.
  const FaceDomainGrid domain(context, box, n);
  out.grid_rows = out.grid_cols = n;
  out.grid.resize(n * n);
  const double last = static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double u = box.ustart + static_cast<double>(i) * (box.uend - box.ustart) / last;
    for (std::size_t j = 0; j < n; ++j) {
      const double v = box.vstart + static_cast<double>(j) * (box.vend - box.vstart) / last;
      // The entry stays empty for a point off the face or without a sample, so the grid keeps its
      // full n * n shape with u as the row.
      if (!domain.contains(u, v)) continue;
      const auto sample = curvature_sample(view, {u, v});
      if (!sample) continue;
      out.grid[i * n + j] = sample;
      // The scan may stop as soon as this sample cannot raise the width.
      const double bound = (out.width / 2.0) * (out.width / 2.0);
      const double nearest = boundary.nearest2(sample->point, bound);
      const double width = 2.0 * std::sqrt(nearest);
      if (!std::isnan(width)) out.width = std::max(out.width, width);
    }
  }

  // The jumps come from the surface's whole knot vectors, while the cells and lines below use the
  // mesh's box, so knots outside the meshed part drop out.
  const auto [u_jumps, v_jumps] = surface_knot_jumps(context.surface);
  out.u_knot_cells = knot_cells(box.ustart, box.uend, u_jumps, n);
  out.v_knot_cells = knot_cells(box.vstart, box.vend, v_jumps, n);
  for (const double k : u_jumps) {
    // A line on the border of the box is skipped because one of its two sides would lie outside.
    if (!(box.ustart < k && k < box.uend)) continue;
    if (auto line = measure_knot_line(view, domain, box, k, true)) out.knot_lines.push_back(*line);
  }
  for (const double k : v_jumps) {
    if (!(box.vstart < k && k < box.vend)) continue;
    if (auto line = measure_knot_line(view, domain, box, k, false)) out.knot_lines.push_back(*line);
  }
  return out;
}

}  // namespace lv::analysis
