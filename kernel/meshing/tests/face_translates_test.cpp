#include "kernel/meshing/face_translates.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

// A 2 x 2 square patch at `at` whose middle rises by `rise`: a quadratic
// net (rational with a heavier middle where asked) whose borders are
// straight, bounded by the four lines between its corners.
topology::Face bump_face(core::Vector3 at, bool rational, double rise = 0.5, double size = 2.0) {
  const auto point = [&](int i, int j) {
    return core::Point3{i * size / 2 + at.x, j * size / 2 + at.y, (i == 1 && j == 1 ? rise : 0.0) + at.z};
  };
  const geometry::KnotVec knots{{0, 0, 0, 1, 1, 1}};
  geometry::Surface surface = geometry::Plane{};
  if (rational) {
    geometry::NurbsSurface net;
    net.knot_vecs = {knots, knots};
    for (int i = 0; i < 3; ++i) {
      auto& row = net.control_points.emplace_back();
      for (int j = 0; j < 3; ++j) {
        const double w = i == 1 && j == 1 ? 2.0 : 1.0;
        const core::Point3 p = point(i, j);
        row.push_back({p.x * w, p.y * w, p.z * w, w});
      }
    }
    surface = net;
  } else {
    geometry::BsplineSurface<core::Point3> net;
    net.knot_vecs = {knots, knots};
    for (int i = 0; i < 3; ++i) {
      auto& row = net.control_points.emplace_back();
      for (int j = 0; j < 3; ++j) row.push_back(point(i, j));
    }
    surface = net;
  }
  testing::Polyhedron corners({point(0, 0), point(2, 0), point(2, 2), point(0, 2)});
  return corners.face(std::vector<std::vector<std::size_t>>{{0, 1, 2, 3}}, true, surface);
}

// Offsets whose sums round differently from one copy to the next.
const std::vector<core::Vector3> kOffsets = {{0.7, 0.45, 0.1}, {10.1, 0.3, 0.1}, {23.7, -5.9, 1.3}, {1e3 / 3, 7.0 / 3, 0.1}};

// Copies of two bumps (polynomial and rational) at each offset and of a
// box at its x, the faces of one offset after those of the last.
std::vector<topology::Face> translated_faces() {
  std::vector<topology::Face> faces;
  for (const core::Vector3& at : kOffsets) {
    faces.push_back(bump_face(at, false));
    faces.push_back(bump_face(at + core::Vector3{3, 0, 0}, true));
    for (const topology::Face& f : testing::box_shell(1.5, at.x + 7).faces) faces.push_back(f);
  }
  return faces;
}

std::vector<std::vector<MeshedEdge>> wires_of(const MeshedFace& face) { return face.wires; }

TEST(FaceTranslates, EachCopyGoesWithTheFirstFaceItTranslates) {
  const std::vector<topology::Face> faces = translated_faces();
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const MeshedShell meshed = tessellate_faces(faces, params);
  std::vector<std::vector<std::vector<MeshedEdge>>> wires;
  for (const MeshedFace& f : meshed.faces) wires.push_back(wires_of(f));
  const std::size_t per_copy = 8;
  ASSERT_EQ(faces.size(), per_copy * kOffsets.size());
  const auto translates = face_translates(faces, wires, std::vector<bool>(faces.size(), true));
  for (std::size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "face " << i);
    if (i < per_copy) {
      EXPECT_FALSE(translates[i].has_value());
      continue;
    }
    ASSERT_TRUE(translates[i].has_value());
    EXPECT_EQ(translates[i]->source, i % per_copy);
    // The boxes are moved along x alone.
    const core::Vector3 at = kOffsets[i / per_copy] - kOffsets[0];
    const core::Vector3 expected = i % per_copy < 2 ? at : core::Vector3{at.x, 0, 0};
    EXPECT_NEAR(translates[i]->offset.x, expected.x, 1e-12);
    EXPECT_NEAR(translates[i]->offset.y, expected.y, 1e-12);
    EXPECT_NEAR(translates[i]->offset.z, expected.z, 1e-12);
  }
  // A face left out stays on its own, and so does every copy of it, the
  // first of the rest becoming their source.
  std::vector<bool> eligible(faces.size(), true);
  eligible[0] = false;
  const auto without_first = face_translates(faces, wires, eligible);
  EXPECT_FALSE(without_first[0].has_value());
  EXPECT_FALSE(without_first[per_copy].has_value());
  for (std::size_t k = 2; k < kOffsets.size(); ++k) {
    ASSERT_TRUE(without_first[k * per_copy].has_value());
    EXPECT_EQ(without_first[k * per_copy]->source, per_copy);
  }
}

TEST(FaceTranslates, FacesThatAreNoTranslatesAreNotMatched) {
  struct Case {
    const char* what;
    topology::Face other;
  };
  const core::Vector3 at{5.3, -2.1, 0.7};
  const Case cases[] = {
      {"a higher middle", bump_face(at, false, 0.5 + 1e-7)},
      {"a larger patch", bump_face(at, false, 0.5, 2.0 + 1e-7)},
      {"the rational net", bump_face(at, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<topology::Face> faces{bump_face({0, 0, 0}, false), c.other};
    TessellationParams params;
    params.chord_tolerance = 0.01;
    const MeshedShell meshed = tessellate_faces(faces, params);
    const std::vector<std::vector<std::vector<MeshedEdge>>> wires{meshed.faces[0].wires, meshed.faces[1].wires};
    const auto translates = face_translates(faces, wires, {true, true});
    EXPECT_FALSE(translates[1].has_value());
  }
  // The same face reversed.
  topology::Face reversed = bump_face(at, false);
  reversed.orientation = !reversed.orientation;
  const std::vector<topology::Face> faces{bump_face({0, 0, 0}, false), reversed};
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const MeshedShell meshed = tessellate_faces(faces, params);
  const std::vector<std::vector<std::vector<MeshedEdge>>> wires{meshed.faces[0].wires, meshed.faces[1].wires};
  EXPECT_FALSE(face_translates(faces, wires, {true, true})[1].has_value());
}

// The pass that places translates: each copy's mesh is its source's moved,
// lies on its own surface, holds its own polylines' points as they are, and
// is not remembered (the memo keeps each face's own mesh).
TEST(FaceTranslates, PlacedMeshesLieOnTheirFacesAndMeetTheirPolylines) {
  forget_face_meshes();
  const std::vector<topology::Face> faces = translated_faces();
  TessellationParams params;
  params.chord_tolerance = 0.01;
  TessellationParams placing = params;
  placing.place_translates = true;
  const MeshedShell own = tessellate_faces(faces, params);
  const MeshedShell placed = tessellate_faces(faces, placing);
  const std::size_t per_copy = 8;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "face " << i);
    const auto mesh = placed.faces[i].mesh->copy();
    ASSERT_TRUE(mesh.has_value());
    ASSERT_FALSE(mesh->triangles.empty());
    if (i < per_copy) {
      // A source keeps its own mesh, bit for bit.
      EXPECT_EQ(*mesh, *own.faces[i].mesh->copy());
      EXPECT_TRUE(placed.faces[i].mesh->key().has_value());
      continue;
    }
    EXPECT_FALSE(placed.faces[i].mesh->key().has_value());
    const auto source = placed.faces[i % per_copy].mesh->copy();
    EXPECT_EQ(mesh->triangles, source->triangles);
    EXPECT_EQ(mesh->uvs, source->uvs);
    const geometry::Surface surface = faces[i].surface();
    for (std::size_t k = 0; k < mesh->positions.size(); ++k) {
      const core::Point3 at = geometry::surface_subs(surface, mesh->uvs[k].x, mesh->uvs[k].y);
      ASSERT_LT(core::magnitude(at - mesh->positions[k]), 1e-9) << "vertex " << k;
    }
    // Every point of the face's own polylines is a vertex of its mesh, as it
    // is of the mesh the face makes on its own.
    for (const auto& wire : placed.faces[i].wires) {
      for (const MeshedEdge& edge : wire) {
        for (const core::Point3& p : edge.polyline->copy_points()) {
          EXPECT_NE(std::find(mesh->positions.begin(), mesh->positions.end(), p), mesh->positions.end());
        }
      }
    }
  }
  // The copies' own meshes are what the memo holds: a copy meshed alone
  // afterwards is its own mesh, not the moved one.
  const std::vector<topology::Face> alone{faces[per_copy + 1]};
  EXPECT_EQ(*tessellate_faces(alone, params).faces[0].mesh->copy(), *own.faces[per_copy + 1].mesh->copy());
}

TEST(FaceTranslates, PiecesOfShellsThatAreTranslates) {
  // One shell of boxes at x = 0, 7.3 and 1e3 / 3 (whose sums round
  // differently), a larger box and a void box between them, and a second
  // shell with another copy of the first box and of the void.
  const double third = 1e3 / 3;
  topology::Shell mixed;
  const std::vector<topology::Shell> parts = {testing::box_shell(1.5), testing::box_shell(1.5 + 1e-7, 3.0),
                                              testing::box_shell(1.5, 7.3), testing::void_box_shell(1.5, 11.0),
                                              testing::box_shell(1.5, third)};
  for (const topology::Shell& part : parts) {
    for (const topology::Face& f : part.faces) mixed.faces.push_back(f);
  }
  topology::Shell other;
  for (const topology::Shell& part : {testing::void_box_shell(1.5, -20.0), testing::box_shell(1.5, -40.0)}) {
    for (const topology::Face& f : part.faces) other.faces.push_back(f);
  }
  const std::vector<topology::Shell> shells{mixed, other};
  const std::vector<ShellPiece> pieces = shell_pieces(shells);
  ASSERT_EQ(pieces.size(), 7u);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    EXPECT_EQ(pieces[p].shell, p < 5 ? 0u : 1u);
    const std::size_t first = (p < 5 ? p : p - 5) * 6;
    EXPECT_EQ(pieces[p].faces, (std::vector<std::size_t>{first, first + 1, first + 2, first + 3, first + 4, first + 5}));
  }
  const auto translates = piece_translates(shells, pieces);
  ASSERT_EQ(translates.size(), pieces.size());
  struct Expected {
    std::optional<std::size_t> source;
    double dx;
  };
  const Expected expected[] = {{}, {}, {0, 7.3}, {}, {0, third}, {3, -31.0}, {0, -40.0}};
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    SCOPED_TRACE(::testing::Message() << "piece " << p);
    ASSERT_EQ(translates[p].has_value(), expected[p].source.has_value());
    if (!translates[p]) continue;
    EXPECT_EQ(translates[p]->source, *expected[p].source);
    EXPECT_NEAR(translates[p]->offset.x, expected[p].dx, 1e-12);
    EXPECT_EQ(translates[p]->offset.y, 0.0);
    EXPECT_EQ(translates[p]->offset.z, 0.0);
  }
}

}  // namespace
}  // namespace lv::meshing
