// The corners of four faces: saddles of two opposite blends at a pyramid's
// apex, ends of a fillet over two end faces (the ridge entering the fillet,
// or cut away whole), and the ring of four blends at the apex.

#include <cmath>

#include "kernel/fillet/corner_patch.hpp"
#include "kernel/fillet/saddle_corner.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/fillet/two_face_end.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::fillet {
namespace {

using test::built_faces;
using test::checked_body;
using test::edge_between;
using test::Point3;
using test::pyramid_faces;
using test::Vector3;

const Point3 kApex{0, 0, 8};

TEST(SaddleCorner, OppositeBlendsAtAPyramidApex) {
  const auto faces = pyramid_faces(kApex.z);
  const std::vector<topology::Edge> selection{edge_between(faces, {10, 10, 0}, kApex),
                                              edge_between(faces, {-10, -10, 0}, kApex)};
  for (const bool chamfer : {false, true}) {
    SCOPED_TRACE(chamfer ? "chamfer" : "fillet");
    const double d = 1.5;
    const auto context = straight_blend_context(faces, d, chamfer, false);
    const auto a = blend_edge_record(context, selection[0]);
    const auto b = blend_edge_record(context, selection[1]);
    ASSERT_TRUE(a && b);
    std::unordered_map<const void*, std::size_t> selected{{selection[0].identity(), 0}, {selection[1].identity(), 1}};
    const topology::Vertex apex = selection[0].front().point().z == kApex.z ? selection[0].front() : selection[0].back();
    const auto saddle = saddle_corner(context, *a, *b, apex, selected);
    ASSERT_TRUE(saddle.has_value());
    ASSERT_EQ(saddle->corner_points.size(), 4u);
    // Both blends reach each unselected edge at one point, symmetric about
    // the apex, and the meeting curve runs between them in the plane through
    // the apex.
    const Point3 s0 = saddle->s0.point();
    const Point3 s1 = saddle->s1.point();
    EXPECT_NEAR(s0.z, s1.z, 1e-9);
    EXPECT_EQ(std::holds_alternative<geometry::Line>(saddle->meeting_curve), chamfer);
    const Vector3 n = core::normalize(core::cross(s0 - kApex, s1 - kApex));
    const auto [t0, t1] = geometry::curve_range_tuple(saddle->meeting_curve);
    for (int k = 0; k <= 4; ++k) {
      const Point3 p = geometry::curve_subs(saddle->meeting_curve, t0 + k * (t1 - t0) / 4);
      EXPECT_NEAR(core::dot(p - kApex, n), 0.0, 1e-9);
      if (!chamfer) {
        // On both fillet cylinders.
        for (const auto* r : {&*a, &*b}) {
          const Vector3 w = p - r->center;
          EXPECT_NEAR(core::magnitude(w - r->direction * core::dot(w, r->direction)), d, 1e-9);
        }
      }
    }
    const auto built = built_faces(straight_edge_blend(faces, selection, d, chamfer, false));
    if (!built.empty()) checked_body(built);
  }
}

TEST(CornerPatch, FourBlendsAtAPyramidApex) {
  const auto faces = pyramid_faces(kApex.z);
  const auto selection = test::edges_where(faces, [](Point3 p, Point3 q) { return p.z > 0 || q.z > 0; });
  ASSERT_EQ(selection.size(), 4u);
  for (const bool chamfer : {false, true}) {
    SCOPED_TRACE(chamfer ? "chamfer" : "fillet");
    const auto context = straight_blend_context(faces, 1.0, chamfer, false);
    std::vector<BlendEdgeRecord> records;
    std::unordered_map<const void*, std::size_t> index;
    for (const auto& e : selection) {
      index[e.identity()] = records.size();
      records.push_back(*blend_edge_record(context, e));
    }
    const topology::Vertex apex = selection[0].front().point().z > 0 ? selection[0].front() : selection[0].back();
    const auto patch = corner_patch(context, apex, records, index);
    ASSERT_TRUE(patch.has_value()) << patch.error().message;
    EXPECT_EQ(patch->ring_faces.size(), 4u);
    // By symmetry each face's two spring vertices are one: the hole is
    // bounded by the four cross-sections alone and filled by one patch.
    EXPECT_EQ(patch->patch_faces.size(), 1u);
    const auto built = built_faces(straight_edge_blend(faces, selection, 1.0, chamfer, false));
    if (built.empty()) continue;
    EXPECT_EQ(built.size(), 4u + patch->patch_faces.size() + 5u);
    checked_body(built);
  }
}

// A block [0, 20] x [0, 10] x [0, 10] whose end at x = 20 is a roof of two
// faces meeting in a ridge from (20, 0, 0) along (0.5, 1, 1); with eps > 0
// the ridge stops after eps along y and z at a third face x = 20 + eps / 2.
std::vector<topology::Face> roof_block(double eps) {
  const double l = 20;
  const double w = 10;
  if (eps <= 0) {
    return test::polyhedron(
        {{0, 0, 0}, {l, 0, 0}, {l, w, 0}, {0, w, 0}, {0, 0, w}, {l, 0, w}, {l + w / 2, w, w}, {0, w, w}},
        {{0, 3, 2, 1}, {0, 1, 5, 4}, {3, 7, 6, 2}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6}, {1, 6, 5}});
  }
  const double x = l + eps / 2;
  // 0..3 bottom, 4 (0,0,w), 5 (l,0,w), 6 R, 7 G0, 8 G1, 9 (x,w,w), 10 (0,w,w)
  return test::polyhedron({{0, 0, 0},
                           {l, 0, 0},
                           {l, w, 0},
                           {0, w, 0},
                           {0, 0, w},
                           {l, 0, w},
                           {x, eps, eps},
                           {x, w, eps},
                           {x, eps, w},
                           {x, w, w},
                           {0, w, w}},
                          {{0, 3, 2, 1},
                           {0, 1, 5, 4},
                           {3, 10, 9, 7, 2},
                           {4, 5, 8, 9, 10},
                           {0, 4, 10, 3},
                           {1, 2, 7, 6},
                           {1, 6, 8, 5},
                           {6, 7, 9, 8}});
}

TEST(TwoFaceEnd, FilletOverARoof) {
  struct Case {
    const char* name;
    double eps;
    std::size_t arcs;
    bool ridge_vertex;
  };
  const Case cases[] = {{"ridge enters the fillet", 0.0, 2, true}, {"ridge cut away", 0.2, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto faces = roof_block(c.eps);
    const double d = 2.0;
    const auto edge = edge_between(faces, {0, 0, 0}, {20, 0, 0});
    const auto context = straight_blend_context(faces, d, false, false);
    const auto record = blend_edge_record(context, edge);
    ASSERT_TRUE(record.has_value()) << record.error().message;
    const topology::Vertex v = edge.front().point().x == 20 ? edge.front() : edge.back();
    const auto end = two_face_end(context, *record, v, {edge.identity()});
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->end_edges.size(), c.arcs);
    EXPECT_EQ(end->ridge_vertex.has_value(), c.ridge_vertex);
    EXPECT_EQ(end->shortened_edges.size(), c.ridge_vertex ? 0u : 2u);
    // Every arc lies on the fillet cylinder and chains from face 0's side.
    topology::Vertex at = end->side_vertices[0];
    for (const auto& arc : end->end_edges) {
      EXPECT_TRUE(arc.arc.front().same(at));
      at = arc.arc.back();
      const auto curve = arc.arc.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (int k = 0; k <= 4; ++k) {
        const Vector3 w = geometry::curve_subs(curve, t0 + k * (t1 - t0) / 4) - record->center;
        EXPECT_NEAR(core::magnitude(w - record->direction * core::dot(w, record->direction)), d, 1e-9);
      }
    }
    EXPECT_TRUE(at.same(end->side_vertices[1]));
    // A chamfer there is not such an end.
    const auto chamfer_context = straight_blend_context(faces, d, true, false);
    EXPECT_FALSE(two_face_end(chamfer_context, *blend_edge_record(chamfer_context, edge), v, {edge.identity()}));
    const auto built = built_faces(straight_edge_blend(faces, {&edge, 1}, d, false, false));
    if (built.empty()) continue;
    EXPECT_EQ(built.size(), faces.size() + 1);
    checked_body(built);
  }
}

}  // namespace
}  // namespace lv::fillet
