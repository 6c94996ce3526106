#pragma once
// Bodies and meshes for the surface-analysis tests: solids from the
// construction operations and the Booleans, a cylinder whose side closes on
// a seam edge, hand-built B-spline faces with chosen knots, and grid meshes
// over a surface's parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/analysis/face_context.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/tests/test_checks.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::analysis::testing {

using core::kPi;

using core::test::expect_near;

inline api::BodyHandle value_of(std::expected<api::BodyHandle, api::KernelError> body) {
  EXPECT_TRUE(body.has_value()) << (body ? "" : body.error().message);
  return body ? *body : api::BodyHandle{};
}

inline sections::PlaneFrame xy_plane() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
// The (x, z) plane facing -y, so that its profiles revolve about z.
inline sections::PlaneFrame xz_plane() { return {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}}; }

inline api::BodyHandle sphere(double r) { return value_of(modeling::make_sphere({0, 0, 0}, r)); }
inline api::BodyHandle cylinder(double r, double h) {
  return value_of(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, r, h));
}
inline api::BodyHandle box(core::Point3 a, core::Point3 b) { return value_of(modeling::make_box(a, b)); }

// The torus of ring radius R and tube radius r about the z axis, revolved
// from a circle in the (x, z) plane.
inline api::BodyHandle revolved_torus(double big, double small) {
  const auto disc = modeling::face_from_profile(xz_plane(), sections::profile::Circle{{big, 0}, small}, {});
  return value_of(modeling::revolve(value_of(disc), {0, 0, 0}, {0, 0, 1}, 360));
}

inline api::BodyHandle cut(const api::BodyHandle& a, const api::BodyHandle& b) {
  return value_of(boolean::boolean(a, b, boolean::BooleanOp::Cut));
}

// A cube of side 40 about the origin with a spherical cavity of radius r.
inline api::BodyHandle box_with_cavity(double r) { return cut(box({-20, -20, -20}, {20, 20, 20}), sphere(r)); }

// A 30 x 30 x 10 block with a hole of radius r drilled through along z at
// its middle.
inline api::BodyHandle drilled_block(double r) {
  const api::BodyHandle drill = value_of(modeling::make_cylinder({15, 15, -5}, {0, 0, 1}, r, 20));
  return cut(box({0, 0, 0}, {30, 30, 10}), drill);
}

// The slot of two lines 10 long joined by two half circles of radius 4,
// extruded 6 along z.
inline api::BodyHandle extruded_slot() {
  namespace p = sections::profile;
  const p::Segments outline{{0, -4},
                            {p::Line{{10, -4}}, p::Arc{{14, 0}, {10, 4}}, p::Line{{0, 4}}, p::Arc{{-4, 0}, {0, -4}}}};
  const auto face = modeling::face_from_profile(xy_plane(), outline, {});
  return value_of(modeling::extrude(value_of(face), {0, 0, 6}));
}

// A cylinder of radius r and height h about z whose side is one face on a
// surface of revolution closing on the seam line at angle 0, used by that
// face twice; bottom and top are discs.
inline topology::Shell seam_cylinder_shell(double r, double h) {
  using topology::Edge;
  using topology::Face;
  using topology::Vertex;
  using topology::Wire;
  const core::Vector3 ex{1, 0, 0}, ey{0, 1, 0};
  const Vertex a({r, 0, 0}), b({-r, 0, 0}), c({r, 0, h}), d({-r, 0, h});
  const Edge bottom0 = Edge::make(a, b, meshing::testing::arc({0, 0, 0}, ex, ey, r, 0, kPi));
  const Edge bottom1 = Edge::make(b, a, meshing::testing::arc({0, 0, 0}, ex, ey, r, kPi, 2 * kPi));
  const Edge top0 = Edge::make(c, d, meshing::testing::arc({0, 0, h}, ex, ey, r, 0, kPi));
  const Edge top1 = Edge::make(d, c, meshing::testing::arc({0, 0, h}, ex, ey, r, kPi, 2 * kPi));
  const Edge seam = Edge::make(a, c, geometry::Line{{r, 0, 0}, {r, 0, h}});
  // The line from top to bottom revolved: u runs down, v around, the normal
  // points out, and the boundary runs counter-clockwise in (u, v): down the
  // seam, around the bottom, up the seam and back around the top.
  const geometry::Surface side = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{r, 0, h}, {r, 0, 0}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  Wire around;
  around.edges = {seam.inverse(), bottom0, bottom1, seam, top1.inverse(), top0.inverse()};
  Wire bottom, top;
  bottom.edges = {bottom1.inverse(), bottom0.inverse()};
  top.edges = {top0, top1};
  topology::Shell shell;
  Face wall = Face::try_new({}, side).value();
  wall.boundaries = {around};
  shell.faces.push_back(std::move(wall));
  shell.faces.push_back(Face::try_new({bottom}, geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).value());
  shell.faces.push_back(Face::try_new({top}, geometry::Plane{{0, 0, h}, {1, 0, h}, {0, 1, h}}).value());
  return shell;
}

inline api::BodyHandle solid_body(std::vector<topology::Shell> shells) {
  return adapter::testing::unchecked_body(std::move(shells));
}

// A grid mesh of (nu + 1) x (nv + 1) vertices over [u0, u1] x [v0, v1] of the
// surface, two triangles per cell; `keep(u, v)` drops the cells whose centre
// it refuses (their vertices stay, unused ones included).
template <class Keep>
mesh::IndexedMesh grid_mesh(const geometry::Surface& s, double u0, double u1, double v0, double v1, std::size_t nu,
                            std::size_t nv, Keep keep) {
  mesh::IndexedMesh m;
  for (std::size_t i = 0; i <= nu; ++i) {
    for (std::size_t j = 0; j <= nv; ++j) {
      const double u = u0 + (u1 - u0) * static_cast<double>(i) / static_cast<double>(nu);
      const double v = v0 + (v1 - v0) * static_cast<double>(j) / static_cast<double>(nv);
      m.positions.push_back(geometry::surface_subs(s, u, v));
      m.uvs.push_back({u, v});
    }
  }
  const auto corner = [&](std::size_t i, std::size_t j) {
    const auto k = static_cast<std::uint32_t>(i * (nv + 1) + j);
    return mesh::StandardVertex{k, k, std::nullopt};
  };
  for (std::size_t i = 0; i < nu; ++i) {
    for (std::size_t j = 0; j < nv; ++j) {
      const double uc = u0 + (u1 - u0) * (static_cast<double>(i) + 0.5) / static_cast<double>(nu);
      const double vc = v0 + (v1 - v0) * (static_cast<double>(j) + 0.5) / static_cast<double>(nv);
      if (!keep(uc, vc)) continue;
      m.triangles.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
      m.triangles.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
    }
  }
  return m;
}

inline mesh::IndexedMesh grid_mesh(const geometry::Surface& s, double u0, double u1, double v0, double v1,
                                   std::size_t nu, std::size_t nv) {
  return grid_mesh(s, u0, u1, v0, v1, nu, nv, [](double, double) { return true; });
}

// A bicubic B-spline patch over [0, 1]^2: u knots as given (clamped cubic),
// v a single Bezier span; control point (i, j) at (x_i, y_j, z_i) with
// y_j = j / 3.
inline geometry::Surface spline_patch(std::vector<double> u_knots, const std::vector<core::Point3>& profile) {
  std::vector<std::vector<core::Point3>> net;
  for (const core::Point3& p : profile) {
    std::vector<core::Point3> row;
    for (int j = 0; j < 4; ++j) row.push_back({p.x, p.y + j / 3.0, p.z});
    net.push_back(row);
  }
  return geometry::bspline_surface_new_or_panic(
      std::pair{geometry::KnotVec{std::move(u_knots)}, geometry::bezier_knot_vector(3)}, net);
}

// The profile of a patch that is flat up to u = 0.5 and then turns up by
// `degrees` (a triple knot at 0.5 lets the cubic bend there).
inline geometry::Surface kinked_patch(double degrees) {
  const double a = degrees * kPi / 180;
  const core::Vector3 after{std::cos(a), 0, std::sin(a)};
  std::vector<core::Point3> profile;
  for (int k = 0; k <= 3; ++k) profile.push_back({k / 6.0, 0, 0});
  for (int k = 1; k <= 3; ++k) profile.push_back(core::Point3{0.5, 0, 0} + after * (k / 6.0));
  return spline_patch({0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, profile);
}

}  // namespace lv::analysis::testing
