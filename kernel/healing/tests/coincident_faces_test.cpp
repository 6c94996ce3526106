#include "kernel/healing/coincident_faces.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"

namespace lv::healing {
namespace {

using topology::CompressedEdge;
using topology::CompressedEdgeIndex;
using topology::CompressedFace;
using topology::CompressedShell;

const geometry::Surface kPlane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// The quadratic B-spline from (0, 0, 0) to (2, 0, 0) bulging to y = h at its
// middle (h = 0: the straight segment).
geometry::Curve bulge(double h) {
  return geometry::BsplineCurve<core::Point3>{geometry::bezier_knot_vector(2), {{0, 0, 0}, {1, 2 * h, 0}, {2, 0, 0}}};
}

// Two neighbour faces (0 and 2) on either side of a two-edge face 1 between
// vertices 0 and 1: face 0 uses edge 0 (a) from vertex 0 to 1, face 1 uses a
// back and b (edge 1) forwards, face 2 uses b back. Edges 2 and 3 close the
// neighbours' loops.
CompressedShell sliver(const geometry::Curve& b_curve) {
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}};
  s.edges.push_back(CompressedEdge{{0, 1}, bulge(0)});
  s.edges.push_back(CompressedEdge{{0, 1}, b_curve});
  s.edges.push_back(CompressedEdge{{1, 2}, geometry::Line{{2, 0, 0}, {1, 1, 0}}});
  s.edges.push_back(CompressedEdge{{1, 3}, geometry::Line{{2, 0, 0}, {1, -1, 0}}});
  s.edges.push_back(CompressedEdge{{2, 0}, geometry::Line{{1, 1, 0}, {0, 0, 0}}});
  s.edges.push_back(CompressedEdge{{3, 0}, geometry::Line{{1, -1, 0}, {0, 0, 0}}});
  s.faces.push_back(CompressedFace{{{{0, true}, {2, true}, {4, true}}}, true, kPlane});
  s.faces.push_back(CompressedFace{{{{0, false}, {1, true}}}, true, kPlane});
  s.faces.push_back(CompressedFace{{{{5, false}, {3, false}, {1, false}}}, true, kPlane});
  s.vertex_stable_ids = std::vector<topology::StableId>{1, 2, 3, 4};
  s.edge_stable_ids = std::vector<topology::StableId>{5, 6, 7, 8, 9, 10};
  s.face_stable_ids = std::vector<topology::StableId>{11, 12, 13};
  return s;
}

constexpr double kEps = 1e-5;

TEST(CollapseCoincidentTwoEdgeFaces, SliverGoesAndItsNeighbourUsesTheOtherEdgeTheSameWay) {
  // b within eps of a: a bulge of 1e-6.
  CompressedShell s = sliver(bulge(1e-6));
  collapse_coincident_two_edge_faces(s, kEps);
  ASSERT_EQ(s.faces.size(), 2u);
  EXPECT_EQ(s.faces[1].boundaries[0], (std::vector<CompressedEdgeIndex>{{5, false}, {3, false}, {0, false}}));
  EXPECT_EQ(s.edges.size(), 6u);
  EXPECT_EQ(*s.face_stable_ids, (std::vector<topology::StableId>{11, 13}));
  EXPECT_EQ(s.edge_stable_ids->size(), 6u);
  EXPECT_EQ(s.vertex_stable_ids->size(), 4u);
}

TEST(CollapseCoincidentTwoEdgeFaces, FacesThatStay) {
  struct Case {
    const char* name;
    CompressedShell shell;
  };
  std::vector<Case> cases;
  // A lens: b bulges 1e-3 away from a, far more than eps.
  cases.push_back({"lens", sliver(bulge(1e-3))});
  {
    CompressedShell s = sliver(bulge(0));
    s.faces[1].boundaries[0] = {{0, false}, {0, true}};
    cases.push_back({"same edge twice", std::move(s)});
  }
  {
    CompressedShell s = sliver(bulge(0));
    s.faces[1].boundaries.push_back({{2, true}});
    cases.push_back({"two loops", std::move(s)});
  }
  {
    CompressedShell s = sliver(bulge(0));
    s.faces[1].boundaries[0].push_back({1, false});
    cases.push_back({"second edge used twice inside the face", std::move(s)});
  }
  {
    CompressedShell s = sliver(geometry::Line{{0, 0, 0}, {2, 0, 0}});
    s.edges[1].curve = geometry::Line{{0, 0, 0}, {2, 0, std::numeric_limits<double>::quiet_NaN()}};
    cases.push_back({"NaN sample", std::move(s)});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t faces = c.shell.faces.size();
    const auto loops = c.shell.faces[1].boundaries;
    collapse_coincident_two_edge_faces(c.shell, kEps);
    ASSERT_EQ(c.shell.faces.size(), faces);
    EXPECT_EQ(c.shell.faces[1].boundaries, loops);
  }
}

TEST(CollapseCoincidentTwoEdgeFaces, TwoSliversLowerFirst) {
  // A second sliver between face 2 and a face 4 along edge 3 (split as c, d).
  CompressedShell s = sliver(bulge(0));
  s.edges.push_back(CompressedEdge{{1, 3}, geometry::Line{{2, 0, 0}, {1, -1, 0}}});  // d = 6
  s.faces.push_back(CompressedFace{{{{3, true}, {6, false}}}, true, kPlane});        // sliver 3
  s.faces.push_back(CompressedFace{{{{6, true}}}, true, kPlane});                     // d's neighbour 4
  s.face_stable_ids->push_back(14);
  s.face_stable_ids->push_back(15);
  // Face 2 used c (edge 3) backwards; the sliver uses it forwards and d
  // backwards; face 4 forwards.
  collapse_coincident_two_edge_faces(s, kEps);
  ASSERT_EQ(s.faces.size(), 3u);
  EXPECT_EQ(*s.face_stable_ids, (std::vector<topology::StableId>{11, 13, 15}));
  // Face 4's use of d, which ran from vertex 1 to 3, now runs c the same way.
  EXPECT_EQ(s.faces[2].boundaries[0], (std::vector<CompressedEdgeIndex>{{3, true}}));
}

// A small shell's sliver is judged at its own size: the fixture made k
// times as small (2.8 k across) keeps a lens bulging a thousandth of its
// size and loses one bulging a millionth of that, at every size. A lens
// 2e-6 wide on a model 1e-3 across was taken for a sliver while the
// tolerance was 1e-5 under ten millimetres.
TEST(CollapseCoincidentTwoEdgeFaces, SmallShellsJudgeTheirSliversAtTheirSize) {
  struct Row {
    double k;
    double bulge;  // of the fixture at k = 1
    bool stays;
  };
  for (const Row& row : {Row{1.0, 1e-3, true}, Row{1.0, 1e-6, false}, Row{10.0, 1e-3, true}, Row{10.0, 1e-7, false},
                         Row{1e-3, 1e-3, true}, Row{1e-3, 1e-6, false}, Row{1e-4, 1e-3, true},
                         Row{1e-4, 1e-6, false}}) {
    SCOPED_TRACE(testing::Message() << "k " << row.k << " bulge " << row.bulge);
    CompressedShell s = sliver(bulge(row.bulge));
    const core::Matrix4 m = core::Matrix4::from_scale(row.k);
    for (core::Point3& p : s.vertices) p = core::transform_point(m, p);
    for (CompressedEdge& e : s.edges) e.curve = geometry::curve_transformed(e.curve, m);
    const double scale = row.k * std::hypot(2.0, 2.0);
    collapse_coincident_two_edge_faces(s, coincidence_tolerance(scale));
    EXPECT_EQ(s.faces.size(), row.stays ? 3u : 2u);
  }
}

}  // namespace
}  // namespace lv::healing

namespace lv::healing {
namespace {

// The sliver's two neighbours without the sliver: the boundary between
// them is written twice, face 0 running along edge 0 (a) from vertex 0 to 1
// and face 1 back along edge 1 (b), each edge used once.
CompressedShell written_twice(const geometry::Curve& b_curve, bool b_back) {
  CompressedShell s = sliver(b_curve);
  s.faces.erase(s.faces.begin() + 1);
  s.faces[1].boundaries[0].back().orientation = !b_back;
  return s;
}

TEST(JoinCoincidentFreeEdges, BoundaryWrittenTwiceBecomesOneEdge) {
  struct Case {
    const char* name;
    CompressedShell shell;
    std::size_t joined;
    CompressedEdgeIndex last_use;
  };
  Case cases[] = {
      {"within eps, opposite ways", written_twice(bulge(1e-6), true), 1, {0, false}},
      {"apart by more than eps", written_twice(bulge(1e-3), true), 0, {1, false}},
      {"both uses the same way", written_twice(bulge(1e-6), false), 0, {1, true}},
      // The sliver keeps its edges: each is used twice already.
      {"edges already shared", sliver(bulge(1e-6)), 0, {1, false}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join_coincident_free_edges(c.shell, kEps), c.joined);
    EXPECT_EQ(c.shell.faces.back().boundaries[0].back(), c.last_use);
    EXPECT_EQ(c.shell.edges.size(), 6u);
  }
}

}  // namespace
}  // namespace lv::healing
