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
// Points read along each edge to tell circles from lines, ends included.
constexpr int kEdgeSampleSteps = 8;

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

// Points along the edge in the direction the wire walks it.
std::vector<Point3> walked_samples(const topology::Edge& edge) {
  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  std::vector<Point3> out;
  for (int k = 0; k <= kEdgeSampleSteps; ++k) {
    const double s = static_cast<double>(k) / kEdgeSampleSteps;
    out.push_back(geometry::curve_subs(curve, edge.orientation ? t0 + (t1 - t0) * s : t1 - (t1 - t0) * s));
  }
  return out;
}

// A side of one loop of circle arcs at two heights and lines between them,
// reaching round the axis by `sweep` (signed, about the frame's axis) along
// its arcs at height `level` from the front of loop edge `start`.
struct Band {
  AxisFrame frame;
  double level = 0.0;
  double other = 0.0;
  double level_radius = 0.0;
  double other_radius = 0.0;
  std::size_t start = 0;
  double start_angle = 0.0;
  double sweep = 0.0;
};

std::optional<Band> wrapped_band(const topology::Face& face, const FaceSignature& sig, double tol) {
  if (face.boundaries.size() != 1) return std::nullopt;
  const std::deque<topology::Edge>& loop = face.boundaries.front().edges;
  const std::size_t m = loop.size();
  if (m < 2) return std::nullopt;
  Band band;
  band.frame = axis_frame(sig);
  const AxisFrame& f = band.frame;
  std::vector<std::vector<Point3>> samples;
  std::vector<bool> arc(m, false);
  std::vector<double> levels;
  for (std::size_t k = 0; k < m; ++k) {
    samples.push_back(walked_samples(loop[k]));
    const std::vector<Point3>& s = samples.back();
    const double h = f.height(s.front());
    if (std::all_of(s.begin(), s.end(), [&](Point3 p) { return std::abs(f.height(p) - h) < tol; })) {
      arc[k] = true;
      if (std::none_of(levels.begin(), levels.end(), [&](double x) { return std::abs(x - h) < tol; })) {
        levels.push_back(h);
      }
      continue;
    }
    // A line of the surface: every point in the plane through the axis and
    // the point farthest from it, on that point's side.
    const Point3 far = *std::max_element(s.begin(), s.end(), [&](Point3 a, Point3 b) {
      return core::magnitude2(f.radial(a)) < core::magnitude2(f.radial(b));
    });
    const Vector3 out = f.radial(far);
    if (!(core::magnitude(out) > tol)) return std::nullopt;
    const Vector3 n = core::normalize(core::cross(f.axis, out));
    for (const Point3& p : s) {
      if (std::abs(core::dot(p - f.origin, n)) >= tol || core::dot(f.radial(p), out) < 0.0) return std::nullopt;
    }
  }
  if (levels.size() != 2) return std::nullopt;
  band.level = levels[0];
  band.other = levels[1];
  const auto at_level = [&](Point3 p, double h) { return std::abs(f.height(p) - h) < tol; };
  for (std::size_t k = 0; k < m; ++k) {
    const Point3 a = samples[k].front();
    const Point3 b = samples[k].back();
    if (arc[k]) continue;
    // A line runs from one height to the other.
    const bool spans = (at_level(a, band.level) && at_level(b, band.other)) ||
                       (at_level(a, band.other) && at_level(b, band.level));
    if (!spans) return std::nullopt;
  }
  bool found = false;
  for (std::size_t k = 0; k < m; ++k) {
    const std::vector<Point3>& s = samples[k];
    if (!arc[k]) continue;
    const bool here = at_level(s.front(), band.level);
    (here ? band.level_radius : band.other_radius) = core::magnitude(f.radial(s.front()));
    if (!here) continue;
    for (std::size_t q = 0; q + 1 < s.size(); ++q) {
      band.sweep += std::remainder(f.angle(s[q + 1]) - f.angle(s[q]), 2.0 * std::numbers::pi);
    }
    const std::size_t before = (k + m - 1) % m;
    if (!found && !(arc[before] && at_level(samples[before].front(), band.level))) {
      found = true;
      band.start = k;
      band.start_angle = f.angle(s.front());
    }
  }
  if (!found || !(band.level_radius > tol) || !(band.other_radius > tol)) return std::nullopt;
  if (!(std::abs(band.sweep) > kQuarterTurn * (1.0 + kQuarterSlack))) return std::nullopt;
  return band;
}

struct Job {
  std::size_t face = 0;
  // Per cut: its point at the band's level, then at the other height.
  std::vector<std::pair<Point3, Point3>> cuts;
};

std::vector<std::pair<Point3, Point3>> cut_points(const Band& band) {
  const int n = static_cast<int>(std::ceil(std::abs(band.sweep) / kQuarterTurn - kQuarterSlack));
  std::vector<std::pair<Point3, Point3>> out;
  for (int j = 1; j < n; ++j) {
    const double theta = band.start_angle + band.sweep * j / n;
    out.emplace_back(band.frame.at(theta, band.level, band.level_radius),
                     band.frame.at(theta, band.other, band.other_radius));
  }
  return out;
}

// The loop vertex within tol of p.
std::optional<topology::Vertex> loop_vertex(const std::deque<topology::Edge>& loop, Point3 p, double tol) {
  for (const topology::Edge& e : loop) {
    if (core::distance(e.front().point(), p) < tol) return e.front();
  }
  return std::nullopt;
}

// The face cut along a line between loop vertices at each cut, the cuts in
// order along the band from its start: each divides the piece left last.
std::optional<std::vector<topology::Face>> cut_face(const topology::Face& face,
                                                    std::span<const std::pair<Point3, Point3>> cuts, double tol) {
  std::vector<std::deque<topology::Edge>> pieces{face.boundaries.front().edges};
  for (const auto& [pu, pv] : cuts) {
    const auto u = loop_vertex(pieces.back(), pu, tol);
    const auto v = loop_vertex(pieces.back(), pv, tol);
    if (!u || !v || u->same(*v)) return std::nullopt;
    std::deque<topology::Edge> loop = std::move(pieces.back());
    pieces.pop_back();
    while (!loop.front().front().same(*u)) {
      loop.push_back(loop.front());
      loop.pop_front();
    }
    const auto k = std::find_if(loop.begin(), loop.end(), [&](const topology::Edge& e) { return e.front().same(*v); });
    if (k == loop.end()) return std::nullopt;
    const topology::Edge chord = modeling::new_edge_checked(*u, *v);
    std::deque<topology::Edge> first(loop.begin(), k);
    first.push_back(chord.inverse());
    std::deque<topology::Edge> second(k, loop.end());
    second.push_back(chord);
    // The loop from u runs on along the band's level past the later cuts:
    // that piece is cut next and kept last.
    pieces.push_back(std::move(second));
    pieces.push_back(std::move(first));
  }
  std::vector<topology::Face> out;
  for (std::deque<topology::Edge>& loop : pieces) {
    std::vector<topology::Wire> wires(1);
    wires.front().edges = std::move(loop);
    auto piece = topology::Face::try_new(std::move(wires), face.surface(), face.orientation);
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
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].boundaries.size() != 1 || !own[i] || !shared(*own[i])) continue;
    const std::optional<Band> band = wrapped_band(faces[i], *own[i], tol);
    if (!band) continue;
    jobs.push_back({i, cut_points(*band)});
  }
  if (jobs.empty()) return std::nullopt;

  // The cuts' ends split the band's circle edges, which the caps share.
  const std::vector<topology::Edge> edges = distinct_edges(faces);
  std::unordered_map<const void*, std::size_t> index_of;
  for (std::size_t k = 0; k < edges.size(); ++k) index_of.emplace(edges[k].identity(), k);
  SplitPointMap map;
  for (const Job& job : jobs) {
    for (const topology::Edge& e : faces[job.face].boundaries.front().edges) {
      const std::size_t k = index_of.at(e.identity());
      for (const auto& [a, b] : job.cuts) {
        record_split_point(map, k, edges[k], a, tol);
        record_split_point(map, k, edges[k], b, tol);
      }
    }
  }
  const std::vector<topology::Face> split = split_edges_in_faces(faces, edges, map);
  std::vector<std::vector<topology::Face>> replaced(split.size());
  std::vector<bool> cut(split.size(), false);
  for (const Job& job : jobs) {
    auto pieces = cut_face(split.at(job.face), job.cuts, tol);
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
