#pragma once
// Shells in index form for the healing tests and benchmarks: construction's
// solids compressed, and hand-made shells in the forms other systems' files
// bring (closed circle rims, bands of two open loops, slivers, hole wires
// first, free-form faces that are planes).

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::healing::testing {

using topology::CompressedEdge;
using topology::CompressedEdgeIndex;
using topology::CompressedFace;
using topology::CompressedShell;

using core::kPi;

// The first shell of a solid body, compressed.
inline CompressedShell compressed_of(const api::BodyHandle& body) {
  const topology::Solid* solid = topology::solid_of(body).value();
  return topology::compress_shell(solid->boundaries.at(0).faces);
}

// The diagonal of the box of the shell's points (1 when it is not a
// positive number): the scale the callers pass.
inline double shell_scale(const CompressedShell& shell) {
  if (shell.vertices.empty()) return 1.0;
  core::Point3 lo = shell.vertices[0];
  core::Point3 hi = lo;
  for (const core::Point3& p : shell.vertices) {
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  const double d = core::distance(lo, hi);
  return d > 0.0 && std::isfinite(d) ? d : 1.0;
}

// The full circle of radius r about the z-parallel axis through c, from
// angle 0 counter-clockwise seen from +z, over [0, 2 pi].
inline geometry::Curve z_circle(core::Point3 c, double r) {
  geometry::NurbsCurve unit = geometry::nurbs_unit_circle();
  for (double& k : unit.knot_vec.knots) k *= 2.0 * kPi;
  const core::Matrix4 m =
      core::Matrix4::from_translation({c.x, c.y, c.z}) * core::Matrix4::from_nonuniform_scale(r, r, 1.0);
  return geometry::curve_transformed(geometry::Curve{unit}, m);
}

// The revolution about the z axis through (cx, cy) of the segment from
// radius r0 at z0 to radius r1 at z1 (in the xz direction): a cylinder or a
// cone, angle from +x.
inline geometry::Surface z_revolution(core::Point3 c, double r0, double z0, double r1, double z1) {
  return geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{c.x + r0, c.y, z0}, {c.x + r1, c.y, z1}},
                              geometry::Revolution{{c.x, c.y, 0.0}, {0.0, 0.0, 1.0}}},
      core::Matrix4::identity(), true};
}

// The orientation flag that makes the surface's normal at (u, v) point
// along `outward`.
inline bool facing(const geometry::Surface& s, double u, double v, core::Vector3 outward) {
  return core::dot(geometry::surface_normal(s, u, v), outward) > 0.0;
}

// Plane z = h facing up (+z) or down.
inline geometry::Surface z_plane(double h, bool up) {
  return up ? geometry::Surface{geometry::Plane{{0, 0, h}, {1, 0, h}, {0, 1, h}}}
            : geometry::Surface{geometry::Plane{{0, 0, h}, {0, 1, h}, {1, 0, h}}};
}

// A cylinder (r0 == r1) or a cone frustum about the z axis from z = 0 to h,
// each rim a single closed circle edge with one vertex on +x, the side one
// face on a surface of revolution with two loops (the rims), each running
// once around it.
inline CompressedShell closed_rim_solid(double r0, double r1, double h) {
  CompressedShell s;
  s.vertices = {{r0, 0, 0}, {r1, 0, h}};
  s.edges.push_back(CompressedEdge{{0, 0}, z_circle({0, 0, 0}, r0)});
  s.edges.push_back(CompressedEdge{{1, 1}, z_circle({0, 0, h}, r1)});
  // Bottom faces down: its boundary runs clockwise seen from above.
  s.faces.push_back(CompressedFace{{{{0, false}}}, true, z_plane(0, false)});
  s.faces.push_back(CompressedFace{{{{1, true}}}, true, z_plane(h, true)});
  const geometry::Surface side = z_revolution({0, 0, 0}, r0, 0, r1, h);
  // The side's effective loops run against its neighbours'.
  const bool out = facing(side, 0.5, 0.3, {std::cos(0.3), std::sin(0.3), 0.0});
  s.faces.push_back(CompressedFace{{{{0, out}}, {{1, !out}}}, out, side});
  return s;
}

// A z-parallel cylindrical hole of radius r through the slab z in [0, t] at
// (cx, cy): its two rims as single closed circles and its wall as a band,
// added to the shell; the rims' uses in the top and bottom faces returned.
struct HoleUses {
  CompressedEdgeIndex bottom;
  CompressedEdgeIndex top;
};
inline HoleUses add_closed_rim_hole(CompressedShell& s, double cx, double cy, double r, double t) {
  const std::uint64_t v = s.vertices.size();
  s.vertices.push_back({cx + r, cy, 0});
  s.vertices.push_back({cx + r, cy, t});
  const std::uint64_t e = s.edges.size();
  s.edges.push_back(CompressedEdge{{v, v}, z_circle({cx, cy, 0}, r)});
  s.edges.push_back(CompressedEdge{{v + 1, v + 1}, z_circle({cx, cy, t}, r)});
  const geometry::Surface wall = z_revolution({cx, cy, 0}, r, 0, r, t);
  // The wall faces into the hole, towards the axis.
  const bool in = facing(wall, 0.5, 0.3, {-std::cos(0.3), -std::sin(0.3), 0.0});
  // Bottom face (facing down) runs its hole counter-clockwise seen from
  // above, the top face (facing up) clockwise.
  s.faces.push_back(CompressedFace{{{{e, !in}}, {{e + 1, in}}}, in, wall});
  return {{e, true}, {e + 1, false}};
}

// The box [x0, x1] x [y0, y1] x [z0, z1] as eight vertices, twelve line
// edges and six plane faces facing out, in the order bottom, top, y0, x1,
// y1, x0; each face's outer loop counter-clockwise about its normal.
inline CompressedShell plane_box(core::Point3 lo, core::Point3 hi) {
  CompressedShell s;
  for (int i = 0; i < 8; ++i) {
    s.vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  }
  // Edges between corner indices; each face lists its corners counter-
  // clockwise about its outward normal.
  const int corners[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
  const auto edge_between = [&](std::uint64_t a, std::uint64_t b) -> CompressedEdgeIndex {
    for (std::uint64_t i = 0; i < s.edges.size(); ++i) {
      const auto [f, k] = s.edges[i].vertices;
      if (f == a && k == b) return {i, true};
      if (f == b && k == a) return {i, false};
    }
    s.edges.push_back(CompressedEdge{{a, b}, geometry::Line{s.vertices[a], s.vertices[b]}});
    return {s.edges.size() - 1, true};
  };
  for (const auto& c : corners) {
    std::vector<CompressedEdgeIndex> loop;
    for (int k = 0; k < 4; ++k) {
      loop.push_back(edge_between(static_cast<std::uint64_t>(c[k]), static_cast<std::uint64_t>(c[(k + 1) % 4])));
    }
    const core::Point3 o = s.vertices[static_cast<std::size_t>(c[0])];
    const core::Point3 p = s.vertices[static_cast<std::size_t>(c[1])];
    const core::Point3 q = s.vertices[static_cast<std::size_t>(c[3])];
    s.faces.push_back(CompressedFace{{loop}, true, geometry::Plane{o, p, q}});
  }
  return s;
}

// A plate [0, w] x [0, d] x [0, t] with nx x ny holes of radius r on a
// regular grid, their rims closed circles and their walls bands.
inline CompressedShell plate_with_closed_rim_holes(std::size_t nx, std::size_t ny, double pitch = 4.0,
                                                   double r = 1.0, double t = 2.0) {
  const double w = pitch * static_cast<double>(nx);
  const double d = pitch * static_cast<double>(ny);
  CompressedShell s = plane_box({0, 0, 0}, {w, d, t});
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      const double cx = pitch * (static_cast<double>(i) + 0.5);
      const double cy = pitch * (static_cast<double>(j) + 0.5);
      const HoleUses uses = add_closed_rim_hole(s, cx, cy, r, t);
      s.faces[0].boundaries.push_back({uses.bottom});
      s.faces[1].boundaries.push_back({uses.top});
    }
  }
  return s;
}

// A sheet of quads in z = 0, rows alternating between `width` unit cells
// and width / 2 cells of two units, `rows` rows: every vertex at odd x on a
// row boundary lies inside the bottom edge of a wide cell above or the top
// edge of one below (a T-junction). Cells of a row share their vertical
// edges; every row has its own horizontal edges.
inline CompressedShell t_junction_quads(std::size_t width, std::size_t rows) {
  CompressedShell s;
  const std::size_t columns = width + 1;
  for (std::size_t y = 0; y <= rows; ++y) {
    for (std::size_t x = 0; x < columns; ++x) s.vertices.push_back({static_cast<double>(x), static_cast<double>(y), 0});
  }
  const auto vertex = [&](std::size_t x, std::size_t y) { return static_cast<std::uint64_t>(y * columns + x); };
  const auto edge = [&](std::uint64_t a, std::uint64_t b) {
    s.edges.push_back(CompressedEdge{{a, b}, geometry::Line{s.vertices[a], s.vertices[b]}});
    return static_cast<std::uint64_t>(s.edges.size() - 1);
  };
  const geometry::Surface plane = z_plane(0, true);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t step = y % 2 == 0 ? 1 : 2;
    std::vector<std::uint64_t> verticals;
    for (std::size_t x = 0; x <= width; x += step) verticals.push_back(edge(vertex(x, y), vertex(x, y + 1)));
    for (std::size_t i = 0; i + 1 < verticals.size(); ++i) {
      const std::size_t x = i * step;
      const std::uint64_t bottom = edge(vertex(x, y), vertex(x + step, y));
      const std::uint64_t top = edge(vertex(x + step, y + 1), vertex(x, y + 1));
      s.faces.push_back(CompressedFace{{{{bottom, true}, {verticals[i + 1], true}, {top, true}, {verticals[i], false}}},
                                       true, plane});
    }
  }
  return s;
}

// The bilinear B-spline patch o + u (p - o) + v (q - o) over [0, 1]².
inline geometry::Surface bilinear_patch(const geometry::Plane& plane) {
  const core::Point3 o = plane.o;
  const core::Point3 p = plane.p;
  const core::Point3 q = plane.q;
  const core::Point3 pq = p + (q - o);
  const geometry::KnotVec knots = geometry::bezier_knot_vector(1);
  return geometry::BsplineSurface<core::Point3>{{knots, knots}, {{o, q}, {p, pq}}};
}

// The same shell with every plane face on an equal bilinear B-spline patch.
inline CompressedShell with_bspline_planes(CompressedShell s) {
  for (CompressedFace& f : s.faces) {
    if (const auto* plane = std::get_if<geometry::Plane>(&static_cast<geometry::Surface::variant&>(f.surface))) {
      f.surface = bilinear_patch(*plane);
    }
  }
  return s;
}

// A profile in the xz half-plane: a spline through the (r, z) control
// points on the knots.
inline geometry::BsplineCurve<core::Point3> xz_profile(const std::vector<core::Point2>& points,
                                                       std::vector<double> knots) {
  std::vector<core::Point3> xz;
  for (const core::Point2& p : points) xz.push_back({p.x, 0, p.y});
  return {geometry::knot_vector_from_vec(std::move(knots)), std::move(xz)};
}

// The NURBS net of the profile turned once about the z axis (v is the
// angle, or u when `angle_along_u`); the net's meridian at angle 0 moved by
// `gap` along y when given, which opens the net.
inline geometry::Surface revolved_net(const geometry::BsplineCurve<core::Point3>& profile, double gap = 0.0,
                                      bool angle_along_u = false) {
  geometry::RevolutionSurface r{geometry::RevolvedCurve{profile, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}},
                                core::Matrix4::identity(), !angle_along_u};
  geometry::NurbsSurface net = geometry::revolution_surface_to_nurbs(r).value();
  if (gap != 0.0) {
    if (angle_along_u) {
      for (core::Vector4& c : net.control_points.front()) c.y += gap * c.w;
    } else {
      for (auto& row : net.control_points) row.front().y += gap * row.front().w;
    }
  }
  return net;
}

// A solid of revolution as other systems write a revolved or lofted spline
// side: the side one face on the closed NURBS net of the profile (whose
// ends must lie off the axis, the first below the last), the rims closed
// circles with one vertex at angle 0, the bottom and the top planes. With
// `seam` the side's loop runs along the bottom rim, up the meridian at
// angle 0 (the profile), back along the top rim and down the meridian
// again; without it the side has the two rims as loops, each once round.
inline CompressedShell revolved_net_solid(const geometry::BsplineCurve<core::Point3>& profile, bool seam,
                                          bool angle_along_u) {
  const core::Point3 bottom = profile.control_points.front();
  const core::Point3 top = profile.control_points.back();
  CompressedShell s;
  s.vertices = {bottom, top};
  s.edges.push_back(CompressedEdge{{0, 0}, z_circle({0, 0, bottom.z}, bottom.x)});
  s.edges.push_back(CompressedEdge{{1, 1}, z_circle({0, 0, top.z}, top.x)});
  s.edges.push_back(CompressedEdge{{0, 1}, profile});
  s.faces.push_back(CompressedFace{{{{0, false}}}, true, z_plane(bottom.z, false)});
  s.faces.push_back(CompressedFace{{{{1, true}}}, true, z_plane(top.z, true)});
  const geometry::Surface side = revolved_net(profile, 0.0, angle_along_u);
  const core::Point3 at = geometry::surface_subs(side, 0.3, 0.3);
  const bool out = facing(side, 0.3, 0.3, {at.x, at.y, 0.0});
  if (seam) {
    s.faces.push_back(CompressedFace{{{{0, out}, {2, true}, {1, !out}, {2, false}}}, out, side});
  } else {
    s.faces.push_back(CompressedFace{{{{0, out}}, {{1, !out}}}, out, side});
  }
  return s;
}

}  // namespace lv::healing::testing
