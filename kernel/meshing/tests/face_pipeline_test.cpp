#include "kernel/meshing/face_pipeline.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

TEST(FaceDrop, ReasonsAndReportLine) {
  FaceMesh with_triangle;
  with_triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const auto corner = [](std::uint32_t i) { return mesh::StandardVertex{i, std::nullopt, std::nullopt}; };
  with_triangle.triangles = {{corner(0), corner(1), corner(2)}};
  EXPECT_EQ(face_drop_reason(with_triangle, true), std::nullopt);
  EXPECT_EQ(face_drop_reason(FaceMesh{}, true), FaceMeshFailure::EmptyTessellation);
  EXPECT_EQ(face_drop_reason(std::nullopt, false), FaceMeshFailure::UnboundedDomain);
  EXPECT_EQ(face_drop_reason(std::nullopt, true), FaceMeshFailure::BoundaryProjectionFailed);

  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3, 1}};
  EXPECT_EQ(face_drop_line(torus, 4, FaceMeshFailure::BoundaryProjectionFailed, 2, 7),
            "FACE_DROP face=4 reason=boundary-projection-failed "
            "surface=lumovessa_kernel_modeling::geometry::surface::Surface loops=2 edges=7 periodic_u=true "
            "periodic_v=true\n");
}

TEST(TessellateFaces, SharedEdgesGetOnePolylineEndingOnTheirVertices) {
  const auto shell = testing::cylinder_shell(5, 8);
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const MeshedShell meshed = tessellate_faces(shell.faces, params);
  ASSERT_EQ(meshed.faces.size(), 3u);
  // The side's bottom wire and the bottom cap use the same two arcs, each
  // through one shared polyline whose ends are the arc's vertices.
  const auto& side_bottom = meshed.faces[0].wires[0];
  const auto& cap = meshed.faces[1].wires[0];
  ASSERT_EQ(side_bottom.size(), 2u);
  ASSERT_EQ(cap.size(), 2u);
  EXPECT_EQ(side_bottom[0].polyline, cap[1].polyline);
  EXPECT_EQ(side_bottom[1].polyline, cap[0].polyline);
  EXPECT_TRUE(side_bottom[0].orientation);
  EXPECT_FALSE(cap[1].orientation);
  const auto points = side_bottom[0].polyline->copy_points();
  EXPECT_EQ(points.front(), side_bottom[0].vertices[0].point());
  EXPECT_EQ(points.back(), side_bottom[0].vertices[1].point());
  for (const auto& face : meshed.faces) {
    const auto mesh = face.mesh->copy();
    ASSERT_TRUE(mesh.has_value());
    EXPECT_FALSE(mesh->triangles.empty());
  }
}

TEST(TessellateFaces, FallbackPassMeshesTheSameFaces) {
  // The fallback's robust point search places every boundary point of the
  // curved faces as the first pass does.
  TessellationParams params;
  params.chord_tolerance = 0.01;
  for (const auto& shell : {testing::cylinder_shell(5, 8), testing::sphere_shell(4), testing::half_cylinder_shell(3, 2)}) {
    const MeshedShell first = tessellate_faces(shell.faces, params);
    const MeshedShell second = tessellate_faces_fallback(shell.faces, params);
    ASSERT_EQ(second.faces.size(), shell.faces.size());
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
      const auto a = first.faces[f].mesh->copy();
      const auto b = second.faces[f].mesh->copy();
      ASSERT_TRUE(a && b) << "face " << f;
      EXPECT_EQ(a->triangles.size(), b->triangles.size()) << "face " << f;
    }
  }
}

}  // namespace
}  // namespace lv::meshing
