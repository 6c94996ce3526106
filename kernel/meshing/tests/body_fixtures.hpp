#pragma once
// Hand-built bodies for the tessellation tests: polyhedra with planar faces
// (corners counter-clockwise seen from outside) and one line edge per corner
// pair shared by both faces that use it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing::testing {

class Polyhedron {
 public:
  explicit Polyhedron(const std::vector<core::Point3>& points) {
    for (const auto& p : points) vertices_.emplace_back(p);
  }

  // With orientation false the face is stored over the plane of opposite
  // normal with its wire reversed, so that it bounds the same side.
  topology::Face face(const std::vector<std::size_t>& corners, bool orientation = true) {
    return face(std::vector<std::vector<std::size_t>>{corners}, orientation);
  }

  // A face with several loops, the first outer; holes run clockwise seen
  // from outside. `surface` replaces the plane of the first three corners.
  topology::Face face(const std::vector<std::vector<std::size_t>>& loops, bool orientation = true,
                      std::optional<geometry::Surface> surface = std::nullopt) {
    std::vector<topology::Wire> wires;
    for (const auto& loop : loops) wires.push_back(wire(loop, orientation));
    const auto& corners = loops.front();
    const auto& p = vertices_;
    if (surface) return topology::Face::try_new(std::move(wires), *surface, orientation).value();
    if (orientation) {
      const geometry::Surface plane =
          geometry::Plane{p[corners[0]].point(), p[corners[1]].point(), p[corners[corners.size() - 1]].point()};
      return topology::Face::try_new(std::move(wires), plane, true).value();
    }
    const geometry::Surface flipped =
        geometry::Plane{p[corners[0]].point(), p[corners[corners.size() - 1]].point(), p[corners[1]].point()};
    return topology::Face::try_new(std::move(wires), flipped, false).value();
  }

  // The wire through the corners, in their order (reversed after the first
  // for a face of orientation false).
  topology::Wire wire(const std::vector<std::size_t>& corners, bool orientation = true) {
    std::vector<std::size_t> walk = corners;
    if (!orientation) std::reverse(walk.begin() + 1, walk.end());
    topology::Wire w;
    for (std::size_t i = 0; i < walk.size(); ++i) w.edges.push_back(edge(walk[i], walk[(i + 1) % walk.size()]));
    return w;
  }

 private:
  topology::Edge edge(std::size_t a, std::size_t b) {
    const auto key = std::minmax(a, b);
    auto it = edges_.find(key);
    if (it == edges_.end()) {
      const geometry::Curve line = geometry::Line{vertices_[key.first].point(), vertices_[key.second].point()};
      it = edges_.emplace(key, topology::Edge::make(vertices_[key.first], vertices_[key.second], line)).first;
    }
    return a < b ? it->second : it->second.inverse();
  }

  std::vector<topology::Vertex> vertices_;
  std::map<std::pair<std::size_t, std::size_t>, topology::Edge> edges_;
};

// Corner i of the box is (x0 + (i & 1) s, ((i >> 1) & 1) s, ((i >> 2) & 1) s).
// Copies of a tessellated shell's face meshes in face order (none for a
// face that did not mesh), to compare two tessellations.
inline std::vector<std::optional<FaceMesh>> meshes_of(const MeshedShell& shell) {
  std::vector<std::optional<FaceMesh>> out;
  for (const MeshedFace& face : shell.faces) out.push_back(face.mesh ? face.mesh->copy() : std::nullopt);
  return out;
}

inline std::vector<core::Point3> box_points(double side, double x0 = 0.0) {
  std::vector<core::Point3> pts;
  for (int i = 0; i < 8; ++i) {
    pts.push_back({x0 + (i & 1) * side, ((i >> 1) & 1) * side, ((i >> 2) & 1) * side});
  }
  return pts;
}

inline const std::vector<std::vector<std::size_t>> kBoxFaces = {
    {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

// The shell of an axis-aligned box; `reversed_face` (when below 6) is built
// over the opposite plane with orientation false.
inline topology::Shell box_shell(double side, double x0 = 0.0, std::size_t reversed_face = 6) {
  Polyhedron poly(box_points(side, x0));
  topology::Shell shell;
  for (std::size_t i = 0; i < kBoxFaces.size(); ++i) shell.faces.push_back(poly.face(kBoxFaces[i], i != reversed_face));
  return shell;
}

// The boundary of a cubic void: a box shell whose faces look inwards.
inline topology::Shell void_box_shell(double side, double x0 = 0.0) {
  std::vector<core::Point3> pts = box_points(side, x0);
  Polyhedron poly(pts);
  topology::Shell shell;
  for (const auto& corners : kBoxFaces) shell.faces.push_back(poly.face(std::vector<std::size_t>(corners.rbegin(), corners.rend())));
  return shell;
}

inline api::BodyHandle solid_body(std::vector<topology::Shell> shells) {
  return api::BodyHandle::make<topology::SolidBody>(topology::Solid::make(std::move(shells)));
}

inline api::BodyHandle box_body(double side, double x0 = 0.0) { return solid_body({box_shell(side, x0)}); }

// A circle arc of radius r about `centre` in the plane spanned by the unit
// vectors e1, e2, from angle a0 to a1 (counter-clockwise from e1 to e2).
inline geometry::Curve arc(core::Point3 centre, core::Vector3 e1, core::Vector3 e2, double r, double a0, double a1) {
  const core::Vector3 n = core::cross(e1, e2);
  const core::Matrix4 m{{e1.x * r, e1.y * r, e1.z * r, 0.0},
                        {e2.x * r, e2.y * r, e2.z * r, 0.0},
                        {n.x, n.y, n.z, 0.0},
                        {centre.x, centre.y, centre.z, 1.0}};
  return geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(a0, a1)}, m);
}

// A cylinder about the z axis: radius r, from z = 0 to z = h. Three faces
// (side, bottom, top); each circle is two half arcs, and the side is bounded
// by the two circles alone, so its boundary goes around the seam.
inline topology::Shell cylinder_shell(double r, double h) {
  const double pi = std::numbers::pi;
  const core::Vector3 ex{1, 0, 0}, ey{0, 1, 0};
  topology::Vertex a0({r, 0, 0}), a1({-r, 0, 0}), b0({r, 0, h}), b1({-r, 0, h});
  const auto bottom0 = topology::Edge::make(a0, a1, arc({0, 0, 0}, ex, ey, r, 0.0, pi));
  const auto bottom1 = topology::Edge::make(a1, a0, arc({0, 0, 0}, ex, ey, r, pi, 2 * pi));
  const auto top0 = topology::Edge::make(b0, b1, arc({0, 0, h}, ex, ey, r, 0.0, pi));
  const auto top1 = topology::Edge::make(b1, b0, arc({0, 0, h}, ex, ey, r, pi, 2 * pi));
  // The side revolves the line from top to bottom: u runs down, v around,
  // and the surface normal points outwards.
  const geometry::Surface side_surface = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{r, 0, h}, {r, 0, 0}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  topology::Wire side_bottom, side_top, bottom, top;
  side_bottom.edges = {bottom0, bottom1};
  side_top.edges = {top1.inverse(), top0.inverse()};
  bottom.edges = {bottom1.inverse(), bottom0.inverse()};
  top.edges = {top0, top1};
  topology::Shell shell;
  shell.faces.push_back(topology::Face::try_new({side_bottom, side_top}, side_surface).value());
  shell.faces.push_back(topology::Face::try_new({bottom}, geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).value());
  shell.faces.push_back(topology::Face::try_new({top}, geometry::Plane{{0, 0, h}, {1, 0, h}, {0, 1, h}}).value());
  return shell;
}

// The half of a cylinder (radius r, height h, axis z) with x >= 0: its
// curved face runs across the angle seam at 0, from -90 to +90 degrees.
inline topology::Shell half_cylinder_shell(double r, double h) {
  const double half = std::numbers::pi / 2;
  const core::Vector3 ex{1, 0, 0}, ey{0, 1, 0};
  topology::Vertex a({0, -r, 0}), b({0, r, 0}), c({0, -r, h}), d({0, r, h});
  const auto bottom_arc = topology::Edge::make(a, b, arc({0, 0, 0}, ex, ey, r, -half, half));
  const auto top_arc = topology::Edge::make(c, d, arc({0, 0, h}, ex, ey, r, -half, half));
  const auto bottom_line = topology::Edge::make(b, a, geometry::Line{{0, r, 0}, {0, -r, 0}});
  const auto top_line = topology::Edge::make(d, c, geometry::Line{{0, r, h}, {0, -r, h}});
  const auto left = topology::Edge::make(a, c, geometry::Line{{0, -r, 0}, {0, -r, h}});
  const auto right = topology::Edge::make(b, d, geometry::Line{{0, r, 0}, {0, r, h}});
  // The curved side revolves the line from top to bottom (u down, v around,
  // normal outwards): its boundary runs counter-clockwise in (u, v).
  const geometry::Surface side_surface = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{r, 0, h}, {r, 0, 0}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  topology::Wire side, flat, bottom, top;
  side.edges = {left.inverse(), bottom_arc, right, top_arc.inverse()};
  flat.edges = {left, top_line.inverse(), right.inverse(), bottom_line};
  bottom.edges = {bottom_arc.inverse(), bottom_line.inverse()};
  top.edges = {top_arc, top_line};
  topology::Shell shell;
  shell.faces.push_back(topology::Face::try_new({side}, side_surface).value());
  shell.faces.push_back(topology::Face::try_new({flat}, geometry::Plane{{0, -r, 0}, {0, -r, h}, {0, r, 0}}).value());
  shell.faces.push_back(topology::Face::try_new({bottom}, geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).value());
  shell.faces.push_back(topology::Face::try_new({top}, geometry::Plane{{0, 0, h}, {1, 0, h}, {0, 1, h}}).value());
  return shell;
}

// A sphere of radius r about the origin: two hemispheres on one sphere,
// each bounded by the equator (two half arcs), so each closes at a pole.
// The surface's entity may be placed by a rotation about the origin and
// made `grown` times as small as the sphere, its transform scaling it back.
inline topology::Shell sphere_shell(double r, const core::Matrix4& turn = core::Matrix4::identity(),
                                    double grown = 1.0) {
  const double pi = std::numbers::pi;
  topology::Vertex e0({r, 0, 0}), e1({-r, 0, 0});
  const auto eq0 = topology::Edge::make(e0, e1, arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r, 0, pi));
  const auto eq1 = topology::Edge::make(e1, e0, arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r, pi, 2 * pi));
  topology::Wire north, south;
  north.edges = {eq0, eq1};
  south.edges = {eq1.inverse(), eq0.inverse()};
  const geometry::Surface surface =
      geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, r / grown}, turn * core::Matrix4::from_scale(grown), true};
  topology::Shell shell;
  shell.faces.push_back(topology::Face::try_new({north}, surface).value());
  shell.faces.push_back(topology::Face::try_new({south}, surface).value());
  return shell;
}

// The part of a sphere of radius r about the origin beyond the plane through
// o square to n (o = n d, e1 and e2 a frame of that plane): the cap on the
// sphere, the flat disc of radius rho across it.
inline topology::Shell sphere_cap_about(double r, core::Point3 o, core::Vector3 e1, core::Vector3 e2, double rho) {
  const double pi = std::numbers::pi;
  topology::Vertex a(o + e1 * rho), b(o - e1 * rho);
  const auto c0 = topology::Edge::make(a, b, arc(o, e1, e2, rho, 0, pi));
  const auto c1 = topology::Edge::make(b, a, arc(o, e1, e2, rho, pi, 2 * pi));
  topology::Wire cap, disc;
  cap.edges = {c0, c1};
  disc.edges = {c1.inverse(), c0.inverse()};
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, r}};
  topology::Shell shell;
  shell.faces.push_back(topology::Face::try_new({cap}, sphere).value());
  shell.faces.push_back(topology::Face::try_new({disc}, geometry::Plane{o, o + e2, o + e1}).value());
  return shell;
}

// The part of a sphere of radius r about the origin above the plane z = z0:
// the cap closes at the north pole, the flat disc below it.
inline topology::Shell sphere_cap_shell(double r, double z0) {
  return sphere_cap_about(r, {0, 0, z0}, {1, 0, 0}, {0, 1, 0}, std::sqrt(r * r - z0 * z0));
}

// The part of a sphere of radius r about the origin beyond the plane
// n . x = d (n a unit vector): the sphere cap of sphere_cap_shell about the
// axis n instead of the sphere's own z axis, so that the cap's rim passes
// the sphere's poles at any angle.
inline topology::Shell tilted_sphere_cap_shell(double r, core::Vector3 n, double d) {
  const core::Vector3 e1 = core::normalize(core::cross(std::fabs(n.x) < 0.9 ? core::Vector3{1, 0, 0}
                                                                             : core::Vector3{0, 1, 0},
                                                       n));
  return sphere_cap_about(r, core::Point3{0, 0, 0} + n * d, e1, core::cross(n, e1), std::sqrt(r * r - d * d));
}

// A cone about the z axis with its apex at (0, 0, h) and its base circle of
// radius r at z = 0: the lateral face is bounded by the base circle alone
// (closed through the apex), the base is a disc.
inline topology::Shell cone_shell(double r, double h) {
  const double pi = std::numbers::pi;
  const core::Vector3 ex{1, 0, 0}, ey{0, 1, 0};
  topology::Vertex a({r, 0, 0}), b({-r, 0, 0});
  const auto c0 = topology::Edge::make(a, b, arc({0, 0, 0}, ex, ey, r, 0, pi));
  const auto c1 = topology::Edge::make(b, a, arc({0, 0, 0}, ex, ey, r, pi, 2 * pi));
  // The line from the apex down to the base, revolved: the normal points out.
  const geometry::Surface side = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{0, 0, h}, {r, 0, 0}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  topology::Wire lateral, base;
  lateral.edges = {c0, c1};
  base.edges = {c1.inverse(), c0.inverse()};
  topology::Shell shell;
  shell.faces.push_back(topology::Face::try_new({lateral}, side).value());
  shell.faces.push_back(topology::Face::try_new({base}, geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).value());
  return shell;
}

// A torus about the z axis (centre circle radius big, tube radius small):
// one face without boundary edges. Its entity may be turned about the origin
// and made `grown` times as small, as sphere_shell's.
inline topology::Shell torus_shell(double big, double small, const core::Matrix4& turn = core::Matrix4::identity(),
                                   double grown = 1.0) {
  const geometry::Surface surface = geometry::ToroidalSurface{
      geometry::Torus{{0, 0, 0}, big / grown, small / grown}, turn * core::Matrix4::from_scale(grown), true};
  topology::Shell shell;
  shell.faces.push_back(topology::Face::try_new({}, surface).value());
  return shell;
}

// A box of side s and height h whose top is a biquadratic B-spline patch
// whose middle control point is raised by `bump`: the enclosed volume is
// s * s * (h + bump / 9).
inline topology::Shell pillow_shell(double s, double h, double bump) {
  std::vector<core::Point3> pts;
  for (int i = 0; i < 8; ++i) pts.push_back({(i & 1) * s, ((i >> 1) & 1) * s, ((i >> 2) & 1) * h});
  Polyhedron poly(pts);
  std::vector<std::vector<core::Point3>> net(3, std::vector<core::Point3>(3));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) net[i][j] = {s * i / 2.0, s * j / 2.0, (i == 1 && j == 1) ? h + bump : h};
  }
  const geometry::Surface top = geometry::bspline_surface_new_or_panic(
      std::pair{geometry::bezier_knot_vector(2), geometry::bezier_knot_vector(2)}, net);
  topology::Shell shell;
  for (std::size_t i = 0; i < kBoxFaces.size(); ++i) {
    if (i == 1) {
      shell.faces.push_back(poly.face(std::vector<std::vector<std::size_t>>{kBoxFaces[i]}, true, top));
    } else {
      shell.faces.push_back(poly.face(kBoxFaces[i]));
    }
  }
  return shell;
}

// A square plate of side s and thickness t with a square hole of side a
// through its middle: top and bottom faces have an outer loop and a hole.
inline topology::Shell holed_plate_shell(double s, double t, double a) {
  const double lo = (s - a) / 2, hi = (s + a) / 2;
  std::vector<core::Point3> pts;
  for (const double z : {0.0, t}) {
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {s, 0.0}, {s, s}, {0.0, s}}) pts.push_back({x, y, z});
    for (const auto& [x, y] : {std::pair{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}) pts.push_back({x, y, z});
  }
  // Bottom layer: outer 0-3, inner 4-7; top layer the same plus 8.
  Polyhedron poly(pts);
  topology::Shell shell;
  shell.faces.push_back(poly.face(std::vector<std::vector<std::size_t>>{{0, 3, 2, 1}, {4, 5, 6, 7}}));
  shell.faces.push_back(poly.face(std::vector<std::vector<std::size_t>>{{8, 9, 10, 11}, {12, 15, 14, 13}}));
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t k1 = (k + 1) % 4;
    shell.faces.push_back(poly.face({k, k1, k1 + 8, k + 8}));
    shell.faces.push_back(poly.face({4 + k1, 4 + k, 12 + k, 12 + k1}));
  }
  return shell;
}

// A plate of w x d x t with a grid of nx x ny round holes of radius r
// through it, at a pitch of w / nx and d / ny: the top and bottom faces
// carry one hole loop per hole, every hole wall is a band between its two
// circles.
inline topology::Shell perforated_plate_shell(double w, double d, double t, std::size_t nx, std::size_t ny,
                                              double r) {
  const double pi = std::numbers::pi;
  const core::Vector3 ex{1, 0, 0}, ey{0, 1, 0};
  Polyhedron poly({{0, 0, 0}, {w, 0, 0}, {0, d, 0}, {w, d, 0}, {0, 0, t}, {w, 0, t}, {0, d, t}, {w, d, t}});
  std::vector<topology::Wire> bottom{poly.wire({0, 2, 3, 1})};
  std::vector<topology::Wire> top{poly.wire({4, 5, 7, 6})};
  topology::Shell shell;
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      const double cx = (i + 0.5) * w / nx, cy = (j + 0.5) * d / ny;
      topology::Vertex p0({cx + r, cy, 0}), p1({cx - r, cy, 0}), q0({cx + r, cy, t}), q1({cx - r, cy, t});
      const auto d0 = topology::Edge::make(p0, p1, arc({cx, cy, 0}, ex, ey, r, 0, pi));
      const auto d1 = topology::Edge::make(p1, p0, arc({cx, cy, 0}, ex, ey, r, pi, 2 * pi));
      const auto c0 = topology::Edge::make(q0, q1, arc({cx, cy, t}, ex, ey, r, 0, pi));
      const auto c1 = topology::Edge::make(q1, q0, arc({cx, cy, t}, ex, ey, r, pi, 2 * pi));
      topology::Wire wall_top, wall_bottom, plate_top, plate_bottom;
      wall_top.edges = {c0, c1};
      wall_bottom.edges = {d1.inverse(), d0.inverse()};
      plate_top.edges = {c1.inverse(), c0.inverse()};
      plate_bottom.edges = {d0, d1};
      // The wall revolves the line from bottom to top, so its normal points
      // into the hole, away from the material.
      const geometry::Surface wall = geometry::RevolutionSurface{geometry::RevolvedCurve{
          geometry::Line{{cx + r, cy, 0}, {cx + r, cy, t}}, geometry::Revolution{{cx, cy, 0}, {0, 0, 1}}}};
      shell.faces.push_back(topology::Face::try_new({wall_bottom, wall_top}, wall).value());
      top.push_back(plate_top);
      bottom.push_back(plate_bottom);
    }
  }
  shell.faces.push_back(topology::Face::try_new(bottom, geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).value());
  shell.faces.push_back(topology::Face::try_new(top, geometry::Plane{{0, 0, t}, {1, 0, t}, {0, 1, t}}).value());
  for (const auto& side : std::vector<std::vector<std::size_t>>{{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}) {
    shell.faces.push_back(poly.face(side));
  }
  return shell;
}

// A bicubic patch over its whole parameter square, bounded by plain B-spline
// edges that are its net's boundaries (two of them run against the curves'
// own direction), on the plain net or on the same net made rational (as the
// import makes every net).
inline topology::Face patch_bounded_by_its_net(bool rational) {
  std::vector<std::vector<core::Point3>> rows(4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      rows[i].push_back({static_cast<double>(i), static_cast<double>(j), std::sin(0.9 * i + 0.4) * std::cos(0.7 * j)});
    }
  }
  const geometry::BsplineSurface<core::Point3> plain{
      {geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}}, rows};
  const geometry::Surface surface =
      rational ? geometry::Surface{geometry::bspline_surface_to_nurbs(plain)} : geometry::Surface{plain};
  const auto reversed = [](geometry::BsplineCurve<core::Point3> c) {
    geometry::knot_vector_invert(c.knot_vec);
    std::reverse(c.control_points.begin(), c.control_points.end());
    return c;
  };
  const topology::Vertex a(rows[0][0]), b(rows[3][0]), c(rows[3][3]), d(rows[0][3]);
  topology::Wire wire;
  wire.edges.push_back(topology::Edge::make(a, b, geometry::Curve{geometry::bspline_surface_column_curve(plain, 0)}));
  wire.edges.push_back(topology::Edge::make(b, c, geometry::Curve{geometry::bspline_surface_row_curve(plain, 3)}));
  wire.edges.push_back(
      topology::Edge::make(c, d, geometry::Curve{reversed(geometry::bspline_surface_column_curve(plain, 3))}));
  wire.edges.push_back(topology::Edge::make(d, a, geometry::Curve{reversed(geometry::bspline_surface_row_curve(plain, 0))}));
  return topology::Face::try_new({wire}, surface).value();
}

}  // namespace lv::meshing::testing
