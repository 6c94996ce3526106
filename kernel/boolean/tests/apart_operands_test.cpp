#include "kernel/boolean/apart_operands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

// Its own namespace: the module's tests may be compiled as one unit.
namespace lv::boolean::apart_operands_test {

using core::Point3;
using core::Vector3;
using core::kPi;

Corners scaled(const Corners& t, double s, Vector3 shift = {}) {
  Corners out;
  for (std::size_t k = 0; k < 3; ++k) out[k] = core::to_point(core::to_vector(t[k]) * s + shift);
  return out;
}

TEST(ApartOperands, TrianglesFartherThanTheGap) {
  struct Case {
    const char* name;
    Corners a;
    Corners b;
    double distance;  // 0: the triangles cross
  };
  const double d = 0.25;
  const Case cases[] = {
      {"parallel planes", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, d}, {1, 0, d}, {0, 1, d}}}, d},
      // The nearest points lie inside a side of each: no corner is that near.
      {"crossed sides", {{{-1, 0, 0}, {1, 0, 0}, {0, 0, -3}}}, {{{0, -1, d}, {0, 1, d}, {0, 0, d + 3}}}, d},
      // Linked like two rings: a side of each passes through the other.
      {"linked", {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}}, {{{0.5, 0.5, -1}, {0.5, 0.5, 1}, {0.5, -3, 0}}}, 0.0},
      // A side through the middle of the other, its corners far off.
      {"pierced", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}}, {{{1, 1, -2}, {1, 1, 2}, {1, 1.5, 2}}}, 0.0},
      // A triangle without area is measured by its sides.
      {"degenerate", {{{0, 0, d}, {1, 0, d}, {2, 0, d}}}, {{{0, -1, 0}, {2, -1, 0}, {1, 1, 0}}}, d},
  };
  for (const Case& c : cases) {
    // Far from the origin and at small sizes the answers hold alike.
    for (const auto& [scale, shift] : {std::pair{1.0, Vector3{}}, std::pair{1e-4, Vector3{}},
                                       std::pair{1.0, Vector3{1e3, -2e3, 5e2}}}) {
      SCOPED_TRACE(testing::Message() << c.name << " scale " << scale << " shift " << shift.x);
      const Corners a = scaled(c.a, scale, shift);
      const Corners b = scaled(c.b, scale, shift);
      const double distance = c.distance * scale;
      if (distance == 0.0) {
        EXPECT_FALSE(triangles_farther_than(a, b, 0.0));
        EXPECT_FALSE(triangles_farther_than(b, a, 1e-3 * scale));
        continue;
      }
      for (const bool swap : {false, true}) {
        const Corners& x = swap ? b : a;
        const Corners& y = swap ? a : b;
        EXPECT_TRUE(triangles_farther_than(x, y, 0.9 * distance));
        EXPECT_FALSE(triangles_farther_than(x, y, 1.1 * distance));
      }
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(triangles_farther_than({{{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}}, 1.0));
}

TEST(ApartOperands, MeshesOfFacesApartAndMeeting) {
  const auto ball = [](Point3 c, double r) { return test::faces_of(modeling::make_sphere(c, r).value()); };
  const double tol = 0.01;
  const auto a = test::meshed(ball({0, 0, 0}, 1), tol);
  // Boxes that overlap, balls 0.5 apart; the same balls 0.02 apart; balls
  // that cross.
  const double offset = (2.5 / std::sqrt(3.0));
  const auto apart = test::meshed(ball({offset, offset, offset}, 1), tol);
  const double near_offset = (2.02 / std::sqrt(3.0));
  const auto near = test::meshed(ball({near_offset, near_offset, near_offset}, 1), tol);
  const auto crossing = test::meshed(ball({1, 0, 0}, 1), tol);
  EXPECT_TRUE(meshes_lie_apart(a, apart, 0.4));
  EXPECT_FALSE(meshes_lie_apart(a, apart, 0.6));
  EXPECT_TRUE(meshes_lie_apart(a, near, 0.0));
  EXPECT_FALSE(meshes_lie_apart(a, near, 0.05));
  EXPECT_FALSE(meshes_lie_apart(a, crossing, 0.0));
  EXPECT_FALSE(meshes_lie_apart(crossing, a, 0.0));
  // A face without a mesh proves nothing.
  std::vector<MeshedFace> unmeshed = apart;
  unmeshed.front().mesh.reset();
  EXPECT_FALSE(meshes_lie_apart(a, unmeshed, 0.0));
}

// The planar faces of a tool against the side of a cylinder of radius 3
// and against a ball of radius 3 about its middle, along an upright and a
// tilted axis: the ends of a coaxial cylinder of radius 2 lie inside the
// round bar by 1, less the meshes' sag; those of one of radius 4 cross the
// side and the sphere; the faces of a cube of side 8 about the middle cross
// the side and lie 1 beyond the sphere; a unit cube centred 6 from the
// axis lies beyond the side by about 2.1, one 5 off the middle along each
// coordinate beyond the sphere (about a centre a triangle is bounded by
// its plane too, which must not pass near it).
TEST(ApartOperands, PlanarMeshesApartFromACylinderOrABall) {
  const double tol = 0.01;
  const auto is_plane = [](const topology::Face& f) {
    const auto sheet = face_sheet(f, 20);
    return sheet && std::holds_alternative<FacePlane>(*sheet);
  };
  for (const Vector3 axis : {Vector3{0, 0, 1}, core::normalize(Vector3{1, 2, 3})}) {
    SCOPED_TRACE(testing::Message() << "axis " << axis.x << " " << axis.y << " " << axis.z);
    const Point3 o{1, -2, 0.5};
    const Point3 middle = o + axis * 4.0;
    const Point3 aside = middle + core::normalize(core::cross(axis, Vector3{1, 0, 0})) * 6.0;
    const auto cube = [](Point3 c, double side) {
      const Vector3 h{side / 2, side / 2, side / 2};
      return test::box(c - h, c + h);
    };
    const api::BodyHandle bar = modeling::make_cylinder(o, axis, 3, 10).value();
    const api::BodyHandle ball = modeling::make_sphere(middle, 3).value();
    const api::BodyHandle thinner = modeling::make_cylinder(o + axis * 2.0, axis, 2, 4).value();
    const api::BodyHandle thicker = modeling::make_cylinder(o + axis * 2.0, axis, 4, 4).value();
    const struct {
      const char* name;
      const api::BodyHandle& sheet;
      api::BodyHandle tool;
      double gap;
      bool apart;
    } cases[] = {
        {"thinner coaxial cylinder in the bar", bar, thinner, 0.5, true},
        {"thinner coaxial cylinder, gap beyond the room", bar, thinner, 1.5, false},
        {"thicker coaxial cylinder", bar, thicker, 0.5, false},
        {"cube across the bar", bar, cube(middle, 8), 0.5, false},
        {"cube beside the bar", bar, cube(aside, 1), 0.5, true},
        {"cube beside the bar, gap beyond the room", bar, cube(aside, 1), 2.5, false},
        {"thicker coaxial cylinder across the ball", ball, thicker, 0.5, false},
        {"cube around the ball", ball, cube(middle, 8), 0.5, true},
        {"cube around the ball, gap beyond the room", ball, cube(middle, 8), 1.5, false},
        {"cube off the ball", ball, cube(middle + Vector3{5, 5, 5}, 1), 0.5, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<topology::Face> planar;
      for (const topology::Face& f : test::faces_of(c.tool)) {
        if (is_plane(f)) planar.push_back(f);
      }
      const std::vector<MeshedFace> planar_meshed = test::meshed(planar, tol);
      ASSERT_FALSE(planar_meshed.empty());
      const std::vector<topology::Face> faces = test::faces_of(c.sheet);
      const std::vector<MeshedFace> meshed = test::meshed(faces, tol);
      std::size_t curved = 0;
      for (std::size_t k = 0; k < faces.size(); ++k) {
        if (is_plane(faces[k])) continue;
        const auto sheet = face_sheet(faces[k], 20);
        ASSERT_TRUE(sheet);
        const auto reach = own_radial_reach(meshed[k], *sheet);
        ASSERT_TRUE(reach);
        ++curved;
        bool all_apart = true;
        bool all_apart_indexed = true;
        for (std::size_t n = 0; n < planar.size(); ++n) {
          const MeshedFace& p = planar_meshed[n];
          all_apart = all_apart && plane_mesh_apart(p, *sheet, *reach, c.gap);
          const auto index = PlanarMeshIndex::of(p, *face_plane(planar[n].surface_cell, planar[n].orientation));
          ASSERT_TRUE(index);
          all_apart_indexed = all_apart_indexed && plane_mesh_apart(p, *sheet, *reach, c.gap, &*index);
        }
        EXPECT_EQ(all_apart, c.apart);
        EXPECT_EQ(all_apart_indexed, c.apart);
      }
      EXPECT_GT(curved, 0u);
    }
  }
  // A face on another surface has no reach of its own; a planar face
  // without a mesh proves nothing.
  const auto box_faces = test::faces_of(test::box({0, 0, 0}, {1, 1, 1}));
  const auto box_meshed = test::meshed(box_faces, tol);
  EXPECT_FALSE(own_radial_reach(box_meshed[0], *face_sheet(box_faces[0], 20)));
  const auto bar_faces = test::faces_of(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 3, 10).value());
  const auto bar_meshed = test::meshed(bar_faces, tol);
  for (std::size_t k = 0; k < bar_faces.size(); ++k) {
    if (is_plane(bar_faces[k])) continue;
    const auto sheet = face_sheet(bar_faces[k], 20);
    MeshedFace unmeshed = box_meshed[0];
    unmeshed.mesh.reset();
    EXPECT_FALSE(plane_mesh_apart(unmeshed, *sheet, *own_radial_reach(bar_meshed[k], *sheet), 0.5));
  }
}

// Faces of nested spheres and cylinders a few tolerances apart, meshed at
// the tolerance: each face's own reach lies within its sag of its surface
// (sphere meshes close their poles with triangles of no area, and have
// obtuse ones whose planes pass far nearer the centre than they do: a
// sphere's reach was taken to come to its centre), so that faces 4
// tolerances apart are apart by one tolerance; surfaces that cross, or a
// gap beyond the room, are not. Where the faces' own reaches are given the
// answer is the same.
TEST(ApartOperands, NestedSpheresAndCylindersByTheirMeshes) {
  const double tol = 0.01;
  const double r = 6.0;
  const Vector3 tilted = core::normalize(Vector3{1, 2, 3});
  const auto sphere_faces = [&](Point3 c, double q) { return test::faces_of(modeling::make_sphere(c, q).value()); };
  const auto side_faces = [&](Point3 o, Vector3 axis, double q) {
    std::vector<topology::Face> out;
    for (const topology::Face& f : test::faces_of(modeling::make_cylinder(o, axis, q, 10).value())) {
      const auto sheet = face_sheet(f, 20);
      if (sheet && !std::holds_alternative<FacePlane>(*sheet)) out.push_back(f);
    }
    return out;
  };
  const Point3 c{1, -2, 0.5};
  const Vector3 off = core::normalize(Vector3{1, -2, 2});
  const struct {
    const char* name;
    std::vector<topology::Face> a;
    std::vector<topology::Face> b;
    double gap;
    bool apart;
  } cases[] = {
      {"concentric spheres", sphere_faces(c, r), sphere_faces(c, r + 4 * tol), tol, true},
      {"concentric spheres, gap beyond the room", sphere_faces(c, r), sphere_faces(c, r + 4 * tol), 4 * tol, false},
      {"nested spheres off centre", sphere_faces(c, r), sphere_faces(c + off * tol, r + 5 * tol), tol, true},
      {"spheres of one radius off centre", sphere_faces(c, r), sphere_faces(c + off * tol, r), 0.0, false},
      {"coaxial sides", side_faces(c, tilted, r), side_faces(c, tilted, r + 4 * tol), tol, true},
      {"sides of one radius off axis", side_faces(c, tilted, r),
       side_faces(c + core::normalize(core::cross(tilted, Vector3{1, 0, 0})) * tol, tilted, r), 0.0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<MeshedFace> ma = test::meshed(k.a, tol);
    const std::vector<MeshedFace> mb = test::meshed(k.b, tol);
    ASSERT_FALSE(ma.empty());
    ASSERT_FALSE(mb.empty());
    for (std::size_t i = 0; i < ma.size(); ++i) {
      const auto sa = face_sheet(k.a[i], 20);
      ASSERT_TRUE(sa);
      const auto own_a = own_radial_reach(ma[i], *sa);
      ASSERT_TRUE(own_a);
      const double q = std::holds_alternative<SphereSheet>(*sa) ? std::get<SphereSheet>(*sa).radius
                                                                : std::get<RevolutionSheet>(*sa).radius;
      EXPECT_GT(own_a->nearest, q - 3 * tol);
      EXPECT_LT(own_a->farthest, q + 1e-9);
      for (std::size_t j = 0; j < mb.size(); ++j) {
        const auto sb = face_sheet(k.b[j], 20);
        ASSERT_TRUE(sb);
        const auto own_b = own_radial_reach(mb[j], *sb);
        ASSERT_TRUE(own_b);
        EXPECT_EQ(meshes_apart(ma[i], *sa, mb[j], *sb, k.gap), k.apart) << i << " " << j;
        EXPECT_EQ(meshes_apart(mb[j], *sb, ma[i], *sa, k.gap), k.apart) << i << " " << j;
        EXPECT_EQ(meshes_apart(ma[i], *sa, mb[j], *sb, k.gap, &*own_a, &*own_b), k.apart) << i << " " << j;
        EXPECT_EQ(meshes_apart(mb[j], *sb, ma[i], *sa, k.gap, &*own_b, &*own_a), k.apart) << i << " " << j;
      }
    }
  }
}

// The top face of a plate with a 4 x 4 grid of holes of radius 1 (its mesh
// of many triangles, listed by the index) against the sides of cylinders
// through it. Where the side meets the face (between holes, at a hole's
// rim, astride several holes, upright or tilted) neither walk finds them
// apart; the walk from the triangles about the axis answers as the whole
// walk does in every case, those that stay clear of the face too (inside a
// hole, outside the plate), which the corners' bounds need not prove apart.
TEST(ApartOperands, PlateFaceWithHolesAgainstToolSides) {
  const double tol = 0.01;
  api::BodyHandle plate = test::box({0, 0, 0}, {40, 40, 2});
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      plate = boolean(plate, modeling::make_cylinder({8.0 * i, 8.0 * j, -1}, {0, 0, 1}, 1, 4).value(),
                      BooleanOp::Cut)
                  .value();
    }
  }
  std::optional<topology::Face> top;
  for (const topology::Face& f : test::faces_of(plate)) {
    const auto plane = face_plane(f.surface_cell, f.orientation);
    if (plane && plane->normal.z > 0.5 && std::abs(plane->origin.z - 2.0) < 1e-9) top = f;
  }
  ASSERT_TRUE(top);
  const std::vector<MeshedFace> top_meshed = test::meshed(std::vector<topology::Face>{*top}, tol);
  const auto index = PlanarMeshIndex::of(top_meshed[0], *face_plane(top->surface_cell, top->orientation));
  ASSERT_TRUE(index);
  const struct {
    const char* name;
    Point3 base;
    Vector3 axis;
    double radius;
    bool meets;
  } cases[] = {
      {"inside a hole, coaxial", {16, 16, -5}, {0, 0, 1}, 0.5, false},
      {"between holes", {12, 12, -5}, {0, 0, 1}, 0.5, true},
      {"over a hole's rim", {16, 17, -5}, {0, 0, 1}, 0.5, true},
      {"coaxial and wider than the hole", {16, 16, -5}, {0, 0, 1}, 1.5, true},
      {"astride four holes", {20, 20, -5}, {0, 0, 1}, 6, true},
      {"tilted, between holes", {12, 12, -5}, core::normalize(Vector3{1, 2, 8}), 0.5, true},
      {"tilted, through a hole's middle", Point3{24, 24, 1} - core::normalize(Vector3{1, 1, 20}) * 6.0,
       core::normalize(Vector3{1, 1, 20}), 0.4, false},
      {"outside the plate", {-5, 20, -5}, {0, 0, 1}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<topology::Face> faces = test::faces_of(modeling::make_cylinder(c.base, c.axis, c.radius, 12).value());
    const std::vector<MeshedFace> meshed = test::meshed(faces, tol);
    std::size_t curved = 0;
    for (std::size_t k = 0; k < faces.size(); ++k) {
      const auto sheet = face_sheet(faces[k], 20);
      ASSERT_TRUE(sheet);
      if (std::holds_alternative<FacePlane>(*sheet)) continue;
      const auto reach = own_radial_reach(meshed[k], *sheet);
      ASSERT_TRUE(reach);
      ++curved;
      const bool whole = plane_mesh_apart(top_meshed[0], *sheet, *reach, 0.05);
      EXPECT_EQ(plane_mesh_apart(top_meshed[0], *sheet, *reach, 0.05, &*index), whole);
      if (c.meets) {
        EXPECT_FALSE(whole);
      }
    }
    EXPECT_GT(curved, 0u);
  }
}

// Planar faces at the height z with the faces beside them: the top of a
// 10 x 10 x 10 box against the sides of a cylinder of radius 2 about
// (5, 5) whose axis is `axis` (its base at `base`), meshed at tol; with
// `imprint` the faces as the coplanar split leaves them (the box's top
// divided along the cylinder's rim).
struct PlaneContact {
  std::vector<std::pair<geometry::Plane, MeshedFace>> planes;
  std::vector<MeshedFace> curved;
};
PlaneContact plane_contact(Point3 base, Vector3 axis, bool imprint, double tol) {
  const auto box_faces = test::faces_of(test::box({0, 0, 0}, {10, 10, 10}));
  const auto cylinder_faces = test::faces_of(modeling::make_cylinder(base, axis, 2, 5).value());
  std::optional<CoplanarSplit> split;
  if (imprint) split = split_coplanar_faces(box_faces, cylinder_faces, tol);
  if (imprint && !split) throw std::runtime_error("no coplanar split");
  const auto plane_of = [](const topology::Face& f) {
    return f.surface_cell.with([](const geometry::Surface& s) { return geometry::surface_plane(s); });
  };
  PlaneContact out;
  const std::vector<topology::Face>& first = split ? split->first : box_faces;
  const std::vector<MeshedFace> first_meshed = test::meshed(first, tol);
  for (std::size_t k = 0; k < first.size(); ++k) {
    const auto plane = plane_of(first[k]);
    if (plane && std::abs(plane->o.z - 10.0) < 1e-12 && std::abs(plane->p.z - 10.0) < 1e-12 &&
        std::abs(plane->q.z - 10.0) < 1e-12) {
      out.planes.emplace_back(*plane, first_meshed.at(k));
    }
  }
  const std::vector<topology::Face>& second = split ? split->second : cylinder_faces;
  const std::vector<MeshedFace> second_meshed = test::meshed(second, tol);
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (!plane_of(second[k])) out.curved.push_back(second_meshed.at(k));
  }
  return out;
}

// A cylinder standing on the box's top meets it along its rim: where the
// coplanar split has made the rim an edge of the top's pieces, along both
// faces' boundaries (no curve); on the whole top, inside the top face. A
// cylinder sunk into the box crosses the top through its side; one lifted
// off it meets nothing; one lying on it along a line touches it in the
// top's middle, tangent.
TEST(ApartOperands, PlaneMetAlongBothBoundaries) {
  struct Case {
    const char* name;
    Point3 base;
    Vector3 axis;
    bool imprint;
    bool along_boundaries;
  };
  const Case cases[] = {
      {"standing, top divided", {5, 5, 10}, {0, 0, 1}, true, true},
      {"standing, top whole", {5, 5, 10}, {0, 0, 1}, false, false},
      {"sunk", {5, 5, 9}, {0, 0, 1}, false, false},
      {"lifted", {5, 5, 10.5}, {0, 0, 1}, false, true},
      {"lying", {2.5, 5, 12}, {1, 0, 0}, false, false},
  };
  const double tol = 0.01;
  const double tau = 2 * tol;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaneContact contact = plane_contact(c.base, c.axis, c.imprint, tol);
    ASSERT_EQ(contact.planes.size(), c.imprint ? 2u : 1u);
    ASSERT_FALSE(contact.curved.empty());
    bool all = true;
    for (const auto& [plane, plane_face] : contact.planes) {
      const BoundaryIndex plane_boundary(plane_face);
      for (const MeshedFace& side : contact.curved) {
        const BoundaryIndex side_boundary(side);
        all = side.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
          return meets_plane_along_boundaries(plane, *m, plane_boundary, side_boundary, tau);
        }) && all;
      }
    }
    EXPECT_EQ(all, c.along_boundaries);
  }
}

// A plane that is no plane, or a position that is not a number, proves
// nothing.
TEST(ApartOperands, PlaneContactOfBadValues) {
  const double tol = 0.01;
  const PlaneContact contact = plane_contact({5, 5, 10.5}, {0, 0, 1}, false, tol);
  const BoundaryIndex plane_boundary(contact.planes.front().second);
  const BoundaryIndex side_boundary(contact.curved.front());
  mesh::IndexedMesh m = *contact.curved.front().mesh->copy();
  const geometry::Plane top{{0, 0, 10}, {1, 0, 10}, {0, 1, 10}};
  EXPECT_TRUE(meets_plane_along_boundaries(top, m, plane_boundary, side_boundary, 2 * tol));
  EXPECT_FALSE(meets_plane_along_boundaries({{0, 0, 10}, {1, 0, 10}, {2, 0, 10}}, m, plane_boundary,
                                            side_boundary, 2 * tol));
  EXPECT_FALSE(meets_plane_along_boundaries(top, m, plane_boundary, side_boundary, 0.0));
  m.positions.front().x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(meets_plane_along_boundaries(top, m, plane_boundary, side_boundary, 2 * tol));
}

// Balls against balls by their centres and radii; a ball whose faces face
// inwards (a cut's tool) is the space outside it. Spheres within the gap,
// crossing or on one sphere, and operands with a face on another surface
// tell nothing.
TEST(ApartOperands, SphereOperandSides) {
  struct Case {
    const char* name;
    Point3 centre;
    double radius;
    bool inward;  // the second ball's faces face inwards
    std::optional<std::pair<bool, bool>> sides;
  };
  const double gap = 0.04;
  const Case cases[] = {
      {"apart", {6, 0, 0}, 2, false, std::pair{false, false}},
      {"apart, outside the second", {6, 0, 0}, 2, true, std::pair{true, false}},
      {"second inside", {0.5, 0, 0}, 1, false, std::pair{false, true}},
      {"second inside, inwards", {0.5, 0, 0}, 1, true, std::pair{true, true}},
      {"first inside", {0.5, 0, 0}, 5, false, std::pair{true, false}},
      {"first inside, inwards", {0.5, 0, 0}, 5, true, std::pair{false, false}},
      {"crossing", {3, 0, 0}, 2, false, std::nullopt},
      {"apart by less than the gap", {5.03, 0, 0}, 2, false, std::nullopt},
      {"inside by less than the gap", {1.97, 0, 0}, 1, false, std::nullopt},
      {"one sphere", {0, 0, 0}, 3, false, std::nullopt},
  };
  const auto first = test::faces_of(modeling::make_sphere({0, 0, 0}, 3).value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<topology::Face> second = test::faces_of(modeling::make_sphere(c.centre, c.radius).value());
    if (c.inward) {
      for (topology::Face& f : second) f.orientation = !f.orientation;
    }
    const auto sides = sphere_operand_sides(first, second, 10.0, gap);
    ASSERT_EQ(sides.has_value(), c.sides.has_value());
    if (!sides) continue;
    EXPECT_EQ(sides->first_inside, c.sides->first);
    EXPECT_EQ(sides->second_inside, c.sides->second);
  }
  const auto box_faces = test::faces_of(test::box({5, 5, 5}, {6, 6, 6}));
  EXPECT_FALSE(sphere_operand_sides(first, box_faces, 10.0, gap));
  // Faces of one ball facing both ways lie on no one operand's sphere.
  std::vector<topology::Face> mixed = test::faces_of(modeling::make_sphere({6, 0, 0}, 1).value());
  mixed.front().orientation = !mixed.front().orientation;
  EXPECT_FALSE(sphere_operand_sides(first, mixed, 10.0, gap));
  EXPECT_FALSE(sphere_operand_sides(first, {}, 10.0, gap));
}

api::BodyHandle torus(Point3 c, Vector3 axis, Vector3 x, double big, double r) {
  const sections::PlaneFrame frame{c, x, axis, core::cross(x, axis)};
  const auto face =
      modeling::face_from_profile(frame, sections::profile::Circle{{big, 0}, r}, {}).value();
  return modeling::revolve(face, c, axis, 360).value();
}

double volume_of(const api::BodyHandle& body) { return adapter::body_mass_properties(body)->volume; }

// Pairs that never meet (their boxes overlap), and pairs one inside the
// other, against the closed forms of their volumes: the union holds both
// (or the outer one), the intersection nothing (or the inner one), a cut
// the body (or the body with the tool's hollow, or nothing).
TEST(ApartOperands, BooleansOfOperandsThatDoNotMeet) {
  struct Case {
    const char* name;
    api::BodyHandle a;
    api::BodyHandle b;
    double va;
    double vb;
    bool nested;  // b inside a
  };
  const auto ball_volume = [](double r) { return 4.0 / 3.0 * kPi * r * r * r; };
  const double o = 1.9;
  const double near = 2.1 / std::sqrt(3.0);
  const std::vector<Case> cases = {
      {"balls apart", modeling::make_sphere({0, 0, 0}, 1).value(), modeling::make_sphere({o, o, o}, 1).value(),
       ball_volume(1), ball_volume(1), false},
      {"balls 0.1 apart", modeling::make_sphere({0, 0, 0}, 1).value(),
       modeling::make_sphere({near, near, near}, 1).value(), ball_volume(1), ball_volume(1), false},
      {"unlike balls apart", modeling::make_sphere({0, 0, 0}, 3).value(),
       modeling::make_sphere({2.5, 2.5, 0.5}, 0.5).value(), ball_volume(3), ball_volume(0.5), false},
      {"box in the torus's hole", torus({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2, 0.5),
       test::box({-0.5, -0.5, -0.4}, {0.5, 0.5, 0.4}), 2 * kPi * kPi * 2 * 0.25, 0.8, false},
      {"cylinder beside a ball", modeling::make_cylinder({0, 0, -2}, {0, 0, 1}, 1, 4).value(),
       modeling::make_sphere({2.5, 2.5, 0}, 2).value(), kPi * 4, ball_volume(2), false},
      {"ball in a ball", modeling::make_sphere({0, 0, 0}, 3).value(), modeling::make_sphere({0.5, 0, 0}, 1).value(),
       ball_volume(3), ball_volume(1), true},
      {"ball in a torus's tube", torus({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 3, 1),
       modeling::make_sphere({0, 3, 0}, 0.6).value(), 2 * kPi * kPi * 3, ball_volume(0.6), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double scale = std::max(c.va, c.vb);
    // An expected volume of 0: a solid without shells.
    const auto check = [&](BooleanOp op, bool swap, double expected) {
      SCOPED_TRACE(testing::Message() << boolean_op_word(op) << (swap ? " swapped" : ""));
      const auto r = boolean(swap ? c.b : c.a, swap ? c.a : c.b, op);
      ASSERT_TRUE(r) << r.error().message;
      const topology::Solid& solid = test::solid(*r);
      if (expected == 0.0) {
        EXPECT_TRUE(solid.boundaries.empty());
        return;
      }
      EXPECT_TRUE(adapter::check_solid_validity(solid).valid);
      EXPECT_NEAR(volume_of(*r), expected, 1e-6 * scale);
    };
    if (!c.nested) {
      EXPECT_NEAR(volume_of(c.a), c.va, 1e-6 * scale);
      EXPECT_NEAR(volume_of(c.b), c.vb, 1e-6 * scale);
      for (const bool swap : {false, true}) {
        check(BooleanOp::Union, swap, c.va + c.vb);
        check(BooleanOp::Intersect, swap, 0.0);
        check(BooleanOp::Cut, swap, swap ? c.vb : c.va);
      }
    } else {
      for (const bool swap : {false, true}) {
        check(BooleanOp::Union, swap, c.va);
        check(BooleanOp::Intersect, swap, c.vb);
      }
      check(BooleanOp::Cut, false, c.va - c.vb);
      // The tool holds the whole body: nothing is left.
      check(BooleanOp::Cut, true, 0.0);
    }
  }
}

}  // namespace lv::boolean::apart_operands_test
