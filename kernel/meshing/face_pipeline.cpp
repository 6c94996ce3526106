#include "kernel/meshing/face_pipeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_poles.hpp"
#include "kernel/geometry/domain_projection.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/boundary_projection.hpp"
#include "kernel/meshing/diagnostics.hpp"
#include "kernel/meshing/face_boundary.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/face_translates.hpp"
#include "kernel/meshing/face_triangulation.hpp"
#include "kernel/meshing/param_grid.hpp"
#include "kernel/meshing/surface_point_search.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::meshing {
namespace {

// Every vertex of every boundary wire, keyed by its point cell (stable ids
// may repeat, 0 most of all), the first use of each cell in face order: the
// edges take their end vertices from here, so every face that uses a vertex
// sees the one vertex object. The table points into the faces, which the
// pass only reads; it is only looked up, never walked.
using VertexTable = std::unordered_map<const void*, const topology::Vertex*>;

VertexTable build_vertex_table(std::span<const topology::Face> faces) {
  VertexTable table;
  for (const auto& face : faces) {
    for (const auto& wire : face.boundaries) {
      for (const auto& edge : wire.edges) {
        for (const auto& vertex : edge.vertices) table.emplace(vertex.identity(), &vertex);
      }
    }
  }
  return table;
}

// The distinct edges of the shell's wires, keyed by their shared curve cell
// (stable ids may repeat, 0 most of all), in first-occurrence order; the
// index is only looked up. Each edge keeps the first two faces that use it,
// in face order (a seam's face once): the surfaces its points may be known
// on.
struct EdgeTable {
  std::unordered_map<const void*, std::size_t> index;
  std::vector<topology::Edge> edges;
  std::vector<std::array<const topology::Face*, 2>> faces;
};

EdgeTable build_edge_table(std::span<const topology::Face> faces) {
  EdgeTable table;
  for (const auto& face : faces) {
    for (const auto& wire : face.boundaries) {
      for (const auto& edge : wire.edges) {
        const auto [at, added] = table.index.emplace(edge.identity(), table.edges.size());
        if (added) {
          table.edges.push_back(edge);
          table.faces.push_back({&face, nullptr});
        } else if (auto& users = table.faces[at->second]; users[1] == nullptr && users[0] != &face) {
          users[1] = &face;
        }
      }
    }
  }
  return table;
}

// The boundary projection's settings in a pass: the robust search never
// reads the model tolerance.
SearchSettings pass_search_settings(const TessellationParams& params, PointSearch search) {
  return {params.search_iterations, search == PointSearch::Robust ? 0.0 : params.model_tolerance, search};
}

// The mesh of one face from its rebuilt wires (a whole-range grid for a face
// without boundary edges): none when the boundary cannot be carried into the
// parameter domain or a range end is open; a mesh without triangles when the
// domain holds none. Both passes carry the wires with the boundary
// projection and differ only in its point search.
std::optional<FaceMesh> mesh_face(const geometry::Surface& surface, const std::vector<std::vector<MeshedEdge>>& wires,
                                  const TessellationParams& params, PointSearch search, bool has_edges) {
  if (!has_edges) return grid_face_mesh(surface, params);
  const SearchSettings settings = pass_search_settings(params, search);
  auto polylines = project_face_wires(surface, wires, params.chord_tolerance, settings);
  if (!polylines) return std::nullopt;
  const BoundaryLoops domain = build_boundary_loops(std::move(*polylines), surface, params.chord_tolerance);
  return triangulate_domain(surface, domain, params);
}

// The parameters of a boundary at t, NaN where none is given or t lies
// outside its range.
core::Point2 boundary_parameters(const std::optional<geometry::ParameterCurve>& boundary, double t) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!boundary) return {nan, nan};
  const auto [b0, b1] = geometry::curve2d_range_tuple(boundary->curve);
  if (!(b0 <= t && t <= b1)) return {nan, nan};
  return geometry::curve2d_subs(boundary->curve, t);
}

// Where the division's points lie on the surfaces of an intersection curve
// (its parameter-space curves at the points' parameters) or on the surface of
// a parameter curve; empty for the other kinds.
std::vector<EdgePointParameters> known_point_parameters(const geometry::Curve& curve, const EdgeDivision& division) {
  if (division.parameters.size() != division.points.size()) return {};
  const geometry::Curve::variant& kind = curve;
  std::vector<EdgePointParameters> known;
  if (const auto* ic = std::get_if<geometry::IntersectionCurve>(&kind)) {
    if (!ic->boundary0 && !ic->boundary1) return {};
    known.reserve(division.parameters.size());
    for (const double t : division.parameters) {
      known.push_back({{boundary_parameters(ic->boundary0, t), boundary_parameters(ic->boundary1, t)}});
    }
  } else if (const auto* pc = std::get_if<geometry::ParameterCurve>(&kind)) {
    const std::optional<geometry::ParameterCurve> boundary = *pc;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    known.reserve(division.parameters.size());
    for (const double t : division.parameters) known.push_back({{boundary_parameters(boundary, t), {nan, nan}}});
  }
  return known;
}

// Where the division's points of a B-spline or NURBS edge lie on the nets of
// its faces whose boundaries it runs along (over the curve's range [t0, t1]);
// empty where it runs along none.
std::vector<EdgePointParameters> boundary_point_parameters(const topology::Edge& edge, const EdgeDivision& division,
                                                           const std::array<const topology::Face*, 2>& faces,
                                                           double t0, double t1) {
  if (division.parameters.size() != division.points.size()) return {};
  std::array<std::optional<geometry::Line2D>, 2> segments;
  for (std::size_t k = 0; k < 2; ++k) {
    if (faces[k] != nullptr) segments[k] = remembered_net_boundary_segment(edge, *faces[k]);
  }
  if (!segments[0] && !segments[1]) return {};
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<EdgePointParameters> known;
  known.reserve(division.parameters.size());
  for (const double t : division.parameters) {
    EdgePointParameters at{{core::Point2{nan, nan}, core::Point2{nan, nan}}};
    for (std::size_t k = 0; k < 2; ++k) {
      if (segments[k]) at.uv[k] = geometry::net_boundary_segment_point(*segments[k], t0, t1, t);
    }
    known.push_back(at);
  }
  return known;
}

// A spline edge that is the B-spline profile of a face's surface of
// revolution turned about its axis (a seam, geometry::turned_profile) has
// the profile's parameter at each of its points and one angle about the
// axis: its points' parameters on that face are (t, angle), in the
// surface's order, with the angle from one search of the edge's middle
// point (none where that search fails or lands off the profile's
// parameter). Filled into `known` (one entry per point, NaN where unknown)
// for each such face; false where there is none.
bool turned_profile_point_parameters(const topology::Edge& edge, const EdgeDivision& division,
                                     const std::array<const topology::Face*, 2>& faces, double t0, double t1,
                                     std::size_t trials, std::vector<EdgePointParameters>& known) {
  if (division.parameters.size() != division.points.size() || division.points.empty()) return false;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kProfileParameterSlack = 1e-9;
  bool any = false;
  for (std::size_t k = 0; k < 2; ++k) {
    if (faces[k] == nullptr) continue;
    const std::optional<std::pair<double, bool>> turn = faces[k]->surface_cell.with([&](const geometry::Surface& s) {
      std::optional<std::pair<double, bool>> out;
      const auto* revolution = std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(s));
      if (revolution == nullptr) return out;
      const bool turned = edge.curve_cell.with([&](const geometry::Curve& c) {
        const auto* spline = std::get_if<geometry::BsplineCurve<core::Point3>>(&static_cast<const geometry::Curve::variant&>(c));
        return spline != nullptr && geometry::turned_profile(*spline, *revolution);
      });
      if (!turned) return out;
      const double mid = 0.5 * (t0 + t1);
      const core::Point3 p = edge.curve_cell.with([&](const geometry::Curve& c) { return geometry::curve_subs(c, mid); });
      const bool profile_first = revolution->orientation;
      const auto found = geometry::surface_search_nearest_parameter(
          s, p, profile_first ? geometry::SurfaceParameter{mid, 0.0} : geometry::SurfaceParameter{0.0, mid},
          trials);
      if (!found) return out;
      const double along = profile_first ? found->first : found->second;
      if (!(std::fabs(along - mid) <= kProfileParameterSlack * std::max(1.0, std::fabs(t1 - t0)))) return out;
      out = std::pair{profile_first ? found->second : found->first, profile_first};
      return out;
    });
    if (!turn) continue;
    if (known.empty()) known.assign(division.points.size(), EdgePointParameters{{core::Point2{nan, nan}, core::Point2{nan, nan}}});
    const auto [angle, profile_first] = *turn;
    for (std::size_t i = 0; i < division.parameters.size(); ++i) {
      const double t = division.parameters[i];
      known[i].uv[k] = profile_first ? core::Point2{t, angle} : core::Point2{angle, t};
    }
    any = true;
  }
  return any;
}

// A face meshes its boundary as straight segments of its surface's (u, v)
// domain between the points of the edges' polylines. Beside a pole line the
// segment of a chord that spans a wide angle about the pole runs far off
// it: an arc 0.64 from a ball's pole, one chord at the tolerance over a
// quarter turn about the pole, was carried 0.21 past itself, and the face's
// interior points there, inside its domain, lay beyond its boundary, on
// the other side of the neighbouring face. Such a chord is halved, for each
// face the edge bounds whose surface has pole lines, until the surface
// point halfway along each chord's segment lies within this many chord
// tolerances of the chord. (Away from poles that point lies within about
// the chord's sag of it.)
constexpr double kCarriedChordSlack = 2.0;
// Halvings of one chord at most.
constexpr int kCarriedChordHalvings = 12;
// A point lies on a pole line where the surface's partial along one
// direction is this small against the other's.
constexpr double kPolePartialRatio = 1e-6;
// About a pole the segment of a chord of length L whose nearest point lies
// R from the pole's axis runs at most about L^2 / (8 R) off it (a circle
// about the axis that far out); a chord for which that is under this share
// of the slack is not looked at (its ends need no point search).
constexpr double kPoleChordShare = 0.75;
// The share of a direction's range inside a pole line at which the points
// that show the pole's axis are taken.
constexpr double kAxisStep = 1e-3;


bool on_pole_line(const geometry::Surface& surface, double u, double v) {
  const double du = core::magnitude(geometry::surface_uder(surface, u, v));
  const double dv = core::magnitude(geometry::surface_vder(surface, u, v));
  return du <= kPolePartialRatio * dv || dv <= kPolePartialRatio * du;
}

// A point that a side of the surface's parameter rectangle collapses to,
// and the axis the surface turns about there.
struct PolePoint {
  core::Point3 at;
  core::Vector3 axis;
};

// The pole points of the sides of the parameter rectangle that collapse,
// where the pole lines of the kernel's surfaces lie (a ball's poles, a
// cone's apex, the ends of a revolved profile on its axis, a net's row of
// one point); none where a side is open or an axis is not shown, and the
// caller then looks at every chord.
std::optional<std::vector<PolePoint>> pole_points(const geometry::Surface& surface) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  for (const auto* bound : {&ur.first, &ur.second, &vr.first, &vr.second}) {
    if (bound->kind == geometry::ParameterBound::Kind::Unbounded) return std::nullopt;
  }
  const std::array<std::pair<double, double>, 2> range{std::pair{ur.first.value, ur.second.value},
                                                       std::pair{vr.first.value, vr.second.value}};
  std::vector<PolePoint> out;
  for (std::size_t d = 0; d < 2; ++d) {
    const auto [o0, o1] = range[1 - d];
    const auto [d0, d1] = range[d];
    for (const double end : {d0, d1}) {
      const auto at = [&](double across, double along) {
        return d == 0 ? core::Point2{across, along} : core::Point2{along, across};
      };
      bool collapsed = true;
      for (const double t : {0.25, 0.5, 0.75}) {
        const core::Point2 q = at(end, o0 + t * (o1 - o0));
        collapsed = collapsed && on_pole_line(surface, q.x, q.y);
      }
      if (!collapsed) continue;
      // Three points just inside the line lie on a small loop about the
      // axis.
      const double inside = end == d0 ? d0 + kAxisStep * (d1 - d0) : d1 - kAxisStep * (d1 - d0);
      std::array<core::Point3, 3> ring;
      for (std::size_t k = 0; k < 3; ++k) {
        const core::Point2 q = at(inside, o0 + (o1 - o0) * static_cast<double>(k) / 3.0);
        ring[k] = geometry::surface_subs(surface, q.x, q.y);
      }
      const core::Vector3 n = core::cross(ring[1] - ring[0], ring[2] - ring[0]);
      if (!(core::magnitude(n) > 0.0)) return std::nullopt;
      const core::Point2 mid = at(end, 0.5 * (o0 + o1));
      out.push_back({geometry::surface_subs(surface, mid.x, mid.y), core::normalize(n)});
    }
  }
  return out;
}

// What a face's surface has of pole lines, found once for all its edges:
// none (planes, cylinders, tori whose tube keeps off the axis), or some,
// with the pole points of its parameter rectangle's sides where those show
// them all (pole_points).
struct FacePoles {
  bool any = false;
  std::optional<std::vector<PolePoint>> points;
};

FacePoles face_poles(const topology::Face& face) {
  return face.surface_cell.with([](const geometry::Surface& s) {
    if (std::holds_alternative<geometry::Plane>(s) || geometry::SurfacePoleTest(s, 0.0).none_anywhere()) {
      return FacePoles{};
    }
    return FacePoles{true, pole_points(s)};
  });
}

// Each face's poles (face_poles), found once for each distinct surface: the
// faces of a ball or a ring cut into pieces lie on one surface, and what it
// has of pole lines is a function of its content alone. The faces are told
// apart by their cells' content digests; a plane's answer costs less than
// its digest and is found face by face.
std::vector<FacePoles> shell_face_poles(std::span<const topology::Face> faces) {
  std::vector<std::size_t> source(faces.size());
  std::vector<std::size_t> distinct;
  std::unordered_map<geometry::WideDigest, std::size_t, geometry::WideDigestHash> first_on;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const bool plane = faces[i].surface_cell.with(
        [](const geometry::Surface& s) { return std::holds_alternative<geometry::Plane>(s); });
    if (plane) {
      source[i] = distinct.size();
      distinct.push_back(i);
      continue;
    }
    const auto [it, added] = first_on.try_emplace(faces[i].surface_cell.digest(), distinct.size());
    if (added) distinct.push_back(i);
    source[i] = it->second;
  }
  const std::vector<FacePoles> found =
      pool::parallel_map_index(distinct.size(), [&](std::size_t k) { return face_poles(faces[distinct[k]]); });
  std::vector<FacePoles> out;
  out.reserve(faces.size());
  for (const std::size_t k : source) out.push_back(found[k]);
  return out;
}

// Which chords of the polyline may be carried off themselves about one of
// the poles (kPoleChordShare of `reach`): every chord where the poles are
// not known. A chord of length L whose nearest point of its ends and middle
// lies R from a pole's axis is left where L^2 <= 8 R kPoleChordShare reach,
// compared squared: L^4 <= 64 R^2 (kPoleChordShare reach)^2. Each point's
// distance from the axes is taken once for the two chords it ends.
std::vector<bool> chords_that_may_leave(const std::optional<std::vector<PolePoint>>& poles,
                                        std::span<const core::Point3> points, double reach) {
  const std::size_t n = points.size();
  std::vector<bool> out(n - 1, true);
  if (!poles) return out;
  const double slack = kPoleChordShare * reach;
  const double bound = 64.0 * slack * slack;
  std::vector<double> r2(n);
  std::fill(out.begin(), out.end(), false);
  for (const PolePoint& pole : *poles) {
    const auto off_axis2 = [&](const core::Point3& p) {
      const core::Vector3 off = p - pole.at;
      return core::magnitude2(off - pole.axis * core::dot(off, pole.axis));
    };
    for (std::size_t i = 0; i < n; ++i) r2[i] = off_axis2(points[i]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (out[i]) continue;
      const double l2 = core::distance2(points[i], points[i + 1]);
      const double near2 = std::min({r2[i], r2[i + 1], off_axis2(points[i] + (points[i + 1] - points[i]) * 0.5)});
      out[i] = !(l2 * l2 <= bound * near2);
    }
  }
  return out;
}

// The division with its chords halved where a face's domain carries them
// off the edge (kCarriedChordSlack); true when a chord was halved.
bool divide_chords_for_faces(const geometry::Curve& curve, const std::array<const topology::Face*, 2>& faces,
                             const std::array<const FacePoles*, 2>& poles, const TessellationParams& params,
                             EdgeDivision& division) {
  if (division.parameters.size() != division.points.size() || division.points.size() < 2) return false;
  const double reach = kCarriedChordSlack * params.chord_tolerance;
  if (!(reach > 0.0)) return false;
  bool halved = false;
  const SearchSettings settings{params.search_iterations, params.model_tolerance, PointSearch::FirstPass};
  // The surface whose face last looked at the division and left it as it
  // was: the other face of the edge on the very same surface (the next lune
  // of a ball) would look at the same chords from the same points, place
  // them alike and leave them too, so it is not asked again.
  std::optional<geometry::WideDigest> left_on;
  for (std::size_t k = 0; k < 2; ++k) {
    if (faces[k] == nullptr || (k == 1 && faces[1] == faces[0])) continue;
    if (poles[k] == nullptr || !poles[k]->any) continue;
    const geometry::WideDigest surface_digest = faces[k]->surface_cell.digest();
    if (left_on && *left_on == surface_digest) continue;
    const std::size_t n = division.points.size();
    const std::vector<bool> looked = chords_that_may_leave(poles[k]->points, division.points, reach);
    if (std::find(looked.begin(), looked.end(), true) == looked.end()) {
      left_on = surface_digest;
      continue;
    }
    bool halved_here = false;
    const geometry::Surface surface = faces[k]->surface();
    const SurfaceDomain domain = surface_domain(surface);
    const auto place = [&](const core::Point3& p, std::optional<core::Point2> hint) -> std::optional<core::Point2> {
      const auto found = search_point_uv(settings, surface, domain, p, hint);
      if (!found) return std::nullopt;
      return normalize_uv(surface, domain, hint, found->x, found->y);
    };
    // The parameters of the ends of the chords looked at, each point's
    // search hinted by the point before it where that was placed.
    std::vector<std::optional<core::Point2>> uvs(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!(i < n - 1 && looked[i]) && !(i > 0 && looked[i - 1])) continue;
      uvs[i] = place(division.points[i], i > 0 ? uvs[i - 1] : std::nullopt);
    }
    // Whether each placed point lies on a pole line, asked once for the two
    // chords it ends: the points of the division first, then those the
    // halvings add, each piece naming its ends' slots.
    enum class Pole : signed char { Unknown, On, Off };
    std::vector<Pole> pole_of(n, Pole::Unknown);
    const auto on_pole = [&](std::size_t slot, const core::Point2& uv) {
      if (pole_of[slot] == Pole::Unknown) pole_of[slot] = on_pole_line(surface, uv.x, uv.y) ? Pole::On : Pole::Off;
      return pole_of[slot] == Pole::On;
    };
    EdgeDivision out;
    out.points.reserve(n);
    out.parameters.reserve(n);
    out.points.push_back(division.points.front());
    out.parameters.push_back(division.parameters.front());
    // The chord's pieces still to be looked at, the first on top.
    struct Piece {
      double t0, t1;
      core::Point3 p0, p1;
      std::optional<core::Point2> uv0, uv1;
      std::size_t slot0, slot1;
      int depth;
    };
    std::vector<Piece> pending;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      cancel::check_cancelled();
      if (!looked[i]) {
        out.points.push_back(division.points[i + 1]);
        out.parameters.push_back(division.parameters[i + 1]);
        continue;
      }
      pending.push_back({division.parameters[i], division.parameters[i + 1], division.points[i],
                         division.points[i + 1], uvs[i], uvs[i + 1], i, i + 1, 0});
      while (!pending.empty()) {
        const Piece c = pending.back();
        pending.pop_back();
        bool halve = false;
        core::Point2 mid{};
        if (c.depth < kCarriedChordHalvings && c.uv0 && c.uv1 && !on_pole(c.slot0, *c.uv0) &&
            !on_pole(c.slot1, *c.uv1)) {
          mid = {0.5 * (c.uv0->x + c.uv1->x), 0.5 * (c.uv0->y + c.uv1->y)};
          halve = core::segment_distance(geometry::surface_subs(surface, mid.x, mid.y), c.p0, c.p1) > reach;
        }
        if (!halve) {
          out.points.push_back(c.p1);
          out.parameters.push_back(c.t1);
          continue;
        }
        halved = true;
        halved_here = true;
        const double t = 0.5 * (c.t0 + c.t1);
        const core::Point3 p = geometry::curve_subs(curve, t);
        const std::optional<core::Point2> uv = place(p, mid);
        const std::size_t slot = pole_of.size();
        pole_of.push_back(Pole::Unknown);
        pending.push_back({t, c.t1, p, c.p1, uv, c.uv1, slot, c.slot1, c.depth + 1});
        pending.push_back({c.t0, t, c.p0, p, c.uv0, uv, c.slot0, slot, c.depth + 1});
      }
    }
    division = std::move(out);
    if (!halved_here) left_on = surface_digest;
  }
  return halved;
}

// The shared polyline of one distinct edge, between its vertices from the
// vertex table, with the points' known surface parameters, divided finely
// enough for the domains of the faces it bounds (divide_chords_for_faces).
// Such a polyline depends on the edge's faces, not on the edge alone.
struct DividedEdge {
  MeshedEdge edge;
  bool for_faces = false;
};

DividedEdge divide_shell_edge(const topology::Edge& edge, const std::array<const topology::Face*, 2>& faces,
                             const std::array<const FacePoles*, 2>& poles, const VertexTable& vertices,
                             const TessellationParams& params, PointSearch search, const MemoSwitches& switches) {
  cancel::check_cancelled();
  const std::array<topology::Vertex, 2> ends{*vertices.at(edge.vertices[0].identity()),
                                             *vertices.at(edge.vertices[1].identity())};
  EdgeDivision division = remembered_edge_samples(edge, params.angle_limit, params.chord_tolerance, switches,
                                                  params.closed_form_arcs ? EdgeArcs::ClosedForm : EdgeArcs::Adaptive);
  const bool for_faces =
      edge.curve_cell.with([&](const geometry::Curve& c) { return divide_chords_for_faces(c, faces, poles, params, division); });
  std::vector<EdgePointParameters> known;
  if (!division.parameters.empty()) {
    // A spline's range is read in its cell, its segments outside it (their
    // memo reads the cell again).
    std::optional<std::pair<double, double>> spline_range;
    known = edge.curve_cell.with([&](const geometry::Curve& c) {
      const geometry::Curve::variant& kind = c;
      if (std::holds_alternative<geometry::BsplineCurve<core::Point3>>(kind) ||
          std::holds_alternative<geometry::NurbsCurve>(kind)) {
        spline_range = geometry::curve_range_tuple(c);
        return std::vector<EdgePointParameters>{};
      }
      return known_point_parameters(c, division);
    });
    if (spline_range) {
      known = boundary_point_parameters(edge, division, faces, spline_range->first, spline_range->second);
      // A seam's angle is searched for only where the pass reads it.
      if (takes_known_parameters(pass_search_settings(params, search))) {
        const auto trials = static_cast<std::size_t>(params.search_iterations);
        (void)turned_profile_point_parameters(edge, division, faces, spline_range->first, spline_range->second,
                                              trials, known);
      }
    }
  }
  auto& points = division.points;
  // The polyline ends on the edge's own vertices (the curve's end points may
  // differ in the last bits), so every edge that meets at a vertex, in every
  // face, reaches the same point.
  if (points.size() >= 2) {
    points.front() = ends[0].point();
    points.back() = ends[1].point();
  }
  return {MeshedEdge{edge.id, ends, true, std::make_shared<EdgePolyline>(std::move(points), std::move(known))},
          for_faces};
}

// The wires of face `index` rebuilt from the shared polylines, which are
// complete and only read here.
std::vector<std::vector<MeshedEdge>> rebuilt_wires(const topology::Face& face, const EdgeTable& table,
                                                   const std::vector<DividedEdge>& meshed_edges) {
  std::vector<std::vector<MeshedEdge>> wires;
  wires.reserve(face.boundaries.size());
  for (const auto& wire : face.boundaries) {
    std::vector<MeshedEdge> rebuilt;
    rebuilt.reserve(wire.edges.size());
    for (const auto& edge : wire.edges) {
      MeshedEdge use = meshed_edges.at(table.index.at(edge.identity())).edge;
      use.orientation = edge.orientation;
      rebuilt.push_back(std::move(use));
    }
    wires.push_back(std::move(rebuilt));
  }
  return wires;
}

// The points of the face's polylines divided for their faces, in wire and
// edge order, as a part of its mesh's key: the face's own content does not
// tell them (they depend on the faces beside it). None where no polyline of
// the face was so divided, so that the key is its content's.
std::optional<geometry::WideDigest> divided_polylines_digest(const topology::Face& face, const EdgeTable& table,
                                                             const std::vector<DividedEdge>& meshed_edges) {
  geometry::ContentHasher h(true);
  const auto put = [&](const auto& v) { h.write(&v, sizeof v); };
  bool any = false;
  std::uint64_t use = 0;
  for (const auto& wire : face.boundaries) {
    for (const auto& edge : wire.edges) {
      const DividedEdge& divided = meshed_edges.at(table.index.at(edge.identity()));
      ++use;
      if (!divided.for_faces) continue;
      any = true;
      put(use);
      for (const core::Point3& p : divided.edge.polyline->copy_points()) {
        put(p.x);
        put(p.y);
        put(p.z);
      }
    }
  }
  if (!any) return std::nullopt;
  return h.wide_digest();
}

// The settings face `index` is meshed with: a near region the face's
// surface cannot be graded by is left out, so that its mesh is the one
// made, and remembered, without.
TessellationParams face_settings(const topology::Face& face, std::size_t index, const TessellationParams& params) {
  TessellationParams own = params;
  if (own.face_near) {
    own.near = index < own.face_near->size() ? (*own.face_near)[index] : std::nullopt;
    own.face_near.reset();
  }
  if (own.near) {
    own.near = face.surface_cell.with([&](const geometry::Surface& s) { return grading_region(s, own); });
  }
  return own;
}

// The job of face `index` of the shell: its mesh from its rebuilt wires,
// remembered under its content, settings and polylines divided for their
// faces (`divided`, divided_polylines_digest).
MeshedFace tessellate_face(const topology::Face& face, std::size_t index,
                           std::vector<std::vector<MeshedEdge>> wires, const TessellationParams& own,
                           PointSearch search, const MemoSwitches& switches,
                           const std::optional<geometry::WideDigest>& divided) {
  cancel::check_cancelled();
  MeshedFace meshed;
  meshed.orientation = face.orientation;
  meshed.judging_length = own.judging_length;
  meshed.wires = std::move(wires);
  // A face met before with the same content and settings takes the mesh
  // made then.
  std::optional<geometry::WideDigest> key;
  if (!switches.traced) {
    const geometry::WideDigest content = own.face_digests != nullptr
                                             ? own.face_digests->of(own.face_digest_base + index, face)
                                             : face_content_digest(face);
    key = face_mesh_key(content, own, search == PointSearch::Robust, switches);
    if (key && divided) {
      geometry::ContentHasher h(true);
      h.write(*key);
      h.write(*divided);
      key = h.wide_digest();
    }
  }
  if (key) {
    if (auto known = remembered_face_mesh(*key)) {
      meshed.mesh = std::make_shared<FaceMeshSlot>(std::move(known), FaceMeshSlot::ContentKey{key->low, key->high});
      return meshed;
    }
  }
  const geometry::Surface surface = face.surface();
  std::size_t edge_count = 0;
  for (const auto& wire : meshed.wires) edge_count += wire.size();
  // The boundary diagnostics of this worker name this face; recorded only
  // while KN_DEBUG_BOUNDARY_PROJECTION is set, read again for every face.
  if (edge_count != 0) note_current_face(index);
  std::optional<std::vector<std::vector<MeshedEdge>>> carried;
  if (edge_count != 0 && takes_known_parameters(pass_search_settings(own, search))) {
    carried = wires_with_arc_parameters(face, surface, meshed.wires);
  }
  auto mesh = mesh_face(surface, carried ? *carried : meshed.wires, own, search, edge_count != 0);
  // A test's mesh holds no triangles (triangulate_domain): only a missing
  // one is a drop.
  if (own.read_out_vertices || !mesh) report_face_drop(surface, index, mesh, edge_count != 0, meshed.wires.size(), edge_count);
  if (!key) {
    meshed.mesh = std::make_shared<FaceMeshSlot>(std::move(mesh));
    return meshed;
  }
  // The memo and the slot share the one mesh.
  auto shared = std::make_shared<const std::optional<FaceMesh>>(std::move(mesh));
  remember_face_mesh(*key, shared);
  meshed.mesh = std::make_shared<FaceMeshSlot>(std::move(shared), FaceMeshSlot::ContentKey{key->low, key->high});
  return meshed;
}

// Both stages run on the worker pool under the caller's cancel token, each
// job writing only its own result slot: every distinct edge is divided before
// any face job reads the polylines, and the results come back in edge and
// face order whatever the thread timing. A job's fault or cancellation
// reaches the caller after the join, the lowest index first, as it would
// have run one after another. Where the settings ask for it, a face that is
// the translate of one before it takes that face's mesh moved, after every
// other face is meshed; one whose source has no mesh is meshed on its own.
// A moved mesh is not remembered: it is the face's mesh in this pass only,
// so that the memo keeps each face's own.
MeshedShell run_pass(std::span<const topology::Face> faces, const TessellationParams& params, PointSearch search) {
  if (!(params.chord_tolerance >= kMinChordTolerance)) {
    throw core::KernelFault("tolerance must be no less than 0.000001");
  }
  const VertexTable vertices = build_vertex_table(faces);
  const EdgeTable table = build_edge_table(faces);
  // Read once for the pass: every face and edge of it is looked up.
  const MemoSwitches switches = memo_switches();
  const std::vector<FacePoles> poles = shell_face_poles(faces);
  const auto poles_of = [&](const topology::Face* f) -> const FacePoles* {
    if (f == nullptr) return nullptr;
    return &poles.at(static_cast<std::size_t>(f - faces.data()));
  };
  const std::vector<DividedEdge> meshed_edges = pool::parallel_map_index(table.edges.size(), [&](std::size_t e) {
    const std::array<const topology::Face*, 2>& beside = table.faces[e];
    return divide_shell_edge(table.edges[e], beside, {poles_of(beside[0]), poles_of(beside[1])}, vertices, params,
                             search, switches);
  });
  // Each face's wires are moved into its result; a moved mesh reads its
  // source's there.
  std::vector<std::vector<std::vector<MeshedEdge>>> wires(faces.size());
  std::vector<TessellationParams> settings(faces.size());
  std::vector<std::optional<geometry::WideDigest>> divided(faces.size());
  pool::parallel_for(faces.size(), [&](std::size_t i) {
    wires[i] = rebuilt_wires(faces[i], table, meshed_edges);
    divided[i] = divided_polylines_digest(faces[i], table, meshed_edges);
    settings[i] = face_settings(faces[i], i, params);
  });
  std::vector<std::optional<FaceTranslate>> translates(faces.size());
  if (params.place_translates && !switches.traced) {
    // A face graded by a near region is meshed by where it lies.
    std::vector<bool> eligible(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) eligible[i] = !settings[i].near.has_value();
    translates = face_translates(faces, wires, eligible);
  }
  MeshedShell shell;
  shell.faces = pool::parallel_map_index(faces.size(), [&](std::size_t i) {
    if (translates[i]) return MeshedFace{};
    return tessellate_face(faces[i], i, std::move(wires[i]), settings[i], search, switches, divided[i]);
  });
  std::vector<std::size_t> moved;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (translates[i]) moved.push_back(i);
  }
  if (moved.empty()) return shell;
  // Which vertices of each source's mesh are points of its polylines, found
  // once for all the faces that take its mesh.
  std::vector<std::size_t> sources;
  for (const std::size_t i : moved) sources.push_back(translates[i]->source);
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  const auto source_points = pool::parallel_map(sources, [&](std::size_t s) {
    std::vector<std::optional<PolylinePoint>> points;
    if (shell.faces[s].mesh) {
      shell.faces[s].mesh->read([&](const std::optional<FaceMesh>& m) {
        if (m) points = mesh_polyline_points(*m, shell.faces[s].wires);
      });
    }
    return points;
  });
  std::vector<MeshedFace> placed = pool::parallel_map(moved, [&](std::size_t i) {
    const std::size_t s = translates[i]->source;
    const MeshedFace& source = shell.faces.at(s);
    const auto& points = source_points.at(
        static_cast<std::size_t>(std::lower_bound(sources.begin(), sources.end(), s) - sources.begin()));
    std::optional<FaceMesh> mesh;
    if (source.mesh) {
      source.mesh->read([&](const std::optional<FaceMesh>& m) {
        if (m && !m->has_no_faces()) mesh = placed_face_mesh(*m, points, wires[i], translates[i]->offset);
      });
    }
    if (!mesh) return tessellate_face(faces[i], i, std::move(wires[i]), settings[i], search, switches, divided[i]);
    cancel::check_cancelled();
    MeshedFace meshed;
    meshed.orientation = faces[i].orientation;
    meshed.judging_length = settings[i].judging_length;
    meshed.wires = std::move(wires[i]);
    meshed.mesh = std::make_shared<FaceMeshSlot>(std::move(mesh));
    return meshed;
  });
  for (std::size_t k = 0; k < moved.size(); ++k) shell.faces[moved[k]] = std::move(placed[k]);
  return shell;
}

}  // namespace

std::optional<std::vector<std::vector<MeshedEdge>>> wires_with_arc_parameters(
    const topology::Face& face, const geometry::Surface& surface, const std::vector<std::vector<MeshedEdge>>& wires) {
  if (!std::holds_alternative<geometry::RevolutionSurface>(static_cast<const geometry::Surface::variant&>(surface))) {
    return std::nullopt;
  }
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::optional<std::vector<std::vector<MeshedEdge>>> out;
  for (std::size_t w = 0; w < face.boundaries.size() && w < wires.size(); ++w) {
    const auto& edges = face.boundaries[w].edges;
    for (std::size_t i = 0; i < edges.size() && i < wires[w].size(); ++i) {
      const MeshedEdge& use = wires[w][i];
      if (!use.polyline) continue;
      auto [points, known] = use.polyline->copy_points_and_parameters();
      if (points.size() < 2) continue;
      const std::optional<std::vector<core::Point2>> uvs = edges[i].curve_cell.with([&](const geometry::Curve& c) {
        return geometry::coaxial_arc_point_parameters(c, surface, points);
      });
      if (!uvs) continue;
      if (known.size() != points.size()) {
        known.assign(points.size(), EdgePointParameters{{core::Point2{nan, nan}, core::Point2{nan, nan}}});
      }
      // The slot the parameters on the face beside do not fill (a net's
      // whose boundary the arc runs along).
      const auto fills = [&](std::size_t k) {
        return std::any_of(known.begin(), known.end(),
                           [&](const EdgePointParameters& e) { return std::isfinite(e.uv[k].x); });
      };
      const std::size_t k = fills(0) ? 1 : 0;
      if (fills(k)) continue;
      for (std::size_t j = 0; j < points.size(); ++j) known[j].uv[k] = (*uvs)[j];
      if (!out) out = wires;
      (*out)[w][i].polyline = std::make_shared<EdgePolyline>(std::move(points), std::move(known));
    }
  }
  return out;
}

std::optional<FaceMeshFailure> face_drop_reason(const std::optional<FaceMesh>& mesh, bool has_edges) {
  if (mesh) {
    if (mesh->has_no_faces()) return FaceMeshFailure::EmptyTessellation;
    return std::nullopt;
  }
  return has_edges ? FaceMeshFailure::BoundaryProjectionFailed : FaceMeshFailure::UnboundedDomain;
}

std::string face_drop_line(const geometry::Surface& surface, std::size_t face, FaceMeshFailure reason,
                           std::size_t loops, std::size_t edges) {
  const AngleDirections periodic = surface_angle_directions(surface);
  return fmt::format("FACE_DROP face={} reason={} surface={} loops={} edges={} periodic_u={} periodic_v={}\n", face,
                     reason, kModelingSurfaceTypeName, loops, edges, periodic.u, periodic.v);
}

void report_face_drop(const geometry::Surface& surface, std::size_t face, const std::optional<FaceMesh>& mesh,
                      bool has_edges, std::size_t loops, std::size_t edges) {
  const auto reason = face_drop_reason(mesh, has_edges);
  if (!reason || !face_drop_trace_enabled()) return;
  const std::string line = face_drop_line(surface, face, *reason, loops, edges);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

MeshedShell tessellate_faces(std::span<const topology::Face> faces, const TessellationParams& params) {
  return run_pass(faces, params, PointSearch::FirstPass);
}

MeshedShell tessellate_faces_fallback(std::span<const topology::Face> faces, const TessellationParams& params) {
  return run_pass(faces, params, PointSearch::Robust);
}

TessellationPasses default_passes() { return {tessellate_faces, tessellate_faces_fallback}; }

}  // namespace lv::meshing
