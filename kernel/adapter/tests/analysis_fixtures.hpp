#pragma once
// Bodies for the listing, measurement and grouping tests: boxes of any size,
// a prism whose one corner is rounded by a B-spline patch tangent to both
// neighbouring planes, bodies moved by a matrix, and a face whose edge curve
// is broken so that every reader of it faults.

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::adapter::testing {

using meshing::testing::arc;
using meshing::testing::box_shell;
using meshing::testing::cylinder_shell;
using meshing::testing::holed_plate_shell;
using meshing::testing::kBoxFaces;
using meshing::testing::perforated_plate_shell;
using meshing::testing::pillow_shell;
using meshing::testing::Polyhedron;
using meshing::testing::solid_body;
using meshing::testing::sphere_shell;

// The box from `low` to `low + (dx, dy, dz)`, faces bottom, top, y = low.y,
// y = high.y, x = low.x, x = high.x (the meshing fixtures' order).
inline topology::Shell cuboid_shell(double dx, double dy, double dz, core::Point3 low = {0, 0, 0}) {
  std::vector<core::Point3> pts;
  for (int i = 0; i < 8; ++i) {
    pts.push_back({low.x + (i & 1) * dx, low.y + ((i >> 1) & 1) * dy, low.z + ((i >> 2) & 1) * dz});
  }
  Polyhedron poly(pts);
  topology::Shell shell;
  for (const auto& corners : kBoxFaces) shell.faces.push_back(poly.face(corners));
  return shell;
}

// The shells moved by m, one copy scope per shell.
inline std::vector<topology::Shell> moved_shells(const std::vector<topology::Shell>& shells, const core::Matrix4& m) {
  std::vector<topology::Shell> out;
  for (const topology::Shell& shell : shells) {
    topology::ElementCopy copy(m);
    topology::Shell moved;
    for (const topology::Face& face : shell.faces) moved.faces.push_back(copy.face(face));
    out.push_back(std::move(moved));
  }
  return out;
}

inline core::Matrix4 translation(core::Vector3 d) {
  core::Matrix4 m = core::Matrix4::identity();
  m.w = {d.x, d.y, d.z, 1.0};
  return m;
}

// A solid body of the shells as they are, without the shell check (for
// fixtures that are deliberately not closed).
inline api::BodyHandle unchecked_body(std::vector<topology::Shell> shells) {
  topology::Solid solid;
  solid.boundaries = std::move(shells);
  return api::BodyHandle::make<topology::SolidBody>(std::move(solid));
}

inline api::BodyHandle mesh_only_body() {
  return api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{},
                                                  api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "no B-rep");
}

// The prism over the profile A(0, 0) B(1, 0) C(2, 1) D(2, 2) E(0, 2) in the
// (x, z) plane, from y = 0 to y = 1, whose corner between B and C is the
// quadratic Bezier arc with control point (2, 0): tangent to the bottom at B
// and to the right side at C. Faces: cap y = 0, cap y = 1, bottom, the
// rounded patch (a B-spline surface), right side, top, left side. Edges that
// the patch shares with the bottom and the right side are smooth.
struct RoundedPrism {
  topology::Shell shell;
  topology::Edge bottom_seam;  // the line at B along y, patch / bottom
  topology::Edge side_seam;    // the line at C along y, patch / right side
  topology::Edge top_edge;     // the line at D along y, right side / top
};

inline RoundedPrism rounded_prism() {
  const std::vector<std::pair<double, double>> profile = {{0, 0}, {1, 0}, {2, 1}, {2, 2}, {0, 2}};
  std::vector<topology::Vertex> v0, v1;
  for (const auto& [x, z] : profile) {
    v0.emplace_back(core::Point3{x, 0, z});
    v1.emplace_back(core::Point3{x, 1, z});
  }
  const auto bezier = [](double y) {
    return geometry::Curve{geometry::bspline_curve_new_or_panic(
        geometry::bezier_knot_vector(2), std::vector<core::Point3>{{1, y, 0}, {2, y, 0}, {2, y, 1}})};
  };
  const auto line = [](const topology::Vertex& a, const topology::Vertex& b) {
    return topology::Edge::make(a, b, geometry::Line{a.point(), b.point()});
  };
  // Profile edges k -> k + 1 at both ends, and the lateral edges k0 -> k1.
  std::vector<topology::Edge> p0, p1, lateral;
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t n = (k + 1) % 5;
    if (k == 1) {
      p0.push_back(topology::Edge::make(v0[1], v0[2], bezier(0)));
      p1.push_back(topology::Edge::make(v1[1], v1[2], bezier(1)));
    } else {
      p0.push_back(line(v0[k], v0[n]));
      p1.push_back(line(v1[k], v1[n]));
    }
    lateral.push_back(line(v0[k], v1[k]));
  }
  const auto wire = [](std::vector<topology::Edge> edges) {
    topology::Wire w;
    for (auto& e : edges) w.edges.push_back(std::move(e));
    return w;
  };
  const auto plane = [](const topology::Vertex& o, const topology::Vertex& p, const topology::Vertex& q) {
    return geometry::Surface{geometry::Plane{o.point(), p.point(), q.point()}};
  };
  topology::Shell shell;
  auto& faces = shell.faces;
  faces.push_back(topology::Face::try_new({wire(p0)}, plane(v0[0], v0[1], v0[4])).value());
  faces.push_back(topology::Face::try_new({wire({p1[4].inverse(), p1[3].inverse(), p1[2].inverse(), p1[1].inverse(),
                                                  p1[0].inverse()})},
                                          plane(v1[0], v1[4], v1[1]))
                      .value());
  // Side k runs k0 -> k1 -> n1 -> n0.
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t n = (k + 1) % 5;
    topology::Wire w = wire({lateral[k], p1[k], lateral[n].inverse(), p0[k].inverse()});
    if (k == 1) {
      // u along y, v along the arc: Su x Sv points out of the prism.
      std::vector<std::vector<core::Point3>> net(2);
      for (int j = 0; j < 2; ++j) net[j] = {{1, double(j), 0}, {2, double(j), 0}, {2, double(j), 1}};
      const geometry::Surface patch = geometry::bspline_surface_new_or_panic(
          std::pair{geometry::bezier_knot_vector(1), geometry::bezier_knot_vector(2)}, net);
      faces.push_back(topology::Face::try_new({w}, patch).value());
    } else {
      faces.push_back(topology::Face::try_new({w}, plane(v0[k], v1[k], v0[n])).value());
    }
  }
  return RoundedPrism{std::move(shell), lateral[1], lateral[2], lateral[3]};
}

// A triangle whose first edge has a curve with as many control points as
// knots: reading its parameter range is an internal fault.
inline api::BodyHandle broken_edge_body() {
  topology::Vertex a({0, 0, 0}), b({1, 0, 0}), c({0, 1, 0});
  geometry::BsplineCurve<core::Point3> bad;
  bad.knot_vec.knots = {0.0, 1.0};
  bad.control_points = {{0, 0, 0}, {1, 0, 0}};
  topology::Wire w;
  w.edges = {topology::Edge::make(a, b, geometry::Curve{bad}),
             topology::Edge::make(b, c, geometry::Line{b.point(), c.point()}),
             topology::Edge::make(c, a, geometry::Line{c.point(), a.point()})};
  topology::Shell shell;
  shell.faces.push_back(topology::Face::try_new({w}, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).value());
  return unchecked_body({shell});
}

}  // namespace lv::adapter::testing
