#include "kernel/adapter/step_closed_faces.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/degree_elevation.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/net_shape.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/healing/split_closed_edges.hpp"

namespace lv::adapter {

namespace {

// Search budget of the point projections.
constexpr std::size_t kFaceSearchTrials = 100;

}  // namespace

namespace {

// The arc c + cos(phi) x + sin(phi) y for phi from a0 to a1, mapped by m.
geometry::NurbsCurve mapped_arc(const core::Matrix4& m, core::Vector3 x, core::Vector3 y, core::Point3 c, double a0,
                                double a1) {
  const core::Matrix4 frame{core::extend(x, 0.0), core::extend(y, 0.0), core::extend(core::cross(x, y), 0.0),
                            core::to_homogeneous(c)};
  geometry::NurbsCurve curve = geometry::nurbs_circle_arc(a0, a1);
  for (core::Vector4& p : curve.control_points) p = m * (frame * p);
  return curve;
}

using UseLoop = std::vector<topology::CompressedEdgeIndex>;

// The loops a face keeps when the edges it uses twice, its seams, are taken
// out: a whole closed surface cut open along its seams, and what is left of
// its boundary (the uses of edges it uses once, in the face's order,
// chained end to start) its holes, a hole the seams cross joined again
// where they crossed it. None when an edge is used more than twice, none
// twice, or the rest does not chain into closed loops one way only.
std::optional<std::vector<UseLoop>> holes_besides_seams(const topology::CompressedShell& shell,
                                                        const topology::CompressedFace& face) {
  std::vector<std::uint64_t> uses;
  for (const auto& loop : face.boundaries) {
    for (const auto& e : loop) uses.push_back(e.index);
  }
  std::sort(uses.begin(), uses.end());
  const auto count = [&](std::uint64_t e) {
    const auto [lo, hi] = std::equal_range(uses.begin(), uses.end(), e);
    return hi - lo;
  };
  bool seam = false;
  UseLoop rest;
  for (const auto& loop : face.boundaries) {
    for (const auto& e : loop) {
      const auto n = count(e.index);
      if (n > 2) return std::nullopt;
      if (n == 2) {
        seam = true;
      } else {
        rest.push_back(e);
      }
    }
  }
  if (!seam) return std::nullopt;
  const auto start_of = [&](const topology::CompressedEdgeIndex& use) {
    const auto& v = shell.edges.at(use.index).vertices;
    return use.orientation ? v[0] : v[1];
  };
  const auto end_of = [&](const topology::CompressedEdgeIndex& use) {
    const auto& v = shell.edges.at(use.index).vertices;
    return use.orientation ? v[1] : v[0];
  };
  std::vector<UseLoop> holes;
  std::vector<char> taken(rest.size(), 0);
  for (std::size_t first = 0; first < rest.size(); ++first) {
    if (taken[first]) continue;
    UseLoop hole{rest[first]};
    taken[first] = 1;
    const std::uint64_t home = start_of(rest[first]);
    std::uint64_t at = end_of(rest[first]);
    while (at != home) {
      std::optional<std::size_t> next;
      for (std::size_t k = 0; k < rest.size(); ++k) {
        if (taken[k] || start_of(rest[k]) != at) continue;
        if (next) return std::nullopt;
        next = k;
      }
      if (!next) return std::nullopt;
      taken[*next] = 1;
      hole.push_back(rest[*next]);
      at = end_of(rest[*next]);
    }
    holes.push_back(std::move(hole));
  }
  return holes;
}

// Points per edge at which a hole is located in its surface's parameters.
constexpr std::size_t kHoleSamplesPerEdge = 33;

// The points of a hole's edges in the hole's direction of travel,
// kHoleSamplesPerEdge on each over its curve's range.
std::vector<core::Point3> hole_points(const topology::CompressedShell& shell, const UseLoop& loop) {
  std::vector<core::Point3> points;
  for (const auto& use : loop) {
    const geometry::Curve& curve = shell.edges.at(use.index).curve;
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    for (std::size_t k = 0; k < kHoleSamplesPerEdge; ++k) {
      double s = static_cast<double>(k) / static_cast<double>(kHoleSamplesPerEdge - 1);
      if (!use.orientation) s = 1.0 - s;
      points.push_back(geometry::curve_subs(curve, t0 + s * (t1 - t0)));
    }
  }
  return points;
}

// Bins of a period in which the cuts between holes are placed.
constexpr std::size_t kCutBins = 720;

// The bins of the period that the holes cover: each hole's arc is the
// shortest one holding all its values (the period less the widest gap
// between them), grown by a bin at both ends.
std::vector<char> covered_bins(const std::vector<std::vector<double>>& holes, double period) {
  std::vector<char> covered(kCutBins, 0);
  const double width = period / static_cast<double>(kCutBins);
  for (std::vector<double> values : holes) {
    if (values.empty()) continue;
    std::sort(values.begin(), values.end());
    // The widest gap, the one across the period's end included.
    std::size_t after = 0;
    double widest = values.front() + period - values.back();
    for (std::size_t k = 1; k < values.size(); ++k) {
      if (values[k] - values[k - 1] > widest) {
        widest = values[k] - values[k - 1];
        after = k;
      }
    }
    const double lo = values[after];
    const double span = period - widest;
    const auto first = static_cast<std::int64_t>(std::floor(lo / width)) - 1;
    const auto count = static_cast<std::int64_t>(std::ceil(span / width)) + 3;
    // The run of `count` bins from `first`, round the period's end: at most
    // two stretches of the list.
    constexpr auto bins = static_cast<std::int64_t>(kCutBins);
    const std::int64_t run = std::min<std::int64_t>(count, bins);
    if (run <= 0) continue;
    const std::int64_t start = (first % bins + bins) % bins;
    const std::int64_t head = std::min(run, bins - start);
    std::fill_n(covered.begin() + start, head, char{1});
    std::fill_n(covered.begin(), run - head, char{1});
  }
  return covered;
}

// The two cuts of a period that no hole crosses, the second half a period
// on from the first as nearly as the holes allow: 0 and the middle when no
// hole reaches them (the seams the file wrote, when it wrote them clear of
// its holes), else the middle of the widest free stretch (or 0 where
// `at_seam` keeps the first cut there) and the free bin nearest half a
// period from it. None when the holes leave no two cuts.
std::optional<std::pair<double, double>> cuts_between_holes(const std::vector<char>& covered, double period,
                                                            bool at_seam = false) {
  const std::size_t n = covered.size();
  const std::size_t half = n / 2;
  const bool seam_free = !covered[0] && !covered[n - 1];
  if (seam_free && !covered[half - 1] && !covered[half]) return std::pair{0.0, 0.5 * period};
  if (at_seam && !seam_free) return std::nullopt;
  // Holes round the whole period (a fillet's rim circles) leave no cut.
  if (std::find(covered.begin(), covered.end(), char{0}) == covered.end()) return std::nullopt;
  const double width = period / static_cast<double>(n);
  // The widest run of free bins, round the period's end included.
  std::optional<std::size_t> first_covered;
  for (std::size_t k = 0; k < n; ++k) {
    if (covered[k]) {
      first_covered = k;
      break;
    }
  }
  if (!first_covered) return std::pair{0.0, 0.5 * period};
  std::size_t best_start = 0;
  std::size_t best_length = 0;
  std::size_t run_start = 0;
  std::size_t run_length = 0;
  for (std::size_t step = 1; step <= n; ++step) {
    const std::size_t k = (*first_covered + step) % n;
    if (covered[k]) {
      run_length = 0;
      continue;
    }
    if (run_length == 0) run_start = k;
    ++run_length;
    if (run_length > best_length) {
      best_length = run_length;
      best_start = run_start;
    }
  }
  if (best_length == 0) return std::nullopt;
  const double a =
      at_seam ? 0.0 : (static_cast<double>(best_start) + 0.5 * static_cast<double>(best_length)) * width;
  std::optional<double> b;
  double b_off = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    if (covered[k]) continue;
    const double centre = (static_cast<double>(k) + 0.5) * width;
    double along = std::fmod(centre - a, period);
    if (along < 0.0) along += period;
    if (along < 2.0 * width || along > period - 2.0 * width) continue;
    const double off = std::fabs(along - 0.5 * period);
    if (!b || off < b_off) {
      b = a + along;
      b_off = off;
    }
  }
  if (!b) return std::nullopt;
  return std::pair{a, *b};
}

// The shell without the edges no face uses and the vertices no edge uses,
// the rest renumbered in their order.
void drop_unused(topology::CompressedShell& shell) {
  std::vector<std::uint64_t> edge_map(shell.edges.size(), 0);
  std::vector<char> edge_used(shell.edges.size(), 0);
  for (const auto& face : shell.faces) {
    for (const auto& loop : face.boundaries) {
      for (const auto& e : loop) edge_used.at(e.index) = 1;
    }
  }
  std::vector<char> vertex_used(shell.vertices.size(), 0);
  for (std::size_t i = 0; i < shell.edges.size(); ++i) {
    if (!edge_used[i]) continue;
    for (const std::uint64_t v : shell.edges[i].vertices) vertex_used.at(v) = 1;
  }
  std::vector<std::uint64_t> vertex_map(shell.vertices.size(), 0);
  std::vector<core::Point3> vertices;
  for (std::size_t i = 0; i < shell.vertices.size(); ++i) {
    if (!vertex_used[i]) continue;
    vertex_map[i] = vertices.size();
    vertices.push_back(shell.vertices[i]);
  }
  std::vector<topology::CompressedEdge> edges;
  for (std::size_t i = 0; i < shell.edges.size(); ++i) {
    if (!edge_used[i]) continue;
    edge_map[i] = edges.size();
    topology::CompressedEdge e = std::move(shell.edges[i]);
    for (std::uint64_t& v : e.vertices) v = vertex_map[v];
    edges.push_back(std::move(e));
  }
  for (auto& face : shell.faces) {
    for (auto& loop : face.boundaries) {
      for (auto& e : loop) e.index = edge_map[e.index];
    }
  }
  shell.vertices = std::move(vertices);
  shell.edges = std::move(edges);
}

// Nets whose first and last rows (or columns) lie this close, as a
// fraction of the net's size, close on themselves.
constexpr double kClosedNetSlack = 1e-9;

// The net along one parameter at a fixed value of the other: the rows (or
// columns) blended by the other direction's basis functions at that value,
// on the first direction's knots; exact. Cut to [a, b] of its parameter.
// Quadrant (i, j) of the whole face `whole` bounded by `loop`, with the
// holes that lie in it: in the whole face's place for the first quadrant,
// after the shell's faces for the others.
void place_quadrant(topology::CompressedShell& shell, std::size_t f, std::pair<int, int> at, UseLoop loop,
                    const topology::CompressedFace& whole, const std::vector<UseLoop>& holes,
                    const std::vector<std::pair<int, int>>& hole_quadrant) {
  topology::CompressedFace quadrant{{std::move(loop)}, whole.orientation, whole.surface};
  for (std::size_t h = 0; h < holes.size(); ++h) {
    if (hole_quadrant[h] == at) quadrant.boundaries.push_back(holes[h]);
  }
  if (at == std::pair{0, 0}) {
    shell.faces[f] = std::move(quadrant);
  } else {
    shell.faces.push_back(std::move(quadrant));
  }
}

geometry::NurbsCurve net_iso_curve(const geometry::NurbsSurface& net, bool along_u, double fixed, double a, double b) {
  const auto& rows = net.control_points;
  const geometry::KnotVec& across = along_u ? net.knot_vecs.second : net.knot_vecs.first;
  const std::size_t across_count = along_u ? rows.front().size() : rows.size();
  const std::size_t degree = across.size() - across_count - 1;
  const geometry::BasisValues basis = geometry::bspline_basis_functions_or_panic(across, degree, 0, fixed);
  geometry::NurbsCurve curve{along_u ? net.knot_vecs.first : net.knot_vecs.second, {}};
  const std::size_t count = along_u ? rows.size() : rows.front().size();
  for (std::size_t i = 0; i < count; ++i) {
    core::Vector4 p{0.0, 0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < basis.values.size(); ++k) {
      const std::size_t j = basis.start + k;
      p = p + (along_u ? rows.at(i).at(j) : rows.at(j).at(i)) * basis.values[k];
    }
    curve.control_points.push_back(p);
  }
  if (a > curve.knot_vec.front() + geometry::kKnotTolerance) curve = geometry::bspline_curve_split(curve, a);
  if (b < curve.knot_vec.back() - geometry::kKnotTolerance) (void)geometry::bspline_curve_split(curve, b);
  return curve;
}

// The net closed in u (along_u) or v with its seam moved to the parameter
// `at` of that direction: each line of control points across it, as a
// curve, cut at `at` and its piece from the start put after its piece to
// the end, on knots from `at` to `at` plus the period. The same surface,
// exactly; the new seam is the old iso-curve at `at`, the old seam an
// inner knot line. None when a cut or join fails.
std::optional<geometry::NurbsSurface> net_with_seam_at(const geometry::NurbsSurface& net, bool along_u, double at) {
  const auto& rows = net.control_points;
  const std::size_t lines = along_u ? rows.front().size() : rows.size();
  const std::size_t count = along_u ? rows.size() : rows.front().size();
  const geometry::KnotVec& knots = along_u ? net.knot_vecs.first : net.knot_vecs.second;
  const double period = knots.back() - knots.front();
  std::vector<geometry::NurbsCurve> moved;
  moved.reserve(lines);
  for (std::size_t j = 0; j < lines; ++j) {
    geometry::NurbsCurve head{knots, {}};
    for (std::size_t i = 0; i < count; ++i) head.control_points.push_back(along_u ? rows.at(i).at(j) : rows.at(j).at(i));
    geometry::NurbsCurve tail = geometry::bspline_curve_split(head, at);
    if (head.control_points.size() < 2 || tail.control_points.size() < 2) return std::nullopt;
    for (double& k : head.knot_vec.knots) k += period;
    // The net closes within kClosedNetSlack: the seam's two lines meet.
    head.control_points.front() = tail.control_points.back();
    auto joined = geometry::bspline_curve_join(tail, head);
    if (!joined) return std::nullopt;
    if (!moved.empty() && joined->knot_vec.knots != moved.front().knot_vec.knots) return std::nullopt;
    moved.push_back(std::move(*joined));
  }
  geometry::NurbsSurface out = net;
  const std::size_t new_count = moved.front().control_points.size();
  if (along_u) {
    out.knot_vecs.first = moved.front().knot_vec;
    out.control_points.assign(new_count, std::vector<core::Vector4>(lines));
    for (std::size_t j = 0; j < lines; ++j) {
      for (std::size_t i = 0; i < new_count; ++i) out.control_points[i][j] = moved[j].control_points[i];
    }
  } else {
    out.knot_vecs.second = moved.front().knot_vec;
    for (std::size_t j = 0; j < lines; ++j) out.control_points[j] = std::move(moved[j].control_points);
  }
  return out;
}

// A whole closed net (one face walking its own two seams, with holes
// besides or none) split into quadrants as a torus is, between the
// iso-curves at the ends and middles of its two parameter ranges, the
// middle ones moved between the holes where one reaches them. Where a hole
// crosses a seam, the net's seam in that direction is first moved into the
// widest gap between the holes (net_with_seam_at), as the cuts of a torus
// move: the face is the same surface in other parameters.
bool split_closed_net(topology::CompressedShell& shell, std::size_t f, bool seam_moved = false) {
  const auto* surface = std::get_if<geometry::NurbsSurface>(&shell.faces[f].surface);
  if (surface == nullptr) return false;
  const auto holes = holes_besides_seams(shell, shell.faces[f]);
  if (!holes) return false;
  const geometry::NurbsSurface net = *surface;
  if (net.control_points.empty() || net.control_points.front().empty()) return false;
  const geometry::NetShape shape = geometry::net_shape(net.control_points, kClosedNetSlack);
  if (shape.ragged || !shape.u_closed || !shape.v_closed || shape.has_pole()) return false;
  const double u_start = net.knot_vecs.first.front();
  const double v_start = net.knot_vecs.second.front();
  const double u_period = net.knot_vecs.first.back() - u_start;
  const double v_period = net.knot_vecs.second.back() - v_start;
  if (!(u_period > 0.0) || !(v_period > 0.0)) return false;
  // Where each hole runs in the net's parameters, from the starts of its
  // ranges. The iso-curves keep to the net's ranges, so the first cuts stay
  // at its seams; a hole across one moves the seam first.
  std::vector<std::vector<double>> hole_u;
  std::vector<std::vector<double>> hole_v;
  for (const UseLoop& hole : *holes) {
    auto& us = hole_u.emplace_back();
    auto& vs = hole_v.emplace_back();
    std::optional<geometry::SurfaceParameter> hint;
    for (const core::Point3& p : hole_points(shell, hole)) {
      const auto w = geometry::surface_search_nearest_parameter(shell.faces[f].surface, p, hint, kFaceSearchTrials);
      if (!w) return false;
      hint = w;
      us.push_back(std::clamp(w->first - u_start, 0.0, u_period));
      vs.push_back(std::clamp(w->second - v_start, 0.0, v_period));
    }
  }
  const std::vector<char> u_covered = covered_bins(hole_u, u_period);
  const std::vector<char> v_covered = covered_bins(hole_v, v_period);
  const auto u_cuts = cuts_between_holes(u_covered, u_period, true);
  const auto v_cuts = cuts_between_holes(v_covered, v_period, true);
  if (!u_cuts || !v_cuts) {
    if (seam_moved) return false;
    std::optional<geometry::NurbsSurface> moved = net;
    const auto u_free = u_cuts ? u_cuts : cuts_between_holes(u_covered, u_period);
    const auto v_free = v_cuts ? v_cuts : cuts_between_holes(v_covered, v_period);
    if (!u_free || !v_free) return false;
    if (!u_cuts) moved = net_with_seam_at(*moved, true, u_start + u_free->first);
    if (moved && !v_cuts) moved = net_with_seam_at(*moved, false, v_start + v_free->first);
    if (!moved) return false;
    shell.faces[f].surface = std::move(*moved);
    if (split_closed_net(shell, f, true)) return true;
    shell.faces[f].surface = net;
    return false;
  }
  // The quadrants run counter-clockwise in (u, v); each hole must turn the
  // other way.
  std::vector<std::pair<int, int>> hole_quadrant;
  for (std::size_t h = 0; h < holes->size(); ++h) {
    double area = 0.0;
    const std::size_t n = hole_u[h].size();
    for (std::size_t k = 0; k < n; ++k) {
      area += hole_u[h][k] * hole_v[h][(k + 1) % n] - hole_u[h][(k + 1) % n] * hole_v[h][k];
    }
    if (!(n > 0 && area < 0.0)) return false;
    hole_quadrant.emplace_back(hole_u[h].front() < u_cuts->second ? 0 : 1, hole_v[h].front() < v_cuts->second ? 0 : 1);
  }
  const double u[3] = {u_start, u_start + u_cuts->second, net.knot_vecs.first.back()};
  const double v[3] = {v_start, v_start + v_cuts->second, net.knot_vecs.second.back()};
  const std::uint64_t v0 = shell.vertices.size();
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) shell.vertices.push_back(geometry::nurbs_surface_subs(net, u[i], v[j]));
  }
  const auto corner = [&](int i, int j) { return v0 + static_cast<std::uint64_t>((j % 2) * 2 + (i % 2)); };
  const std::uint64_t e0 = shell.edges.size();
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      shell.edges.push_back({{corner(i, j), corner(i + 1, j)}, net_iso_curve(net, true, v[j], u[i], u[i + 1])});
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      shell.edges.push_back({{corner(i, j), corner(i, j + 1)}, net_iso_curve(net, false, u[i], v[j], v[j + 1])});
    }
  }
  const auto along_u = [&](int i, int j) { return e0 + static_cast<std::uint64_t>((j % 2) * 2 + i); };
  const auto along_v = [&](int i, int j) { return e0 + 4 + static_cast<std::uint64_t>((i % 2) * 2 + j); };
  const topology::CompressedFace whole = shell.faces[f];
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      // Counter-clockwise in (u, v).
      std::vector<topology::CompressedEdgeIndex> loop{
          {along_u(i, j), true}, {along_v(i + 1, j), true}, {along_u(i, j + 1), false}, {along_v(i, j), false}};
      place_quadrant(shell, f, {i, j}, std::move(loop), whole, *holes, hole_quadrant);
    }
  }
  return true;
}

}  // namespace

void split_whole_tori(topology::CompressedShell& shell) {
  // Stable ids index the element lists; a shell that carries them is not
  // ours to renumber.
  if (shell.vertex_stable_ids || shell.edge_stable_ids || shell.face_stable_ids) return;
  const std::size_t face_count = shell.faces.size();
  bool split = false;
  for (std::size_t f = 0; f < face_count; ++f) {
    if (split_closed_net(shell, f)) {
      split = true;
      continue;
    }
    const auto* torus = std::get_if<geometry::ToroidalSurface>(&shell.faces[f].surface);
    if (torus == nullptr) continue;
    const auto holes = holes_besides_seams(shell, shell.faces[f]);
    if (!holes) continue;
    const geometry::Torus t = torus->entity;
    const core::Matrix4 m = torus->transform;
    const auto to_local = core::inverse(m);
    if (!to_local) continue;
    const core::Vector3 z{0.0, 0.0, 1.0};
    constexpr double kTurn = 2.0 * std::numbers::pi;
    // Where each hole runs in (u, v), u the azimuth, v the tube angle, both
    // in [0, 2 pi).
    // The holes' points in the torus's own frame.
    std::vector<std::vector<core::Vector3>> hole_local;
    for (const UseLoop& hole : *holes) {
      auto& ds = hole_local.emplace_back();
      for (const core::Point3& p : hole_points(shell, hole)) {
        ds.push_back(core::to_point(*to_local * core::to_homogeneous(p)) - t.center);
      }
    }
    std::vector<std::vector<double>> hole_u;
    for (const auto& ds : hole_local) {
      auto& us = hole_u.emplace_back();
      for (const core::Vector3& d : ds) {
        const double u = std::atan2(d.y, d.x);
        us.push_back(u < 0.0 ? u + kTurn : u);
      }
    }
    // A face whose holes leave no two azimuths free (a fillet round a rim,
    // its edges whole circles) is left before its tube angles are taken.
    const auto u_cuts = cuts_between_holes(covered_bins(hole_u, kTurn), kTurn);
    if (!u_cuts) continue;
    std::vector<std::vector<double>> hole_v;
    for (const auto& ds : hole_local) {
      auto& vs = hole_v.emplace_back();
      for (const core::Vector3& d : ds) {
        const double v = std::atan2(d.z, std::hypot(d.x, d.y) - t.large_radius);
        vs.push_back(v < 0.0 ? v + kTurn : v);
      }
    }
    const auto v_cuts = cuts_between_holes(covered_bins(hole_v, kTurn), kTurn);
    if (!v_cuts) continue;
    const double us[3] = {u_cuts->first, u_cuts->second, u_cuts->first + kTurn};
    const double vs[3] = {v_cuts->first, v_cuts->second, v_cuts->first + kTurn};
    // A parameter value brought into the window from the first cut on.
    const auto into = [&](double x, double from) {
      double along = std::fmod(x - from, kTurn);
      if (along < 0.0) along += kTurn;
      return from + along;
    };
    // Each hole by the quadrant it lies in; every one must be a hole, turning
    // against the quadrants' loops in (u, v): one turning with them bounds a
    // patch of the surface, not the whole of it less holes. The quadrants run
    // counter-clockwise in (u, v), the other way round where the surface
    // exchanges its parameters.
    const bool ccw = torus->orientation;
    std::vector<std::pair<int, int>> hole_quadrant;
    bool holes_right = true;
    for (std::size_t h = 0; h < holes->size() && holes_right; ++h) {
      double area = 0.0;
      const std::size_t n = hole_u[h].size();
      for (std::size_t k = 0; k < n; ++k) {
        const double u0 = into(hole_u[h][k], us[0]);
        const double v0 = into(hole_v[h][k], vs[0]);
        const double u1 = into(hole_u[h][(k + 1) % n], us[0]);
        const double v1 = into(hole_v[h][(k + 1) % n], vs[0]);
        area += u0 * v1 - u1 * v0;
      }
      holes_right = n > 0 && (ccw ? area < 0.0 : area > 0.0);
      if (holes_right) {
        hole_quadrant.emplace_back(into(hole_u[h].front(), us[0]) < us[1] ? 0 : 1,
                                   into(hole_v[h].front(), vs[0]) < vs[1] ? 0 : 1);
      }
    }
    if (!holes_right) continue;
    // The quadrants [u_i, u_i+1] x [v_j, v_j+1]: four corners, the
    // longitudes at the two v cuts and the meridians at the two u cuts, each
    // in two halves.
    const auto point = [&](int i, int j) {
      const double u = us[i];
      const double v = vs[j];
      const double rho = t.large_radius + t.small_radius * std::cos(v);
      const core::Point3 local =
          t.center + core::Vector3{rho * std::cos(u), rho * std::sin(u), t.small_radius * std::sin(v)};
      return core::to_point(m * core::to_homogeneous(local));
    };
    const std::uint64_t v0 = shell.vertices.size();
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) shell.vertices.push_back(point(i, j));
    }
    const auto corner = [&](int i, int j) { return v0 + static_cast<std::uint64_t>((j % 2) * 2 + (i % 2)); };
    // Longitude half i at tube angle v_j (u from u_i to u_i+1), then
    // meridian half j at azimuth u_i (v from v_j to v_j+1).
    const std::uint64_t e0 = shell.edges.size();
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        const double v = vs[j];
        const double rho = t.large_radius + t.small_radius * std::cos(v);
        const core::Point3 c = t.center + z * (t.small_radius * std::sin(v));
        shell.edges.push_back({{corner(i, j), corner(i + 1, j)},
                               mapped_arc(m, {rho, 0.0, 0.0}, {0.0, rho, 0.0}, c, us[i], us[i + 1])});
      }
    }
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        const double u = us[i];
        const core::Vector3 d{std::cos(u), std::sin(u), 0.0};
        const core::Point3 c = t.center + d * t.large_radius;
        shell.edges.push_back(
            {{corner(i, j), corner(i, j + 1)}, mapped_arc(m, d * t.small_radius, z * t.small_radius, c, vs[j], vs[j + 1])});
      }
    }
    const auto longitude = [&](int i, int j) { return e0 + static_cast<std::uint64_t>((j % 2) * 2 + i); };
    const auto meridian = [&](int i, int j) { return e0 + 4 + static_cast<std::uint64_t>((i % 2) * 2 + j); };
    split = true;
    const topology::CompressedFace whole = shell.faces[f];
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        std::vector<topology::CompressedEdgeIndex> loop{{longitude(i, j), true},
                                                        {meridian(i + 1, j), true},
                                                        {longitude(i, j + 1), false},
                                                        {meridian(i, j), false}};
        if (!ccw) {
          std::reverse(loop.begin(), loop.end());
          for (auto& e : loop) e.orientation = !e.orientation;
        }
        // Each hole goes with the quadrant it lies in; none crosses a cut.
        place_quadrant(shell, f, {i, j}, std::move(loop), whole, *holes, hole_quadrant);
      }
    }
  }
  // The seams of a split torus touch its new corners: left in the shell they
  // would be healed back into its faces.
  if (split) drop_unused(shell);
}

namespace {

std::uint64_t use_start(const topology::CompressedShell& shell, topology::CompressedEdgeIndex use) {
  const auto& v = shell.edges.at(use.index).vertices;
  return use.orientation ? v[0] : v[1];
}

std::uint64_t use_end(const topology::CompressedShell& shell, topology::CompressedEdgeIndex use) {
  const auto& v = shell.edges.at(use.index).vertices;
  return use.orientation ? v[1] : v[0];
}

// The axis of a surface of revolution or a sphere in world coordinates (a
// point on it and its unit direction; a sphere's runs through its poles);
// none for other surfaces or a placement that loses the axis.
std::optional<std::pair<core::Point3, core::Vector3>> revolution_axis(const geometry::Surface& surface) {
  core::Point3 origin;
  core::Vector4 axis_h;
  if (const auto* revolved = std::get_if<geometry::RevolutionSurface>(&surface)) {
    origin = core::to_point(revolved->transform * core::to_homogeneous(revolved->entity.revolution.origin));
    axis_h = revolved->transform * core::extend(revolved->entity.revolution.axis, 0.0);
  } else if (const auto* sphere = std::get_if<geometry::SphericalSurface>(&surface)) {
    origin = core::to_point(sphere->transform * core::to_homogeneous(sphere->entity.center));
    axis_h = sphere->transform * core::Vector4{0.0, 0.0, 1.0, 0.0};
  } else {
    return std::nullopt;
  }
  const core::Vector3 axis{axis_h.x, axis_h.y, axis_h.z};
  const double length = core::magnitude(axis);
  if (!(length > 0.0)) return std::nullopt;
  return std::pair{origin, axis / length};
}

// The loop of a face on a surface of revolution or a sphere that runs up its
// seam to a pole and back (the seam's two uses next to each other, the pole
// touched by nothing else), rotated to start with the use that leaves the
// pole; none for any other face.
std::optional<std::vector<topology::CompressedEdgeIndex>> pole_seam_loop(const topology::CompressedShell& shell,
                                                                          const topology::CompressedFace& face) {
  const bool revolved = std::holds_alternative<geometry::RevolutionSurface>(face.surface) ||
                        std::holds_alternative<geometry::SphericalSurface>(face.surface);
  if ((!revolved && !std::holds_alternative<geometry::NurbsSurface>(face.surface)) || face.boundaries.size() != 1) {
    return std::nullopt;
  }
  const auto& loop = face.boundaries.front();
  const std::size_t n = loop.size();
  if (n < 3) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    const auto into = loop[i];
    const auto out_of = loop[(i + 1) % n];
    if (into.index != out_of.index || into.orientation == out_of.orientation) continue;
    const std::uint64_t pole = use_end(shell, into);
    std::size_t touching = 0;
    std::size_t seam_uses = 0;
    for (const auto& use : loop) {
      if (use.index == into.index) ++seam_uses;
      if (use_start(shell, use) == pole || use_end(shell, use) == pole) ++touching;
    }
    if (seam_uses != 2 || touching != 2) return std::nullopt;
    std::vector<topology::CompressedEdgeIndex> rotated;
    for (std::size_t k = 0; k < n; ++k) rotated.push_back(loop[(i + 1 + k) % n]);
    return rotated;
  }
  return std::nullopt;
}

// The face on a net that closes in one parameter and collapses to a pole
// at one end of the other, its loop running up the seam to the pole and
// back, split in two as a revolved face is: by the net's iso-curve from the
// pole to the rim corner farthest round from the seam in the closed
// parameter. A face whose net is of another shape, or whose corners are not
// found on it, is left as it is.
void split_net_at_pole(topology::CompressedShell& shell, std::size_t f,
                       const std::vector<topology::CompressedEdgeIndex>& loop) {
  const geometry::NurbsSurface net = std::get<geometry::NurbsSurface>(shell.faces[f].surface);
  if (net.control_points.empty() || net.control_points.front().empty()) return;
  const geometry::NetShape shape = geometry::net_shape(net.control_points, kClosedNetSlack);
  if (shape.ragged) return;
  // Around: the closed parameter (u when true); the meridians run along the
  // other to the pole at its first or last value.
  bool around_u = false;
  bool pole_last = false;
  if (shape.u_closed && (shape.v_first_pole != shape.v_last_pole)) {
    around_u = true;
    pole_last = shape.v_last_pole;
  } else if (shape.v_closed && (shape.u_first_pole != shape.u_last_pole)) {
    pole_last = shape.u_last_pole;
  } else {
    return;
  }
  const geometry::KnotVec& around_knots = around_u ? net.knot_vecs.first : net.knot_vecs.second;
  const geometry::KnotVec& along_knots = around_u ? net.knot_vecs.second : net.knot_vecs.first;
  const double period = around_knots.back() - around_knots.front();
  const double pole_value = pole_last ? along_knots.back() : along_knots.front();
  const geometry::Surface& surface = shell.faces[f].surface;
  const auto parameters = [&](std::uint64_t v) {
    auto w = geometry::surface_search_nearest_parameter(surface, shell.vertices.at(v), std::nullopt, kFaceSearchTrials);
    if (!w) return std::optional<std::pair<double, double>>{};
    return std::optional<std::pair<double, double>>{around_u ? *w : std::pair{w->second, w->first}};
  };
  const topology::CompressedEdgeIndex leave = loop.front();
  const topology::CompressedEdgeIndex back = loop.back();
  const std::uint64_t pole = use_start(shell, leave);
  const auto rim = parameters(use_end(shell, leave));
  if (!rim) return;
  // The rim corner farthest round from the seam.
  std::optional<std::size_t> joint;
  double best = -1.0;
  double joint_around = 0.0;
  double joint_along = 0.0;
  for (std::size_t k = 1; k + 2 < loop.size(); ++k) {
    const auto w = parameters(use_end(shell, loop[k]));
    if (!w) return;
    const double d = std::fmod(std::fabs(w->first - rim->first), period);
    const double round = std::min(d, period - d);
    if (round > best) {
      best = round;
      joint = k;
      joint_around = w->first;
      joint_along = w->second;
    }
  }
  if (!joint || !(best > geometry::kKnotTolerance)) return;
  const std::uint64_t corner = use_end(shell, loop[*joint]);
  const auto& seam = shell.edges.at(leave.index);
  std::array<std::uint64_t, 2> ends = seam.vertices;
  for (auto& v : ends) v = v == pole ? pole : corner;
  geometry::NurbsCurve iso = net_iso_curve(net, !around_u, joint_around, std::min(joint_along, pole_value),
                                           std::max(joint_along, pole_value));
  // Run from the edge's first vertex to its second.
  const core::Point3 first = geometry::nurbs_curve_front(iso);
  const core::Point3 last = geometry::nurbs_curve_back(iso);
  if (core::magnitude(first - shell.vertices.at(ends[0])) > core::magnitude(last - shell.vertices.at(ends[0]))) {
    geometry::knot_vector_invert(iso.knot_vec);
    std::reverse(iso.control_points.begin(), iso.control_points.end());
  }
  const std::uint64_t meridian = shell.edges.size();
  shell.edges.push_back({ends, std::move(iso)});
  const topology::CompressedEdgeIndex down{meridian, leave.orientation};
  const topology::CompressedEdgeIndex up{meridian, !leave.orientation};
  std::vector<topology::CompressedEdgeIndex> first_loop{leave};
  for (std::size_t k = 1; k <= *joint; ++k) first_loop.push_back(loop[k]);
  first_loop.push_back(up);
  std::vector<topology::CompressedEdgeIndex> second_loop{down};
  for (std::size_t k = *joint + 1; k + 1 < loop.size(); ++k) second_loop.push_back(loop[k]);
  second_loop.push_back(back);
  topology::CompressedFace other{{std::move(second_loop)}, shell.faces[f].orientation, shell.faces[f].surface};
  shell.faces[f].boundaries = {std::move(first_loop)};
  shell.faces.push_back(std::move(other));
}

}  // namespace

void split_revolved_faces_at_poles(topology::CompressedShell& shell) {
  if (shell.vertex_stable_ids || shell.edge_stable_ids || shell.face_stable_ids) return;
  bool any = false;
  for (const auto& face : shell.faces) any = any || pole_seam_loop(shell, face).has_value();
  if (!any) return;
  // The rim is cut in two first (as healing would), so that a corner
  // opposite the seam exists for the second meridian.
  healing::split_closed_edges(shell);
  const std::size_t face_count = shell.faces.size();
  for (std::size_t f = 0; f < face_count; ++f) {
    const auto loop = pole_seam_loop(shell, shell.faces[f]);
    if (!loop) continue;
    if (std::holds_alternative<geometry::NurbsSurface>(shell.faces[f].surface)) {
      split_net_at_pole(shell, f, *loop);
      continue;
    }
    const auto placed_axis = revolution_axis(shell.faces[f].surface);
    if (!placed_axis) continue;
    const auto [origin, axis] = *placed_axis;
    const topology::CompressedEdgeIndex leave = loop->front();
    const topology::CompressedEdgeIndex back = loop->back();
    const std::uint64_t pole = use_start(shell, leave);
    const std::uint64_t rim = use_end(shell, leave);
    const auto radial = [&](std::uint64_t v) {
      const core::Vector3 d = shell.vertices.at(v) - origin;
      return d - axis * core::dot(d, axis);
    };
    // The rim corner farthest round the axis from the seam. A corner on the
    // axis (the other pole of a sphere whose face runs along its seam to it)
    // has no angle round it and is passed over.
    const core::Vector3 r0 = radial(rim);
    const double on_axis = 1e-9 * core::magnitude(r0);
    std::optional<std::size_t> joint;
    double best = -2.0;
    for (std::size_t k = 1; k + 2 < loop->size(); ++k) {
      const std::uint64_t v = use_end(shell, (*loop)[k]);
      const core::Vector3 r = radial(v);
      if (!(core::magnitude(r) > on_axis)) continue;
      const double c = -core::dot(r, r0) / std::max(core::magnitude(r) * core::magnitude(r0), 1e-300);
      if (c > best) {
        best = c;
        joint = k;
      }
    }
    if (!joint) continue;
    const std::uint64_t corner = use_end(shell, (*loop)[*joint]);
    const core::Vector3 rc = radial(corner);
    const double angle = std::atan2(core::dot(core::cross(r0, rc), axis), core::dot(r0, rc));
    const core::Matrix4 turn = core::Matrix4::from_translation(core::to_vector(origin)) *
                               core::Matrix4::from_matrix3(core::rotation(axis, angle)) *
                               core::Matrix4::from_translation(core::to_vector(origin) * -1.0);
    const auto& seam = shell.edges.at(leave.index);
    std::array<std::uint64_t, 2> ends = seam.vertices;
    for (auto& v : ends) v = v == pole ? pole : corner;
    const std::uint64_t meridian = shell.edges.size();
    shell.edges.push_back({ends, geometry::curve_transformed(seam.curve, turn)});
    // The meridian used from the pole like the seam's leaving use.
    const topology::CompressedEdgeIndex down{meridian, leave.orientation};
    const topology::CompressedEdgeIndex up{meridian, !leave.orientation};
    std::vector<topology::CompressedEdgeIndex> first{leave};
    for (std::size_t k = 1; k <= *joint; ++k) first.push_back((*loop)[k]);
    first.push_back(up);
    std::vector<topology::CompressedEdgeIndex> second{down};
    for (std::size_t k = *joint + 1; k + 1 < loop->size(); ++k) second.push_back((*loop)[k]);
    second.push_back(back);
    topology::CompressedFace other{{std::move(second)}, shell.faces[f].orientation, shell.faces[f].surface};
    shell.faces[f].boundaries = {std::move(first)};
    shell.faces.push_back(std::move(other));
  }
}

}  // namespace lv::adapter
