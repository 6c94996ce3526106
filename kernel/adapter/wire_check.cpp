#include "kernel/adapter/wire_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/box_sweep.hpp"
#include "kernel/adapter/point_text.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_poles.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellation_records.hpp"

namespace lv::adapter {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

using lv::core::kTwoPi;
// Segment lengths and determinants at or below this are zero.
constexpr double kTinySquare = 1e-300;
// A placed boundary point lies within this multiple of H of the surface.
constexpr double kPlacementFactor = 10.0;
// A wire closes in the parameter plane within this fraction of (1 + |start|).
constexpr double kUvClosure = 1e-6;
// Parallel parameter segments: |cross| at or below this fraction of |a| |b|.
constexpr double kUvParallel = 1e-12;

// One edge of an oriented boundary wire, reduced to a polyline.
struct EdgeRecord {
  std::vector<Point3> polyline;
  // The parameters on the face's surface where the walk of an intersection
  // curve located the polyline's points (empty, or none for a point, where
  // it did not).
  std::vector<std::optional<std::pair<double, double>>> walked_uv;
  // On a face of any other kind: the parameters on both surfaces of an
  // intersection curve where its walk located the polyline's points (empty
  // where it did not walk, NaN for a point it snapped to a vertex); the
  // pair that lifts onto the point is the face surface's.
  std::vector<std::array<double, 4>> walked_pairs;
  // On a net: the intersection curve's parameter curve on this net and the
  // curve parameters of the polyline's points (empty where there is none),
  // which place the points the walk did not locate (its ends, at the
  // vertices).
  std::optional<geometry::Curve2D> own_boundary;
  std::vector<double> steps;
  std::size_t front_id = 0;
  std::size_t back_id = 0;
  Point3 front_point;
  Point3 back_point;
  topology::SharedCell<geometry::Curve> curve_cell;
  explicit EdgeRecord(topology::SharedCell<geometry::Curve> cell) : curve_cell(std::move(cell)) {}
};

// A polyline segment, in space or in the parameter plane.
struct WireSegment {
  std::size_t wire = 0;
  std::size_t edge = 0;
  std::size_t k = 0;
  Point3 start;  // space points
  Point3 end;
  Point2 uv_start;
  Point2 uv_end;
};

struct Verdict {
  std::size_t wire_a = 0, edge_a = 0, wire_b = 0, edge_b = 0;
  bool sliver = false;
  double distance = 0.0;
  Point3 location;
  bool joins(const WireSegment& a, const WireSegment& b) const {
    return (wire_a == a.wire && edge_a == a.edge && wire_b == b.wire && edge_b == b.edge) ||
           (wire_a == b.wire && edge_a == b.edge && wire_b == a.wire && edge_b == a.edge);
  }
};

std::size_t segment_count(const geometry::Curve& curve) {
  if (std::holds_alternative<geometry::Line>(curve)) return kLineSegments;
  if (std::holds_alternative<geometry::IntersectionCurve>(curve)) return kIntersectionCurveSegments;
  return kCurveSegments;
}

// The closest points of two segments: their distance and their midpoint.
std::pair<double, Point3> segment_closest(const Point3& p0, const Point3& p1, const Point3& q0, const Point3& q1) {
  const auto clamp01 = [](double x) { return std::clamp(x, 0.0, 1.0); };
  const Vector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = core::dot(d1, d1), e = core::dot(d2, d2), f = core::dot(d2, r);
  if (a <= kTinySquare && e <= kTinySquare) return {core::distance(p0, q0), p0};
  double s = 0.0, t = 0.0;
  if (a <= kTinySquare) {
    t = clamp01(f / e);
  } else {
    const double c = core::dot(d1, r);
    if (e <= kTinySquare) {
      s = clamp01(-c / a);
    } else {
      const double b = core::dot(d1, d2);
      const double denom = a * e - b * b;
      s = denom > kTinySquare ? clamp01((b * f - c * e) / denom) : 0.0;
      t = (b * s + f) / e;
      if (t < 0.0) {
        t = 0.0;
        s = clamp01(-c / a);
      } else if (t > 1.0) {
        t = 1.0;
        s = clamp01((b - c) / a);
      }
    }
  }
  const Point3 x = p0 + d1 * s;
  const Point3 y = q0 + d2 * t;
  return {core::distance(x, y), core::midpoint(x, y)};
}

// Disjoint set over vertex ids: path halving, the larger root joins the
// smaller.
struct DisjointSet {
  std::vector<std::size_t> parent;
  explicit DisjointSet(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  }
  std::size_t find(std::size_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }
  void unite(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a), rb = find(b);
    if (ra == rb) return;
    parent[std::max(ra, rb)] = std::min(ra, rb);
  }
};

WireSegment make_segment(std::size_t wire, std::size_t edge, std::size_t k, const Point3& start, const Point3& end) {
  WireSegment s;
  s.wire = wire;
  s.edge = edge;
  s.k = k;
  s.start = start;
  s.end = end;
  return s;
}

// std::fmin and std::fmax as the C library answers them, inline: of two
// equal values (a zero of either sign) the first, a NaN skipped, of two NaNs
// the second. A segment's box is formed for every polyline segment of every
// face checked.
constexpr double segment_box_min(double a, double b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
constexpr double segment_box_max(double a, double b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b > a ? b : a;
}

api::BoundingBox space_box(const WireSegment& s) {
  return {{segment_box_min(s.start.x, s.end.x), segment_box_min(s.start.y, s.end.y),
           segment_box_min(s.start.z, s.end.z)},
          {segment_box_max(s.start.x, s.end.x), segment_box_max(s.start.y, s.end.y),
           segment_box_max(s.start.z, s.end.z)}};
}

api::BoundingBox uv_box(const WireSegment& s) {
  return {{std::min(s.uv_start.x, s.uv_end.x), std::min(s.uv_start.y, s.uv_end.y), 0.0},
          {std::max(s.uv_start.x, s.uv_end.x), std::max(s.uv_start.y, s.uv_end.y), 0.0}};
}

class FaceWireCheck {
 public:
  FaceWireCheck(std::uint64_t face_index, const topology::Face& face, std::vector<WireIssue>& issues, double h,
                double i, EdgePolylines* polylines = nullptr)
      : face_index_(face_index), face_(face), issues_(issues), h_(h), i_(i), polylines_(polylines) {}

  void run() {
    surface_ = face_.surface();
    if (!build_polylines()) return;
    merge_short_edges();
    if (space_crossings()) return;
    report_sliver();
    if (!place_in_parameter_plane()) return;
    uv_crossings();
  }

  // run()'s steps up to the parameter plane's placement, and what it placed.
  std::optional<std::vector<PlacedBoundarySegment>> placement() {
    surface_ = face_.surface();
    if (!build_polylines()) return std::nullopt;
    merge_short_edges();
    if (space_crossings()) return std::nullopt;
    report_sliver();
    if (!issues_.empty() || !place_in_parameter_plane()) return std::nullopt;
    std::vector<PlacedBoundarySegment> out;
    out.reserve(uv_segments_.size());
    for (const WireSegment& s : uv_segments_) out.push_back({s.wire, s.edge, s.start, s.end, s.uv_start, s.uv_end});
    return out;
  }

 private:
  std::size_t vertex_id(const topology::Vertex& v) {
    const auto [it, added] = ids_.try_emplace(v.identity(), ids_.size());
    return it->second;
  }

  WireIssue make_issue(std::size_t wire_a, std::size_t edge_a, std::size_t wire_b, std::size_t edge_b,
                       const Point3& location) const {
    WireIssue issue;
    issue.face = face_index_;
    issue.wire_a = wire_a;
    issue.edge_a = edge_a;
    issue.wire_b = wire_b;
    issue.edge_b = edge_b;
    issue.location = location;
    return issue;
  }

  const EdgeRecord& record(const WireSegment& s) const { return edges_[s.wire][s.edge]; }

  // An edge along a boundary of the net (its curve that boundary's segment,
  // as the face's meshes take it): the segment is its parameter curve, and
  // point k of its polyline (the curve's k-th of `segments` equal steps,
  // counted from the edge's front) lies at the segment's fraction k /
  // segments from the curve's front. None of its points is walked, so each
  // is placed from the segment where that lifts onto it, else searched.
  void place_along_net_boundary(const topology::Edge& edge, std::size_t segments, EdgeRecord& rec) const {
    if (segments == 0 || rec.polyline.size() != segments + 1) return;
    const auto segment = meshing::remembered_net_boundary_segment(edge, face_);
    if (!segment) return;
    rec.own_boundary = geometry::Curve2D{*segment};
    rec.steps.resize(segments + 1);
    const double n = static_cast<double>(segments);
    for (std::size_t k = 0; k <= segments; ++k) {
      const double s = static_cast<double>(k) / n;
      rec.steps[k] = edge.orientation ? s : 1.0 - s;
    }
    rec.walked_uv.assign(rec.polyline.size(), std::nullopt);
  }

  // An edge drawn on the face's own net (a parameter curve on it: the cut
  // or seam healing split a closed face along), where each search of a
  // point is dear (a loft's degree-14 net: ~5.6 K instructions a point;
  // on a revolution the searches cost less than the known points' pole
  // tests save): its 2D curve is its parameter curve, point k of its
  // polyline at the curve's k-th of `segments` equal steps from the edge's
  // front. Placed as a net boundary's points are: from the curve where that
  // lifts onto the point, else searched. A curve drawn on another surface
  // (its digest differs) gives nothing, nor one that ends on a pole line (a
  // cut running into a net's collapsed side): the placement would take such
  // an edge again by searches alone, as it takes every edge whose known
  // points meet a pole line.
  void place_along_own_curve(const topology::Edge& edge, std::size_t segments, EdgeRecord& rec) {
    if (segments == 0 || rec.polyline.size() != segments + 1) return;
    std::optional<geometry::Curve2D> drawn = edge.curve_cell.with([&](const geometry::Curve& c) {
      const auto* pc = std::get_if<geometry::ParameterCurve>(&static_cast<const geometry::Curve::variant&>(c));
      if (pc == nullptr) return std::optional<geometry::Curve2D>{};
      const auto& on = static_cast<const geometry::Surface::variant&>(*pc->surface);
      if (on.index() != static_cast<const geometry::Surface::variant&>(surface_).index()) {
        return std::optional<geometry::Curve2D>{};
      }
      if (!surface_digest_) surface_digest_ = geometry::surface_content_digest(surface_);
      if (geometry::surface_content_digest(*pc->surface) != *surface_digest_) return std::optional<geometry::Curve2D>{};
      return std::optional<geometry::Curve2D>{pc->curve};
    });
    if (!drawn) return;
    const auto [t0, t1] = geometry::curve2d_range_tuple(*drawn);
    const geometry::SurfacePoleTest poles(surface_, h_);
    if (!poles.none_anywhere()) {
      for (const double t : {t0, t1}) {
        const Point2 uv = geometry::curve2d_subs(*drawn, t);
        if (pole_axis(poles, {uv.x, uv.y}) != PoleAxis::None) return;
      }
    }
    rec.own_boundary = std::move(*drawn);
    rec.steps.resize(segments + 1);
    const double n = static_cast<double>(segments);
    for (std::size_t k = 0; k <= segments; ++k) {
      const double i = static_cast<double>(edge.orientation ? k : segments - k);
      rec.steps[k] = t0 + i * (t1 - t0) / n;
    }
    rec.walked_uv.assign(rec.polyline.size(), std::nullopt);
  }

  bool build_polylines() {
    const std::vector<topology::Wire> wires = face_.oriented_boundaries();
    bool gap_reported = false;
    edges_.resize(wires.size());
    for (std::size_t w = 0; w < wires.size(); ++w) {
      for (std::size_t e = 0; e < wires[w].edges.size(); ++e) {
        cancel::check_cancelled();  // each edge is sampled along its curve
        const topology::Edge& edge = wires[w].edges[e];
        // The curve's kind and whether its range is bounded (either way
        // along it), read in its cell.
        const auto [segments, bounded, intersection] = edge.curve_cell.with([](const geometry::Curve& c) {
          const geometry::ParameterRange range = geometry::curve_parameter_range(c);
          using Kind = geometry::ParameterBound::Kind;
          return std::tuple{segment_count(c), range.first.kind != Kind::Unbounded && range.second.kind != Kind::Unbounded,
                            std::holds_alternative<geometry::IntersectionCurve>(c)};
        });
        if (!bounded) return false;
        EdgeRecord rec(edge.curve_cell);
        // An intersection curve's points are shared with the other uses of
        // its samples (meshing::curve_sample_points); the other curves' with
        // the body's other faces where the caller keeps them.
        rec.polyline = polylines_ != nullptr && !intersection && segments != kLineSegments
                           ? polylines_->along(edge, segments)
                           : meshing::curve_sample_points(edge, segments, true);
        const auto* net = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(surface_));
        if (intersection && net) {
          rec.walked_uv = meshing::curve_sample_surface_parameters(edge, segments, true, *net);
          rec.own_boundary = boundary_on(edge, *net);
          if (rec.own_boundary) rec.steps = meshing::curve_sample_walk_steps(edge, segments, true);
        } else if (intersection) {
          rec.walked_pairs = meshing::curve_sample_walk_parameters(edge, segments, true);
        } else if (net) {
          place_along_net_boundary(edge, segments, rec);
          if (!rec.own_boundary) place_along_own_curve(edge, segments, rec);
        }
        for (const Point3& p : rec.polyline) {
          if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        }
        rec.front_point = edge.front().point();
        rec.back_point = edge.back().point();
        const double d_f = core::distance(rec.front_point, rec.polyline.front());
        const double d_b = core::distance(rec.back_point, rec.polyline.back());
        const double gap = core::fmax_skip_nan(d_f, d_b);
        if (gap > h_ && !gap_reported) {
          gap_reported = true;
          issues_.push_back(make_issue(w, e, w, e, d_f < d_b ? rec.back_point : rec.front_point));
          issues_.back().gap = gap;
        }
        rec.front_id = vertex_id(edge.front());
        rec.back_id = vertex_id(edge.back());
        edges_[w].push_back(std::move(rec));
      }
    }
    return true;
  }

  void merge_short_edges() {
    DisjointSet set(ids_.size());
    for (const auto& wire : edges_) {
      for (const EdgeRecord& rec : wire) {
        double length = 0.0;
        for (std::size_t k = 0; k + 1 < rec.polyline.size(); ++k) {
          length += core::distance(rec.polyline[k], rec.polyline[k + 1]);
        }
        if (length <= i_) set.unite(rec.front_id, rec.back_id);
      }
    }
    roots_.resize(ids_.size());
    for (std::size_t v = 0; v < roots_.size(); ++v) roots_[v] = set.find(v);
  }

  static bool too_close_in_edge(const WireSegment& a, const WireSegment& b) {
    return a.wire == b.wire && a.edge == b.edge && (a.k > b.k ? a.k - b.k : b.k - a.k) < 2;
  }

  // The shared-vertex exemption: both segments end near one vertex that both
  // edges have (compared by `same`).
  template <class Same>
  bool shares_vertex(const WireSegment& a, const WireSegment& b, const Same& same) const {
    const EdgeRecord& ea = record(a);
    const EdgeRecord& eb = record(b);
    const auto near_a = [&](const Point3& p) { return core::segment_distance(p, a.start, a.end) <= i_; };
    const auto near_b = [&](const Point3& p) { return core::segment_distance(p, b.start, b.end) <= i_; };
    if (near_a(ea.front_point)) {
      if (same(ea.front_id, eb.front_id) && near_b(eb.front_point)) return true;
      if (same(ea.front_id, eb.back_id) && near_b(eb.back_point)) return true;
    }
    if (near_a(ea.back_point)) {
      if (same(ea.back_id, eb.front_id) && near_b(eb.front_point)) return true;
      if (same(ea.back_id, eb.back_id) && near_b(eb.back_point)) return true;
    }
    return false;
  }

  void append_crossing(const WireSegment& a, const WireSegment& b, const Point3& location, bool in_uv) {
    issues_.push_back(make_issue(a.wire, a.edge, b.wire, b.edge, location));
    issues_.back().in_uv = in_uv;
  }

  // True when a crossing was reported (the check ends).
  bool space_crossings() {
    std::size_t count = 0;
    for (const auto& wire : edges_) {
      for (const EdgeRecord& edge : wire) count += edge.polyline.empty() ? 0 : edge.polyline.size() - 1;
    }
    segments_.reserve(count);
    std::vector<api::BoundingBox> boxes;
    boxes.reserve(count);
    for (std::size_t w = 0; w < edges_.size(); ++w) {
      for (std::size_t e = 0; e < edges_[w].size(); ++e) {
        const auto& poly = edges_[w][e].polyline;
        for (std::size_t k = 0; k + 1 < poly.size(); ++k) {
          segments_.push_back(make_segment(w, e, k, poly[k], poly[k + 1]));
          boxes.push_back(space_box(segments_.back()));
        }
      }
    }
    const auto same_root = [&](std::size_t x, std::size_t y) { return roots_[x] == roots_[y]; };
    for (const BoxPair& pair : overlapping_box_pairs(boxes, h_)) {
      const WireSegment& a = segments_[pair.first];
      const WireSegment& b = segments_[pair.second];
      if (too_close_in_edge(a, b)) continue;
      if (shares_vertex(a, b, same_root)) continue;
      const auto [distance, location] = segment_closest(a.start, a.end, b.start, b.end);
      if (!(distance < h_)) continue;
      const auto known = std::find_if(verdicts_.begin(), verdicts_.end(), [&](const Verdict& v) { return v.joins(a, b); });
      if (known != verdicts_.end()) {
        if (known->sliver) continue;
        append_crossing(a, b, location, false);
        return true;
      }
      const EdgeRecord& ea = record(a);
      const EdgeRecord& eb = record(b);
      const std::size_t fa = roots_[ea.front_id], ka = roots_[ea.back_id];
      const std::size_t fb = roots_[eb.front_id], kb = roots_[eb.back_id];
      const bool candidate = fa != ka && ((fa == fb && ka == kb) || (fa == kb && ka == fb));
      Verdict verdict;
      verdict.wire_a = a.wire;
      verdict.edge_a = a.edge;
      verdict.wire_b = b.wire;
      verdict.edge_b = b.edge;
      if (candidate) {
        const auto there = curve_within(ea.curve_cell, eb.curve_cell, h_);
        const auto back = there ? curve_within(eb.curve_cell, ea.curve_cell, h_) : std::nullopt;
        if (there && back) {
          verdict.sliver = true;
          verdict.distance = std::max(*there, *back);
          verdict.location = ea.polyline[ea.polyline.size() / 2];
          verdicts_.push_back(verdict);
          continue;
        }
      }
      verdicts_.push_back(verdict);
      append_crossing(a, b, location, false);
      return true;
    }
    return false;
  }

  void report_sliver() {
    for (const Verdict& v : verdicts_) {
      if (!v.sliver) continue;
      issues_.push_back(make_issue(v.wire_a, v.edge_a, v.wire_b, v.edge_b, v.location));
      issues_.back().sliver_distance = v.distance;
      return;
    }
  }

  // The raw parameters of a wire's first point: the search started at the
  // nearest knot of a spline net without pole lines (a boundary starts at a
  // corner or a knot line of its surface far more often than not: a few
  // evaluations instead of a presearch of the whole surface), else the
  // plain search, else the nearest sample of a 25 x 25 grid refined by the
  // hinted search. A point on the surface has one pair of parameters off a
  // pole line, so the start does not change the answer.
  std::optional<geometry::SurfaceParameter> first_parameters(const Point3& p) const {
    if (const auto start = geometry::spline_knot_start(surface_, p)) {
      if (auto found = geometry::surface_search_parameter(surface_, p, start, kWireCheckSearchTrials)) return found;
    }
    if (auto found = geometry::surface_search_parameter(surface_, p, std::nullopt, kWireCheckSearchTrials)) return found;
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface_);
    using Kind = geometry::ParameterBound::Kind;
    if (ur.first.kind == Kind::Unbounded || ur.second.kind == Kind::Unbounded || vr.first.kind == Kind::Unbounded ||
        vr.second.kind == Kind::Unbounded) {
      return std::nullopt;
    }
    const double u0 = ur.first.value, u1 = ur.second.value, v0 = vr.first.value, v1 = vr.second.value;
    const double n = static_cast<double>(kWireCheckGridDivisions);
    double best = std::numeric_limits<double>::infinity();
    geometry::SurfaceParameter best_uv{u0, v0};
    for (std::size_t i = 0; i <= kWireCheckGridDivisions; ++i) {
      const double u = u0 + static_cast<double>(i) * (u1 - u0) / n;
      for (std::size_t j = 0; j <= kWireCheckGridDivisions; ++j) {
        const double v = v0 + static_cast<double>(j) * (v1 - v0) / n;
        const double d = core::distance2(geometry::surface_subs(surface_, u, v), p);
        if (d < best) {
          best = d;
          best_uv = {u, v};
        }
      }
    }
    if (auto refined = geometry::surface_search_nearest_parameter(surface_, p, best_uv, kWireCheckSearchTrials)) {
      return refined;
    }
    return best_uv;
  }

  // Parameters within half the surface's range of the hint's in each
  // direction: on the hint's side of a closed net's seam, where the search
  // from the hint would keep them.
  bool beside(const geometry::SurfaceParameter& uv, const geometry::SurfaceParameter& hint) const {
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface_);
    return std::fabs(uv.first - hint.first) < 0.5 * (ur.second.value - ur.first.value) &&
           std::fabs(uv.second - hint.second) < 0.5 * (vr.second.value - vr.first.value);
  }

  // The parameter a point has no value of its own in: the one along which
  // the surface does not move it by H over a whole unit there (a pole line:
  // a cone's apex, a sphere's pole, where the search answers with its hint's
  // angle).
  enum class PoleAxis { None, U, V };
  static PoleAxis pole_axis(const geometry::SurfacePoleTest& poles, const geometry::SurfaceParameter& uv) {
    const geometry::PoleLines lines = poles.at(uv.first, uv.second);
    if (lines.along_u == lines.along_v) return PoleAxis::None;
    return lines.along_u ? PoleAxis::U : PoleAxis::V;
  }

  // Whether the pole test rules out a pole line over the box of the points'
  // parameters.
  static bool none_within(const geometry::SurfacePoleTest& poles,
                          const std::vector<geometry::SurfaceParameter>& founds) {
    // The parameters are finite (each lifted onto its point).
    double u0 = founds.front().first, u1 = u0, v0 = founds.front().second, v1 = v0;
    for (const geometry::SurfaceParameter& uv : founds) {
      u0 = std::min(u0, uv.first);
      u1 = std::max(u1, uv.first);
      v0 = std::min(v0, uv.second);
      v1 = std::max(v1, uv.second);
    }
    return poles.none_within(u0, u1, v0, v1);
  }

  // Point i's pole line into `poles`, which stays empty until a point meets
  // one and then holds every point's. Inline in the point loops: it is
  // asked for every boundary point of a sphere.
  [[gnu::always_inline]] static void note_pole(PoleAxis pole, std::size_t i, std::vector<PoleAxis>& poles) {
    if (pole != PoleAxis::None && poles.empty()) poles.assign(i, PoleAxis::None);
    if (pole != PoleAxis::None || !poles.empty()) poles.push_back(pole);
  }

  struct PlacedPoint {
    std::size_t k;  // the polyline point's index
    Point3 point;
    Point2 uv;
  };

  // An edge's points in the parameter plane, into `out`, with each point on
  // a pole line given the value along the line that continues the boundary:
  // the neighbour's before it (arriving) and after it (leaving), both where
  // they differ (the edge runs along the line there), so that an edge
  // leaving a cone's apex down a generator runs down that generator, not
  // from the angle the edge before arrived at.
  static void along_poles(const std::vector<Point3>& poly, const std::vector<Point2>& uvs,
                          const std::vector<PoleAxis>& poles, std::vector<PlacedPoint>& out) {
    out.clear();
    // A point on a pole line may be placed twice.
    out.reserve(2 * uvs.size());
    const auto off_pole = [&](std::size_t i, std::ptrdiff_t step) -> std::optional<Point2> {
      for (auto j = static_cast<std::ptrdiff_t>(i) + step; j >= 0 && j < static_cast<std::ptrdiff_t>(uvs.size());
           j += step) {
        if (poles[static_cast<std::size_t>(j)] == PoleAxis::None) return uvs[static_cast<std::size_t>(j)];
      }
      return std::nullopt;
    };
    for (std::size_t i = 0; i < uvs.size(); ++i) {
      if (poles[i] == PoleAxis::None) {
        out.push_back({i, poly[i], uvs[i]});
        continue;
      }
      const auto at_angle_of = [&](const Point2& n) {
        return poles[i] == PoleAxis::U ? Point2{n.x, uvs[i].y} : Point2{uvs[i].x, n.y};
      };
      const std::optional<Point2> before = off_pole(i, -1);
      const std::optional<Point2> after = off_pole(i, 1);
      if (!before && !after) {
        out.push_back({i, poly[i], uvs[i]});
        continue;
      }
      if (before) out.push_back({i, poly[i], at_angle_of(*before)});
      if (after && !(before && at_angle_of(*after) == out.back().uv)) {
        out.push_back({i, poly[i], at_angle_of(*after)});
      }
    }
  }

  // The parameters of point i of `rec` where its curve's walk located it on
  // this surface, beside the hint and lifted onto the point within the
  // tolerance: the search from the hint lands there but for the last bits (a
  // point of the surface has one pair of parameters off its seams and
  // poles). Of a walk on a net the pair is the net's own and is taken
  // strictly within 10 H, the distance of a hinted answer; on any other
  // kind the pair on the other surface lies elsewhere and is told apart by
  // lifting it within H. A pair that lifts elsewhere is not this surface's
  // parameters (the face's surface may be another copy of the curve's, a
  // revolved line extended over the face, in other parameters) and is not
  // tried again along the edge (`usable`, one flag per pair). None where
  // none is so, and the search runs. The others than a net's walked ones
  // are taken only when `others` is set, and `checked` then says that the
  // placement checks them against the pole lines.
  std::optional<geometry::SurfaceParameter> walked_parameters(const EdgeRecord& rec, std::size_t i,
                                                              const geometry::SurfaceParameter& hint,
                                                              std::array<bool, 2>& usable, bool others,
                                                              bool& checked) const {
    checked = false;
    const Point3& p = rec.polyline[i];
    const auto lifts = [&](const geometry::SurfaceParameter& uv, double within) {
      return core::distance(geometry::surface_subs(surface_, uv.first, uv.second), p) < within;
    };
    if (i < rec.walked_uv.size()) {
      const auto& uv = rec.walked_uv[i];
      if (uv) {
        if (beside(*uv, hint) && lifts(*uv, kPlacementFactor * h_)) return uv;
        return std::nullopt;
      }
      if (!others) return std::nullopt;
      checked = true;
      const auto own = boundary_parameters(rec, i);
      if (own && beside(*own, hint) && lifts(*own, h_)) return own;
      return std::nullopt;
    }
    if (!others || i >= rec.walked_pairs.size()) return std::nullopt;
    checked = true;
    const std::array<double, 4>& pairs = rec.walked_pairs[i];
    for (std::size_t k = 0; k < 2; ++k) {
      const geometry::SurfaceParameter uv{pairs[2 * k], pairs[2 * k + 1]};
      if (!usable[k] || !std::isfinite(uv.first) || !std::isfinite(uv.second) || !beside(uv, hint)) continue;
      if (lifts(uv, h_)) return uv;
      usable[k] = false;
    }
    return std::nullopt;
  }

  // The parameter curve of an intersection edge on the net `net` (the one of
  // its two surfaces that is that net), or none.
  static std::optional<geometry::Curve2D> boundary_on(const topology::Edge& edge, const geometry::NurbsSurface& net) {
    return edge.curve_cell.with([&](const geometry::Curve& c) -> std::optional<geometry::Curve2D> {
      const auto* ic = std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(c));
      if (!ic) return std::nullopt;
      for (const auto* b : {&ic->boundary0, &ic->boundary1}) {
        if (!*b) continue;
        const auto& kind = static_cast<const geometry::Surface::variant&>(*(*b)->surface);
        const auto* on = std::get_if<geometry::NurbsSurface>(&kind);
        if (on && *on == net) return (*b)->curve;
      }
      return std::nullopt;
    });
  }

  // The parameters the edge's parameter curve on this net gives point i, or
  // none (no such curve, or the point's parameter outside its range).
  static std::optional<geometry::SurfaceParameter> boundary_parameters(const EdgeRecord& rec, std::size_t i) {
    if (!rec.own_boundary || i >= rec.steps.size()) return std::nullopt;
    const double t = rec.steps[i];
    const auto [t0, t1] = geometry::curve2d_range_tuple(*rec.own_boundary);
    if (!(t0 <= t && t <= t1)) return std::nullopt;
    const Point2 uv = geometry::curve2d_subs(*rec.own_boundary, t);
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return std::nullopt;
    return geometry::SurfaceParameter{uv.x, uv.y};
  }

  // The first point of a wire placed from its edge's parameter curve in
  // place of the searches of first_parameters: where the parameters lift
  // onto the point within H, lie inside the net's parameter range (off a
  // closed net's seam) and off every pole line (where the point has no
  // other parameters, whichever search finds it).
  std::optional<geometry::SurfaceParameter> first_from_boundary(const EdgeRecord& rec,
                                                                const geometry::SurfacePoleTest& poles) const {
    const auto uv = boundary_parameters(rec, 0);
    if (!uv) return std::nullopt;
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface_);
    if (!(ur.first.value < uv->first && uv->first < ur.second.value && vr.first.value < uv->second &&
          uv->second < vr.second.value)) {
      return std::nullopt;
    }
    if (!(core::distance(geometry::surface_subs(surface_, uv->first, uv->second), rec.polyline.front()) < h_)) {
      return std::nullopt;
    }
    if (pole_axis(poles, *uv) != PoleAxis::None) return std::nullopt;
    return uv;
  }

  // The parameters of a boundary point off the first of its wire, beside
  // the hint's. On a sphere or a ring torus (`closed_form`) the nearest
  // point's parameters are in closed form (their angles moved towards the
  // hint's, as the search's start moves them), and they stand where they
  // lift onto the point within H: the search from them would only polish
  // their last bits with its Newton steps. Else (and where they do not lift
  // so: beside a sphere's seam half-plane their arc cosine keeps fewer
  // digits) the search from the hint, whose answer is placed only strictly
  // within 10 H of the point. None where neither places the point.
  std::optional<geometry::SurfaceParameter> hinted_parameters(const Point3& p, const geometry::SurfaceParameter& hint,
                                                              bool closed_form) const {
    if (closed_form) {
      if (auto c = geometry::closed_form_nearest_parameter(surface_, p, hint);
          c && core::distance(geometry::surface_subs(surface_, c->first, c->second), p) <= h_) {
        return c;
      }
    }
    auto found = geometry::surface_search_nearest_parameter(surface_, p, hint, kWireCheckSearchTrials);
    if (!found ||
        !(core::distance(geometry::surface_subs(surface_, found->first, found->second), p) < kPlacementFactor * h_)) {
      return std::nullopt;
    }
    return found;
  }

  // False when the pass is abandoned.
  bool place_in_parameter_plane() {
    const meshing::AngleDirections periodic = meshing::surface_angle_directions(surface_);
    const double h10 = kPlacementFactor * h_;
    const auto& kind = static_cast<const geometry::Surface::variant&>(surface_);
    const bool closed_form = std::holds_alternative<geometry::SphericalSurface>(kind) ||
                             std::holds_alternative<geometry::ToroidalSurface>(kind);
    const geometry::SurfacePoleTest pole_test(surface_, h_);
    // A plane or a torus whose tube keeps off its axis: no point is asked.
    const bool may_meet_poles = !pole_test.none_anywhere();
    // Where the test can clear a box, an edge's points are asked once for
    // the box of their parameters, and point by point only where it cannot
    // clear it; elsewhere (a sphere) each point is asked.
    const bool by_box = may_meet_poles && pole_test.clears_boxes();
    std::vector<Point2> uvs;
    std::vector<geometry::SurfaceParameter> founds;
    // The points whose parameters are their curve's and checked against the
    // pole lines.
    std::vector<std::size_t> known;
    std::vector<PoleAxis> poles;
    std::vector<PlacedPoint> placed;
    // One segment for each of the space pass's, and more only where an
    // edge meets a pole line.
    uv_segments_.reserve(segments_.size());
    for (std::size_t w = 0; w < edges_.size(); ++w) {
      std::optional<geometry::SurfaceParameter> hint;
      std::optional<Point2> previous;
      std::optional<Point2> first;
      const std::size_t wire_start = uv_segments_.size();
      // Whether the wire's first edge and the last placed one met a pole
      // line (their points there took the value along it that continues
      // them).
      bool first_along = false;
      bool last_along = false;
      for (std::size_t e = 0; e < edges_[w].size(); ++e) {
        cancel::check_cancelled();  // each sample is searched on the surface
        const EdgeRecord& rec = edges_[w][e];
        const auto& poly = rec.polyline;
        // The edge is placed taking the parameters its curve knows, and
        // placed again by searches alone (a net's walked parameters kept, as
        // ever) where one of the others lies on a pole line: along the line
        // its parameter is the search's, which depends on the hint, and the
        // placement reads it.
        const auto hint_before = hint;
        const auto previous_before = previous;
        const auto first_before = first;
        const bool knows = !rec.walked_uv.empty() || !rec.walked_pairs.empty();
        for (const bool take_known : {true, false}) {
          hint = hint_before;
          previous = previous_before;
          first = first_before;
          uvs.clear();
          founds.clear();
          known.clear();
          // Empty until the edge meets a pole line.
          poles.clear();
          std::array<bool, 2> usable{true, true};
          for (std::size_t i = 0; i < poly.size(); ++i) {
            const Point3& p = poly[i];
            std::optional<geometry::SurfaceParameter> found;
            bool checked = false;
            if (hint) {
              if (knows) found = walked_parameters(rec, i, *hint, usable, take_known, checked);
              if (checked && found) known.push_back(i);
              // A hinted answer is placed only strictly within 10 H of the
              // point; the first point of a wire within 10 H.
              if (!found && !(found = hinted_parameters(p, *hint, closed_form))) return false;
            } else if (!(found = first_from_boundary(rec, pole_test))) {
              found = first_parameters(p);
              if (!found) return false;
              if (!(core::distance(geometry::surface_subs(surface_, found->first, found->second), p) <= h10)) {
                return false;
              }
            }
            hint = found;
            Point2 uv{found->first, found->second};
            if (previous) {
              // std::round takes halves away from zero, as the shift needs.
              if (periodic.u) uv.x -= std::round((uv.x - previous->x) / kTwoPi) * kTwoPi;
              if (periodic.v) uv.y -= std::round((uv.y - previous->y) / kTwoPi) * kTwoPi;
            }
            if (!first) first = uv;
            previous = uv;
            uvs.push_back(uv);
            if (by_box) {
              founds.push_back(*found);
            } else if (may_meet_poles) {
              note_pole(pole_axis(pole_test, *found), uvs.size() - 1, poles);
            }
          }
          if (by_box && !founds.empty() && !none_within(pole_test, founds)) {
            for (std::size_t i = 0; i < founds.size(); ++i) note_pole(pole_axis(pole_test, founds[i]), i, poles);
          }
          const bool known_on_pole = !poles.empty() && std::any_of(known.begin(), known.end(), [&](std::size_t i) {
            return poles[i] != PoleAxis::None;
          });
          if (!known_on_pole) break;
        }
        // An edge off the poles keeps its points as searched.
        const bool along = !poles.empty();
        if (along) along_poles(poly, uvs, poles, placed);
        if (uv_segments_.size() > wire_start && (along || last_along) && !uvs.empty()) {
          join_along_pole(pole_test, uvs.front(), along ? placed.front().uv : uvs.front(), poly.front());
        }
        if (e == 0) first_along = along;
        last_along = along;
        if (along) {
          for (std::size_t k = 0; k + 1 < placed.size(); ++k) {
            uv_segments_.push_back(make_segment(w, e, placed[k].k, placed[k].point, placed[k + 1].point));
            uv_segments_.back().uv_start = placed[k].uv;
            uv_segments_.back().uv_end = placed[k + 1].uv;
          }
        } else {
          for (std::size_t k = 0; k + 1 < uvs.size(); ++k) {
            uv_segments_.push_back(make_segment(w, e, k, poly[k], poly[k + 1]));
            uv_segments_.back().uv_start = uvs[k];
            uv_segments_.back().uv_end = uvs[k + 1];
          }
        }
      }
      // The wire closes as placed, before a pole's point takes its
      // neighbours' value along the line, or else along a pole line both
      // its ends lie on: a wire starting at a cone's apex or a sphere's pole
      // leaves and reaches it at different angles (the first search's and
      // the last edge's), and is closed along that line.
      if (!first) continue;
      const double closure = kUvClosure * (1.0 + core::magnitude(core::to_vector(*first)));
      if (core::distance(*first, *previous) > closure) {
        const PoleAxis at_first = may_meet_poles ? pole_axis(pole_test, {first->x, first->y}) : PoleAxis::None;
        if (at_first == PoleAxis::None || pole_axis(pole_test, {previous->x, previous->y}) != at_first) return false;
        const double across = at_first == PoleAxis::U ? first->y - previous->y : first->x - previous->x;
        if (std::fabs(across) > closure) return false;
      }
      if (uv_segments_.size() > wire_start && (first_along || last_along)) {
        join_along_pole(pole_test, *first, uv_segments_[wire_start].uv_start, uv_segments_[wire_start].start);
      }
    }
    return true;
  }

  // Where the wire's last placed point and the next one it places (`to`,
  // at the space point `at`, its raw parameters `raw`) differ at a point
  // on a pole line, where each edge took the value along the line that
  // continues it: the segment along the line between them, as the last
  // edge's beyond its last point, so that the wire runs on without a jump
  // in the parameter plane.
  void join_along_pole(const geometry::SurfacePoleTest& poles, const Point2& raw, const Point2& to, const Point3& at) {
    const WireSegment& last = uv_segments_.back();
    if (last.uv_end == to || pole_axis(poles, {raw.x, raw.y}) == PoleAxis::None) return;
    const std::size_t k = record(last).polyline.size() - 1;
    WireSegment join = make_segment(last.wire, last.edge, k, last.end, at);
    join.uv_start = last.uv_end;
    join.uv_end = to;
    uv_segments_.push_back(join);
  }

  bool is_sliver_pair(const WireSegment& a, const WireSegment& b) const {
    return std::any_of(verdicts_.begin(), verdicts_.end(), [&](const Verdict& v) { return v.sliver && v.joins(a, b); });
  }

  void uv_crossings() {
    std::vector<api::BoundingBox> boxes;
    boxes.reserve(uv_segments_.size());
    for (const WireSegment& s : uv_segments_) boxes.push_back(uv_box(s));
    const auto same_id = [](std::size_t x, std::size_t y) { return x == y; };
    for (const BoxPair& pair : overlapping_box_pairs(boxes, 0.0)) {
      const WireSegment& a = uv_segments_[pair.first];
      const WireSegment& b = uv_segments_[pair.second];
      if (too_close_in_edge(a, b)) continue;
      if (shares_vertex(a, b, same_id)) continue;
      if (is_sliver_pair(a, b)) continue;
      const Point2 da{a.uv_end.x - a.uv_start.x, a.uv_end.y - a.uv_start.y};
      const Point2 db{b.uv_end.x - b.uv_start.x, b.uv_end.y - b.uv_start.y};
      const double l = std::hypot(da.x, da.y) * std::hypot(db.x, db.y);
      if (l == 0.0) continue;
      const double x = da.x * db.y - da.y * db.x;
      if (std::fabs(x) <= kUvParallel * l) continue;
      const Point2 w{b.uv_start.x - a.uv_start.x, b.uv_start.y - a.uv_start.y};
      const double t = (w.x * db.y - w.y * db.x) / x;
      const double s = (w.x * da.y - w.y * da.x) / x;
      const double lo = kUvCrossingMargin, hi = 1.0 - kUvCrossingMargin;
      if (lo < t && t < hi && lo < s && s < hi) {
        append_crossing(a, b, a.start + (a.end - a.start) * t, true);
        return;
      }
    }
  }

  std::uint64_t face_index_;
  const topology::Face& face_;
  std::vector<WireIssue>& issues_;
  double h_;
  double i_;
  EdgePolylines* polylines_;
  geometry::Surface surface_;
  std::optional<std::uint64_t> surface_digest_;
  std::vector<std::vector<EdgeRecord>> edges_;
  std::unordered_map<const void*, std::size_t> ids_;
  std::vector<std::size_t> roots_;
  std::vector<WireSegment> segments_;
  std::vector<WireSegment> uv_segments_;
  std::vector<Verdict> verdicts_;
};

}  // namespace

std::string to_string(const WireIssue& issue) {
  if (issue.gap) {
    return fmt::format("face {}: wire {} edge {} does not end at its vertex {} (gap {})", issue.face, issue.wire_a,
                       issue.edge_a, point_text(issue.location, 3), core::format_exp(*issue.gap, 2));
  }
  if (issue.sliver_distance) {
    return fmt::format(
        "face {}: sliver face about as narrow as the tolerance near {} (wire {} edge {} / wire {} edge {} at most {} "
        "apart)",
        issue.face, point_text(issue.location, 3), issue.wire_a, issue.edge_a, issue.wire_b, issue.edge_b,
        core::format_exp(*issue.sliver_distance, 1));
  }
  const std::string boundary = issue.wire_a == issue.wire_b ? fmt::format("wire {}", issue.wire_a)
                                                            : fmt::format("wires {} and {}", issue.wire_a, issue.wire_b);
  return fmt::format("face {}: boundary {} crosses itself near {} ({}, wire {} edge {} / wire {} edge {})", issue.face,
                     boundary, point_text(issue.location, 3), issue.in_uv ? "in UV" : "in 3D", issue.wire_a, issue.edge_a,
                     issue.wire_b, issue.edge_b);
}

namespace {

// The issues of faces by their content and the check's tolerances: the
// untouched faces of a body cut again and again (a plate's hundreds of hole
// sides) are checked once, not at every validity check of every result.
// The issues are a function of the content, the tolerances and the surface
// search's switch, which is part of the key; they are kept with face index
// 0 and take the caller's. At most this many bytes.
constexpr std::size_t kWireIssueMemoBytes = std::size_t{4} << 20;
constexpr std::size_t kWireIssueEntryBytes = 64;

geometry::DigestMemo<std::vector<WireIssue>>& wire_issue_memo() {
  static geometry::DigestMemo<std::vector<WireIssue>> memo(kWireIssueMemoBytes);
  return memo;
}

}  // namespace

std::vector<core::Point3> EdgePolylines::along(const topology::Edge& edge, std::size_t segments) {
  auto [it, added] = by_curve_.try_emplace(edge.identity());
  if (added || it->second.segments != segments) {
    it->second.segments = segments;
    it->second.points = meshing::curve_sample_points(edge, segments, false);
  }
  std::vector<core::Point3> out = it->second.points;
  if (!edge.orientation) std::reverse(out.begin(), out.end());
  return out;
}

std::optional<std::vector<PlacedBoundarySegment>> parameter_plane_placement(const topology::Face& face,
                                                                            double tolerance,
                                                                            double vertex_tolerance) {
  std::vector<WireIssue> issues;
  return FaceWireCheck(0, face, issues, tolerance, vertex_tolerance).placement();
}

void check_face_wires(std::uint64_t face_index, const topology::Face& face, std::vector<WireIssue>& issues,
                      double tolerance, double vertex_tolerance) {
  check_face_wires(face_index, face, meshing::face_content_digest(face), issues, tolerance, vertex_tolerance);
}

void check_face_wires(std::uint64_t face_index, const topology::Face& face, const geometry::WideDigest& digest,
                      std::vector<WireIssue>& issues, double tolerance, double vertex_tolerance) {
  EdgePolylines polylines;
  check_face_wires(face_index, face, digest, issues, tolerance, vertex_tolerance, polylines);
}

void check_face_wires(std::uint64_t face_index, const topology::Face& face, const geometry::WideDigest& digest,
                      std::vector<WireIssue>& issues, double tolerance, double vertex_tolerance,
                      EdgePolylines& polylines) {
  geometry::ContentHasher hasher(true);
  const std::uint64_t fast_path = geometry::revolution_fast_path_switch_set() ? 1u : 0u;
  hasher.write(&fast_path, sizeof fast_path);
  hasher.write(&tolerance, sizeof tolerance);
  hasher.write(&vertex_tolerance, sizeof vertex_tolerance);
  hasher.write(digest);
  const geometry::WideDigest key = hasher.wide_digest();
  std::optional<std::vector<WireIssue>> found = wire_issue_memo().find(key);
  if (!found) {
    found.emplace();
    FaceWireCheck(0, face, *found, tolerance, vertex_tolerance, &polylines).run();
    wire_issue_memo().store(key, *found, sizeof(key) + kWireIssueEntryBytes + found->size() * sizeof(WireIssue));
  }
  for (WireIssue& issue : *found) {
    issue.face = face_index;
    issues.push_back(issue);
  }
}

}  // namespace lv::adapter
