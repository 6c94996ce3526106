#include "kernel/boolean/stray_stretches.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boundary_runs.hpp"
#include "kernel/boolean/curve_tracing.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/boolean/face_pair_job.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::boolean {

namespace {

// The leader parameter (i + s) of the point of the polyline nearest to p:
// the first segment's foot among equally near ones.
double nearest_leader_parameter(std::span<const core::Point3> leader, core::Point3 p) {
  double best = 0.0;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < leader.size(); ++i) {
    const core::Vector3 d = leader[i + 1] - leader[i];
    const double d2 = core::dot(d, d);
    const double s = d2 > 0.0 ? std::clamp(core::dot(p - leader[i], d) / d2, 0.0, 1.0) : 0.0;
    const double off = core::distance(leader[i] + d * s, p);
    if (off < nearest) {
      nearest = off;
      best = static_cast<double>(i) + s;
    }
  }
  return best;
}

// The other face of the operand whose wires hold the edge; none where no
// other face does.
std::optional<std::size_t> face_across_edge(std::span<const BooleanFace> faces, std::size_t self,
                                            const GeometricEdge& edge) {
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (f == self) continue;
    for (const GeometricWire& wire : faces[f].boundaries) {
      for (const GeometricEdge& e : wire.edges) {
        if (e.identity() == edge.identity()) return f;
      }
    }
  }
  return std::nullopt;
}

// A stretch of a piece's leader that leaves the face across one of its
// boundary edges and comes back over the same edge: the crossings of that
// edge with the other surface bracketing it, and the face across the edge
// the stretch lies in.
struct StrayStretch {
  core::Point3 out;
  core::Point3 back;
  double out_at = 0.0;   // leader parameter of `out`
  double back_at = 0.0;  // ... of `back`
  std::size_t across = 0;
};

// The stretch of the leader from point `first` to `last` (all off the face
// or on its boundary, their neighbours on it) as a stray one, where one
// boundary edge of the face that passes between the leader points about it
// crosses the other surface twice along the stretch, apart from each other,
// and another face of the operand holds that edge.
std::optional<StrayStretch> stray_stretch(std::span<const core::Point3> leader, std::size_t first, std::size_t last,
                                          const StrayFace& face, const geometry::Surface& other, double tau) {
  const std::span<const core::Point3> run = leader.subspan(first - 1, last - first + 3);
  const double reach_out = core::distance(leader[first - 1], leader[first]) + tau;
  const double reach_back = core::distance(leader[last + 1], leader[last]) + tau;
  const auto on_run = [&](core::Point3 x) {
    const double at = nearest_leader_parameter(run, x);
    const auto k = static_cast<std::size_t>(std::min(at, static_cast<double>(run.size() - 2)));
    const double reach = std::max(tau, 0.5 * core::distance(run[k], run[k + 1]));
    return std::pair{at, core::segment_distance(x, run[k], run[k + 1]) <= reach};
  };
  for (const GeometricWire& wire : face.faces[face.index].boundaries) {
    for (const GeometricEdge& edge : wire.edges) {
      const BooleanCurve curve = edge.curve();
      const auto near_out = boolean_curve_search_parameter(curve, leader[first], std::nullopt, kSearchTrials);
      const auto near_back = boolean_curve_search_parameter(curve, leader[last], std::nullopt, kSearchTrials);
      if (!near_out || !near_back) continue;
      if (!(core::distance(boolean_curve_point(curve, *near_out), leader[first]) <= reach_out)) continue;
      if (!(core::distance(boolean_curve_point(curve, *near_back), leader[last]) <= reach_back)) continue;
      // The edge's crossings searched from the run's points and from the
      // points about it (up to eight, spread along it), the first and the
      // last of them along the leader.
      std::optional<std::pair<double, core::Point3>> out;
      std::optional<std::pair<double, core::Point3>> back;
      const std::size_t tries = std::min<std::size_t>(run.size(), 8);
      for (std::size_t t = 0; t < tries; ++t) {
        const std::size_t k = tries == 1 ? 0 : t * (run.size() - 1) / (tries - 1);
        const auto crossing = exact_crossing(curve, other, run[k]);
        if (!crossing) continue;
        const auto [at, on] = on_run(crossing->point);
        if (!on) continue;
        if (!out || at < out->first) out = std::pair{at, crossing->point};
        if (!back || at > back->first) back = std::pair{at, crossing->point};
      }
      if (!out || !back || !(core::distance(out->second, back->second) > tau)) continue;
      const double out_at = out->first;
      const double back_at = back->first;
      const auto across = face_across_edge(face.faces, face.index, edge);
      if (!across) continue;
      const double base = static_cast<double>(first - 1);
      return StrayStretch{out->second, back->second, base + out_at, base + back_at, *across};
    }
  }
  return std::nullopt;
}

// The piece's points before leader parameter `at` (after it where `from`),
// ended (begun) at `end`, a point on both surfaces; a leader point within the
// end snap of it goes.
CurvePiece piece_part(const CurvePiece& piece, double at, bool from, const geometry::IntersectionPoint& end) {
  CurvePiece out{{}, {piece.curve.surface0, piece.curve.surface1, {}, {}, piece.curve.corner_cut}};
  const auto& leader = piece.curve.leader.points;
  const auto push = [&](core::Point3 coarse, core::Point3 p, const LeaderParameters& uv) {
    out.polyline.push_back(coarse);
    out.curve.leader.points.push_back(p);
    out.curve.parameters.push_back(uv);
  };
  const LeaderParameters end_uv{end.uv0, end.uv1};
  if (from) push(end.point, end.point, end_uv);
  for (std::size_t k = 0; k < leader.size(); ++k) {
    const double t = static_cast<double>(k);
    if (from ? t <= at : t >= at) continue;
    if (core::distance(leader[k], end.point) <= kEndSnap) continue;
    push(piece.polyline[k], leader[k], piece.curve.parameters[k]);
  }
  if (!from) push(end.point, end.point, end_uv);
  return out;
}

// The index in a closed polyline of n points of the point at index r of
// the same polyline read from index `start` (1 to n - 2) round to it again:
// its closing point (first and last) is passed over once.
std::size_t turned_index(std::size_t n, std::size_t start, std::size_t r) {
  return r < n - start ? start + r : r - (n - start) + 1;
}

// The closed piece read from its point `start` round to it again.
CurvePiece turned_closed_piece(const CurvePiece& piece, std::size_t start) {
  const std::size_t n = piece.curve.leader.points.size();
  CurvePiece out{{}, {piece.curve.surface0, piece.curve.surface1, {}, {}, piece.curve.corner_cut}};
  for (std::size_t r = 0; r < n; ++r) {
    const std::size_t k = turned_index(n, start, r);
    out.polyline.push_back(piece.polyline[k]);
    out.curve.leader.points.push_back(piece.curve.leader.points[k]);
    out.curve.parameters.push_back(piece.curve.parameters[k]);
  }
  return out;
}

}  // namespace

std::vector<HandedStretch> cut_stray_stretches(std::vector<CurvePiece>& pieces, const StrayFace& face_a,
                                               const StrayFace& face_b, double tau) {
  std::vector<HandedStretch> handed;
  for (const bool on_a : {true, false}) {
    const StrayFace& face = on_a ? face_a : face_b;
    // A closed piece opened by a cut is read again.
    bool again = false;
    for (std::size_t p = 0; p < pieces.size(); p += again ? 0 : 1) {
      again = false;
      const CurvePiece& given = pieces[p];
      const std::size_t n = given.curve.leader.points.size();
      if (n < 3 || given.curve.parameters.size() != n || given.polyline.size() != n) continue;
      // The leader points on the face's boundary; each run of them, with
      // the points off the face on either side of it, is a stretch that may
      // stray (a point of a curved face a hair off its mesh, away from the
      // boundary, is the meshes' own business). A closed piece's run may
      // take in its closing point; an open piece's run from an end is where
      // it leaves the face. Most pieces come near the boundary at their
      // ends only.
      std::vector<bool> near = points_near_face_boundary(face.boundary, given.curve.leader.points, tau);
      const bool closed = given.curve.leader.points.front() == given.curve.leader.points.back();
      if (std::find(near.begin() + (closed ? 0 : 1), near.end() - (closed ? 0 : 1), true) ==
          near.end() - (closed ? 0 : 1)) {
        continue;
      }
      CurvePiece piece = given;
      const auto off = [&](std::size_t k) { return near[k] || !face.holds(piece.curve.leader.points[k]); };
      // A closed piece whose closing point is off the face is read from its
      // first point on the face on, round past its closing point to that
      // point again, so that a run round the closing point is read whole.
      if (closed && off(0)) {
        std::size_t start = 1;
        while (start + 1 < n && off(start)) ++start;
        if (start + 1 >= n) continue;
        std::vector<bool> turned(n);
        for (std::size_t r = 0; r < n; ++r) turned[r] = near[turned_index(n, start, r)];
        near = std::move(turned);
        piece = turned_closed_piece(piece, start);
      }
      const auto& leader = piece.curve.leader.points;
      const geometry::Surface& other = on_a ? piece.curve.surface1 : piece.curve.surface0;
      for (std::size_t first = 1; first + 1 < n; ++first) {
        if (!near[first]) continue;
        std::size_t last = first;
        while (first > 0 && off(first - 1)) --first;
        while (last + 1 < n && off(last + 1)) ++last;
        if (first == 0) {
          first = last;
          continue;
        }
        if (last + 1 >= n) break;
        const auto stretch = stray_stretch(leader, first, last, face, other, tau);
        if (!stretch) {
          first = last;
          continue;
        }
        // The crossings on both surfaces of the pair, and of the pair of
        // the face across.
        const std::size_t across_a = on_a ? stretch->across : face_a.index;
        const std::size_t across_b = on_a ? face_b.index : stretch->across;
        const geometry::Surface sa = face_a.faces[across_a].surface();
        const geometry::Surface sb = face_b.faces[across_b].surface();
        const LeaderParameters& near_out = piece.curve.parameters[first - 1];
        const LeaderParameters& near_back = piece.curve.parameters[last + 1];
        const auto out = seed_on_curve(piece.curve.surface0, piece.curve.surface1, stretch->out, near_out);
        const auto back = seed_on_curve(piece.curve.surface0, piece.curve.surface1, stretch->back, near_back);
        // The face across has its own surface, whose parameters the pair's
        // say nothing of (the quarters of a tube's side each run over their
        // own arc): its searches start from the crossing itself.
        const auto across_near = [&](const LeaderParameters& near, core::Point3 x) -> std::optional<LeaderParameters> {
          LeaderParameters at = near;
          geometry::SurfaceParameter& own = on_a ? at.on0 : at.on1;
          const auto found = geometry::surface_search_nearest_parameter(on_a ? sa : sb, x, std::nullopt, kSearchTrials);
          if (!found) return std::nullopt;
          own = *found;
          return at;
        };
        const auto near_out_across = across_near(near_out, stretch->out);
        const auto near_back_across = across_near(near_back, stretch->back);
        const auto out_across =
            near_out_across ? seed_on_curve(sa, sb, stretch->out, *near_out_across) : std::nullopt;
        const auto back_across =
            near_back_across ? seed_on_curve(sa, sb, stretch->back, *near_back_across) : std::nullopt;
        if (!out || !back || !out_across || !back_across ||
            !(core::distance(out->point, stretch->out) <= kEndSnap) ||
            !(core::distance(back->point, stretch->back) <= kEndSnap) ||
            !(core::distance(out_across->point, stretch->out) <= kEndSnap) ||
            !(core::distance(back_across->point, stretch->back) <= kEndSnap)) {
          first = last;
          continue;
        }
        // The stretch, traced along the surfaces of the pair across, either
        // way round; the shorter trace whose points all lie off this face.
        double length = 0.0;
        for (std::size_t k = first; k <= last + 1; ++k) length += core::distance(leader[k - 1], leader[k]);
        const double longest = std::max(4.0 * tau, 0.125 * core::distance(stretch->out, stretch->back));
        std::optional<TracedCurve> best;
        double best_length = std::numeric_limits<double>::infinity();
        for (const bool forward : {true, false}) {
          auto traced = trace_intersection(sa, sb, *out_across, forward, *back_across, longest, 2.0 * length + tau);
          if (!traced || traced->points.size() < 2) continue;
          double l = 0.0;
          bool outside = true;
          for (std::size_t k = 1; k < traced->points.size(); ++k) {
            l += core::distance(traced->points[k - 1], traced->points[k]);
            if (k + 1 < traced->points.size() && face.holds(traced->points[k])) outside = false;
          }
          if (outside && l < best_length) {
            best_length = l;
            best = std::move(traced);
          }
        }
        if (!best) {
          first = last;
          continue;
        }
        best->points.front() = stretch->out;
        best->points.back() = stretch->back;
        handed.push_back(HandedStretch{
            {across_a, across_b},
            CurvePiece{best->points, {sa, sb, PolylineCurve{best->points}, best->parameters, piece.curve.corner_cut}}});
        // The piece up to the first crossing stays in place; the rest from
        // the second crossing on is read again. A closed piece opens into
        // one, from the second crossing round to the first.
        CurvePiece head = piece_part(piece, stretch->out_at, false, *out);
        CurvePiece tail = piece_part(piece, stretch->back_at, true, *back);
        if (leader.front() == leader.back()) {
          tail.polyline.insert(tail.polyline.end(), head.polyline.begin() + 1, head.polyline.end());
          tail.curve.leader.points.insert(tail.curve.leader.points.end(), head.curve.leader.points.begin() + 1,
                                          head.curve.leader.points.end());
          tail.curve.parameters.insert(tail.curve.parameters.end(), head.curve.parameters.begin() + 1,
                                       head.curve.parameters.end());
          pieces[p] = std::move(tail);
          again = true;
        } else {
          pieces[p] = std::move(head);
          pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(p) + 1, std::move(tail));
        }
        break;
      }
    }
  }
  return handed;
}

void hand_over_stretches(std::vector<std::vector<IntersectionCurveRecord>>& records,
                         std::vector<std::pair<std::size_t, std::size_t>>& pairs, double tau) {
  if (records.size() != pairs.size()) throw core::KernelFault("records and pairs of the run disagree");
  std::vector<std::size_t> received;
  const std::size_t jobs = pairs.size();
  for (std::size_t k = 0; k < jobs; ++k) {
    std::vector<IntersectionCurveRecord> kept;
    std::vector<IntersectionCurveRecord> moving;
    for (IntersectionCurveRecord& r : records[k]) (r.handed_to ? moving : kept).push_back(std::move(r));
    records[k] = std::move(kept);
    for (IntersectionCurveRecord& r : moving) {
      const auto target = *r.handed_to;
      r.handed_to.reset();
      const auto it = std::find(pairs.begin(), pairs.end(), target);
      const std::size_t t = static_cast<std::size_t>(it - pairs.begin());
      if (it == pairs.end()) {
        pairs.push_back(target);
        records.emplace_back();
      }
      records[t].push_back(std::move(r));
      if (std::find(received.begin(), received.end(), t) == received.end()) received.push_back(t);
    }
  }
  for (const std::size_t t : received) drop_covered_records(records[t], tau);
}

}  // namespace lv::boolean
