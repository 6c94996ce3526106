// Corner patches: the ring, setbacks and spring vertices of a blended corner,
// its hole boundary and the vertex-blend faces, alone and inside the builder.

#include "kernel/fillet/corner_patch.hpp"

#include <cmath>

#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet {
namespace {

using test::box_faces;
using test::built_faces;
using test::checked_body;
using test::edge_between;
using test::edges_where;
using test::Point3;
using test::Vector3;

// What corner_patch takes besides its result: records holds one entry per blended edge, and index
// maps an edge's identity to its position in records, so the two must be filled together.
struct CornerSetup {
  std::vector<topology::Face> faces;
  StraightBlendContext context;
  std::vector<BlendEdgeRecord> records;
  std::unordered_map<const void*, std::size_t> index;
  // Given a point here only so that the struct can be default-constructed; box_corner replaces it
  // with the corner's own vertex.
  topology::Vertex vertex{Point3{}};
};

// The corner at the origin of the 10 mm box with the given edges (by far
// end) blended.
CornerSetup box_corner(const std::vector<Point3>& far_ends, double d, bool chamfer, bool cc) {
  // Context, edges and vertex are all taken from this one set of faces, because the lookups go by
  // identity and a second box with equal coordinates would not match.
  CornerSetup s;
  s.faces = box_faces({0, 0, 0}, {10, 10, 10});
  s.context = straight_blend_context(s.faces, d, chamfer, cc);
  for (const Point3& far : far_ends) {
    const auto e = edge_between(s.faces, {0, 0, 0}, far);
    auto r = blend_edge_record(s.context, e);
    // Thrown, since gtest's ASSERT macros need a function returning void.
    if (!r) throw std::runtime_error(r.error().message);
    // The size before the push is the position the record is about to take.
    s.index[e.identity()] = s.records.size();
    s.records.push_back(*r);
    // An edge may run either way, so the end at the origin is picked by its coordinates. They
    // compare exactly to zero.
    s.vertex = e.front().point().x == 0 && e.front().point().y == 0 && e.front().point().z == 0 ? e.front() : e.back();
  }
  return s;
}

TEST(CornerPatch, BoxCornerWithThreeRoundFillets) {
  const double d = 2.0;
  const auto s = box_corner({{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, d, false, false);
  const auto patch = corner_patch(s.context, s.vertex, s.records, s.index);
  ASSERT_TRUE(patch.has_value()) << patch.error().message;
  ASSERT_EQ(patch->ring_faces.size(), 3u);
  ASSERT_EQ(patch->patch_faces.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    // Each face keeps no corner curve: its two spring vertices are one.
    EXPECT_TRUE(patch->face_corner_edges[k].empty());
    // A blended edge's section spans two distinct springs, and each section starts where the one
    // before it ended; the modulo closes the ring from the third back to the first.
    EXPECT_FALSE(patch->near_springs[k].same(patch->far_springs[k]));
    EXPECT_TRUE(patch->far_springs[k].same(patch->near_springs[(k + 1) % 3]));
    // Split quarter arcs at the setback d.
    ASSERT_EQ(patch->section_edges[k].size(), 2u);
    // With d = 2 the springs on the face z = 0 run along x = 2 and y = 2 and cross at (2, 2, 0),
    // whose largest coordinate is d.
    const Point3 n = patch->near_springs[k].point();
    EXPECT_NEAR(std::max({n.x, n.y, n.z}), d, 1e-12);
  }
  // The three faces meet at the centre, the point of the fillets' ball
  // nearest the corner.
  const double c = d * (1 - 1 / std::sqrt(3.0));
  // The ball's centre is (2, 2, 2), so its point nearest the origin has each coordinate 2 - 2 /
  // sqrt(3), about 0.845. The lookup relies on the third edge of a patch face ending there.
  const topology::Vertex centre = patch->patch_faces[0].boundaries[0].edges[2].back();
  // Only edge starts are counted, so a closed boundary passing once through the centre adds one.
  // Matching with same() also requires the faces to share the vertex, not merely coincide there.
  int meeting = 0;
  for (const auto& f : patch->patch_faces) {
    for (const auto& e : f.boundaries[0].edges) meeting += e.front().same(centre) ? 1 : 0;
  }
  EXPECT_EQ(meeting, 3);
  EXPECT_NEAR(core::distance(centre.point(), Point3{c, c, c}), 0.0, 1e-9);
}

TEST(CornerPatch, TwoBlendedEdgesGiveOneFourSidedFace) {
  const double d = 2.0;
  const auto s = box_corner({{10, 0, 0}, {0, 10, 0}}, d, false, false);
  const auto patch = corner_patch(s.context, s.vertex, s.records, s.index);
  ASSERT_TRUE(patch.has_value()) << patch.error().message;
  ASSERT_EQ(patch->patch_faces.size(), 1u);
  EXPECT_EQ(patch->patch_faces[0].boundaries[0].edges.size(), 4u);
  // The unblended edge's near and far spring vertices are one, at d along it.
  for (std::size_t k = 0; k < 3; ++k) {
    // Just the z edge passes this test, so the expected point is (0, 0, 2).
    if (patch->ring_blends[k]) continue;
    EXPECT_TRUE(patch->near_springs[k].same(patch->far_springs[k]));
    EXPECT_NEAR(core::distance(patch->near_springs[k].point(), Point3{0, 0, d}), 0.0, 1e-12);
  }
}

// With the x edge alone blended, the face x = 0 touches the corner but holds no blended edge,
// which is the case refused.
TEST(CornerPatch, Refusals) {
  const auto one = box_corner({{10, 0, 0}}, 2.0, false, false);
  const auto r = corner_patch(one.context, one.vertex, one.records, one.index);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), unsupported_stop("a face at the corner has no blended edge there"));
}

TEST(CornerPatch, CurvatureContinuousCornersInTheBuilder) {
  struct Case {
    const char* name;
    std::function<bool(Point3, Point3)> pick;
    std::size_t patches;
    std::size_t faces;
  };
  // Expected faces are blends, then patch faces, then the box's six: 3 + 3 + 6 = 12 for one
  // corner, and 12 + 8 * 3 + 6 = 42 for all eight corners.
  const Case cases[] = {
      {"three edges at a corner",
       [](Point3 p, Point3 q) {
         const auto at_origin = [](Point3 x) { return x.x == 0 && x.y == 0 && x.z == 0; };
         return at_origin(p) || at_origin(q);
       },
       1, 3 + 3 + 6},
      {"all twelve edges", [](Point3, Point3) { return true; }, 8, 12 + 8 * 3 + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto faces = box_faces({0, 0, 0}, {100, 60, 40});
    const auto selection = edges_where(faces, c.pick);
    const auto outcome = straight_edge_blend(faces, selection, 5.0, false, true);
    const auto built = built_faces(outcome);
    // Leaves the case before std::get, which throws when the outcome holds another alternative.
    if (built.empty()) continue;
    EXPECT_EQ(built.size(), c.faces);
    // The whole list is compared, so the corners must be reported in a single note with their
    // total, and any additional note fails.
    EXPECT_EQ(std::get<Built>(outcome).notes,
              std::vector<std::string>{std::to_string(c.patches) +
                                       " corner patch(es) where blends meet are tangent-continuous (G1), not "
                                       "curvature-continuous"});
    checked_body(built);
  }
}

TEST(CornerPatch, ConvexAndConcaveBlendsMeetInAPatch) {
  // The profile turns inwards at (4, 4), so the upright edge there is concave while the top edge
  // from (10, 4) is convex; they meet at (4, 4, 6).
  const std::vector<core::Point2> l_shape{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
  const auto faces = test::prism_faces(l_shape, 6);
  const std::vector<topology::Edge> selection{edge_between(faces, {4, 4, 0}, {4, 4, 6}),
                                              edge_between(faces, {10, 4, 6}, {4, 4, 6})};
  for (const bool chamfer : {false, true}) {
    SCOPED_TRACE(chamfer ? "chamfer" : "fillet");
    const auto built = built_faces(straight_edge_blend(faces, selection, 1.0, chamfer, false));
    if (built.empty()) continue;
    // Two blend faces, the patch faces, the eight prism faces.
    EXPECT_GT(built.size(), 2u + 8u);
    checked_body(built);
  }
}

}  // namespace
}  // namespace lv::fillet
