#include "kernel/healing/pinched_loops.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/curve_kinds.hpp"

namespace lv::healing {
namespace {

using topology::CompressedEdge;
using topology::CompressedEdgeIndex;
using topology::CompressedFace;
using topology::CompressedShell;
using Loop = std::vector<CompressedEdgeIndex>;

const geometry::Surface kPinchPlane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// A shell of points with straight edges between the given vertex pairs.
CompressedShell shell_of(std::vector<core::Point3> points, std::vector<std::array<std::uint64_t, 2>> edges) {
  CompressedShell s;
  s.vertices = std::move(points);
  for (const auto& e : edges) s.edges.push_back(CompressedEdge{e, geometry::Line{s.vertices[e[0]], s.vertices[e[1]]}});
  return s;
}

// V = 0, A = 1, B = 2, C = 3, D = 4: a figure-eight through V.
CompressedShell figure_eight() {
  CompressedShell s = shell_of({{0, 0, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}},
                               {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}});
  s.faces.push_back(CompressedFace{{{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}}}, true, kPinchPlane});
  s.face_stable_ids = std::vector<topology::StableId>{7};
  return s;
}

TEST(RepairPinchedLoops, FigureEightBecomesTwoFaces) {
  CompressedShell s = figure_eight();
  repair_pinched_loops(s, 1e-3);
  ASSERT_EQ(s.faces.size(), 1u);
  ASSERT_EQ(s.faces[0].boundaries.size(), 2u);
  EXPECT_EQ(s.faces[0].boundaries[0], (Loop{{3, true}, {4, true}, {5, true}}));
  EXPECT_EQ(s.faces[0].boundaries[1], (Loop{{0, true}, {1, true}, {2, true}}));

  separate_touching_loops(s);
  ASSERT_EQ(s.faces.size(), 2u);
  EXPECT_EQ(s.faces[0].boundaries, (std::vector<Loop>{{{3, true}, {4, true}, {5, true}}}));
  EXPECT_EQ(s.faces[1].boundaries, (std::vector<Loop>{{{0, true}, {1, true}, {2, true}}}));
  // The face itself is gone, and its id with it; the new faces have none.
  EXPECT_EQ(*s.face_stable_ids, (std::vector<topology::StableId>{0, 0}));
}

TEST(RepairPinchedLoops, SpursGoUnlessTheirEdgesLieApart) {
  // Triangle 0-1-2 with a spur from 0 out to 3 and back: [1->2, 2->0, 0->3,
  // back 3->0, 0->1]. The way back is the same edge, a coincident one, or a
  // second edge 0.1 away at its middle.
  struct Case {
    const char* name;
    geometry::Curve back;
    double tol;
    bool dropped;
  };
  const geometry::Curve straight = geometry::Line{{-1, 0, 0}, {0, 0, 0}};
  const geometry::Curve bent =
      geometry::BsplineCurve<core::Point3>{geometry::bezier_knot_vector(2), {{-1, 0, 0}, {-0.5, 0.2, 0}, {0, 0, 0}}};
  const Case cases[] = {
      {"same edge", geometry::Curve{}, 1e-3, true},
      {"coincident edge", straight, 1e-3, true},
      {"edge apart", bent, 1e-3, false},
      {"edge apart within a wide tolerance", bent, 0.2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompressedShell s = shell_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, {{0, 1}, {1, 2}, {2, 0}, {0, 3}});
    Loop loop = {{1, true}, {2, true}, {3, true}, {3, false}, {0, true}};
    if (std::string_view(c.name) != "same edge") {
      s.edges.push_back(CompressedEdge{{3, 0}, c.back});
      loop[3] = {4, true};
    }
    s.faces.push_back(CompressedFace{{loop}, true, kPinchPlane});
    repair_pinched_loops(s, c.tol);
    ASSERT_EQ(s.faces[0].boundaries[0], (Loop{{1, true}, {2, true}, {0, true}}));
    EXPECT_EQ(s.faces[0].boundaries.size(), c.dropped ? 1u : 2u);
  }
}

TEST(RepairPinchedLoops, ConsecutiveRepeatIsLeftAlone) {
  // An edge from vertex 1 back to itself (a closed edge) repeats the start
  // vertex at two consecutive positions.
  CompressedShell s = shell_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 1}, {1, 2}, {2, 0}});
  const Loop loop = {{0, true}, {1, true}, {2, true}, {3, true}};
  s.faces.push_back(CompressedFace{{loop}, true, kPinchPlane});
  repair_pinched_loops(s, 1e-3);
  EXPECT_EQ(s.faces[0].boundaries, (std::vector<Loop>{loop}));
}

TEST(SeparateTouchingLoops, OnlyTouchingLoopsLeaveTheFace) {
  // Loops 0 and 2 share vertex 2; loop 1 touches nobody. Face 0 carries id
  // 5, face 1 (a plain face after it) id 6.
  CompressedShell s = shell_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 0}, {6, 5, 0}, {3, 0, 0}},
                               {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 3}, {2, 5}, {5, 2}});
  const Loop a = {{0, true}, {1, true}, {2, true}};
  const Loop hole = {{3, true}, {4, true}};
  const Loop b = {{5, true}, {6, true}};
  s.faces.push_back(CompressedFace{{a, hole, b}, false, kPinchPlane});
  s.faces.push_back(CompressedFace{{hole}, true, kPinchPlane});
  s.face_stable_ids = std::vector<topology::StableId>{5, 6};
  separate_touching_loops(s);
  ASSERT_EQ(s.faces.size(), 4u);
  EXPECT_EQ(s.faces[0].boundaries, (std::vector<Loop>{a}));
  EXPECT_EQ(s.faces[1].boundaries, (std::vector<Loop>{b}));
  EXPECT_EQ(s.faces[2].boundaries, (std::vector<Loop>{hole}));
  EXPECT_FALSE(s.faces[0].orientation);
  EXPECT_FALSE(s.faces[2].orientation);
  // Ids move with their faces: the face itself (now third) keeps 5, the
  // face after it keeps 6, the new faces get none.
  EXPECT_EQ(*s.face_stable_ids, (std::vector<topology::StableId>{0, 0, 5, 6}));

  // Outer loop and hole without a shared vertex: one face as it was.
  CompressedShell apart = shell_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 0}, {6, 5, 0}},
                                   {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 3}});
  apart.faces.push_back(CompressedFace{{a, hole}, true, kPinchPlane});
  separate_touching_loops(apart);
  ASSERT_EQ(apart.faces.size(), 1u);
  EXPECT_EQ(apart.faces[0].boundaries, (std::vector<Loop>{a, hole}));
}

}  // namespace
}  // namespace lv::healing
