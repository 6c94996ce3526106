#include "kernel/meshing/face_mesh_memo.hpp"

#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_mesh_append.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

using testing::meshes_of;

// A face met again takes the mesh made the first time, the same mesh bit
// for bit; a face that differs in anything the mesh depends on is meshed
// afresh.
TEST(FaceMeshMemo, SameFacesSameMeshesOthersMeshedAfresh) {
  forget_face_meshes();
  const auto shell = testing::cylinder_shell(5, 8);
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const auto first = meshes_of(tessellate_faces(shell.faces, params));
  // Other faces of the same content (copies in new cells) and the same
  // faces again.
  const auto copy = testing::cylinder_shell(5, 8);
  EXPECT_EQ(meshes_of(tessellate_faces(copy.faces, params)), first);
  EXPECT_EQ(meshes_of(tessellate_faces(shell.faces, params)), first);
  // What each key depends on.
  const auto key = [&](const topology::Face& f, const TessellationParams& p, bool robust) {
    return *face_mesh_key(f, p, robust);
  };
  const topology::Face& side = shell.faces.at(0);
  TessellationParams finer = params;
  finer.chord_tolerance = 0.005;
  TessellationParams by_ends = params;
  by_ends.extrusions_by_ends = true;
  topology::Face flipped = side;
  flipped.orientation = !flipped.orientation;
  const auto wider = testing::cylinder_shell(5.0000001, 8);
  // A near region, and the same region with a tier beyond it, each tier's
  // far tolerance its own.
  TessellationParams near = params;
  near.near = NearRegion{{-1, -1, -1}, {1, 1, 1}, 0.05};
  TessellationParams tiered = near;
  tiered.near->beyond = std::make_shared<const NearRegion>(NearRegion{{-2, -2, -2}, {2, 2, 2}, 0.4});
  TessellationParams other_tier = tiered;
  other_tier.near->beyond = std::make_shared<const NearRegion>(NearRegion{{-2, -2, -2}, {2, 2, 2}, 0.8});
  const auto base = key(side, params, false);
  EXPECT_EQ(key(copy.faces.at(0), params, false), base);
  const std::vector<geometry::WideDigest> others = {
      key(side, finer, false),      key(side, by_ends, false),      key(side, params, true),
      key(flipped, params, false),  key(wider.faces.at(0), params, false), key(shell.faces.at(1), params, false),
      key(side, near, false),       key(side, tiered, false),       key(side, other_tier, false)};
  for (std::size_t i = 0; i < others.size(); ++i) {
    EXPECT_FALSE(others[i] == base) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(others[i] == others[j]) << j << " and " << i;
  }
  // The other radius meshes afresh to its own points.
  const auto other = meshes_of(tessellate_faces(wider.faces, params));
  ASSERT_TRUE(other[0] && first[0]);
  EXPECT_NE(other[0]->positions, first[0]->positions);
  // While a trace is on, faces are meshed as they come (no key).
  ::setenv("KN_MESH_TRACE", "", 1);
  EXPECT_FALSE(face_mesh_key(side, params, false));
  ::unsetenv("KN_MESH_TRACE");
  forget_face_meshes();
}

// A face's display triangles are those append_face_mesh makes of its mesh
// for its orientation, remembered by the key its slot holds: the same
// buffers for the face met again, those of the face reversed for the other
// orientation, and a slot without a key (or a face whose slot was replaced
// by one) has its own mesh's triangles, not those of the key.
TEST(FaceMeshMemo, DisplayTrianglesFollowTheSlotsMesh) {
  forget_face_meshes();
  const auto shell = testing::cylinder_shell(5, 8);
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const auto made = [](const MeshedFace& face) {
    api::MeshBuffers out;
    if (const auto mesh = face.mesh->copy()) append_face_mesh(out, *mesh, face.orientation);
    return out;
  };
  const MeshedShell first = tessellate_faces(shell.faces, params);
  const MeshedShell again = tessellate_faces(shell.faces, params);
  for (std::size_t f = 0; f < first.faces.size(); ++f) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(first.faces[f].mesh->key());
    EXPECT_EQ(*face_display_part(first.faces[f]), made(first.faces[f]));
    EXPECT_EQ(*face_display_part(again.faces[f]), made(first.faces[f]));
    MeshedFace reversed = again.faces[f];
    reversed.orientation = !reversed.orientation;
    EXPECT_EQ(*face_display_part(reversed), made(reversed));
    EXPECT_NE(*face_display_part(reversed), made(first.faces[f]));
  }
  MeshedFace replaced = first.faces.at(0);
  replaced.mesh = std::make_shared<FaceMeshSlot>(FaceMesh{});
  EXPECT_EQ(face_display_part(replaced)->triangle_count(), 0u);
  MeshedFace unkeyed = first.faces.at(0);
  unkeyed.mesh = std::make_shared<FaceMeshSlot>(first.faces.at(1).mesh->copy());
  EXPECT_EQ(*face_display_part(unkeyed), made(unkeyed));
  forget_face_meshes();
}

// A body's face digests are the faces' content digests, each taken once and
// kept in its memo for whoever asks next; a seeded digest is read as it
// was seeded, and a solid without a memo keeps none.
TEST(FaceMeshMemo, FaceDigestsKeptWithTheBody) {
  const auto shell = testing::cylinder_shell(5, 8);
  const topology::Solid solid = topology::Solid::make({shell});
  const topology::SolidMemo memo;
  EXPECT_FALSE(kept_face_digests(&memo));
  EXPECT_FALSE(solid_face_digests(solid, nullptr));
  const auto digests = solid_face_digests(solid, &memo);
  ASSERT_TRUE(digests);
  ASSERT_EQ(digests->size(), shell.faces.size());
  EXPECT_EQ(kept_face_digests(&memo), digests);
  for (std::size_t n = 0; n < shell.faces.size(); ++n) {
    EXPECT_FALSE(digests->known(n));
    EXPECT_EQ(digests->of(n, shell.faces[n]), face_content_digest(shell.faces[n]));
    EXPECT_EQ(digests->known(n), face_content_digest(shell.faces[n]));
  }
  const geometry::WideDigest seeded{7, 11};
  const topology::SolidMemo other;
  const auto table = solid_face_digests(solid, &other);
  table->seed(1, seeded);
  EXPECT_EQ(table->of(1, shell.faces[1]), seeded);
  EXPECT_FALSE(table->known(0));
  // Beyond the table, a face is digested as it is.
  EXPECT_EQ(table->of(shell.faces.size(), shell.faces[0]), face_content_digest(shell.faces[0]));
}

// The exact integrals of a face met again are those integrated the first
// time, and a face integrated about another point is integrated afresh.
TEST(FaceMeshMemo, IntegralsOfFacesMetAgain) {
  forget_face_meshes();
  const auto shell = testing::cylinder_shell(5, 8);
  const auto copy = testing::cylinder_shell(5, 8);
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    SCOPED_TRACE(::testing::Message() << "face " << f);
    const auto direct = exact_face_integrals(shell.faces[f], {1, 2, 3});
    ASSERT_TRUE(direct);
    for (const auto& face : {shell.faces[f], copy.faces[f]}) {
      const auto remembered = remembered_face_integrals(face, {1, 2, 3});
      ASSERT_TRUE(remembered);
      EXPECT_EQ(remembered->volume, direct->volume);
      EXPECT_EQ(remembered->area, direct->area);
    }
    const auto elsewhere = remembered_face_integrals(shell.faces[f], {1, 2, 4});
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->volume, exact_face_integrals(shell.faces[f], {1, 2, 4})->volume);
  }
  forget_face_meshes();
}

// A face whose loops were walked before (as loops of another face: the
// plate's top before one more hole was cut) integrates to the same sums,
// bit for bit, as one integrated with nothing remembered; a loop walked
// about another point, or the other way round, is walked afresh. A face
// whose edge curves another face's walk evaluated (the hole's wall after
// the plate's top) takes their node points and gives the same sums too.
TEST(FaceMeshMemo, LoopsMetAgainInAnotherFace) {
  const topology::Shell plate = testing::perforated_plate_shell(40, 20, 2, 4, 1, 3);
  const topology::Face& top = plate.faces.at(plate.faces.size() - 5);
  ASSERT_EQ(top.boundaries.size(), 5u);
  const topology::Face& wall = plate.faces.at(0);
  ASSERT_EQ(wall.boundaries.size(), 2u);
  // The same plane with the outline and the first two holes.
  const topology::Face fewer =
      topology::Face::try_new({top.boundaries[0], top.boundaries[1], top.boundaries[2]}, top.surface()).value();
  topology::Face flipped = top;
  flipped.orientation = false;
  // The disc inside the first hole: its edges in the same order, each
  // used the other way (the same curves walked the other way round).
  topology::Wire around;
  for (const topology::Edge& e : top.boundaries[1].edges) around.edges.push_back(e.inverse());
  const topology::Face disc = topology::Face::try_new({around}, top.surface()).value();
  // The same loops on the same plane parametrised from another corner.
  const auto plane = std::get<geometry::Plane>(static_cast<const geometry::Surface::variant&>(top.surface()));
  const topology::Face recharted =
      topology::Face::try_new(top.boundaries, geometry::Plane{plane.p, plane.p + (plane.q - plane.o), plane.o})
          .value();
  const core::Point3 here{1, 2, 3};
  const core::Point3 there{-4, 5, 1};
  struct Case {
    const char* name;
    const topology::Face* face;
    core::Point3 reference;
  };
  const Case cases[] = {{"fewer holes", &fewer, here},   {"all holes", &top, here},
                        {"another point", &top, there}, {"reversed", &flipped, here},
                        {"fewer, reversed", &fewer, there}, {"disc", &disc, here},
                        {"another chart", &recharted, here}, {"wall", &wall, there}};
  std::vector<SurfaceIntegrals> cold;
  for (const Case& c : cases) {
    forget_face_meshes();
    const auto sums = exact_face_integrals(*c.face, c.reference);
    ASSERT_TRUE(sums) << c.name;
    cold.push_back(*sums);
  }
  forget_face_meshes();
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      SCOPED_TRACE(::testing::Message() << cases[k].name << " round " << round);
      const auto sums = exact_face_integrals(*cases[k].face, cases[k].reference);
      ASSERT_TRUE(sums);
      EXPECT_EQ(sums->volume, cold[k].volume);
      EXPECT_EQ(sums->area, cold[k].area);
      EXPECT_EQ(sums->moment.x, cold[k].moment.x);
      EXPECT_EQ(sums->moment.y, cold[k].moment.y);
      EXPECT_EQ(sums->moment.z, cold[k].moment.z);
    }
  }
  forget_face_meshes();
}

// An edge between its curve's ends, in a cell of its own.
topology::Edge edge_over(const geometry::Curve& curve) {
  return topology::Edge::make(topology::Vertex(geometry::curve_front(curve)), topology::Vertex(geometry::curve_back(curve)),
                              curve);
}

// An edge divided again takes the polyline made the first time, bit for bit,
// and each curve and setting keeps its own: every case is divided cold, then
// again after all the others, and must match the plain division each time.
TEST(FaceMeshMemo, EdgeDivisionsMetAgain) {
  forget_face_meshes();
  const geometry::Curve quarter = testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4.0, 0.0, std::numbers::pi / 2);
  const geometry::Curve half = testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4.0, 0.0, std::numbers::pi);
  const geometry::Curve moved = testing::arc({1e-9, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4.0, 0.0, std::numbers::pi / 2);
  const geometry::Curve parabola = *geometry::bspline_curve_new(geometry::bezier_knot_vector(2),
                                                                std::vector<core::Point3>{{0, 0, 0}, {1, 2, 0}, {2, 0, 0}});
  const geometry::Curve polygon = *geometry::bspline_curve_new(
      *geometry::knot_vector_try_from_sorted({0, 0, 0.5, 1, 1}), std::vector<core::Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  const geometry::Curve line = geometry::Line{{0, 0, 0}, {3, 0, 0}};
  struct Case {
    const geometry::Curve* curve;
    std::optional<double> angle_limit;
    double chord;
  };
  const Case cases[] = {
      {&quarter, std::nullopt, 0.01}, {&quarter, std::nullopt, 0.001}, {&quarter, 0.05, 0.01},
      {&quarter, 0.2, 0.01},          {&half, std::nullopt, 0.01},     {&moved, std::nullopt, 0.01},
      {&parabola, std::nullopt, 0.01}, {&parabola, 0.05, 0.01},        {&polygon, 0.05, 0.01},
      {&line, 0.05, 0.01},
  };
  // Each round makes its edges afresh, so the second round's keys come from
  // new cells of the same curves.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " case " << i);
      const Case& c = cases[i];
      EXPECT_EQ(remembered_edge_division(edge_over(*c.curve), c.angle_limit, c.chord),
                divide_edge_curve(*c.curve, c.angle_limit, c.chord));
    }
  }
  forget_face_meshes();
}

// An edge's division keyed by its cell's digest is the division of the
// curve the cell holds now, and the same polyline as another edge over the
// same curve gives.
TEST(FaceMeshMemo, EdgeDivisionFollowsTheEdgesCell) {
  forget_face_meshes();
  const geometry::Curve quarter = testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4.0, 0.0, std::numbers::pi / 2);
  const geometry::Curve wider = testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4.5, 0.0, std::numbers::pi / 2);
  const topology::Edge edge = topology::Edge::make(topology::Vertex({4, 0, 0}), topology::Vertex({0, 4, 0}), quarter);
  const auto plain = divide_edge_curve(quarter, std::nullopt, 0.01);
  EXPECT_EQ(remembered_edge_division(edge, std::nullopt, 0.01), plain);
  EXPECT_EQ(remembered_edge_division(edge_over(quarter), std::nullopt, 0.01), plain);
  edge.curve_cell.set(wider);
  EXPECT_EQ(remembered_edge_division(edge, std::nullopt, 0.01), divide_edge_curve(wider, std::nullopt, 0.01));
  forget_face_meshes();
}

topology::Edge& hole_edge(topology::Face& f) { return f.boundaries.at(1).edges.at(0); }

// The content digest every memo keys a face by: the same for the same
// content in other cells, another wherever one part of the content differs,
// and, for a face keyed before one of its cells was changed in place, the
// digest of the changed content (no digest kept by a cell outlives its
// value).
TEST(FaceMeshMemo, ContentDigestHoldsEveryPartOfTheFace) {
  const auto top_of = [](const topology::Shell& plate) {
    const topology::Face& top = plate.faces.at(plate.faces.size() - 5);
    EXPECT_EQ(top.boundaries.size(), 5u);
    return top;
  };
  const topology::Shell plate = testing::perforated_plate_shell(40, 20, 2, 4, 1, 3);
  const geometry::WideDigest base = face_content_digest(top_of(plate));
  EXPECT_EQ(face_content_digest(top_of(testing::perforated_plate_shell(40, 20, 2, 4, 1, 3))), base);
  struct Case {
    const char* name;
    void (*change)(topology::Face&);
  };
  const Case cases[] = {
      {"reversed", [](topology::Face& f) { f.orientation = !f.orientation; }},
      {"surface parametrised otherwise",
       [](topology::Face& f) {
         const auto plane = std::get<geometry::Plane>(static_cast<const geometry::Surface::variant&>(f.surface()));
         f.surface_cell.set(geometry::Plane{plane.p, plane.p + (plane.q - plane.o), plane.o});
       }},
      {"a hole's curve",
       [](topology::Face& f) {
         const topology::Edge& e = hole_edge(f);
         e.curve_cell.set(geometry::Line{e.vertices[0].point(), e.vertices[1].point()});
       }},
      {"a hole's edge used the other way", [](topology::Face& f) { hole_edge(f) = hole_edge(f).inverse(); }},
      {"a vertex moved",
       [](topology::Face& f) {
         const topology::Vertex& v = hole_edge(f).vertices[0];
         v.point_cell.set(v.point() + core::Vector3{0, 0, 1e-9});
       }},
      {"holes in another order", [](topology::Face& f) { std::swap(f.boundaries.at(1), f.boundaries.at(2)); }},
      {"a hole left out", [](topology::Face& f) { f.boundaries.pop_back(); }},
      {"an edge moved to the loop before",
       [](topology::Face& f) {
         f.boundaries.at(1).edges.push_back(f.boundaries.at(2).edges.front());
         f.boundaries.at(2).edges.pop_front();
       }},
      {"a loop from another edge",
       [](topology::Face& f) {
         auto& edges = f.boundaries.at(0).edges;
         edges.push_back(edges.front());
         edges.pop_front();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const topology::Shell keyed = testing::perforated_plate_shell(40, 20, 2, 4, 1, 3);
    topology::Face before = top_of(keyed);
    (void)face_content_digest(before);
    c.change(before);
    const topology::Shell cold = testing::perforated_plate_shell(40, 20, 2, 4, 1, 3);
    topology::Face fresh = top_of(cold);
    c.change(fresh);
    const geometry::WideDigest changed = face_content_digest(fresh);
    EXPECT_FALSE(changed == base);
    EXPECT_EQ(face_content_digest(before), changed);
    TessellationParams params;
    EXPECT_EQ(*face_mesh_key(before, params, false), *face_mesh_key(fresh, params, false));
  }
  // Which uses share a cell: one edge used twice against two edges of the
  // same curve, and a vertex shared against two vertices at one point.
  const topology::Vertex a({0, 0, 0});
  const topology::Vertex b({1, 0, 0});
  const geometry::Curve ab = geometry::Line{{0, 0, 0}, {1, 0, 0}};
  const topology::Edge once = topology::Edge::make(a, b, ab);
  const topology::Edge again = topology::Edge::make(a, b, ab);
  const topology::Edge apart = topology::Edge::make(topology::Vertex({0, 0, 0}), b, ab);
  const auto face_of = [](std::initializer_list<topology::Edge> edges) {
    topology::Face f = topology::Face::over_cell(topology::SharedCell<geometry::Surface>(
        geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    f.boundaries.push_back(topology::Wire{std::deque<topology::Edge>(edges)});
    return face_content_digest(f);
  };
  const geometry::WideDigest shared = face_of({once, once.inverse()});
  EXPECT_FALSE(face_of({once, again.inverse()}) == shared);
  EXPECT_FALSE(face_of({once, apart.inverse()}) == face_of({once, again.inverse()}));
  EXPECT_EQ(face_of({again, again.inverse()}), shared);
  // Which earlier cell a use shares.
  const topology::Edge other = topology::Edge::make(a, b, geometry::Line{{0, 0, 0}, {1, 0, 0}});
  EXPECT_FALSE(face_of({once, other, once}) == face_of({once, other, other}));
  EXPECT_FALSE(face_of({once, again}) == face_of({once, topology::Edge::make(b, a, ab)}));
}

}  // namespace
}  // namespace lv::meshing
