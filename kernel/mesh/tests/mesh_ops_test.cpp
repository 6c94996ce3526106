#include "kernel/mesh/mesh_ops.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>

#include "kernel/core/fault.hpp"

#include "kernel/mesh/tests/test_meshes.hpp"

namespace lv::mesh {
namespace {

StandardVertex cn(std::uint32_t i) { return StandardVertex{i, i, i}; }

// A triangle in the z = 0 plane, counter-clockwise seen from +z, with all
// three normals given.
IndexedMesh flat_triangle(double normal_z) {
  IndexedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.uvs = {{0, 0}, {1, 0}, {0, 1}};
  m.normals = {{0, 0, normal_z}, {0, 0, normal_z}, {0, 0, normal_z}};
  m.triangles.push_back({cn(0), cn(1), cn(2)});
  return m;
}

TEST(AlignMeshOrientation, InvertsOnlyMeshesWoundAgainstTheirNormals) {
  IndexedMesh against = flat_triangle(-1.0);
  align_mesh_orientation(against);
  EXPECT_EQ(against.normals[0].z, 1.0);
  EXPECT_EQ(against.triangles[0], (MeshTriangle{cn(2), cn(1), cn(0)}));

  const IndexedMesh along = flat_triangle(1.0);
  IndexedMesh copy = along;
  align_mesh_orientation(copy);
  EXPECT_EQ(copy, along);

  // No normals at all, or corners without `nor`: never changed.
  IndexedMesh bare = flat_triangle(-1.0);
  for (auto& c : bare.triangles[0]) c.nor.reset();
  IndexedMesh bare_copy = bare;
  align_mesh_orientation(bare_copy);
  EXPECT_EQ(bare_copy, bare);
}

TEST(AlignMeshOrientation, NonFiniteFacesDoNotVote) {
  IndexedMesh m = flat_triangle(-1.0);
  // A second, degenerate face with a NaN position: its term is NaN.
  m.positions.push_back({std::numeric_limits<double>::quiet_NaN(), 0, 0});
  m.normals.push_back({0, 0, 1});
  m.uvs.push_back({0, 0});
  m.quads.push_back({cn(3), cn(0), cn(1), cn(2)});
  align_mesh_orientation(m);
  EXPECT_EQ(m.normals[0].z, 1.0);  // the finite triangle still decided
}

// The alignment summed face by face as for any polygon: the centre, the
// area normal about it and the corners' normals, non-finite terms left out.
double alignment_face_by_face(const IndexedMesh& mesh) {
  double total = 0.0;
  const auto add = [&](std::span<const StandardVertex> corners) {
    if (corners.empty()) return;
    lv::core::Vector3 g{};
    for (const auto& c : corners) g += lv::core::to_vector(corner_position(mesh, c));
    g = g / static_cast<double>(corners.size());
    const lv::core::Point3 centre = lv::core::to_point(g);
    lv::core::Vector3 n{}, m{};
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const auto& a = corner_position(mesh, corners[k]);
      const auto& b = corner_position(mesh, corners[(k + 1) % corners.size()]);
      n += lv::core::cross(a - centre, b - centre);
      if (corners[k].nor) m += mesh.normals.at(*corners[k].nor);
    }
    const double term = lv::core::dot(n, m);
    if (std::isfinite(term)) total += term;
  };
  for (const auto& f : mesh.triangles) add(f);
  for (const auto& f : mesh.quads) add(f);
  for (const auto& f : mesh.polygons) add(f);
  return total;
}

TEST(OrientationAlignment, SameSumAsFaceByFace) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(::testing::Message() << "seed=" << seed);
    std::mt19937 rng(seed);
    // Far from the origin and at many scales, where the order of the sums
    // shows in the last bits.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double offset = seed * 1234.5678;
    const double scale = std::ldexp(1.0, static_cast<int>(seed) * 7 - 14);
    IndexedMesh m;
    for (int i = 0; i < 60; ++i) {
      m.positions.push_back({offset + scale * unit(rng), -offset + scale * unit(rng), scale * unit(rng)});
      m.normals.push_back({unit(rng), unit(rng), unit(rng)});
    }
    m.positions[7] = {nan, 0, 0};
    m.positions[8] = {inf, 1, 0};
    m.normals[9] = {0, nan, 0};
    std::uniform_int_distribution<std::uint32_t> any(0, 59);
    for (int f = 0; f < 200; ++f) {
      MeshTriangle t{};
      for (auto& c : t) {
        c.pos = any(rng);
        if (any(rng) % 4 != 0) c.nor = any(rng);
      }
      m.triangles.push_back(t);
    }
    // Repeated corners, and quads and polygons beside the triangles.
    m.triangles.push_back({StandardVertex{3, {}, 3}, StandardVertex{3, {}, 4}, StandardVertex{5, {}, 5}});
    m.quads.push_back({cn(1), cn(2), cn(3), cn(4)});
    m.polygons.push_back({cn(5), cn(6), cn(10), cn(11), cn(12)});
    const double face_by_face = alignment_face_by_face(m);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(orientation_alignment(m)), std::bit_cast<std::uint64_t>(face_by_face))
        << orientation_alignment(m) << " " << face_by_face;
    // Each triangle alone: a sum of many terms hides the last bits of each.
    IndexedMesh one = m;
    one.quads.clear();
    one.polygons.clear();
    for (const MeshTriangle& t : m.triangles) {
      one.triangles = {t};
      const double alone = alignment_face_by_face(one);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(orientation_alignment(one)), std::bit_cast<std::uint64_t>(alone))
          << orientation_alignment(one) << " " << alone;
    }
  }
}

// A corner beyond the lists faults, each position of a triangle checked
// before its normals.
TEST(OrientationAlignment, CornersBeyondTheListsFault) {
  struct Case {
    MeshTriangle triangle;
    const char* text;
  };
  const Case cases[] = {
      {{cn(0), cn(1), StandardVertex{7, {}, {}}}, "mesh corner names a position beyond the positions list"},
      {{StandardVertex{0, {}, 9}, cn(1), StandardVertex{7, {}, {}}},
       "mesh corner names a position beyond the positions list"},
      {{cn(0), StandardVertex{1, {}, 9}, cn(2)}, "mesh corner names a normal beyond the normals list"},
  };
  for (const auto& c : cases) {
    IndexedMesh m = flat_triangle(1.0);
    m.triangles = {c.triangle};
    try {
      (void)orientation_alignment(m);
      ADD_FAILURE() << "no fault";
    } catch (const lv::core::KernelFault& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(MeshSlot, ReadsTheStoredMeshInPlace) {
  const MeshSlot slot(flat_triangle(1.0));
  // Every read sees the one stored mesh, not a copy of it.
  const IndexedMesh* first = slot.read([](const std::optional<IndexedMesh>& m) { return &*m; });
  const IndexedMesh* second = slot.read([](const std::optional<IndexedMesh>& m) { return &*m; });
  EXPECT_EQ(first, second);
  EXPECT_EQ(slot.read([](const std::optional<IndexedMesh>& m) { return m->triangles.size(); }), 1u);
  EXPECT_EQ(slot.copy(), flat_triangle(1.0));

  // A slot without a mesh differs from one holding an empty mesh.
  struct Case {
    MeshSlot slot;
    bool has_mesh;
  };
  const Case cases[] = {{MeshSlot(), false}, {MeshSlot(IndexedMesh{}), true}, {MeshSlot(flat_triangle(1.0)), true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.slot.has_mesh(), c.has_mesh);
    EXPECT_EQ(c.slot.copy().has_value(), c.has_mesh);
    EXPECT_EQ(c.slot.read([](const std::optional<IndexedMesh>& m) { return m.has_value(); }), c.has_mesh);
  }
}

struct Face {
  std::shared_ptr<const MeshSlot> mesh;
  bool orientation;
};

TEST(MeshOfFaces, MergesFacesHonouringOrientation) {
  IndexedMesh second = flat_triangle(1.0);
  for (auto& p : second.positions) p.z = 1.0;
  const std::vector<Face> faces = {
      {std::make_shared<MeshSlot>(flat_triangle(1.0)), true},
      {nullptr, true},
      {std::make_shared<MeshSlot>(), true},
      {std::make_shared<MeshSlot>(second), false},
  };
  const IndexedMesh merged = mesh_of_faces(faces);
  EXPECT_EQ(merged.positions.size(), 6u);
  ASSERT_EQ(merged.triangles.size(), 2u);
  EXPECT_EQ(merged.triangles[0], (MeshTriangle{cn(0), cn(1), cn(2)}));
  EXPECT_EQ(merged.triangles[1], (MeshTriangle{cn(5), cn(4), cn(3)}));
  EXPECT_EQ(merged.normals[3].z, -1.0);
  EXPECT_EQ(merged.positions[3].z, 1.0);

  const std::vector<Face> meshless = {{std::make_shared<MeshSlot>(), true}, {nullptr, false}};
  EXPECT_EQ(mesh_of_faces(meshless), IndexedMesh{});
}

}  // namespace
}  // namespace lv::mesh
