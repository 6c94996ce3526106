/*
 * Builds test geometry in layers: the surface list and the 2D curve list feed the 3D curve list,
 * and the surfaces and 3D curves are then written into the cells of a box. Entries are picked by
 * position, so inserting or reordering one changes which kinds are combined. The curves and
 * surfaces do not pass through the box's vertices, so the solid suits storing and comparing, not
 * geometric evaluation.
 */
#pragma once
// A box whose edges and faces carry every curve and surface kind of the body
// text (parameter-space curves, T-spline, nested intersection curves
// included), with stable ids and attributes: the round-trip fixture.

#include <algorithm>

#include "kernel/geometry/tmesh.hpp"
#include "kernel/geometry/tspline_surface.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::topology::testing {

inline geometry::Surface tspline_surface() {
  geometry::Tmesh mesh;
  for (int i = 0; i < 4; ++i) mesh.add_control_point({double(i & 1), double(i >> 1), 0.25 * i});
  using D = geometry::TmeshDirection;
  (void)geometry::connect_tmesh_points(mesh, 0, 1, D::Right, 1.0);
  (void)geometry::connect_tmesh_points(mesh, 0, 2, D::Up, 0.5);
  // Point 3 is joined to no other point; it only gets an edge slot, so the mesh holds linked,
  // empty and edge slots together.
  mesh.control_point(0).set_connection(D::Left, geometry::TmeshEmptySlot{});
  mesh.control_point(3).set_connection(D::Down, geometry::TmeshEdgeSlot{2.5});
  // Products such as 0.1 * 3 give 0.30000000000000004, so a text form must keep all 17 digits to
  // return the same double.
  for (std::size_t i = 0; i < 4; ++i) mesh.control_point(i).set_knot_coordinates({0.1 * i, 1.0 - 0.2 * i});
  return geometry::Box<geometry::TsplineSurface>(geometry::TsplineSurface(std::move(mesh)));
}

inline geometry::KnotVec knots(std::vector<double> k) { return geometry::KnotVec{std::move(k)}; }

inline std::vector<geometry::Surface> every_surface() {
  using namespace geometry;
  const core::Point3 o{0, 0, 0};
  std::vector<Surface> out;
  out.push_back(Plane{o, {1, 0, 0}, {0, 1, 0}});
  // The first direction has 4 knots for 2 rows and the second 5 knots for 3 columns, so both have
  // degree 1. The 1e-7 and 1e20 coordinates exercise exponent notation.
  out.push_back(BsplineSurface<core::Point3>{{knots({0, 0, 1, 1}), knots({0, 0, 0.5, 1, 1})},
                                             {{o, {0, 1, 0}, {0, 2, 0.5}}, {{1, 0, 0}, {1, 1, 1e-7}, {1, 2, 1e20}}}});
  out.push_back(NurbsSurface{{knots({0, 0, 1, 1}), knots({0, 0, 1, 1})},
                             {{{0, 0, 0, 1}, {0, 2, 0, 2}}, {{1, 0, 0, 1}, {2, 2, 0, 2}}}});
  core::Matrix4 m = core::Matrix4::identity();
  // The matrix is stored by columns, so this is a translation by (1.5, -2, 0).
  m.w = {1.5, -2.0, 0.0, 1.0};
  out.push_back(RevolutionSurface{RevolvedCurve{Line{{1, 0, 0}, {1, 0, 1}}, Revolution{o, {0, 0, 1}}}, m, false});
  out.push_back(tspline_surface());
  out.push_back(SphericalSurface{Sphere{{0, 0, 1}, 2.0}, m, true});
  out.push_back(ToroidalSurface{Torus{o, 3.0, 0.5}, core::Matrix4::identity(), false});
  return out;
}

inline std::vector<geometry::Curve2D> every_curve2d() {
  using namespace geometry;
  core::Matrix3 t = core::Matrix3::identity();
  t.z = {0.5, 0.25, 1.0};
  // every_curve uses entries 2 (the ellipse) and 6 (the NURBS curve) by index. The parabola's
  // range runs downwards, from 2 to -2, and the last polyline has no points.
  return {Line2D{{0, 0}, {1, 0.5}},
          Polyline2D{{{0, 0}, {1, 1}, {2, 0}}},
          Conic2D{TrimmedCurve<UnitConic>{UnitConic::Ellipse, {0.0, 3.0}}, t, true},
          Conic2D{TrimmedCurve<UnitConic>{UnitConic::Hyperbola, {-1.0, 1.0}}, t, false},
          Conic2D{TrimmedCurve<UnitConic>{UnitConic::Parabola, {2.0, -2.0}}, core::Matrix3{}, true},
          BsplineCurve<core::Point2>{knots({0, 0, 1, 1}), {{0, 0}, {1, 1}}},
          NurbsCurve2D{knots({0, 0, 0, 1, 1, 1}), {{0, 0, 1}, {1, 1, 0.5}, {2, 0, 1}}},
          Polyline2D{}};
}

inline std::vector<geometry::Curve> every_curve() {
  using namespace geometry;
  const auto surfaces = every_surface();
  const auto curves2d = every_curve2d();
  std::vector<Curve> out;
  out.push_back(Line{{0, 0, 0}, {1, 0, 0}});
  out.push_back(BsplineCurve<core::Point3>{knots({0, 0, 0, 1, 1, 1}), {{0, 0, 0}, {0.5, -0.0, 1e16}, {1, 0, 0}}});
  out.push_back(NurbsCurve{knots({0, 0, 1, 1}), {{0, 0, 0, 1}, {2, 0, 0, 2}}});
  // There are 8 curves and 7 surfaces, so the last curve wraps round to surface 0, the plane.
  for (std::size_t i = 0; i < curves2d.size(); ++i) {
    out.push_back(ParameterCurve{curves2d[i], Box<Surface>(surfaces[i % surfaces.size()])});
  }
  // One intersection curve, whose leader is another without boundaries.
  const IntersectionCurve inner{Box<Surface>(surfaces[0]), Box<Surface>(surfaces[5]), Box<Curve>(out[0]),
                                std::nullopt, std::nullopt};
  // This is entry 11 of the result, after 3 plain curves and 8 parameter curves: 12 in all, one
  // for each edge of the box.
  out.push_back(IntersectionCurve{Box<Surface>(surfaces[1]), Box<Surface>(surfaces[4]), Box<Curve>(Curve(inner)),
                                  ParameterCurve{curves2d[2], Box<Surface>(surfaces[3])},
                                  ParameterCurve{curves2d[6], Box<Surface>(surfaces[6])}});
  return out;
}

// The box: 12 edges and 6 faces, the kinds spread over them, ids and
// attributes on some elements.
inline Solid every_kind_solid() {
  // Solid::make faults on a shell that is not closed and oriented, so it gets the plain box and
  // the geometry is replaced afterwards.
  Solid solid = Solid::make({Shell{box_faces()}});
  auto& faces = solid.boundaries[0].faces;
  const auto surfaces = every_surface();
  // The shift by one gives the 6 faces surfaces 1 to 6; the plane, surface 0, still occurs inside
  // the curves.
  for (std::size_t i = 0; i < faces.size(); ++i) faces[i].surface_cell.set(surfaces[(i + 1) % surfaces.size()]);
  const auto curves = every_curve();
  std::vector<const void*> done;
  for (auto& f : faces) {
    for (auto& w : f.boundaries) {
      for (auto& e : w.edges) {
        // Two faces share each edge, so its second use is skipped. That keeps done.size() equal to
        // the number of distinct edges, which is the index of the next curve.
        if (std::find(done.begin(), done.end(), e.identity()) != done.end()) continue;
        e.curve_cell.set(curves[done.size() % curves.size()]);
        done.push_back(e.identity());
      }
    }
  }
  faces[1].id = 11;
  faces[1].boundaries[0].edges[0].id = 21;
  faces[2].boundaries[0].edges[2].vertices[0].id = 31;
  // Lies above the largest element id set here, 31.
  solid.id_allocator.next = 40;
  // Attribute keys need not match an element: the only face id set here is 11.
  solid.attributes.faces.attrs["paint"].values[12] = std::array<float, 4>{1.0f, 0.5f, 0.1f, 1.0f};
  solid.attributes.faces.attrs["paint"].values[7] = true;
  solid.attributes.edges.attrs["B"].values[9] = 0.1f;
  // The quote, newline, control byte and non-ASCII letter cover the cases a text format has to
  // escape or encode.
  solid.attributes.edges.attrs["a"].values[10] = std::string("q\"\n\x01é");
  solid.attributes.vertices.attrs["v"].values[1] = std::vector<std::uint64_t>{5, 5, 2};
  solid.attributes.trim_curves.attrs["t"].values[2] = std::array<double, 3>{1.0, -2.5, 1e-6};
  // Indexing alone creates the entry, giving an attribute that has a name but no values.
  solid.attributes.iso_parameters.attrs["empty"];
  // The largest 64-bit key is beyond 2^53, so it would not survive a pass through a double.
  solid.attributes.iso_parameters.attrs["f"].values[UINT64_MAX] = 2.0;
  return solid;
}

}  // namespace lv::topology::testing
