#pragma once
// Shared helpers of the Boolean tests: analytic surfaces, intersection
// curves with closed forms, solids from the construction module, and the
// text of an internal fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/tests/test_checks.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean::test {

using core::Point3;
using core::Vector3;
using geometry::Surface;

// Points only, deliberately: the tests pass braced points.
inline void expect_near(Point3 a, Point3 b, double tol, const std::string& what = "") {
  core::test::expect_near(a, b, tol, what);
}
using core::test::fault_text;

// What a Boolean of two bodies gives: the volume of its valid result (0 for
// nothing left, told in words by the driver's shortcut for coincident curved
// faces or as a solid without shells), or why there is none.
struct Outcome {
  std::optional<double> volume;  // none: refused or invalid
  std::string problem;
  // The valid result with shells, for checks of its geometry.
  std::optional<api::BodyHandle> body{};
};

inline Outcome boolean_outcome(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op) {
  const auto r = boolean(a, b, op);
  if (!r && r.error().message.find(": the result is empty (") != std::string::npos) return {0.0, ""};
  if (!r) return {std::nullopt, r.error().message};
  const auto solid = topology::solid_of(*r);
  if (!solid) return {std::nullopt, solid.error().message};
  if ((*solid)->boundaries.empty()) return {0.0, ""};
  const auto report = adapter::check_solid_validity(**solid);
  if (!report.valid) return {std::nullopt, "invalid: " + report.problem.value_or("")};
  const auto props = adapter::body_mass_properties(*r);
  if (!props) return {std::nullopt, "no mass properties"};
  return {props->volume, "", *r};
}

// The loop (x > 0) where the cylinders of radius 1 about z and 0.6 about x
// cross, as a leader of 16 spans whose last point is the first.
inline std::vector<Point3> crossed_cylinders_loop() {
  std::vector<Point3> loop;
  for (int i = 0; i <= 16; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 16.0;
    const double y = 0.6 * std::cos(a);
    loop.push_back({std::sqrt(1.0 - y * y), y, 0.6 * std::sin(a)});
  }
  loop.back() = loop.front();
  return loop;
}

// The plane through o spanned by u and v, parameters (s, t) at o + s u + t v.
inline Surface plane(Point3 o, Vector3 u, Vector3 v) { return geometry::Plane{o, o + u, o + v}; }

inline Surface sphere(Point3 c, double r) {
  return geometry::SphericalSurface{geometry::Sphere{c, r}, core::Matrix4::identity(), true};
}

// The cylinder of radius r about the unit axis through c, from c along the
// axis for `height`: the revolution of a line parallel to the axis, run
// against the axis so that the surface normal points outward.
inline Surface cylinder(Point3 c, Vector3 axis, double r, double height) {
  const Vector3 helper = std::abs(axis.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  const Vector3 radial = core::normalize(core::cross(axis, core::cross(helper, axis)));
  const Point3 a = c + radial * r;
  return geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{a + axis * height, a}}, geometry::Revolution{c, axis}},
      core::Matrix4::identity(), true};
}

// n + 1 points of the circle about c in the plane z = c.z from angle 0 to
// `turn` (2 pi closes it exactly: the last point is the first).
inline std::vector<Point3> circle_points(Point3 c, double r, std::size_t n, double turn = 2 * std::numbers::pi) {
  std::vector<Point3> out;
  for (std::size_t i = 0; i <= n; ++i) {
    const double a = turn * static_cast<double>(i) / static_cast<double>(n);
    out.push_back(c + Vector3{r * std::cos(a), r * std::sin(a), 0.0});
  }
  if (turn == 2 * std::numbers::pi) out.back() = out.front();
  return out;
}

// The intersection of the plane z = h with the cylinder of radius r about
// the z axis, led by a polygon of n segments over `turn`.
inline IntersectionCurve plane_cylinder_curve(double h, double r, std::size_t n,
                                              double turn = 2 * std::numbers::pi) {
  return IntersectionCurve{plane({0, 0, h}, {1, 0, 0}, {0, 1, 0}), cylinder({0, 0, -10}, {0, 0, 1}, r, 20),
                           PolylineCurve{circle_points({0, 0, h}, r, n, turn)}};
}

// Distances of a point from the analytic surfaces above.
inline double off_sphere(Point3 p, Point3 c, double r) { return std::abs(core::distance(p, c) - r); }
// From the cylinder of radius r about the unit axis through c.
inline double off_cylinder(Point3 p, Point3 c, Vector3 axis, double r) {
  const Vector3 d = p - c;
  return std::abs(core::magnitude(d - axis * core::dot(d, axis)) - r);
}

// The solid behind a construction result (the test stops when it failed).
// The lens two balls of radii r1 and r2 whose centres lie d apart have in
// common (0 apart, the smaller ball inside the larger).
inline double lens_volume(double r1, double r2, double d) {
  if (d >= r1 + r2) return 0.0;
  if (d <= std::abs(r1 - r2)) return 4.0 / 3.0 * std::numbers::pi * std::pow(std::min(r1, r2), 3);
  return std::numbers::pi * (r1 + r2 - d) * (r1 + r2 - d) * (d * d + 2 * d * (r1 + r2) - 3 * (r1 - r2) * (r1 - r2)) /
         (12 * d);
}

inline const topology::Solid& solid(const api::BodyHandle& body) {
  const auto s = topology::solid_of(body);
  if (!s) throw std::runtime_error(s.error().message);
  return **s;
}

// The axis-aligned box between two corners.
inline api::BodyHandle box(Point3 a, Point3 b) { return modeling::make_box(a, b).value(); }

// The torus of radii big and small about the axis through c: a disc turned
// about the axis.
inline api::BodyHandle torus_body(Point3 c, Vector3 axis, double big, double small) {
  const Vector3 a = core::normalize(axis);
  const Vector3 x = core::normalize(core::cross(a, std::abs(a.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0}));
  const sections::PlaneFrame frame{c, x, a, core::cross(x, a)};
  const auto disc = modeling::face_from_profile(frame, sections::profile::Circle{{big, 0}, small}, {}).value();
  return modeling::revolve(disc, c, a, 360).value();
}

inline std::vector<topology::Face> faces_of(const api::BodyHandle& body) {
  std::vector<topology::Face> out;
  for (const auto& shell : solid(body).boundaries) out.insert(out.end(), shell.faces.begin(), shell.faces.end());
  return out;
}

// The closed wire through the points in order, its edges straight.
inline topology::Wire straight_wire(const std::vector<Point3>& p) {
  std::vector<topology::Vertex> v;
  for (const Point3& q : p) v.emplace_back(q);
  topology::Wire w;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::size_t j = (i + 1) % p.size();
    w.edges.push_back(topology::Edge::make(v[i], v[j], geometry::Curve{geometry::Line{p[i], p[j]}}));
  }
  return w;
}

}  // namespace lv::boolean::test

#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/boolean/loops_store.hpp"

namespace lv::boolean::test {

// A geometric edge over the straight line between the two vertices.
inline GeometricEdge line_edge(const Vertex& a, const Vertex& b) {
  return GeometricEdge::make(a, b, BooleanCurve(geometry::Curve{geometry::Line{a.point(), b.point()}}));
}

// A polygon edge over the two-point polyline between the two vertices.
inline PolygonEdge poly_edge(const Vertex& a, const Vertex& b) {
  return PolygonEdge::make(a, b, PolylineCurve{{a.point(), b.point()}});
}

// The closed wires through the vertices in order (straight edges).
inline GeometricWire geometric_loop(const std::vector<Vertex>& v) {
  GeometricWire w;
  for (std::size_t i = 0; i < v.size(); ++i) w.edges.push_back(line_edge(v[i], v[(i + 1) % v.size()]));
  return w;
}
inline PolygonWire polygon_loop(const std::vector<Vertex>& v) {
  PolygonWire w;
  for (std::size_t i = 0; i < v.size(); ++i) w.edges.push_back(poly_edge(v[i], v[(i + 1) % v.size()]));
  return w;
}

inline std::vector<Vertex> vertices_at(const std::vector<Point3>& points) {
  std::vector<Vertex> out;
  for (const Point3& p : points) out.emplace_back(p);
  return out;
}

// Every loop of the face is a closed wire.
template <class C>
bool all_closed(const FaceLoops<C>& loops) {
  for (const auto& loop : loops) {
    if (loop.wire.edges.empty() || !topology::wire_is_closed(loop.wire.edges)) return false;
    // The searches' filter must hold the loop as it is now.
    if (!reach_holds_wire(loop.reach, loop.wire)) return false;
  }
  return true;
}

}  // namespace lv::boolean::test

#include "kernel/meshing/tessellate.hpp"

namespace lv::boolean::test {

// The meshed faces of a face list with the Boolean's tessellation settings
// at chord tolerance `tol`.
inline std::vector<meshing::MeshedFace> meshed(const std::vector<topology::Face>& faces, double tol) {
  meshing::TessellationParams params;
  params.angle_limit = std::nullopt;
  params.chord_tolerance = tol;
  return meshing::run_shell_passes(faces, params, params).faces;
}

}  // namespace lv::boolean::test

#include "kernel/boolean/plane_sphere_arcs.hpp"

namespace lv::boolean::test {

// A face as the closed-form crossings of a pair read it: its mesh, its
// boundary index and its surface.
struct ReadFace {
  mesh::IndexedMesh mesh;
  BoundaryIndex boundary;
  geometry::Surface surface;

  ReadFace(const meshing::MeshedFace& meshed, geometry::Surface s)
      : mesh(mesh_of(meshed)), boundary(meshed), surface(std::move(s)) {}
  [[nodiscard]] CircleFace circle_face() const { return {mesh, boundary}; }

 private:
  // A face the mesher gave no mesh (or too large a one to copy) fails the
  // test that reads it, instead of being read from nothing.
  static mesh::IndexedMesh mesh_of(const meshing::MeshedFace& meshed) {
    std::optional<mesh::IndexedMesh> copied;
    if (meshed.mesh) copied = meshed.mesh->copy();
    if (!copied) throw std::runtime_error("a face read by the test has no mesh at the asked tolerance");
    return *std::move(copied);
  }
};

// The faces of a body, meshed at `tol`.
inline std::vector<ReadFace> read_faces(const api::BodyHandle& body, double tol) {
  const auto faces = faces_of(body);
  const auto meshes = meshed(faces, tol);
  std::vector<ReadFace> out;
  for (std::size_t i = 0; i < faces.size(); ++i) out.emplace_back(meshes[i], faces[i].surface());
  return out;
}

// Whether p lies within `eps` of a segment of the face's boundary
// polylines: where the insertion finds a curve's end on the loops.
inline bool on_boundary_polyline(const BoundaryIndex& boundary, Point3 p, double eps) {
  for (const std::vector<Point3>& edge : boundary.edges()) {
    for (std::size_t i = 0; i + 1 < edge.size(); ++i) {
      const core::Vector3 ab = edge[i + 1] - edge[i];
      const double t = std::clamp(core::dot(p - edge[i], ab) / core::magnitude2(ab), 0.0, 1.0);
      if (core::distance(p, edge[i] + ab * t) <= eps) return true;
    }
  }
  return false;
}

}  // namespace lv::boolean::test

#include <map>

#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/vertex_faces.hpp"

namespace lv::boolean::test {

// Both stores and the BooleanFaces of one solid's faces.
struct OperandStores {
  std::vector<topology::Face> kernel_faces;
  std::vector<BooleanFace> faces;
  GeometricStore geometric;
  PolygonStore polygon;
  VertexFaceIndex vertex_faces;

  explicit OperandStores(std::vector<topology::Face> f, double tol = 0.01)
      : kernel_faces(std::move(f)),
        faces(boolean_faces(kernel_faces)),
        geometric(build_geometric_store(faces)),
        polygon(build_polygon_store(meshed(kernel_faces, tol))),
        vertex_faces(geometric, polygon) {}
};

// Whether every loop of the store is closed and every edge cell is used once
// in each direction (directions taken with each face's orientation).
template <class C>
::testing::AssertionResult store_is_sound(const LoopsStore<C>& store, const std::vector<BooleanFace>& faces) {
  std::map<const void*, std::pair<int, int>> uses;
  for (std::size_t f = 0; f < store.size(); ++f) {
    for (std::size_t l = 0; l < store[f].size(); ++l) {
      const auto& edges = store[f][l].wire.edges;
      if (edges.empty() || !topology::wire_is_closed(edges)) {
        return ::testing::AssertionFailure() << "face " << f << " loop " << l << " is not closed";
      }
      if (!reach_holds_wire(store[f][l].reach, store[f][l].wire)) {
        return ::testing::AssertionFailure() << "face " << f << " loop " << l << " lies outside its reach";
      }
      for (const auto& e : edges) {
        (e.orientation == faces.at(f).orientation ? uses[e.identity()].first : uses[e.identity()].second)++;
      }
    }
  }
  for (const auto& [cell, n] : uses) {
    if (n.first != 1 || n.second != 1) {
      return ::testing::AssertionFailure() << "an edge is used " << n.first << " times forwards and " << n.second
                                           << " backwards";
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether the two stores have one shape: faces, loops, edges per loop,
// statuses (unless told otherwise) and edge orientations alike.
inline ::testing::AssertionResult same_shape(const GeometricStore& g, const PolygonStore& p,
                                             bool same_statuses = true) {
  if (g.size() != p.size()) return ::testing::AssertionFailure() << "face counts differ";
  for (std::size_t f = 0; f < g.size(); ++f) {
    if (g[f].size() != p[f].size()) return ::testing::AssertionFailure() << "face " << f << ": loop counts differ";
    for (std::size_t l = 0; l < g[f].size(); ++l) {
      if (same_statuses && g[f][l].status != p[f][l].status) {
        return ::testing::AssertionFailure() << "face " << f << " loop " << l << ": statuses differ";
      }
      const auto& ge = g[f][l].wire.edges;
      const auto& pe = p[f][l].wire.edges;
      if (ge.size() != pe.size()) {
        return ::testing::AssertionFailure() << "face " << f << " loop " << l << ": edge counts differ";
      }
      for (std::size_t k = 0; k < ge.size(); ++k) {
        if (ge[k].orientation != pe[k].orientation) {
          return ::testing::AssertionFailure() << "face " << f << " loop " << l << " edge " << k
                                               << ": orientations differ";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Every loop of the store lies within its reach (the searches' filter).
template <class C>
::testing::AssertionResult reaches_hold(const LoopsStore<C>& store) {
  for (std::size_t f = 0; f < store.size(); ++f) {
    for (std::size_t l = 0; l < store[f].size(); ++l) {
      if (!reach_holds_wire(store[f][l].reach, store[f][l].wire)) {
        return ::testing::AssertionFailure() << "face " << f << " loop " << l << " lies outside its reach";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lv::boolean::test

#include "kernel/boolean/insert_curve.hpp"

namespace lv::boolean::test {

// A face made by hand: a surface, its orientation and closed loops of
// straight edges through the given points.
struct HandFace {
  Surface surface;
  bool orientation = true;
  std::vector<std::vector<Point3>> loops;
};

// An operand made of hand faces: no sharing between faces; the polygon store
// has vertices of its own, as meshed faces do.
struct HandOperand {
  std::vector<BooleanFace> faces;
  GeometricStore geometric;
  PolygonStore polygon;

  explicit HandOperand(const std::vector<HandFace>& spec) {
    for (const HandFace& f : spec) {
      std::vector<GeometricWire> wires;
      PolygonFaceLoops poly;
      for (const auto& points : f.loops) {
        wires.push_back(geometric_loop(vertices_at(points)));
        PolygonWire wire = polygon_loop(vertices_at(points));
        const LoopReach reach = wire_reach(wire);
        poly.push_back({std::move(wire), LoopStatus::Unknown, reach});
      }
      faces.emplace_back(std::move(wires), f.surface, f.orientation);
      polygon.push_back(std::move(poly));
    }
    geometric = build_geometric_store(faces);
  }
};

// One operand's stores with its coincident-polyline lists.
struct Operand {
  std::vector<BooleanFace> faces;
  GeometricStore geometric;
  PolygonStore polygon;
  CoincidentPolylines coincident;
  VertexFaceIndex vertex_faces;

  explicit Operand(OperandStores s)
      : faces(std::move(s.faces)), geometric(std::move(s.geometric)), polygon(std::move(s.polygon)),
        coincident(faces.size()), vertex_faces(geometric, polygon) {}
  explicit Operand(HandOperand h)
      : faces(std::move(h.faces)), geometric(std::move(h.geometric)), polygon(std::move(h.polygon)),
        coincident(faces.size()), vertex_faces(geometric, polygon) {}

  OperandLoops loops() { return OperandLoops{geometric, polygon, faces, coincident, vertex_faces}; }
};

// Inserts a record for the pair (face fa of a, face fb of b), with copies of
// both surfaces as the pipeline takes them.
inline bool insert(IntersectionCurveRecord record, Operand& a, std::size_t fa, Operand& b, std::size_t fb,
                   double tau = 0.02) {
  const Surface s0 = a.faces.at(fa).surface();
  const Surface s1 = b.faces.at(fb).surface();
  FacePairInsertion pair{s0, a.faces[fa].orientation, s1, b.faces[fb].orientation, a.loops(), b.loops(), fa, fb,
                         tau};
  return insert_intersection_curve(std::move(record), pair);
}

// The centroid of a loop's vertices (by their points).
template <class C>
Point3 loop_centroid(const BoundaryLoop<C>& loop) {
  Vector3 sum{};
  for (const auto& e : loop.wire.edges) sum = sum + core::to_vector(e.front().point());
  return core::to_point(sum / static_cast<double>(loop.wire.edges.size()));
}

}  // namespace lv::boolean::test

#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::boolean::test {

// A mesh of the given positions and triangles (corner indices).
inline mesh::IndexedMesh triangles_mesh(std::vector<Point3> positions,
                                        const std::vector<std::array<std::uint32_t, 3>>& triangles) {
  mesh::IndexedMesh m;
  m.positions = std::move(positions);
  for (const auto& t : triangles) m.triangles.push_back({mesh::StandardVertex{t[0], {}, {}}, {t[1], {}, {}}, {t[2], {}, {}}});
  return m;
}

}  // namespace lv::boolean::test

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/edges_off_faces.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/kind_names.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean::test {

using boolean::EdgesOff;

// How far the edges of the solid stand off the surfaces of the faces they
// bound (edges_off_face over every face).
inline EdgesOff edges_off_faces(const api::BodyHandle& body) {
  EdgesOff worst;
  for (const topology::Face& face : faces_of(body)) {
    const EdgesOff off = edges_off_face(face);
    worst.inside = std::max(worst.inside, off.inside);
    worst.ends = std::max(worst.ends, off.ends);
  }
  return worst;
}

// The larger distance between an end of the edge's curve and the vertex
// the edge names there.
inline double edge_ends_off(const topology::Edge& edge) {
  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const std::vector<Point3> ends = geometry::curve_points_along(curve, std::vector<double>{t0, t1});
  return std::max(core::distance(ends.front(), edge.vertices[0].point()),
                  core::distance(ends.back(), edge.vertices[1].point()));
}

// The same, the largest over every use of every edge of the solid.
inline double edge_ends_off_vertices(const api::BodyHandle& body) {
  double worst = 0.0;
  for (const topology::Face& face : faces_of(body)) {
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : wire.edges) worst = std::max(worst, edge_ends_off(edge));
    }
  }
  return worst;
}

// How far the vertices of the solid stand off the surfaces of the faces
// whose wires hold them: the largest distance from such a surface of a
// vertex's point. An outside reader takes a vertex for the point where its
// faces meet, so it must lie on all of them.
inline double vertices_off_faces(const api::BodyHandle& body) {
  double worst = 0.0;
  for (const topology::Face& face : faces_of(body)) {
    const geometry::Surface surface = face.surface();
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        for (const topology::Vertex& v : edge.vertices) worst = std::max(worst, point_off_surface(surface, v.point()));
      }
    }
  }
  return worst;
}

// How far the parameter curves of an intersection edge, lifted onto their
// surfaces, lie from the edge's points: they are read along the curve's own
// parameter, so the point of each at t against the edge's at t, at
// kEdgeOffSamples + 1 evenly spaced parameters of the edge's range (held
// to the parameter curve's range, which reaches over the edge's within
// rounding). 0 for an edge without them.
inline double parameter_curves_off_edge(const topology::Edge& edge) {
  const geometry::Curve curve = edge.curve();
  const auto* meeting = std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(curve));
  if (!meeting || (!meeting->boundary0 && !meeting->boundary1)) return 0.0;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  std::vector<double> ts(kEdgeOffSamples + 1);
  for (int k = 0; k <= kEdgeOffSamples; ++k) ts[k] = t0 + (t1 - t0) * k / double{kEdgeOffSamples};
  const std::vector<Point3> points = geometry::curve_points_along(curve, ts);
  double worst = 0.0;
  for (const auto* boundary : {&meeting->boundary0, &meeting->boundary1}) {
    if (!*boundary) continue;
    const auto [b0, b1] = geometry::curve2d_range_tuple((*boundary)->curve);
    for (std::size_t k = 0; k < ts.size(); ++k) {
      const Point3 lifted = geometry::parameter_curve_subs(**boundary, std::clamp(ts[k], b0, b1));
      const double off = core::distance(lifted, points[k]);
      if (!(off <= worst)) worst = off;
    }
  }
  return worst;
}

// Where a solid's geometry stands farthest off its topology, by each
// measure an outside reader relies on: how far, and which face and edge
// (shell.face, wire.edge, with the face's surface kind).
struct Offender {
  double off = 0.0;
  std::string where;
};
struct GeometryOff {
  Offender ends;              // an end of an edge's curve off its vertex
  Offender vertices;          // a vertex off the surface of a face it bounds
  Offender edges;             // a point of an edge off the surface of a face it bounds
  Offender parameter_curves;  // a parameter curve off its edge
};

// The worst offenders of the solid; a measure that finds no answer (an
// infinite or NaN distance) is the worst of all.
inline GeometryOff geometry_off(const topology::Solid& solid) {
  GeometryOff out;
  const auto take = [](Offender& worst, double off, auto where) {
    if (!(off <= worst.off)) worst = {std::isnan(off) ? std::numeric_limits<double>::infinity() : off, where()};
  };
  for (std::size_t s = 0; s < solid.boundaries.size(); ++s) {
    const auto& faces = solid.boundaries[s].faces;
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const topology::Face& face = faces[f];
      const geometry::Surface surface = face.surface();
      // One edge at a time over the face's own surface cell: the measure of
      // the face's edges, told apart by edge.
      topology::Face one = topology::Face::over_cell(face.surface_cell, face.orientation);
      one.boundaries.resize(1);
      for (std::size_t w = 0; w < face.boundaries.size(); ++w) {
        const auto& edges = face.boundaries[w].edges;
        for (std::size_t e = 0; e < edges.size(); ++e) {
          const topology::Edge& edge = edges[e];
          const auto where = [&] {
            // The names of the curve kinds, in the order of the alternatives.
            static constexpr const char* kCurveKinds[] = {"line", "bspline", "nurbs", "parameter curve",
                                                          "intersection curve"};
            static_assert(std::size(kCurveKinds) == std::variant_size_v<geometry::Curve::variant>);
            const std::size_t kind = edge.curve_cell.with([](const geometry::Curve& c) { return c.index(); });
            return fmt::format("face {}.{} ({}), edge {}.{} ({})", s, f, geometry::surface_kind_name(surface), w, e,
                               kCurveKinds[kind]);
          };
          take(out.ends, edge_ends_off(edge), where);
          for (const topology::Vertex& v : edge.vertices) {
            const Point3 p = v.point();
            take(out.vertices, point_off_surface(surface, p),
                 [&] { return fmt::format("{}, vertex ({}, {}, {})", where(), p.x, p.y, p.z); });
          }
          one.boundaries[0].edges.assign(1, edge);
          const EdgesOff off = edges_off_face(one);
          take(out.edges, std::max(off.inside, off.ends), where);
          take(out.parameter_curves, parameter_curves_off_edge(edge), where);
        }
      }
    }
  }
  return out;
}

}  // namespace lv::boolean::test

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::boolean::test {

// The frustum about the z axis from radius r0 at height z0 to r1 at z1, a
// trapezoid turned about the axis.
inline api::BodyHandle frustum(double z0, double r0, double z1, double r1) {
  namespace profile = sections::profile;
  const sections::PlaneFrame frame{{0, 0, z0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto face = modeling::face_from_profile(
                        frame,
                        profile::Segments{{0, 0},
                                          {profile::Line{{r0, 0}}, profile::Line{{r1, z1 - z0}},
                                           profile::Line{{0, z1 - z0}}, profile::Line{{0, 0}}}},
                        {})
                        .value();
  return modeling::revolve(face, {0, 0, z0}, {0, 0, 1}, 360).value();
}

// The volume of a frustum of height h from radius r0 to r1.
inline double frustum_volume(double h, double r0, double r1) {
  return core::kPi * h / 3 * (r0 * r0 + r0 * r1 + r1 * r1);
}

}  // namespace lv::boolean::test
