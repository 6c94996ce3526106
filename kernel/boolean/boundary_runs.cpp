#include "kernel/boolean/boundary_runs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/plane_pieces.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/analytic_surface.hpp"

namespace lv::boolean {

namespace {

constexpr int kSamples = 5;
// How far the box of a polyline's points is grown, in units of the larger
// coordinate's last place, to hold every sample taken between two points.
constexpr double kSampleBoxUlps = 16.0 * std::numeric_limits<double>::epsilon();
// Segments of a polyline whose samples are cleared at once where no
// boundary run comes near their box.
constexpr std::size_t kClearStretch = 8;
// Points of a stretch asked one by one once its box comes near the boundary.
constexpr std::size_t kNearPointsLeaf = 8;

double polyline_length(std::span<const core::Point3> p) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) sum += core::distance(p[i], p[i + 1]);
  return sum;
}

// The boundary vertex point nearest to p among those nearer than `reach`
// (a strictly nearer one replaces the choice).
std::optional<core::Point3> nearest_vertex(std::span<const core::Point3> vertices, core::Point3 p, double reach) {
  std::optional<core::Point3> best;
  double best_distance = 0.0;
  for (const core::Point3& v : vertices) {
    const double d = core::distance(v, p);
    if (!(d < reach)) continue;
    if (!best || core::total_order_less(d, best_distance)) {
      best = v;
      best_distance = d;
    }
  }
  return best;
}

// The interior point index (1 to n - 2) nearest to v, the earliest on ties.
std::size_t nearest_interior_index(std::span<const core::Point3> p, core::Point3 v) {
  std::size_t best = 1;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    const double d = core::distance(p[i], v);
    if (core::total_order_less(d, best_distance)) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

struct Cut {
  std::size_t index = 0;
  core::Point3 point;
};

// A segment whose box lies well away from p along an axis is not measured
// (segment_certainly_beyond: its distance would not be below tau): the
// edges near a sample hold long polylines of which a few segments come
// near.
bool points_near(core::Point3 p, std::span<const core::Point3> q, double tau) {
  for (std::size_t i = 0; i + 1 < q.size(); ++i) {
    if (core::segment_certainly_beyond(p, q[i], q[i + 1], tau)) continue;
    if (core::segment_distance(p, q[i], q[i + 1], kMinLength2) < tau) return true;
  }
  return false;
}

bool points_near_parallel(core::Point3 p, core::Vector3 u, std::span<const core::Point3> q, double tau) {
  for (std::size_t i = 0; i + 1 < q.size(); ++i) {
    if (core::segment_certainly_beyond(p, q[i], q[i + 1], tau)) continue;
    const core::Vector3 ab = q[i + 1] - q[i];
    const double length = core::magnitude(ab);
    if (!(length > kMinLength)) continue;
    if (core::segment_distance(p, q[i], q[i + 1], kMinLength2) < tau && std::abs(core::dot(ab, u)) / length >= kParallelCosine) {
      return true;
    }
  }
  return false;
}

// The box of every sample sample_is_free_in takes on the polyline's
// segments: the points' box grown by far more than the rounding of a sample
// between two of them (a few units in the last place of the larger).
std::pair<core::Point3, core::Point3> samples_box(std::span<const core::Point3> polyline) {
  core::Point3 lo = polyline.front();
  core::Point3 hi = polyline.front();
  for (const core::Point3& q : polyline) {
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  }
  const auto grow = [](double& l, double& h) {
    const double d = kSampleBoxUlps * std::max(std::abs(l), std::abs(h)) + std::numeric_limits<double>::min();
    l -= d;
    h += d;
  };
  grow(lo.x, hi.x);
  grow(lo.y, hi.y);
  grow(lo.z, hi.z);
  return {lo, hi};
}

// Whether every sample of the polyline's segments is free because no
// boundary run comes within reach of any of them (the box test of each
// sample would pass over every run): the segment-by-segment tests would
// find the first sample free. A box that is not finite decides nothing.
bool every_sample_clear(std::span<const core::Point3> polyline, const BoundaryIndex& face, double tau) {
  if (polyline.size() < 2) return false;
  const auto [lo, hi] = samples_box(polyline);
  if (!core::all_finite(lo) || !core::all_finite(hi)) return false;
  return !face.any_near_box(lo, hi, tau);
}

// Whether the stretch of up to kClearStretch segments that starts at segment
// s is clear, asked at each stretch's first segment. The callers test the
// whole polyline first, so one of a single stretch is not asked again.
bool stretch_clear_at(std::span<const core::Point3> polyline, std::size_t s, const BoundaryIndex& face, double tau) {
  const std::size_t segments = polyline.size() - 1;
  if (s % kClearStretch != 0 || segments <= kClearStretch) return false;
  return every_sample_clear(polyline.subspan(s, std::min(kClearStretch, segments - s) + 1), face, tau);
}

// sample_is_free over the face's boundary index.
bool sample_is_free_in(core::Point3 a, core::Point3 b, int k, const BoundaryIndex& face, double tau) {
  const core::Point3 x = a + (b - a) * (static_cast<double>(k) * 0.25);
  const bool near =
      face.any_near(x, tau, [&](std::span<const core::Point3> q) { return points_near(x, q, tau); });
  if (!near) return true;
  const double length = core::distance(a, b);
  if (k == 0 || k == kSamples - 1 || length < tau) return false;
  const core::Vector3 u = (b - a) / length;
  return !face.any_near(x, tau, [&](std::span<const core::Point3> q) { return points_near_parallel(x, u, q, tau); });
}

bool runs_off_boundary_in(std::span<const core::Point3> polyline, const BoundaryIndex& face, double tau) {
  if (every_sample_clear(polyline, face, tau)) return true;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
    cancel::check_cancelled();  // each segment's samples meet the boundary edges near them
    // A clear stretch holds a free sample: the answer is whether any is.
    if (stretch_clear_at(polyline, i, face, tau)) return true;
    for (int k = 0; k < kSamples; ++k) {
      if (sample_is_free_in(polyline[i], polyline[i + 1], k, face, tau)) return true;
    }
  }
  return false;
}

bool segment_along_boundary(core::Point3 a, core::Point3 b, const BoundaryIndex& face, double tau) {
  for (int k = 0; k < kSamples; ++k) {
    if (sample_is_free_in(a, b, k, face, tau)) return false;
  }
  return true;
}

// The cuts one face contributes to a polyline of n >= 3 points; whether
// some segment does not run along the face's boundary (some sample of it is
// free: what runs_off_boundary_in finds on the same polyline).
bool collect_cuts(std::span<const core::Point3> p, const BoundaryIndex& face, double tau, std::vector<Cut>& cuts) {
  // No segment runs along the boundary: no run to cut at, and the polyline
  // runs off it.
  if (every_sample_clear(p, face, tau)) return true;
  const std::size_t segments = p.size() - 1;
  std::vector<bool> along(segments);
  for (std::size_t s = 0; s < segments; ++s) {
    // A clear stretch's segments each have a free sample: none runs along.
    if (stretch_clear_at(p, s, face, tau)) {
      s = std::min(s + kClearStretch, segments) - 1;
      continue;
    }
    along[s] = segment_along_boundary(p[s], p[s + 1], face, tau);
  }
  const bool runs_off = std::find(along.begin(), along.end(), false) != along.end();
  const std::vector<core::Point3>& vertices = face.vertices();
  const double reach = kRunFactor * tau;
  std::size_t s = 0;
  while (s < segments) {
    if (!along[s]) {
      ++s;
      continue;
    }
    std::size_t last = s;
    while (last + 1 < segments && along[last + 1]) ++last;
    // The run covers points s to e.
    const std::size_t e = last + 1;
    if (s == 0 && e == p.size() - 1) return runs_off;
    if (polyline_length(p.subspan(s, e - s + 1)) >= reach) {
      std::optional<core::Point3> start;
      std::optional<core::Point3> end;
      bool found = true;
      if (s > 0) {
        start = nearest_vertex(vertices, p[s], reach);
        found = found && start.has_value();
      }
      if (e != p.size() - 1) {
        end = nearest_vertex(vertices, p[e], reach);
        found = found && end.has_value();
      }
      if (found) {
        if (start) cuts.push_back({nearest_interior_index(p, *start), *start});
        if (end) cuts.push_back({nearest_interior_index(p, *end), *end});
      }
    }
    s = e;
  }
  return runs_off;
}

// Whether a piece runs off each face's boundary, where the split knows it.
using KnownOff = std::optional<std::array<bool, 2>>;

// split_along_face_boundaries; with `known`, what it learnt of each piece
// it kept whole, in the order of the pieces returned.
std::vector<CurvePiece> split_pieces(std::vector<CurvePiece> pieces, const BoundaryIndex& face_a,
                                     const BoundaryIndex& face_b, const geometry::Surface& surface_a,
                                     const geometry::Surface& surface_b, double tau, double tangent_reach,
                                     std::vector<KnownOff>* known) {
  std::vector<CurvePiece> out;
  for (CurvePiece& piece : pieces) {
    if (piece.curve.corner_cut) {
      out.push_back(std::move(piece));
      if (known) known->push_back(std::array<bool, 2>{true, true});
      continue;
    }
    const std::vector<core::Point3>& p = piece.polyline;
    std::vector<Cut> cuts;
    KnownOff off;
    if (p.size() > 2) {
      const bool off_a = collect_cuts(p, face_a, tau, cuts);
      const bool off_b = collect_cuts(p, face_b, tau, cuts);
      off = std::array<bool, 2>{off_a, off_b};
    }
    std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.index < y.index; });
    cuts.erase(std::unique(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.index == y.index; }),
               cuts.end());
    std::vector<PointRange> ranges;
    std::size_t previous = 0;
    std::optional<core::Point3> previous_point;
    for (const Cut& cut : cuts) {
      if (cut.index <= previous) continue;
      ranges.push_back({previous, cut.index, previous_point, cut.point});
      previous = cut.index;
      previous_point = cut.point;
    }
    if (!ranges.empty() && previous < p.size() - 1) ranges.push_back({previous, p.size() - 1, previous_point, {}});
    if (ranges.size() < 2) {
      out.push_back(std::move(piece));
      if (known) known->push_back(off);
    } else {
      const std::vector<LeaderParameters>& parameters = piece.curve.parameters;
      const bool with_parameters = parameters.size() == piece.curve.leader.points.size();
      for (const PointRange& r : ranges) {
        std::vector<LeaderParameters> part;
        if (with_parameters && r.last < parameters.size()) {
          part.assign(parameters.begin() + static_cast<std::ptrdiff_t>(r.first),
                      parameters.begin() + static_cast<std::ptrdiff_t>(r.last + 1));
        }
        out.push_back({sub_polyline(p, r),
                       IntersectionCurve{surface_a, surface_b, PolylineCurve{sub_polyline(piece.curve.leader.points, r)},
                                         std::move(part)}});
        if (known) known->push_back(std::nullopt);
      }
    }
  }
  std::vector<CurvePiece> kept;
  std::vector<KnownOff> kept_known;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (tangent_piece(out[k], surface_a, surface_b, tangent_reach)) continue;
    kept.push_back(std::move(out[k]));
    if (known) kept_known.push_back((*known)[k]);
  }
  if (known) *known = std::move(kept_known);
  return kept;
}

// classify_pair_curves; a piece with a known entry takes it instead of
// measuring its runs again. With `lines` (both faces planar, so that each
// piece is their line, exact between its ends) a piece along both
// boundaries is kept for the insertion to measure against their curves;
// with `sliver`, any other such piece it holds for goes into both faces.
std::vector<IntersectionCurveRecord> classify_pieces(std::vector<CurvePiece> pieces, const BoundaryIndex& face_a,
                                                     const BoundaryIndex& face_b, double tau, bool classify,
                                                     const std::vector<KnownOff>* known, bool lines,
                                                     const std::function<bool(const CurvePiece&)>* sliver,
                                                     const std::function<bool(const CurvePiece&, bool)>* along) {
  std::vector<IntersectionCurveRecord> out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    CurvePiece& piece = pieces[k];
    if (!classify) {
      out.push_back({std::move(piece.curve), std::move(piece.polyline), 0, 0});
      continue;
    }
    const KnownOff* off = known && k < known->size() && (*known)[k] ? &(*known)[k] : nullptr;
    bool off_a = piece.curve.corner_cut || (off ? (**off)[0] : runs_off_boundary_in(piece.polyline, face_a, tau));
    bool off_b = piece.curve.corner_cut || (off ? (**off)[1] : runs_off_boundary_in(piece.polyline, face_b, tau));
    // A piece off both boundaries as its coarse points have it whose leader
    // lies on one face's boundary curves runs along that boundary: the
    // meshes strayed from it. (One already along a boundary, or off only
    // one, is left as it is: its leader cannot lie on both.) A piece whose
    // coarse points lie along one boundary within the tolerance is asked the
    // same of that boundary: where its leader lies on the boundary's curves,
    // the meshes' stray from them (up to the tolerance) parts nothing.
    bool leader_along = false;
    if (off_a && off_b && !piece.curve.corner_cut && along && *along) {
      if ((*along)(piece, true)) {
        off_a = false;
        leader_along = true;
      } else if ((*along)(piece, false)) {
        off_b = false;
        leader_along = true;
      }
    } else if (off_a != off_b && piece.polyline.size() > 2 && !piece.curve.corner_cut && along && *along) {
      leader_along = (*along)(piece, !off_a);
    }
    // Along both boundaries within the tolerance, two planes' line may still
    // part from their curves: three faces meeting in a corner thinner than
    // the tolerance, the line across the corner beside the arcs where each
    // plane meets the third face. The insertion tells. Any other piece is
    // no truer than its meshes' crossing, which strays from the boundaries
    // it runs along (a ball cut a hair deep by a plane): dropped, unless its
    // leader, placed on both surfaces, parts from both faces' boundary
    // curves into both faces: then the surfaces cross inside both, a sliver
    // of each narrower than the tolerance lies between the curve and the
    // boundaries, and the curve goes into both.
    const bool thin = !off_a && !off_b && !lines && sliver && *sliver && (*sliver)(piece);
    if (!off_a && !off_b && !lines && !thin) continue;
    const std::int32_t single = thin ? 0 : !off_a && !off_b ? 2 : off_a && off_b ? 0 : 1;
    const std::int32_t selector = off_a ? 1 : 0;
    out.push_back({std::move(piece.curve), std::move(piece.polyline), single, selector});
    // The leader vouches for the polyline where the two stand for one
    // stretch, their ends within tau of each other: a coarse end farther
    // off along the boundary (a box edge through a cylinder's rim, the
    // meshes' crossing of the rim 1.1 tau along it) keeps the polyline's
    // own measure at the insertion.
    const auto& polyline = out.back().polyline;
    const auto& leader = out.back().curve.leader.points;
    out.back().leader_along = single == 1 && leader_along && !polyline.empty() && !leader.empty() &&
                              core::distance(polyline.front(), leader.front()) <= tau &&
                              core::distance(polyline.back(), leader.back()) <= tau;
  }
  return out;
}

}  // namespace

bool near_face_boundary(const BoundaryIndex& face, core::Point3 p, double tau) {
  return face.any_near(p, tau, [&](std::span<const core::Point3> run) { return points_near(p, run, tau); });
}

bool near_face_boundary(const BoundaryIndex& face, core::Point3 p, double tau, BoundaryIndex::NearHint& hint) {
  // A segment as points_near measures it.
  return face.any_segment_near(p, tau, hint, [&](const core::Point3& a, const core::Point3& b) {
    return !core::segment_certainly_beyond(p, a, b, tau) && core::segment_distance(p, a, b, kMinLength2) < tau;
  });
}

std::vector<bool> points_near_face_boundary(const BoundaryIndex& face, std::span<const core::Point3> points,
                                           double tau) {
  std::vector<bool> near(points.size());
  if (points.empty()) return near;
  // A box with a coordinate that is not finite clears nothing: its
  // stretch's sum of coordinates is not finite (a sum that overflows only
  // costs the clearing).
  struct StretchBox {
    core::Point3 lo;
    core::Point3 hi;
    bool finite = true;
  };
  const auto box_of = [&](std::size_t from, std::size_t to) {
    core::Point3 lo = points[from];
    core::Point3 hi = points[from];
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
      const core::Point3 q = points[i];
      lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
      hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
      sum += q.x + q.y + q.z;
    }
    return StretchBox{lo, hi, std::isfinite(sum)};
  };
  // The boxes of the stretches of kNearPointsLeaf points, then of pairs of
  // those, and so on up to one box of all the points, level after level in
  // one list.
  std::vector<StretchBox> boxes;
  boxes.reserve(2 * ((points.size() + kNearPointsLeaf - 1) / kNearPointsLeaf));
  for (std::size_t k = 0; k < points.size(); k += kNearPointsLeaf) {
    boxes.push_back(box_of(k, std::min(k + kNearPointsLeaf, points.size())));
  }
  // levels[l] is the first box of level l; the last level holds one box.
  std::vector<std::size_t> levels{0};
  while (boxes.size() - levels.back() > 1) {
    const std::size_t from = levels.back();
    const std::size_t to = boxes.size();
    levels.push_back(to);
    for (std::size_t i = from; i < to; i += 2) {
      if (i + 1 == to) {
        boxes.push_back(boxes[i]);
        continue;
      }
      const StretchBox a = boxes[i];
      const StretchBox b = boxes[i + 1];
      boxes.push_back({{std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)},
                       {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)},
                       a.finite && b.finite});
    }
  }
  BoundaryIndex::NearHint hint;
  const auto mark = [&](const auto& self, std::size_t level, std::size_t i) -> void {
    const StretchBox& box = boxes[levels[level] + i];
    if (box.finite && !face.any_near_box(box.lo, box.hi, tau)) return;
    if (level > 0) {
      self(self, level - 1, 2 * i);
      if (levels[level - 1] + 2 * i + 1 < levels[level]) self(self, level - 1, 2 * i + 1);
      return;
    }
    for (std::size_t k = i * kNearPointsLeaf; k < std::min((i + 1) * kNearPointsLeaf, points.size()); ++k) {
      near[k] = near_face_boundary(face, points[k], tau, hint);
    }
  };
  mark(mark, levels.size() - 1, 0);
  return near;
}

bool point_near_edge(core::Point3 p, const meshing::MeshedEdge& edge, double tau) {
  if (!edge.polyline) return false;
  return points_near(p, edge.polyline->copy_points(), tau);
}

bool near_parallel_edge(core::Point3 p, core::Vector3 u, const meshing::MeshedEdge& edge, double tau) {
  if (!edge.polyline) return false;
  return points_near_parallel(p, u, edge.polyline->copy_points(), tau);
}

bool sample_is_free(core::Point3 a, core::Point3 b, int k, const MeshedFace& face, double tau) {
  return sample_is_free_in(a, b, k, BoundaryIndex(face), tau);
}

bool runs_off_boundary(std::span<const core::Point3> polyline, const MeshedFace& face, double tau) {
  return runs_off_boundary_in(polyline, BoundaryIndex(face), tau);
}

std::vector<core::Point3> boundary_vertex_points(const MeshedFace& face) {
  std::vector<core::Point3> out;
  for (const auto& wire : face.wires) {
    for (const auto& edge : wire) out.push_back(edge.vertices[edge.orientation ? 0 : 1].point());
  }
  return out;
}

std::vector<core::Point3> sub_polyline(std::span<const core::Point3> points, const PointRange& range) {
  if (range.first > range.last || range.last >= points.size()) {
    throw core::KernelFault("polyline range out of bounds");
  }
  std::vector<core::Point3> out(points.begin() + static_cast<std::ptrdiff_t>(range.first),
                                points.begin() + static_cast<std::ptrdiff_t>(range.last + 1));
  if (range.first_point) out.front() = *range.first_point;
  if (range.last_point) out.back() = *range.last_point;
  return out;
}

bool tangent_everywhere(std::span<const core::Point3> polyline, const geometry::Surface& a,
                        const geometry::Surface& b) {
  return std::all_of(polyline.begin(), polyline.end(),
                     [&](const core::Point3& p) { return surfaces_tangent_at(a, b, p); });
}

bool tangent_piece(const CurvePiece& piece, const geometry::Surface& a, const geometry::Surface& b, double reach) {
  if (!tangent_everywhere(piece.polyline, a, b)) return false;
  // Two planes that are not parallel cross along the whole of their line.
  // A step of the reach across it cannot tell so at a tiny angle: planes
  // 1.1e-8 rad apart part by 5e-13 over a reach of 4.7e-5, below the
  // rounding of coordinates of 1e4, and their line was taken for a
  // tangent contact and dropped.
  const auto plane_a = geometry::surface_plane(a);
  const auto plane_b = plane_a ? geometry::surface_plane(b) : std::nullopt;
  if (plane_a && plane_b && planes_cross(*plane_a, *plane_b)) return false;
  constexpr std::size_t kCrossProbes = 8;
  const std::vector<core::Point3>& leader = piece.curve.leader.points;
  const std::vector<LeaderParameters>& parameters = piece.curve.parameters;
  const bool placed = parameters.size() == leader.size();
  std::optional<std::size_t> last;
  for (std::size_t k = 0; k <= kCrossProbes && !leader.empty(); ++k) {
    const std::size_t i = (k * (leader.size() - 1) + kCrossProbes / 2) / kCrossProbes;
    if (last && *last == i) continue;
    last = i;
    std::optional<geometry::SurfaceParameter> on_a;
    std::optional<geometry::SurfaceParameter> on_b;
    if (placed) {
      on_a = parameters[i].on0;
      on_b = parameters[i].on1;
    } else {
      on_a = geometry::surface_search_nearest_parameter(a, leader[i], std::nullopt, kSearchTrials);
      on_b = geometry::surface_search_nearest_parameter(b, leader[i], std::nullopt, kSearchTrials);
    }
    if (on_a && on_b && surfaces_cross_near(a, *on_a, b, *on_b, reach)) return false;
  }
  return true;
}

std::vector<CurvePiece> split_along_face_boundaries(std::vector<CurvePiece> pieces, const MeshedFace& face_a,
                                                    const MeshedFace& face_b, const geometry::Surface& surface_a,
                                                    const geometry::Surface& surface_b, double tau) {
  return split_along_face_boundaries(std::move(pieces), BoundaryIndex(face_a), BoundaryIndex(face_b), surface_a,
                                     surface_b, tau);
}

std::vector<CurvePiece> split_along_face_boundaries(std::vector<CurvePiece> pieces, const BoundaryIndex& face_a,
                                                    const BoundaryIndex& face_b, const geometry::Surface& surface_a,
                                                    const geometry::Surface& surface_b, double tau) {
  return split_pieces(std::move(pieces), face_a, face_b, surface_a, surface_b, tau, tau, nullptr);
}

std::vector<IntersectionCurveRecord> classify_pair_curves(std::vector<CurvePiece> pieces, const MeshedFace& face_a,
                                                          const MeshedFace& face_b, double tau, bool classify) {
  return classify_pair_curves(std::move(pieces), BoundaryIndex(face_a), BoundaryIndex(face_b), tau, classify);
}

std::vector<IntersectionCurveRecord> classify_pair_curves(std::vector<CurvePiece> pieces, const BoundaryIndex& face_a,
                                                          const BoundaryIndex& face_b, double tau, bool classify) {
  return classify_pieces(std::move(pieces), face_a, face_b, tau, classify, nullptr, false, nullptr, nullptr);
}

std::vector<IntersectionCurveRecord> split_and_classify_pair_curves(std::vector<CurvePiece> pieces,
                                                                    const BoundaryIndex& face_a,
                                                                    const BoundaryIndex& face_b,
                                                                    const geometry::Surface& surface_a,
                                                                    const geometry::Surface& surface_b, double tau,
                                                                    bool classify) {
  return split_and_classify_pair_curves(std::move(pieces), face_a, face_b, surface_a, surface_b, tau, tau, classify);
}

std::vector<IntersectionCurveRecord> split_and_classify_pair_curves(std::vector<CurvePiece> pieces,
                                                                    const BoundaryIndex& face_a,
                                                                    const BoundaryIndex& face_b,
                                                                    const geometry::Surface& surface_a,
                                                                    const geometry::Surface& surface_b,
                                                                    double boundary_tau, double tau, bool classify) {
  return split_and_classify_pair_curves(std::move(pieces), face_a, face_b, surface_a, surface_b, boundary_tau, tau,
                                        classify, {});
}

std::vector<IntersectionCurveRecord> split_and_classify_pair_curves(
    std::vector<CurvePiece> pieces, const BoundaryIndex& face_a, const BoundaryIndex& face_b,
    const geometry::Surface& surface_a, const geometry::Surface& surface_b, double boundary_tau, double tau,
    bool classify, const std::function<bool(const CurvePiece&)>& sliver,
    const std::function<bool(const CurvePiece&, bool of_a)>& along) {
  std::vector<KnownOff> known;
  std::vector<CurvePiece> split =
      split_pieces(std::move(pieces), face_a, face_b, surface_a, surface_b, boundary_tau, tau, &known);
  const bool lines = geometry::surface_plane(surface_a).has_value() && geometry::surface_plane(surface_b).has_value();
  return classify_pieces(std::move(split), face_a, face_b, boundary_tau, classify, &known, lines, &sliver, &along);
}

}  // namespace lv::boolean
