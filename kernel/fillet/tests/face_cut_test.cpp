#include "kernel/fillet/face_cut.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/fillet/end_edge.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::expect_near;
using test::line_curve;
using test::plane_patch;

// The square [0, 10]^2 of z = 0, facing +z, its wire walked counter-clockwise
// from the bottom edge; `reversed` stores the same walk in a face whose
// orientation flag is false.
struct CutSquare {
  std::vector<topology::Vertex> v{topology::Vertex({0, 0, 0}), topology::Vertex({10, 0, 0}),
                                  topology::Vertex({10, 10, 0}), topology::Vertex({0, 10, 0})};
  std::vector<FilletEdge> e;
  CutSquare() {
    for (int k = 0; k < 4; ++k) {
      e.push_back(FilletEdge::make(v[k], v[(k + 1) % 4], line_curve(v[k].point(), v[(k + 1) % 4].point())));
    }
  }
  FilletFace face() const {
    FilletWire w;
    w.edges = {e[0], e[1], e[2], e[3]};
    return FilletFace({w}, plane_patch({0, 0, 0}, {10, 0, 0}, {0, 10, 0}));
  }
  FilletFace reversed() const {
    FilletWire w;
    w.edges = {e[3].inverse(), e[2].inverse(), e[1].inverse(), e[0].inverse()};
    return FilletFace({w}, plane_patch({0, 0, 0}, {0, 10, 0}, {10, 0, 0}), 0, false);
  }
};

class DebugOn {
 public:
  DebugOn() { ::setenv(kFilletDebugSwitch, "", 1); }
  ~DebugOn() { ::unsetenv(kFilletDebugSwitch); }
};

TEST(FaceCut, RailReplacesTheEdgeAndShortensItsNeighbours) {
  const CutSquare sq;
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    const FilletFace face = reversed ? sq.reversed() : sq.face();
    const auto cut = cut_face_by_bezier(face, line_curve({-1, 2, 0}, {11, 2, 0}), sq.e[0].identity());
    ASSERT_TRUE(cut.has_value());
    expect_near(cut->rail_edge.front().point(), {0, 2, 0}, 1e-12);
    expect_near(cut->rail_edge.back().point(), {10, 2, 0}, 1e-12);
    EXPECT_EQ(cut->face.id, 0u);
    EXPECT_EQ(cut->face.orientation, face.orientation);
    // The walk: the left piece ending at the rail, the rail, the right piece.
    std::vector<FilletEdge> walked;
    for (EdgeWalk& w : face_boundary_walks(cut->face)) {
      while (auto e = w.next()) walked.push_back(*e);
    }
    ASSERT_EQ(walked.size(), 4u);
    EXPECT_EQ(walked[0].identity(), cut->rail_edge.identity());
    EXPECT_TRUE(walked[0].orientation);
    expect_near(walked[1].front().point(), {10, 2, 0}, 1e-12);
    expect_near(walked[1].back().point(), {10, 10, 0}, 1e-12);
    EXPECT_EQ(walked[2].identity(), sq.e[2].identity());
    expect_near(walked[3].front().point(), {0, 10, 0}, 1e-12);
    expect_near(walked[3].back().point(), {0, 2, 0}, 1e-12);
    // The input face is untouched.
    EXPECT_EQ(face.boundaries[0].edges.size(), 4u);
  }
}

TEST(FaceCut, FailuresSayWhyWithTheSwitch) {
  const CutSquare sq;
  const DebugOn debug;
  struct Case {
    NurbsCurve rail;
    std::string line;
  };
  const Case cases[] = {
      // The crossing with the left edge lies before the rail's start.
      {line_curve({1, 2, 0}, {9, 2, 0}), "debug cut_face_by_bezier: front closest-parameter search failed"},
      // Within 1e-6 of the left edge's end: no piece to keep.
      {line_curve({-1, 1e-7, 0}, {11, 1e-7, 0}), "debug cut_face_by_bezier: front edge cut failed at t="},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cut_face_by_bezier(sq.face(), c.rail, sq.e[0].identity()).has_value());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cut_face_by_bezier(sq.face(), line_curve({-1, 2, 0}, {11, 2, 0}), nullptr).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug cut_face_by_bezier: adjacent edges not found for 0x0\n");
}

TEST(EndEdge, InsertedBetweenTheShortenedEdgesAsAnIntersection) {
  // The square as an end face at its corner (0, 0): the edges at the corner
  // are shortened to end at (2, 0) and (0, 2), and the end edge spans the gap.
  const CutSquare sq;
  const topology::Vertex p({2, 0, 0});
  const topology::Vertex q({0, 2, 0});
  const NurbsSurface blend = plane_patch({2, 0, -1}, {0, 2, -1}, {2, 0, 1});
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    const FilletFace face = reversed ? sq.reversed() : sq.face();
    const FilletEdge a = FilletEdge::make(p, sq.v[1], line_curve(p.point(), sq.v[1].point()));
    const FilletEdge b = FilletEdge::make(sq.v[3], q, line_curve(sq.v[3].point(), q.point()));
    // a starts the corner in the face's walk (b ends it), both given as the
    // rebuilt neighbours hold them: the other way round.
    FilletEdge end = FilletEdge::make(p, q, ParameterCurve{blend, {0, 0.5}, {1, 0.5}});
    const auto rebuilt = insert_end_edge(face, end, sq.v[0], a.inverse(), b.inverse());
    ASSERT_TRUE(rebuilt.has_value());
    std::vector<FilletEdge> walked;
    for (EdgeWalk& w : face_boundary_walks(*rebuilt)) {
      while (auto e = w.next()) walked.push_back(*e);
    }
    ASSERT_EQ(walked.size(), 5u);
    EXPECT_EQ(walked[0].identity(), a.identity());
    EXPECT_EQ(walked[3].identity(), b.identity());
    EXPECT_EQ(walked[4].identity(), end.identity());
    expect_near(walked[4].front().point(), {0, 2, 0}, 0);
    EXPECT_TRUE(std::holds_alternative<IntersectionCurve>(end.curve()));
  }
  // A face that does not touch the vertex: nothing, the end edge unchanged.
  const FilletEdge lonely = FilletEdge::make(p, q, ParameterCurve{blend, {0, 0.5}, {1, 0.5}});
  EXPECT_FALSE(insert_end_edge(sq.face(), lonely, topology::Vertex({5, 5, 5}), lonely, lonely).has_value());
  EXPECT_TRUE(std::holds_alternative<ParameterCurve>(lonely.curve()));
}

}  // namespace
}  // namespace lv::fillet
