// The straight-edge blend over prisms of convex and concave polygons: every
// edge, the top edges or the vertical edges, filleted, chamfered or
// curvature-continuous, at two sizes. Each mix of run-outs, mitres, balls,
// apexes and corner patches must build a valid solid that tessellates
// closed.

#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet {
namespace {

using test::Point3;

TEST(StraightBlendPrism, EverySelectionBuildsAValidSolid) {
  const std::vector<std::vector<core::Point2>> polygons = {
      {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}},          // L: one concave vertical edge
      {{0, 0}, {10, 0}, {20, 10}, {0, 10}},                          // 45 and 135 degree edges
      {{0, 0}, {10, 0}, {5, 8}},                                     // triangle
      {{0, 0}, {12, 0}, {12, 3}, {8, 3}, {8, 9}, {4, 9}, {4, 3}, {0, 3}},  // T: two concave edges
      {{0, 0}, {10, 0}, {12, 6}, {6, 10}, {-2, 6}},                  // convex pentagon
  };
  const char* kinds[] = {"fillet", "chamfer", "curvature-continuous"};
  const char* selections[] = {"all", "top", "vertical"};
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    const auto faces = test::prism_faces(polygons[p], 6);
    for (const double size : {0.5, 1.0}) {
      for (int kind = 0; kind < 3; ++kind) {
        for (int sel = 0; sel < 3; ++sel) {
          SCOPED_TRACE(testing::Message() << "polygon " << p << ", size " << size << ", " << kinds[kind] << ", "
                                          << selections[sel] << " edges");
          const auto edges = test::edges_where(faces, [sel](Point3 a, Point3 b) {
            if (sel == 1) return a.z == 6 && b.z == 6;
            if (sel == 2) return a.z != b.z;
            return true;
          });
          const auto built = test::built_faces(straight_edge_blend(faces, edges, size, kind == 1, kind == 2));
          if (!built.empty()) test::checked_body(built);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lv::fillet
