#include "kernel/meshing/face_triangulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <set>
#include <regex>
#include <string>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/param_grid.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/meshing/tests/domain_fixtures.hpp"

namespace lv::meshing {
namespace {

BoundaryLoops unit_square() {
  return BoundaryLoops({{{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 1, 1, 0}, {0, 1, 0, 1, 0}}});
}

TEST(Anisotropy, StretchFromTheDerivativeRatio) {
  struct Case {
    double v_length;
    double expected;
  };
  // A plane whose u and v directions have lengths 1 and v_length: the ratio
  // of the derivative sums is v_length itself.
  const Case cases[] = {{4.0, 4.0}, {3.99, 1.0}, {0.25, 0.25}, {0.26, 1.0}, {1.0, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "v length " << c.v_length);
    const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, c.v_length, 0}};
    EXPECT_DOUBLE_EQ(anisotropy_stretch(plane, unit_square()), c.expected);
  }
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 8, 0}};
  EXPECT_EQ(anisotropy_stretch(plane, BoundaryLoops{}), 1.0);
}

TEST(TriangulateDomain, StretchedPlaneKeepsItsOwnParameters) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 8, 0}};
  TessellationParams params;
  params.chord_tolerance = 0.01;
  std::vector<BoundaryLoop> loops = {{{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 1, 8, 0}, {0, 1, 0, 8, 0}}};
  const FaceMesh mesh = triangulate_domain(plane, BoundaryLoops(std::move(loops)), params).value();
  ASSERT_EQ(mesh.triangles.size(), 2u);
  ASSERT_EQ(mesh.uvs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Every (u, v) is back in [0, 1] and maps to its own 3D point.
    EXPECT_DOUBLE_EQ(mesh.positions[i].x, mesh.uvs[i].x);
    EXPECT_DOUBLE_EQ(mesh.positions[i].y, 8 * mesh.uvs[i].y);
    EXPECT_EQ(mesh.normals[i], (core::Vector3{0, 0, 1}));
  }
}

TEST(TriangulateDomain, TraceLinesInStageOrderWhileTheSwitchIsSet) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  TessellationParams params;
  params.chord_tolerance = 0.01;
  ::setenv("KN_MESH_TRACE", "", 1);
  ::testing::internal::CaptureStderr();
  (void)triangulate_domain(plane, unit_square(), params);
  const std::string out = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KN_MESH_TRACE");
  const std::string face = "mesh_trace face=18446744073709551615 stage=";
  const std::string ms = R"( elapsed_ms=\d+\.\d{3} )";
  const std::regex expected(face + "cdt_boundary" + ms + "loops=1 boundary_vertices=4 constraints=4 skipped_constraints=0\n" +
                            face + "parameter_division" + ms +
                            R"(range=\(0\.000000,1\.000000\)x\(0\.000000,1\.000000\) planar_skip=true\n)" + face +
                            "insert_surface" + ms + "inserted_points=0\n" + face + "cdt_surface" + ms +
                            "vertices=4\n" + face + "chord_refine" + ms + "inserted_points=0\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;

  ::testing::internal::CaptureStderr();
  (void)triangulate_domain(plane, unit_square(), params);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A patch of a sphere of radius 10 with a square hole, its loops carried
// with their 3D points (one of them deliberately off the surface).
struct HoledSpherePatch {
  geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 10}};
  BoundaryLoops domain;
  core::Point3 carried;  // the off-surface point of loop 0, point 3
};

HoledSpherePatch holed_sphere_patch() {
  HoledSpherePatch patch;
  const auto side = [&](double u0, double v0, double u1, double v1, int n, BoundaryLoop& loop) {
    for (int k = 0; k < n; ++k) {
      const double t = static_cast<double>(k) / n;
      const double u = u0 + t * (u1 - u0), v = v0 + t * (v1 - v0);
      const core::Point3 p = geometry::surface_subs(patch.sphere, u, v);
      loop.push_back({u, v, p.x, p.y, p.z});
    }
  };
  BoundaryLoop outer, hole;
  side(0.5, 0.5, 1.5, 0.5, 20, outer);
  side(1.5, 0.5, 1.5, 2.0, 30, outer);
  side(1.5, 2.0, 0.5, 2.0, 20, outer);
  side(0.5, 2.0, 0.5, 0.5, 30, outer);
  side(0.9, 1.1, 0.9, 1.4, 6, hole);
  side(0.9, 1.4, 1.1, 1.4, 4, hole);
  side(1.1, 1.4, 1.1, 1.1, 6, hole);
  side(1.1, 1.1, 0.9, 1.1, 4, hole);
  outer[3].z += 0.5;
  patch.carried = {outer[3].x, outer[3].y, outer[3].z};
  patch.domain = BoundaryLoops({outer, hole});
  return patch;
}

TEST(TriangulateDomain, CurvedPatchWithAHole) {
  const HoledSpherePatch patch = holed_sphere_patch();
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const FaceMesh mesh = triangulate_domain(patch.sphere, patch.domain, params).value();
  ASSERT_FALSE(mesh.triangles.empty());
  ASSERT_EQ(mesh.positions.size(), mesh.uvs.size());
  ASSERT_EQ(mesh.positions.size(), mesh.normals.size());
  // Boundary vertices come first, in loop order, with their carried points:
  // the off-surface one keeps its own.
  EXPECT_EQ(mesh.positions[3], patch.carried);
  std::set<std::pair<double, double>> seen;
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    SCOPED_TRACE(i);
    // No two vertices share a parameter position (grid points on a loop are
    // never inserted).
    EXPECT_TRUE(seen.insert({mesh.uvs[i].x, mesh.uvs[i].y}).second);
    EXPECT_NEAR(core::magnitude(mesh.normals[i]), 1.0, 1e-12);
    if (i != 3) {
      EXPECT_NEAR(core::magnitude(core::to_vector(mesh.positions[i])), 10.0, 1e-9);
    }
  }
  EXPECT_GT(mesh.positions.size(), 100u + 20u);  // an interior grid and refinement beyond the loops
  double area = 0.0;
  for (const auto& t : mesh.triangles) {
    const core::Point2 a = mesh.uvs[t[0].pos], b = mesh.uvs[t[1].pos], c = mesh.uvs[t[2].pos];
    const double doubled = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    EXPECT_GT(doubled, kDegenerateParameterArea);  // counter-clockwise, not degenerate
    area += doubled / 2;
    const double gu = (a.x + b.x + c.x) / 3, gv = (a.y + b.y + c.y) / 3;
    EXPECT_FALSE(gu > 0.9 && gu < 1.1 && gv > 1.1 && gv < 1.4) << "centroid in the hole";
    // The normals agree with the winding.
    const auto pa = core::to_vector(mesh.positions[t[0].pos]);
    const auto area3 = core::cross(core::to_vector(mesh.positions[t[1].pos]) - pa,
                                   core::to_vector(mesh.positions[t[2].pos]) - pa);
    EXPECT_GT(core::dot(area3, mesh.normals[t[0].pos] + mesh.normals[t[1].pos] + mesh.normals[t[2].pos]), 0.0);
  }
  // The triangles cover the domain: the box less the hole, in (u, v).
  EXPECT_NEAR(area, 1.0 * 1.5 - 0.2 * 0.3, 1e-9);
}

// The triangles of a plane's domain are exactly those inside its loops: no
// kept centroid lies outside them, and the kept triangles together cover the
// loops' area (outer loops counter-clockwise, holes clockwise). Among the
// cases: a plate with many holes, an island inside a hole, a hole that
// touches the outer loop at a corner, and two outer loops that cross (some
// loop pieces cannot become constraints there; only the centroids are
// checked).
TEST(TriangulateDomain, TrianglesCoverExactlyTheLoops) {
  using testing::circle_loop;
  using testing::rectangle_loop;
  const auto shoelace = [](const BoundaryLoop& loop) {
    double a = 0.0;
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const BoundaryPoint& p = loop[k];
      const BoundaryPoint& q = loop[(k + 1) % loop.size()];
      a += p.u * q.v - q.u * p.v;
    }
    return a / 2.0;
  };
  struct Case {
    const char* name;
    std::vector<BoundaryLoop> loops;
    bool covers;
  };
  std::vector<Case> cases;
  cases.push_back({"plate", testing::perforated_domain(10, 6, 9, 5, 0.3, 24).loops, true});
  cases.push_back({"island", {rectangle_loop(0, 0, 10, 10, 8), circle_loop(5, 5, 3, 40, true), circle_loop(5, 5, 1, 20, false)}, true});
  cases.push_back({"corner hole",
                   {rectangle_loop(0, 0, 4, 4, 4), {{0, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {2, 1, 0, 0, 0}}},
                   true});
  cases.push_back({"crossing", {rectangle_loop(0, 0, 3, 3, 3), rectangle_loop(1, 1, 4, 4, 3)}, false});
  // A disc whose boundary points lie 3.8e-4 apart: the ear of three of them
  // is 1.5e-7 high, its centroid within the inside test's 1e-6 of the loop
  // (a cap of radius 64 whose plane runs over about one unit, meshed at
  // 2.4e-5, has such ears). 5039 of its 8190 triangles are such ears; they
  // were left out, and the mesh stopped short of its boundary by their
  // height.
  cases.push_back({"fine disc", {circle_loop(0.5, 0.5, 0.5, 8192, false)}, true});
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  TessellationParams params;
  params.chord_tolerance = 0.01;
  params.angle_limit = std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double expected = 0.0;
    for (const BoundaryLoop& loop : c.loops) expected += shoelace(loop);
    const BoundaryLoops domain{std::vector<BoundaryLoop>(c.loops)};
    const FaceMesh mesh = triangulate_domain(plane, domain, params).value();
    ASSERT_FALSE(mesh.triangles.empty());
    double area = 0.0;
    for (const auto& t : mesh.triangles) {
      const core::Point2 a = mesh.uvs[t[0].pos], b = mesh.uvs[t[1].pos], d = mesh.uvs[t[2].pos];
      area += ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x)) / 2.0;
      // Inside, or an ear along a loop.
      EXPECT_NE(loops_place_point(domain, (a.x + b.x + d.x) / 3.0, (a.y + b.y + d.y) / 3.0), DomainPlace::Outside);
    }
    if (c.covers) { EXPECT_NEAR(area, expected, 1e-9 * expected); }
  }
}

// A quarter of a cylinder of radius 4 about the z axis, 400 long: the
// rational quarter circle extruded along z, u around and v along the axis.
geometry::Surface long_quarter_cylinder() {
  const geometry::NurbsCurve arc = geometry::nurbs_circle_arc(0.0, std::numbers::pi / 2);
  geometry::NurbsSurface s;
  s.knot_vecs = {arc.knot_vec, geometry::KnotVec{{0, 0, 1, 1}}};
  for (const core::Vector4& c : arc.control_points) {
    s.control_points.push_back({{4 * c.x, 4 * c.y, -200 * c.w, c.w}, {4 * c.x, 4 * c.y, 200 * c.w, c.w}});
  }
  return s;
}

// A twisted bilinear patch, linear along v but no extrusion: its end lines
// turn a quarter about the z axis between z = 0 and z = 40.
geometry::Surface twisted_patch() {
  geometry::BsplineSurface<core::Point3> s;
  s.knot_vecs = {geometry::KnotVec{{0, 0, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}};
  s.control_points = {{{0, 0, 0}, {0, 0, 40}}, {{4, 0, 0}, {0, 4, 40}}};
  return s;
}

// The closed loop through the parameter corners, the sides across v (u
// changing) divided evenly into `per_side` pieces, those along v left whole
// as the straight edges of an extrusion are; every point carried with its
// surface point.
BoundaryLoop loop_through(const geometry::Surface& s, const std::vector<core::Point2>& corners, int per_side) {
  BoundaryLoop loop;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const core::Point2 a = corners[k];
    const core::Point2 b = corners[(k + 1) % corners.size()];
    const int pieces = a.x == b.x ? 1 : per_side;
    for (int i = 0; i < pieces; ++i) {
      const double t = static_cast<double>(i) / pieces;
      const double u = a.x + t * (b.x - a.x), v = a.y + t * (b.y - a.y);
      const core::Point3 p = geometry::surface_subs(s, u, v);
      loop.push_back({u, v, p.x, p.y, p.z});
    }
  }
  return loop;
}

// The Boolean's setting: a face on an extrusion needs no grid rows along its
// rulings. A tool's side between the two faces it crosses gets a much
// smaller mesh; a whole long side keeps the mesh it had (its rows were
// already reduced to its ends); a slanted band gets grid rows from its
// boundary points, about as many as before; every such mesh stays within
// the chord tolerance of the surface and covers the face. A linear blend that is no
// extrusion keeps its mesh.
TEST(TriangulateDomain, ExtrusionsByEndsDivideAcrossTheRulingsOnly) {
  enum class Expect { Smaller, NoLarger, Same, Any };
  struct Case {
    const char* name;
    geometry::Surface surface;
    std::vector<core::Point2> corners;
    Expect expect;
    double area;  // 0: not checked
  };
  const double quarter = 4.0 * std::numbers::pi / 2;
  const Case cases[] = {
      {"band", long_quarter_cylinder(), {{0, 0.5}, {1, 0.5}, {1, 0.525}, {0, 0.525}}, Expect::Smaller,
       10.0 * quarter},
      {"slanted band", long_quarter_cylinder(), {{0, 0.5}, {1, 0.51}, {1, 0.525}, {0, 0.525}}, Expect::Any, 0.0},
      {"whole side", long_quarter_cylinder(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, Expect::NoLarger, 400.0 * quarter},
      {"twisted", twisted_patch(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, Expect::Same, 0.0},
  };
  constexpr double tol = 0.01;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops domain({loop_through(c.surface, c.corners, 24)});
    TessellationParams plain;
    plain.angle_limit = std::nullopt;
    plain.chord_tolerance = tol;
    TessellationParams by_ends = plain;
    by_ends.extrusions_by_ends = true;
    const FaceMesh full = triangulate_domain(c.surface, domain, plain).value();
    const FaceMesh mesh = triangulate_domain(c.surface, domain, by_ends).value();
    switch (c.expect) {
      case Expect::Same:
        EXPECT_EQ(mesh.positions, full.positions);
        EXPECT_EQ(mesh.triangles.size(), full.triangles.size());
        continue;
      case Expect::Smaller:
        EXPECT_LT(2 * mesh.triangles.size(), full.triangles.size());
        break;
      case Expect::NoLarger:
        EXPECT_LE(mesh.triangles.size(), full.triangles.size());
        break;
      case Expect::Any:
        break;
    }
    double area = 0.0;
    for (const auto& t : mesh.triangles) {
      const core::Point3 a = mesh.positions[t[0].pos], b = mesh.positions[t[1].pos], d = mesh.positions[t[2].pos];
      area += core::magnitude(core::cross(b - a, d - a)) / 2;
      // The triangle's centre lies within the chord tolerance of the surface
      // point at its parameter centre.
      const core::Point2 ua = mesh.uvs[t[0].pos], ub = mesh.uvs[t[1].pos], ud = mesh.uvs[t[2].pos];
      const core::Point3 on = geometry::surface_subs(c.surface, (ua.x + ub.x + ud.x) / 3, (ua.y + ub.y + ud.y) / 3);
      const core::Point3 centre{(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, (a.z + b.z + d.z) / 3};
      EXPECT_LE(core::distance(on, centre), tol);
    }
    // The face's area less at most the chord shortfall (0.5 % at a chord
    // tolerance of 0.01 on radius 4).
    if (c.area > 0.0) {
      EXPECT_LT(area, c.area);
      EXPECT_GT(area, c.area * (1.0 - 5e-3));
    }
  }
}

// Display meshes (an angle limit) divide an extrusion across its rulings
// only as well: a whole cylinder side keeps only its boundary points, every
// one on its two end circles, and a band across the rulings has no vertex
// inside it either; bands slanted across the rulings get what the chord
// refinement adds. Every such mesh keeps its triangles within the chord
// tolerance and its corner normals within the angle limit. A linear blend
// that is no extrusion still gets interior rows.
TEST(TriangulateDomain, DisplayMeshesOfExtrusionsTakeNoRowsAlongTheRulings) {
  struct Case {
    const char* name;
    geometry::Surface surface;
    std::vector<core::Point2> corners;
    enum { None, Some, Any } interior;
  };
  const Case cases[] = {
      {"whole side", long_quarter_cylinder(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, Case::None},
      {"band", long_quarter_cylinder(), {{0, 0.5}, {1, 0.5}, {1, 0.525}, {0, 0.525}}, Case::None},
      {"slanted band", long_quarter_cylinder(), {{0, 0.5}, {1, 0.51}, {1, 0.525}, {0, 0.515}}, Case::Any},
      {"wide slanted band", long_quarter_cylinder(), {{0, 0.3}, {1, 0.6}, {1, 0.7}, {0, 0.4}}, Case::Any},
      {"twisted", twisted_patch(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, Case::Some},
      // A vertex part way along a ruling (a side line in two pieces) needs a
      // row across the face to meet.
      {"split side", long_quarter_cylinder(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}}, Case::Some},
  };
  constexpr double tol = 0.01;
  TessellationParams display;
  display.chord_tolerance = tol;
  ASSERT_TRUE(display.angle_limit.has_value());
  const double least_cos = std::cos(*display.angle_limit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryLoops domain({loop_through(c.surface, c.corners, 24)});
    const FaceMesh mesh = triangulate_domain(c.surface, domain, display).value();
    std::size_t interior = 0;
    for (const core::Point2& uv : mesh.uvs) {
      const bool on_end = std::fabs(uv.y - c.corners[0].y) < 1e-12 || std::fabs(uv.y - c.corners[2].y) < 1e-12;
      const bool on_side = std::fabs(uv.x - 0.0) < 1e-12 || std::fabs(uv.x - 1.0) < 1e-12;
      if (!on_end && !on_side) ++interior;
    }
    if (c.interior == Case::Some) {
      EXPECT_GT(interior, 0U);
      continue;
    }
    if (c.interior == Case::None) { EXPECT_EQ(interior, 0U); }
    for (const auto& t : mesh.triangles) {
      const core::Point3 a = mesh.positions[t[0].pos], b = mesh.positions[t[1].pos], d = mesh.positions[t[2].pos];
      const core::Point2 ua = mesh.uvs[t[0].pos], ub = mesh.uvs[t[1].pos], ud = mesh.uvs[t[2].pos];
      const core::Point3 on = geometry::surface_subs(c.surface, (ua.x + ub.x + ud.x) / 3, (ua.y + ub.y + ud.y) / 3);
      const core::Point3 centre{(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, (a.z + b.z + d.z) / 3};
      EXPECT_LE(core::distance(on, centre), tol);
      for (int k = 0; k < 3; ++k) {
        const core::Vector3 n0 = mesh.normals[t[k].pos], n1 = mesh.normals[t[(k + 1) % 3].pos];
        EXPECT_GE(core::dot(n0, n1) / (core::magnitude(n0) * core::magnitude(n1)), least_cos - 1e-12);
      }
    }
  }
}

// A small hole in a long cylinder side, its rim running along the rulings:
// the rows the straight direction gets from the rim's points are kept about
// one column apart, where every rim point made a row across the whole face
// (1,346 vertices for a rim of 200 points and an outline of 50). The mesh
// still covers the side less the hole, keeps its triangles within the chord
// tolerance of the surface, and leaves the hole empty, in the Boolean's
// setting and in a display mesh (which does not stretch the side along its
// rulings), on an extrusion straight along v and on a revolved line
// straight along u (a turned shaft's side).
TEST(TriangulateDomain, RowsFromARimAlongTheRulingsStayAColumnApart) {
  constexpr double kQuarter = std::numbers::pi / 2;
  struct Case {
    const char* name;
    geometry::Surface side;
    bool straight_is_u;
    double curved_end;  // the curved direction runs over [0, curved_end]
  };
  const Case cases[] = {
      {"extrusion", long_quarter_cylinder(), false, 1.0},
      {"revolved line",
       geometry::RevolutionSurface{geometry::RevolvedCurve{geometry::Line{{-200, 4, 0}, {200, 4, 0}},
                                                           geometry::Revolution{{0, 0, 0}, {1, 0, 0}}}},
       true, kQuarter},
  };
  constexpr double tol = 0.01;
  constexpr int kRimPoints = 200;
  constexpr int kPerCurvedSide = 24;
  TessellationParams boolean_setting;
  boolean_setting.angle_limit = std::nullopt;
  boolean_setting.chord_tolerance = tol;
  boolean_setting.extrusions_by_ends = true;
  TessellationParams display;
  display.chord_tolerance = tol;
  for (const Case& c : cases) {
    // (u, v) of a point given along the straight direction and across it.
    const auto uv = [&](double along, double across) {
      return c.straight_is_u ? core::Point2{along, across} : core::Point2{across, along};
    };
    const auto point = [&](core::Point2 q) {
      const core::Point3 p = geometry::surface_subs(c.side, q.x, q.y);
      return BoundaryPoint{q.x, q.y, p.x, p.y, p.z};
    };
    // Round in space: 0.2 of the quarter turn (1.26 long) across, 0.003 of
    // the 400 long side along.
    const double r_across = 0.2 * c.curved_end, r_along = 0.00315;
    const double centre_across = 0.5 * c.curved_end;
    BoundaryLoop rim;
    for (int i = 0; i < kRimPoints; ++i) {
      const double t = 2.0 * std::numbers::pi * i / kRimPoints;
      rim.push_back(point(uv(0.5 + r_along * std::sin(t), centre_across + r_across * std::cos(t))));
    }
    double rim_area = 0.0;
    for (std::size_t k = 0; k < rim.size(); ++k) {
      const BoundaryPoint& p = rim[k];
      const BoundaryPoint& q = rim[(k + 1) % rim.size()];
      rim_area += (p.u * q.v - q.u * p.v) / 2.0;
    }
    // A hole runs clockwise.
    if (rim_area > 0.0) std::reverse(rim.begin(), rim.end());
    rim_area = std::abs(rim_area);
    // The outline counter-clockwise: the two rulings in one piece each, the
    // two curved ends in kPerCurvedSide pieces.
    BoundaryLoop outer;
    const core::Point2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      const core::Point2 a = corners[k], b = corners[(k + 1) % 4];
      const int pieces = a.x == b.x ? 1 : kPerCurvedSide;
      for (int i = 0; i < pieces; ++i) {
        const double t = static_cast<double>(i) / pieces;
        // Along a corner-square side: x across, y along (swapped below for
        // a side straight along u, which turns the loop's sense).
        outer.push_back(point(uv(a.y + t * (b.y - a.y), c.curved_end * (a.x + t * (b.x - a.x)))));
      }
    }
    if (c.straight_is_u) std::reverse(outer.begin(), outer.end());
    const BoundaryLoops domain({outer, rim});
    const std::size_t boundary_points = outer.size() + rim.size();
    for (const TessellationParams& params : {boolean_setting, display}) {
      SCOPED_TRACE(::testing::Message() << c.name << (params.angle_limit ? " display" : " Boolean"));
      const FaceMesh mesh = triangulate_domain(c.side, domain, params).value();
      EXPECT_LT(mesh.positions.size(), 2 * boundary_points);
      double area = 0.0;
      for (const auto& t : mesh.triangles) {
        const core::Point2 ua = mesh.uvs[t[0].pos], ub = mesh.uvs[t[1].pos], ud = mesh.uvs[t[2].pos];
        area += ((ub.x - ua.x) * (ud.y - ua.y) - (ub.y - ua.y) * (ud.x - ua.x)) / 2.0;
        const core::Point2 g{(ua.x + ub.x + ud.x) / 3, (ua.y + ub.y + ud.y) / 3};
        const double along = c.straight_is_u ? g.x : g.y, across = c.straight_is_u ? g.y : g.x;
        const double da = (along - 0.5) / r_along, dc = (across - centre_across) / r_across;
        EXPECT_GT(da * da + dc * dc, 0.99) << "centroid in the hole";
        const core::Point3 a = mesh.positions[t[0].pos], b = mesh.positions[t[1].pos], d = mesh.positions[t[2].pos];
        const core::Point3 on = geometry::surface_subs(c.side, g.x, g.y);
        const core::Point3 centre{(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, (a.z + b.z + d.z) / 3};
        EXPECT_LE(core::distance(on, centre), tol);
      }
      EXPECT_NEAR(area, c.curved_end - rim_area, 1e-9);
    }
  }
}

TEST(TriangulateDomain, OnlyAnAngleLimitStretchesAndRefines) {
  // A thin torus: v (around the tube) is 33 times shorter than u per radian.
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 100, 3}};
  std::vector<BoundaryPoint> loop;
  for (int k = 0; k < 64; ++k) {
    const double a = 6.283185307179586 * k / 64;
    const double u = 3.0 + 0.05 * std::cos(a), v = 3.0 + 1.0 * std::sin(a);
    const core::Point3 p = geometry::surface_subs(torus, u, v);
    loop.push_back({u, v, p.x, p.y, p.z});
  }
  const BoundaryLoops domain({loop});
  struct Case {
    std::optional<double> angle_limit;
    bool stretched;
    bool refined;
  };
  for (const Case c : {Case{0.20943951023931953, true, true}, Case{std::nullopt, false, false}}) {
    SCOPED_TRACE(c.angle_limit ? "with angle limit" : "without");
    TessellationParams params;
    params.chord_tolerance = 0.001;
    params.angle_limit = c.angle_limit;
    ::setenv("KN_MESH_TRACE", "", 1);
    ::testing::internal::CaptureStderr();
    const FaceMesh mesh = triangulate_domain(torus, domain, params).value();
    const std::string out = ::testing::internal::GetCapturedStderr();
    ::unsetenv("KN_MESH_TRACE");
    EXPECT_EQ(out.find("stage=anisotropy") != std::string::npos, c.stretched) << out;
    EXPECT_EQ(out.find("stage=chord_refine elapsed_ms=") != std::string::npos, true);
    EXPECT_EQ(out.find("inserted_points=0\n", out.find("stage=chord_refine")) == std::string::npos, c.refined)
        << out;
    // Whatever the stretch, the (u, v) returned are the torus's own.
    for (std::size_t i = 0; i < mesh.uvs.size(); ++i) {
      const core::Point3 p = geometry::surface_subs(torus, mesh.uvs[i].x, mesh.uvs[i].y);
      EXPECT_LT(core::magnitude(p - mesh.positions[i]), 1e-9) << i;
    }
  }
}

// A graded grid is held to the cap by the points it keeps and to
// kMaxGradedGridLists by the points its lists span; a grid without a mask
// keeps every point.
TEST(TriangulateDomain, GradedGridCap) {
  struct Case {
    std::size_t us, vs, kept;
    bool masked, over;
  };
  constexpr std::size_t kCap = kMaxInteriorGridPoints;
  const Case cases[] = {
      {1024, 1024, 1024 * 1024, false, false},
      {1025, 1024, 1025 * 1024, false, true},
      {1025, 1024, 1000, true, false},
      {1025, 1024, kCap, true, false},
      {1025, 1024, kCap + 1, true, true},
      {kMaxGradedGridLists / 1024, 1024, 10, true, false},
      {kMaxGradedGridLists / 1024 + 1, 1024, 10, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.us << " x " << c.vs << " keeping " << c.kept);
    std::vector<char> keep;
    if (c.masked) {
      keep.assign(c.us * c.vs, 0);
      std::fill_n(keep.begin(), c.kept, char{1});
    }
    EXPECT_EQ(graded_grid_over_cap(c.us, c.vs, keep), c.over);
  }
}

// A quarter of a ball graded by a plane through its centre, across it from
// corner to corner in parameter space: at this tolerance the fine grid
// holds more points than one face may, while the grading keeps a few in a
// hundred of them (fine ones about the band, coarse ones beyond). The face
// is meshed from the points it keeps, on the sphere, the band as fine as
// the tolerance asks and the rest coarse; a grid that kept all of its
// points would still be over the cap.
TEST(TriangulateDomain, GradedGridCountsThePointsItKeeps) {
  using Kind = NearSheet::Kind;
  constexpr double kRadius = 10.0;
  constexpr double kTol = 3e-6;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, kRadius}};
  const core::Vector3 normal = core::normalize(core::Vector3{1, -1, 0.6});
  constexpr double kReach = 0.05;
  const NearSheet plane{Kind::Plane, {0, 0, 0}, normal, 0, 0, 0, kReach};
  const NearBox part{{-20, -20, -20}, {20, 20, 20}, plane};
  constexpr double kLow = 0.3;
  const double high = std::numbers::pi - kLow;
  const double quarter = 0.5 * std::numbers::pi;
  const geometry::GridLists fine =
      geometry::surface_kind_parameter_division(sphere, {{kLow, high}, {0, quarter}}, kTol, kMaxGradedGridLists);
  ASSERT_TRUE(grid_over_cap(fine.first.size(), fine.second.size()));
  const auto corner = [&](double u, double v) {
    const core::Point3 p = geometry::surface_subs(sphere, u, v);
    return ParameterPoint{u, v, p.x, p.y, p.z};
  };
  const BoundaryLoops domain({{corner(kLow, 0), corner(high, 0), corner(high, quarter), corner(kLow, quarter)}});
  TessellationParams params;
  params.angle_limit = std::nullopt;
  params.chord_tolerance = kTol;
  params.near = NearRegion{part.lo, part.hi, 0.01, {part}};
  const std::optional<FaceMesh> mesh = triangulate_domain(sphere, domain, params);
  ASSERT_TRUE(mesh.has_value());
  ASSERT_FALSE(mesh->positions.empty());
  EXPECT_LT(mesh->positions.size(), fine.first.size() * fine.second.size() / 20);
  std::size_t in_band = 0;
  for (const core::Point3& p : mesh->positions) {
    EXPECT_NEAR(core::magnitude(core::to_vector(p)), kRadius, 1e-9);
    if (std::abs(core::dot(core::to_vector(p), normal)) < kReach) ++in_band;
  }
  // The band's fine rows: along the band's length of about a quarter circle
  // (15.7) at the fine grid's spacing, several across its width.
  const double spacing = kRadius * (high - kLow) / static_cast<double>(fine.first.size());
  EXPECT_GT(static_cast<double>(in_band), 10.0 * 0.5 * std::numbers::pi * kRadius / spacing);
}

// A bicubic patch whose control points alternate up and down: at the
// smallest chord tolerance its division asks for a grid of more points than
// one face may hold, so the face gets no mesh (instead of minutes of
// insertions), and the trace says why.
TEST(TriangulateDomain, GridOverTheCapGivesNoMesh) {
  constexpr int kControls = 40;
  std::vector<double> ks{0, 0, 0};
  for (int k = 0; k <= kControls - 3; ++k) ks.push_back(static_cast<double>(k) / (kControls - 3));
  ks.insert(ks.end(), {1, 1, 1});
  const geometry::KnotVec knots = geometry::knot_vector_try_from_sorted(ks).value();
  std::vector<std::vector<core::Point3>> cps(kControls);
  for (int i = 0; i < kControls; ++i) {
    for (int j = 0; j < kControls; ++j) {
      cps[i].push_back({static_cast<double>(i), static_cast<double>(j), (i + j) % 2 == 0 ? 1.0 : -1.0});
    }
  }
  const geometry::Surface wavy = geometry::BsplineSurface<core::Point3>{{knots, knots}, cps};
  const auto corner = [&](double u, double v) {
    const core::Point3 p = geometry::surface_subs(wavy, u, v);
    return ParameterPoint{u, v, p.x, p.y, p.z};
  };
  const BoundaryLoops domain({{corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)}});
  TessellationParams params;
  params.chord_tolerance = kMinChordTolerance;
  ::setenv("KN_MESH_TRACE", "", 1);
  ::testing::internal::CaptureStderr();
  const std::optional<FaceMesh> mesh = triangulate_domain(wavy, domain, params);
  const std::string out = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KN_MESH_TRACE");
  EXPECT_FALSE(mesh.has_value());
  EXPECT_NE(out.find("stage=insert_surface elapsed_ms="), std::string::npos) << out;
  EXPECT_NE(out.find(" grid_over_cap=1048576\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("stage=chord_refine"), std::string::npos) << out;
}

}  // namespace
}  // namespace lv::meshing
