#pragma once
// Bodies and checks for the direct-edit tests: boxes, plates with holes,
// prisms and revolved solids from the construction module; matrices given
// row by row; volumes; and the soundness every edited body must show (valid,
// and a closed tessellation).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter::testing {

namespace profile = modeling::profile;
using Rows = std::array<double, 16>;

inline const modeling::PlaneFrame kXY{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline const modeling::PlaneFrame kXZ{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

inline api::BodyHandle box(core::Point3 a, core::Point3 b) { return modeling::make_box(a, b).value(); }

inline profile::Segments rectangle(double x0, double y0, double x1, double y1) {
  return profile::Segments{{x0, y0}, {profile::Line{{x1, y0}}, profile::Line{{x1, y1}}, profile::Line{{x0, y1}}}};
}

inline api::BodyHandle extruded(const modeling::ProfilePath& outer, const std::vector<modeling::ProfilePath>& holes,
                                double height) {
  const auto face = modeling::face_from_profile(kXY, outer, holes).value();
  return modeling::extrude(face, {0, 0, height}).value();
}

// A 40 x 30 x 5 plate with a through hole of radius 5 at (20, 15).
inline api::BodyHandle holed_plate() {
  return extruded(rectangle(0, 0, 40, 30), {profile::Circle{{20, 15}, 5}}, 5);
}

// The rectangle (0, 0)-(r, h) of the xz plane turned about the z axis: a
// cylinder whose side is a revolution of a straight segment.
inline api::BodyHandle revolved_cylinder(double r, double h) {
  const auto face = modeling::face_from_profile(kXZ, rectangle(0, 0, r, h), {}).value();
  return modeling::revolve(face, {0, 0, 0}, {0, 0, 1}, 360.0).value();
}

// The prism over the regular n-gon of circumradius r (a vertex on +x), h high.
inline api::BodyHandle polygon_prism(std::size_t n, double r, double h) {
  profile::Segments path{{r, 0}, {}};
  for (std::size_t k = 1; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    path.segments.push_back(profile::Line{{r * std::cos(a), r * std::sin(a)}});
  }
  return extruded(path, {}, h);
}

// The 20 x 10 rectangle extruded 50 high, its corner at (20, 0) rounded
// with radius 2 (`chamfer`: cut by a straight chamfer instead).
inline api::BodyHandle rounded_corner_prism(bool chamfer = false) {
  const double c = 2.0 - std::sqrt(2.0);
  profile::Segments path{{0, 0}, {profile::Line{{18, 0}}}};
  if (chamfer) {
    path.segments.push_back(profile::Line{{20, 2}});
  } else {
    path.segments.push_back(profile::Arc{{18 + std::sqrt(2.0), c}, {20, 2}});
  }
  path.segments.push_back(profile::Line{{20, 10}});
  path.segments.push_back(profile::Line{{0, 10}});
  return extruded(path, {}, 50);
}

// A triangle extruded: faces bottom, three sides, top (id 4).
inline api::BodyHandle triangular_prism() {
  return extruded(profile::Segments{{0, 0}, {profile::Line{{10, 0}}, profile::Line{{0, 10}}}}, {}, 5);
}

// A 30 x 10 x 10 block with a slot 10 wide and 5 deep along y, made by
// extruding its cross-section along y.
inline api::BodyHandle slot_block() {
  const profile::Segments section{{0, 0},
                                  {profile::Line{{30, 0}}, profile::Line{{30, 10}}, profile::Line{{20, 10}},
                                   profile::Line{{20, 5}}, profile::Line{{10, 5}}, profile::Line{{10, 10}},
                                   profile::Line{{0, 10}}}};
  const auto face = modeling::face_from_profile(kXZ, section, {}).value();
  return modeling::extrude(face, {0, 10, 0}).value();
}

// A round block (radius 20, 10 high) with a 90-degree countersink of radius
// 5 at the top centre.
inline api::BodyHandle countersunk_block() {
  const profile::Segments section{
      {0, 0}, {profile::Line{{20, 0}}, profile::Line{{20, 10}}, profile::Line{{5, 10}}, profile::Line{{0, 5}}}};
  const auto face = modeling::face_from_profile(kXZ, section, {}).value();
  return modeling::revolve(face, {0, 0, 0}, {0, 0, 1}, 360.0).value();
}

// A w x d x t block with a blind hole of radius r at (cx, cy), `depth` deep
// from the top: faces bottom, four sides, the top with the hole's loop, the
// hole's wall and its floor (built by hand: the hole is a band between two
// circles of two half arcs each).
inline api::BodyHandle blind_hole_block(double w, double d, double t, double cx, double cy, double r, double depth) {
  const double pi = std::numbers::pi;
  const core::Vector3 ex{1, 0, 0}, ey{0, 1, 0};
  using meshing::testing::arc;
  meshing::testing::Polyhedron poly({{0, 0, 0}, {w, 0, 0}, {0, d, 0}, {w, d, 0}, {0, 0, t}, {w, 0, t}, {0, d, t}, {w, d, t}});
  const double zf = t - depth;
  topology::Vertex p0({cx + r, cy, t}), p1({cx - r, cy, t}), q0({cx + r, cy, zf}), q1({cx - r, cy, zf});
  const auto top0 = topology::Edge::make(p0, p1, arc({cx, cy, t}, ex, ey, r, 0, pi));
  const auto top1 = topology::Edge::make(p1, p0, arc({cx, cy, t}, ex, ey, r, pi, 2 * pi));
  const auto low0 = topology::Edge::make(q0, q1, arc({cx, cy, zf}, ex, ey, r, 0, pi));
  const auto low1 = topology::Edge::make(q1, q0, arc({cx, cy, zf}, ex, ey, r, pi, 2 * pi));
  topology::Shell shell;
  shell.faces.push_back(poly.face({0, 2, 3, 1}));
  for (const auto& side : std::vector<std::vector<std::size_t>>{{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}) {
    shell.faces.push_back(poly.face(side));
  }
  topology::Wire outer = poly.wire({4, 5, 7, 6});
  topology::Wire hole, wall_top, wall_low, floor;
  hole.edges = {top1.inverse(), top0.inverse()};
  wall_top.edges = {top0, top1};
  wall_low.edges = {low1.inverse(), low0.inverse()};
  floor.edges = {low0, low1};
  shell.faces.push_back(topology::Face::try_new({outer, hole}, geometry::Plane{{0, 0, t}, {1, 0, t}, {0, 1, t}}).value());
  // The wall revolves the line from the floor up, so its normal points into
  // the hole, away from the material.
  const geometry::Surface wall = geometry::RevolutionSurface{geometry::RevolvedCurve{
      geometry::Line{{cx + r, cy, zf}, {cx + r, cy, t}}, geometry::Revolution{{cx, cy, 0}, {0, 0, 1}}}};
  shell.faces.push_back(topology::Face::try_new({wall_low, wall_top}, wall).value());
  shell.faces.push_back(topology::Face::try_new({floor}, geometry::Plane{{0, 0, zf}, {1, 0, zf}, {0, 1, zf}}).value());
  return meshing::testing::solid_body({shell});
}

inline Rows translation_rows(double x, double y, double z) {
  return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// The rotation by `degrees` about the line through p along the x axis.
inline Rows x_rotation_rows(double degrees, core::Point3 p) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  // R (x - p) + p: the translation part is p - R p.
  const double ty = p.y - (c * p.y - s * p.z);
  const double tz = p.z - (s * p.y + c * p.z);
  return {1, 0, 0, 0, 0, c, -s, ty, 0, s, c, tz, 0, 0, 0, 1};
}

inline double volume(const api::BodyHandle& body) {
  const auto props = body_mass_properties(body);
  EXPECT_TRUE(props.has_value()) << (props ? "" : props.error().message);
  return props ? props->volume : std::nan("");
}

// Valid, and its display mesh closed.
inline void expect_sound(const api::BodyHandle& body) {
  const ValidityReport report = check_validity(body);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto mesh = modeling::testing::mesh_report(body, 0.01);
  EXPECT_TRUE(mesh.closed);
}

inline const topology::Solid& solid(const api::BodyHandle& body) { return *topology::solid_of(body).value(); }

// The distinct vertex points of a solid, sorted.
inline std::vector<core::Point3> vertex_points(const api::BodyHandle& body) {
  std::vector<core::Point3> out;
  std::vector<const void*> seen;
  for (const auto& shell : solid(body).boundaries) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& e : wire.edges) {
          for (const auto& v : e.vertices) {
            if (std::find(seen.begin(), seen.end(), v.identity()) != seen.end()) continue;
            seen.push_back(v.identity());
            out.push_back(v.point());
          }
        }
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const core::Point3& a, const core::Point3& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  });
  return out;
}

}  // namespace lv::adapter::testing
