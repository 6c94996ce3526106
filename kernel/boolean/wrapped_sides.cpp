#include "kernel/boolean/wrapped_sides.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

constexpr double kQuarterTurn = std::numbers::pi / 2.0;
// A side reaching this share beyond a quarter turn is cut; a quarter turn
// to the rounding of its angles is left whole.
constexpr double kQuarterSlack = 1e-6;

struct AxisFrame {
  Point3 origin;
  Vector3 axis;
  Vector3 e1;
  Vector3 e2;

  [[nodiscard]] double height(Point3 p) const { return core::dot(p - origin, axis); }
  [[nodiscard]] Vector3 radial(Point3 p) const {
    const Vector3 w = p - origin;
    return w - axis * core::dot(w, axis);
  }
  [[nodiscard]] double angle(Point3 p) const {
    const Vector3 q = radial(p);
    return std::atan2(core::dot(q, e2), core::dot(q, e1));
  }
  // The point at the angle on the circle about the axis at height h, radius rho.
  [[nodiscard]] Point3 at(double theta, double h, double rho) const {
    return origin + axis * h + (e1 * std::cos(theta) + e2 * std::sin(theta)) * rho;
  }
};

AxisFrame axis_frame(const FaceSignature& sig) {
  AxisFrame f;
  f.origin = {sig.values[0], sig.values[1], sig.values[2]};
  f.axis = core::normalize(Vector3{sig.values[3], sig.values[4], sig.values[5]});
  const Vector3 helper = std::abs(f.axis.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  f.e1 = core::normalize(core::cross(helper, f.axis));
  f.e2 = core::cross(f.axis, f.e1);
  return f;
}

// Points read along each edge to follow its angle about the axis.
constexpr int kAngleSampleSteps = 32;
// Cut positions tried on each side of an equal division's, per piece.
constexpr int kNudgeSteps = 64;
// Pieces beyond the fewest tried when holes stand in the way of every cut.
constexpr int kExtraPieces = 4;

// The parameter of the edge's curve at share s of the way the wire walks it.
double walked_parameter(const topology::Edge& edge, double t0, double t1, double s) {
  return edge.orientation ? t0 + (t1 - t0) * s : t1 - (t1 - t0) * s;
}

// One loop of a side read about the axis: each edge's walked samples, their
// angles unwrapped along the whole loop, and the loop's angular reach.
struct LoopAngles {
  std::vector<std::vector<Point3>> points;
  std::vector<std::vector<double>> angles;
  double low = 0.0;
  double high = 0.0;
  // Whether the edge lies at one height (a circle about the axis).
  std::vector<bool> level;
};

std::optional<LoopAngles> loop_angles(const topology::Wire& wire, const AxisFrame& f, double tol) {
  LoopAngles out;
  double u = 0.0;
  double last = 0.0;
  bool first = true;
  for (const topology::Edge& e : wire.edges) {
    const geometry::Curve curve = e.curve();
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    std::vector<Point3> pts;
    std::vector<double> angles;
    for (int k = 0; k <= kAngleSampleSteps; ++k) {
      const Point3 p =
          geometry::curve_subs(curve, walked_parameter(e, t0, t1, static_cast<double>(k) / kAngleSampleSteps));
      // A point on the axis (a cone's apex) has no angle.
      if (!(core::magnitude(f.radial(p)) > tol)) return std::nullopt;
      const double a = f.angle(p);
      u = first ? a : u + std::remainder(a - last, 2.0 * std::numbers::pi);
      first = false;
      last = a;
      pts.push_back(p);
      angles.push_back(u);
    }
    const double h = f.height(pts.front());
    out.level.push_back(std::all_of(pts.begin(), pts.end(), [&](Point3 p) { return std::abs(f.height(p) - h) < tol; }));
    out.points.push_back(std::move(pts));
    out.angles.push_back(std::move(angles));
  }
  if (out.angles.empty()) return std::nullopt;
  // A loop going round the axis (a side without a seam) is not cut.
  if (std::abs(u - out.angles.front().front()) > std::numbers::pi) return std::nullopt;
  out.low = out.high = out.angles.front().front();
  for (const auto& a : out.angles) {
    out.low = std::min(out.low, *std::min_element(a.begin(), a.end()));
    out.high = std::max(out.high, *std::max_element(a.begin(), a.end()));
  }
  return out;
}

// A cylinder or cone side reaching round the axis from `low` to `high`
// (its outer loop's angles), with the loops inside it, their angles
// brought into the same turn.
struct WrappedSide {
  AxisFrame frame;
  std::size_t outer = 0;
  std::vector<LoopAngles> loops;
  // A cut's angle this close to a vertex's meets the vertex; one this close
  // to a hole, to a turn of the outer loop or to an end of the edge it
  // crosses is not made.
  double at_vertex = 0.0;
  double clearance = 0.0;
};

std::optional<WrappedSide> wrapped_side(const topology::Face& face, const FaceSignature& sig, double tol) {
  if (face.boundaries.empty()) return std::nullopt;
  WrappedSide side;
  side.frame = axis_frame(sig);
  double reach = 0.0;
  for (std::size_t k = 0; k < face.boundaries.size(); ++k) {
    auto loop = loop_angles(face.boundaries[k], side.frame, tol);
    if (!loop) return std::nullopt;
    if (loop->high - loop->low > reach) {
      reach = loop->high - loop->low;
      side.outer = k;
    }
    side.loops.push_back(std::move(*loop));
  }
  if (!(reach > kQuarterTurn * (1.0 + kQuarterSlack))) return std::nullopt;
  const LoopAngles& outer = side.loops[side.outer];
  const double middle = (outer.low + outer.high) / 2.0;
  for (LoopAngles& loop : side.loops) {
    const double turns = std::round(((loop.low + loop.high) / 2.0 - middle) / (2.0 * std::numbers::pi));
    if (turns == 0.0) continue;
    const double shift = -turns * 2.0 * std::numbers::pi;
    for (auto& a : loop.angles) {
      for (double& x : a) x += shift;
    }
    loop.low += shift;
    loop.high += shift;
  }
  double radius = 0.0;
  for (const auto& pts : outer.points) {
    for (const Point3& p : pts) radius = std::max(radius, core::magnitude(side.frame.radial(p)));
  }
  side.at_vertex = tol / radius;
  side.clearance = std::max(16.0 * side.at_vertex, 1e-3 * reach);
  return side;
}

// The point where the edge (walked samples `pts`, unwrapped angles `a`)
// crosses angle phi between samples k and k + 1: on a circle about the axis
// the circle's point at phi, elsewhere found by halving the parameter step.
Point3 crossing_point(const topology::Edge& edge, const AxisFrame& f, const std::vector<Point3>& pts,
                      const std::vector<double>& a, bool level, std::size_t k, double phi) {
  if (level) return f.at(phi, f.height(pts.front()), core::magnitude(f.radial(pts.front())));
  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  double s0 = static_cast<double>(k) / kAngleSampleSteps;
  double s1 = static_cast<double>(k + 1) / kAngleSampleSteps;
  const bool rising = a[k + 1] > a[k];
  for (int i = 0; i < 60; ++i) {
    const double s = (s0 + s1) / 2.0;
    const Point3 p = geometry::curve_subs(curve, walked_parameter(edge, t0, t1, s));
    const bool below = std::remainder(f.angle(p) - phi, 2.0 * std::numbers::pi) < 0.0;
    (below == rising ? s0 : s1) = s;
  }
  return geometry::curve_subs(curve, walked_parameter(edge, t0, t1, (s0 + s1) / 2.0));
}

bool monotone(const std::vector<double>& a) {
  bool up = true;
  bool down = true;
  for (std::size_t k = 0; k + 1 < a.size(); ++k) {
    up = up && a[k + 1] > a[k];
    down = down && a[k + 1] < a[k];
  }
  return up || down;
}

// Where the loop crosses the line of the surface at angle phi, each point
// with whether the loop walks on to greater angles there. Nothing when the
// line grazes a turn of the loop or a vertex it does not pass through.
struct LoopCrossing {
  Point3 point;
  bool rising = false;
};

std::optional<std::vector<LoopCrossing>> loop_crossings(const WrappedSide& side, const LoopAngles& loop,
                                                    const topology::Wire& wire, double phi) {
  const std::size_t m = loop.angles.size();
  std::vector<LoopCrossing> out;
  for (std::size_t e = 0; e < m; ++e) {
    const std::vector<double>& a = loop.angles[e];
    const double lo = *std::min_element(a.begin(), a.end());
    const double hi = *std::max_element(a.begin(), a.end());
    if (phi < lo - side.clearance || phi > hi + side.clearance) continue;
    if (!monotone(a)) return std::nullopt;
    const double front = a.front() - phi;
    const double back = a.back() - phi;
    if (std::abs(front) <= side.at_vertex) {
      // The line passes through the loop's vertex at the edge's front: the
      // edge before it must come from the other side.
      const std::vector<double>& before = loop.angles[(e + m - 1) % m];
      const double into = before[before.size() - 2] - phi;
      const double out_of = a[1] - phi;
      if (std::abs(back) <= side.clearance || !(into * out_of < 0.0)) return std::nullopt;
      out.push_back({loop.points[e].front(), out_of > 0.0});
      continue;
    }
    if (std::abs(back) <= side.at_vertex) {
      // Met at the next edge's front.
      if (std::abs(front) <= side.clearance) return std::nullopt;
      continue;
    }
    if (std::abs(front) <= side.clearance || std::abs(back) <= side.clearance || !(front * back < 0.0)) {
      return std::nullopt;
    }
    std::size_t k = 0;
    while ((a[k + 1] - phi) * front > 0.0) ++k;
    out.push_back({crossing_point(wire.edges[e], side.frame, loop.points[e], a, loop.level[e], k, phi), back > 0.0});
  }
  return out;
}

// The line of the surface at angle phi across the side, as the chords of it
// inside the face: from the outer loop to the outer loop, or, where
// `through` holes, from the outer loop to the first hole it meets, from that
// hole to the next, and on. Nothing when the line meets a hole (without
// `through`), grazes a turn or a vertex of a loop, or meets the outer loop
// or a hole other than twice.
std::optional<std::vector<std::pair<Point3, Point3>>> cut_across(const WrappedSide& side, const topology::Face& face,
                                                                 double phi, bool through) {
  std::vector<LoopCrossing> all;
  for (std::size_t k = 0; k < side.loops.size(); ++k) {
    const LoopAngles& loop = side.loops[k];
    if (k != side.outer && !through) {
      const double pad = side.clearance + 0.05 * (loop.high - loop.low);
      if (phi > loop.low - pad && phi < loop.high + pad) return std::nullopt;
      continue;
    }
    if (k != side.outer && (phi < loop.low - side.clearance || phi > loop.high + side.clearance)) continue;
    const auto crossings = loop_crossings(side, loop, face.boundaries[k], phi);
    if (!crossings) return std::nullopt;
    if (crossings->empty() && k != side.outer) continue;
    if (crossings->size() != 2 || crossings->front().rising == crossings->back().rising) return std::nullopt;
    all.insert(all.end(), crossings->begin(), crossings->end());
  }
  // Along the line the face lies between the first crossing and the second,
  // the third and the fourth, and on.
  std::sort(all.begin(), all.end(), [&](const LoopCrossing& x, const LoopCrossing& y) {
    return side.frame.height(x.point) < side.frame.height(y.point);
  });
  std::vector<std::pair<Point3, Point3>> chords;
  for (std::size_t k = 0; k + 1 < all.size(); k += 2) chords.emplace_back(all[k].point, all[k + 1].point);
  return chords;
}

struct Job {
  std::size_t face = 0;
  // Every cut's chords, and the cuts' angles in order.
  std::vector<std::pair<Point3, Point3>> chords;
  std::vector<double> angles;
};

// The cuts dividing the side into pieces of at most a quarter turn, in
// order of angle: equal pieces, the fewest that serve, each cut moved off
// the holes where it meets one; more pieces where that fails; and last,
// where a hole stands in the way of every division, even cuts through the
// holes.
std::optional<Job> side_cuts(const WrappedSide& side, const topology::Face& face) {
  const LoopAngles& outer = side.loops[side.outer];
  const double reach = outer.high - outer.low;
  const double most = kQuarterTurn * (1.0 + kQuarterSlack);
  const int fewest = static_cast<int>(std::ceil(reach / kQuarterTurn - kQuarterSlack));
  for (int n = fewest; n <= fewest + kExtraPieces + 1; ++n) {
    // The last try: the fewest even cuts, through what they meet.
    const bool through = n == fewest + kExtraPieces + 1;
    const int pieces = through ? fewest : n;
    const int nudges = through ? 0 : kNudgeSteps / 2;
    Job job;
    double previous = outer.low;
    bool made = true;
    const double step = reach / pieces / kNudgeSteps;
    for (int j = 1; j < pieces && made; ++j) {
      const double even = outer.low + reach * j / pieces;
      made = false;
      for (int i = 0; i <= nudges && !made; ++i) {
        for (const double phi : {even + step * i, even - step * i}) {
          if (phi - previous <= side.clearance || phi - previous > most) continue;
          if (auto chords = cut_across(side, face, phi, through)) {
            job.chords.insert(job.chords.end(), chords->begin(), chords->end());
            job.angles.push_back(phi);
            previous = phi;
            made = true;
            break;
          }
          if (i == 0) break;
        }
      }
    }
    if (made && outer.high - previous <= most) return job;
  }
  return std::nullopt;
}

// The vertex of the face's loops within tol of p.
std::optional<topology::Vertex> face_vertex(const topology::Face& face, Point3 p, double tol) {
  for (const topology::Wire& w : face.boundaries) {
    for (const topology::Edge& e : w.edges) {
      if (core::distance(e.front().point(), p) < tol) return e.front();
    }
  }
  return std::nullopt;
}

// The loop's mean angle about the axis, read along it and brought into the
// turn about `middle`.
double loop_angle(const std::deque<topology::Edge>& loop, const AxisFrame& f, double middle) {
  double u = 0.0;
  double last = 0.0;
  double sum = 0.0;
  std::size_t count = 0;
  for (const topology::Edge& e : loop) {
    const geometry::Curve curve = e.curve();
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    for (int k = 0; k < kAngleSampleSteps; k += 4) {
      const double a =
          f.angle(geometry::curve_subs(curve, walked_parameter(e, t0, t1, static_cast<double>(k) / kAngleSampleSteps)));
      u = count == 0 ? a : u + std::remainder(a - last, 2.0 * std::numbers::pi);
      last = a;
      sum += u;
      ++count;
    }
  }
  const double mean = sum / static_cast<double>(count);
  return mean - std::round((mean - middle) / (2.0 * std::numbers::pi)) * 2.0 * std::numbers::pi;
}

// The face cut along the chords, whose ends are vertices of its loops (each
// vertex the end of one chord at most). The pieces' loops are traced over
// the loops' edges and both ways along each chord: arriving at a chord's end
// along a loop the trace turns onto the chord, arriving along a chord it
// goes on along the loop. A traced loop without a chord is a hole left
// whole; every loop goes to the piece between the cuts about its angle.
std::optional<std::vector<topology::Face>> cut_face(const topology::Face& face, const Job& job, const AxisFrame& f,
                                                    double middle, double tol) {
  std::unordered_map<const void*, std::size_t> chord_at;
  std::vector<topology::Edge> chords;
  for (const auto& [pu, pv] : job.chords) {
    const auto u = face_vertex(face, pu, tol);
    const auto v = face_vertex(face, pv, tol);
    if (!u || !v || u->same(*v)) return std::nullopt;
    const topology::Edge chord = modeling::new_edge_checked(*u, *v);
    for (const topology::Edge& c : {chord, chord.inverse()}) {
      if (!chord_at.emplace(c.front().identity(), chords.size()).second) return std::nullopt;
      chords.push_back(c);
    }
  }
  // Each loop edge by where it starts; a chord's end starts one loop edge.
  struct At {
    std::size_t loop;
    std::size_t edge;
  };
  std::unordered_map<const void*, At> edge_at;
  std::size_t total = chords.size();
  for (std::size_t l = 0; l < face.boundaries.size(); ++l) {
    const auto& edges = face.boundaries[l].edges;
    total += edges.size();
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const void* id = edges[k].front().identity();
      if (chord_at.contains(id) && !edge_at.emplace(id, At{l, k}).second) return std::nullopt;
    }
  }
  for (const auto& [id, c] : chord_at) {
    if (!edge_at.contains(id)) return std::nullopt;
  }
  std::vector<std::vector<bool>> used(face.boundaries.size());
  for (std::size_t l = 0; l < face.boundaries.size(); ++l) used[l].assign(face.boundaries[l].edges.size(), false);
  std::vector<bool> chord_used(chords.size(), false);
  std::vector<std::pair<std::deque<topology::Edge>, bool>> traced;
  for (std::size_t l = 0; l < face.boundaries.size(); ++l) {
    for (std::size_t k0 = 0; k0 < face.boundaries[l].edges.size(); ++k0) {
      if (used[l][k0]) continue;
      std::deque<topology::Edge> loop;
      bool crossed = false;
      At at{l, k0};
      for (std::size_t guard = 0;; ++guard) {
        if (guard > total || used[at.loop][at.edge]) return std::nullopt;
        used[at.loop][at.edge] = true;
        const auto& edges = face.boundaries[at.loop].edges;
        loop.push_back(edges[at.edge]);
        const void* end = edges[at.edge].back().identity();
        if (const auto c = chord_at.find(end); c != chord_at.end()) {
          if (chord_used[c->second]) return std::nullopt;
          chord_used[c->second] = true;
          crossed = true;
          loop.push_back(chords[c->second]);
          at = edge_at.at(chords[c->second].back().identity());
        } else {
          at.edge = (at.edge + 1) % edges.size();
        }
        if (at.loop == l && at.edge == k0) break;
      }
      traced.emplace_back(std::move(loop), crossed);
    }
  }
  if (std::find(chord_used.begin(), chord_used.end(), false) != chord_used.end()) return std::nullopt;
  const std::size_t n = job.angles.size() + 1;
  std::vector<std::vector<topology::Wire>> wires(n);
  std::vector<std::vector<topology::Wire>> holes(n);
  for (auto& [loop, crossed] : traced) {
    const double at = loop_angle(loop, f, middle);
    const auto piece =
        static_cast<std::size_t>(std::upper_bound(job.angles.begin(), job.angles.end(), at) - job.angles.begin());
    topology::Wire w;
    w.edges = std::move(loop);
    if (!crossed) {
      holes[piece].push_back(std::move(w));
    } else if (wires[piece].empty()) {
      wires[piece].push_back(std::move(w));
    } else {
      return std::nullopt;
    }
  }
  std::vector<topology::Face> out;
  for (std::size_t p = 0; p < n; ++p) {
    if (wires[p].empty()) return std::nullopt;
    for (topology::Wire& h : holes[p]) wires[p].push_back(std::move(h));
    auto piece = topology::Face::try_new(std::move(wires[p]), face.surface(), face.orientation);
    if (!piece) return std::nullopt;
    piece->id = face.id;
    out.push_back(std::move(*piece));
  }
  return out;
}

// Each face's signature (in shell order) where it is a cylinder or a cone,
// read on the pool (each face on its own, the answers in face order).
std::vector<std::optional<FaceSignature>> curved_signatures(std::span<const topology::Shell> shells, double scale) {
  std::vector<const topology::Face*> faces;
  for (const topology::Shell& s : shells) {
    for (const topology::Face& f : s.faces) faces.push_back(&f);
  }
  return pool::parallel_map_index(faces.size(), [&](std::size_t i) -> std::optional<FaceSignature> {
    const FaceSignature g = face_signature(*faces[i], scale);
    return g.kind == SignatureKind::Cylinder || g.kind == SignatureKind::Cone ? std::optional(g) : std::nullopt;
  });
}

std::optional<topology::Solid> split_sides(std::span<const topology::Shell> shells,
                                           std::span<const std::optional<FaceSignature>> own,
                                           std::span<const std::optional<FaceSignature>> other, double scale) {
  const double tol = tessellation_tolerance(scale);
  const double reach = kSameSurfaceShare * scale;
  // A body cut again and again by tools on other axes reads no band of its
  // own faces: a side is measured only where the other body shares its surface.
  const auto shared = [&](const FaceSignature& sig) {
    return std::any_of(other.begin(), other.end(),
                       [&](const std::optional<FaceSignature>& g) { return g && same_surface(sig, *g, reach); });
  };
  std::vector<topology::Face> faces;
  for (const topology::Shell& s : shells) faces.insert(faces.end(), s.faces.begin(), s.faces.end());
  std::vector<Job> jobs;
  std::vector<WrappedSide> sides;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (!own[i] || !shared(*own[i])) continue;
    const std::optional<WrappedSide> side = wrapped_side(faces[i], *own[i], tol);
    if (!side) continue;
    std::optional<Job> job = side_cuts(*side, faces[i]);
    if (!job) continue;
    job->face = i;
    jobs.push_back(std::move(*job));
    sides.push_back(std::move(*side));
  }
  if (jobs.empty()) return std::nullopt;

  // The chords' ends split the side's edges, which the caps, the holes'
  // walls and the notches' faces share.
  const std::vector<topology::Edge> edges = distinct_edges(faces);
  std::unordered_map<const void*, std::size_t> index_of;
  for (std::size_t k = 0; k < edges.size(); ++k) index_of.emplace(edges[k].identity(), k);
  SplitPointMap map;
  for (const Job& job : jobs) {
    for (const topology::Wire& w : faces[job.face].boundaries) {
      for (const topology::Edge& e : w.edges) {
        const std::size_t k = index_of.at(e.identity());
        for (const auto& [a, b] : job.chords) {
          record_split_point(map, k, edges[k], a, tol);
          record_split_point(map, k, edges[k], b, tol);
        }
      }
    }
  }
  const std::vector<topology::Face> split = split_edges_in_faces(faces, edges, map);
  std::vector<std::vector<topology::Face>> replaced(split.size());
  std::vector<bool> cut(split.size(), false);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const Job& job = jobs[j];
    const LoopAngles& outer = sides[j].loops[sides[j].outer];
    auto pieces = cut_face(split.at(job.face), job, sides[j].frame, (outer.low + outer.high) / 2.0, tol);
    if (!pieces) return std::nullopt;
    replaced[job.face] = std::move(*pieces);
    cut[job.face] = true;
  }
  std::vector<topology::Shell> out;
  std::size_t next = 0;
  for (const topology::Shell& s : shells) {
    topology::Shell copy;
    for (std::size_t k = 0; k < s.faces.size(); ++k, ++next) {
      if (!cut[next]) {
        copy.faces.push_back(split[next]);
        continue;
      }
      for (topology::Face& f : replaced[next]) copy.faces.push_back(std::move(f));
    }
    out.push_back(std::move(copy));
  }
  auto solid = adapter::solid_from_shells(std::move(out), "side");
  if (!solid) return std::nullopt;
  return std::move(*solid);
}

}  // namespace

std::optional<topology::Solid> split_wrapped_sides(std::span<const topology::Shell> shells,
                                                   std::span<const topology::Shell> other, double scale) {
  return split_sides(shells, curved_signatures(shells, scale), curved_signatures(other, scale), scale);
}

WrappedSides split_wrapped_sides_of_both(std::span<const topology::Shell> a, std::span<const topology::Shell> b,
                                         double scale) {
  const auto in_a = curved_signatures(a, scale);
  const auto in_b = curved_signatures(b, scale);
  return {split_sides(a, in_a, in_b, scale), split_sides(b, in_b, in_a, scale)};
}

}  // namespace lv::boolean
