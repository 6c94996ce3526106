/*
 * Turns 2D profile paths, an outer loop and optional holes, into planar faces and checks the
 * result. Paths are made of lines, arcs and cubics, or are a single circle, and are placed in
 * space by a PlaneFrame. A path is first checked and made into a closed wire; the wires are then
 * sorted into outer loop and holes and given a plane, and errors from that later stage carry a
 * prefix naming the planar face. The tests fix closing, orientation, boundary order, the joining
 * of cubics, refusals and cancelling.
 */
#include "kernel/modeling/profile_face.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/planar_loops.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using profile::Arc;
using profile::Circle;
using profile::Cubic;
using profile::Line;
using profile::Segments;
using testing::expect_near;

using lv::core::kNaN;
using lv::core::kInf;

// The fields are origin, x axis, y axis and normal, so profile coordinates (u, v) land at (u, v,
// 0).
const PlaneFrame kXYFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Runs counter-clockwise when x0 < x1 and y0 < y1, and states its closing line back to the start.
ProfilePath rect_path(double x0, double y0, double x1, double y1) {
  return Segments{{x0, y0}, {Line{{x1, y0}}, Line{{x1, y1}}, Line{{x0, y1}}, Line{{x0, y0}}}};
}
// Runs clockwise and stops at the third corner, which leaves the closing line to the builder. Its
// use beside rect_path therefore covers both ways of ending a path.
ProfilePath rect_cw(double x0, double y0, double x1, double y1) {
  return Segments{{x0, y0}, {Line{{x0, y1}}, Line{{x1, y1}}, Line{{x1, y0}}}};
}

// Records a failure without stopping and hands back a face with no boundaries, because the ASSERT
// macros cannot be used in a function that returns a value. A test that asserts the boundary count
// stops there, before it indexes into the empty list.
topology::Face face_or_fail(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) {
    ADD_FAILURE() << body.error().message;
    return topology::Face::try_new({}, geometry::Plane{}).value();
  }
  return *topology::face_of(*body).value();
}

// The signed area of a wire's sample polygon about n.
double area_about(const topology::Wire& w, Vector3 n) {
  // The points are projected on two axes across n, so the sign gives the loop's direction about n.
  // With start and midpoint of each edge, a circle of radius 1 becomes an octagon of area about
  // 2.83 instead of pi; that is enough for comparing signs and sizes, not for measuring.
  const auto [e1, e2] = geometry::frame_from_normal(n);
  std::vector<Point2> poly;
  for (const Point3& p : wire_sample_points(w)) {
    poly.push_back({core::dot(core::to_vector(p), e1), core::dot(core::to_vector(p), e2)});
  }
  return geometry::polygon_signed_area(poly);
}

// Takes the start of each edge; in a closed wire the end of an edge is the next one's start, so no
// corner is lost.
std::vector<Point3> corner_points(const topology::Wire& w) {
  std::vector<Point3> out;
  for (const auto& e : w.edges) out.push_back(e.front().point());
  return out;
}

TEST(ProfileFace, ClosedAndOpenSquaresGiveTheSameFace) {
  const auto four = face_or_fail(face_from_profile(kXYFrame, rect_path(0, 0, 2, 1), {}));
  const auto three = face_or_fail(
      face_from_profile(kXYFrame, Segments{{0, 0}, {Line{{2, 0}}, Line{{2, 1}}, Line{{0, 1}}}}, {}));
  // The last point within the tolerance of the start counts as closed.
  const auto near = face_or_fail(face_from_profile(
      kXYFrame, Segments{{0, 0}, {Line{{2, 0}}, Line{{2, 1}}, Line{{0, 1}}, Line{{1e-10, 0}}}}, {}));
  // All three spellings must give four edges. The open path gains a closing line, while in the
  // third the end at (1e-10, 0) is replaced by the start vertex instead of gaining a tiny fifth
  // edge. The exact corner comparison would show a leftover 1e-10.
  for (const auto* f : {&four, &three, &near}) {
    ASSERT_EQ(f->boundaries.size(), 1u);
    const auto& w = f->boundaries[0];
    ASSERT_EQ(w.edges.size(), 4u);
    EXPECT_TRUE(w.edges.back().back().same(w.edges.front().front()));
    EXPECT_EQ(corner_points(w), (std::vector<Point3>{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}));
    expect_near(*face_plane_normal(*f), {0, 0, 1}, 1e-15);
  }
}

TEST(ProfileFace, PathRefusals) {
  const ProfilePath square = rect_path(0, 0, 1, 1);
  struct Case { const char* name; ProfilePath outer; std::vector<ProfilePath> holes; std::string message; };
  // An empty message marks a row that must succeed. Holes go through the same path checks as the
  // outer loop and give the same text without a prefix, as the "bad hole" row shows. A single line
  // and two closed lines are both refused, since the way back retraces the way out. The hole
  // outside passes the path checks and fails later, at nesting, because neither square lies inside
  // the other.
  const std::vector<Case> cases = {
      {"radius 1e-6", Circle{{0, 0}, 1e-6}, {}, "invalid circle radius 0.000001"},
      {"negative radius", Circle{{0, 0}, -2}, {}, "invalid circle radius -2"},
      {"NaN radius", Circle{{0, 0}, kNaN}, {}, "invalid circle radius NaN"},
      {"infinite radius", Circle{{0, 0}, kInf}, {}, "invalid circle radius inf"},
      {"centre not finite", Circle{{kInf, 0}, 3}, {}, "invalid circle radius 3"},
      {"no segments", Segments{{0, 0}, {}}, {}, "profile path has no segments"},
      {"arc back to the start", Segments{{0, 0}, {Arc{{1, 1}, {0, 0}}}}, {}, "profile path must enclose an area"},
      {"line out and back", Segments{{0, 0}, {Line{{1, 0}}}}, {}, "profile path must enclose an area"},
      {"two lines, closed", Segments{{0, 0}, {Line{{1, 0}}, Line{{0, 0}}}}, {}, "profile path must enclose an area"},
      {"repeated point", Segments{{0, 0}, {Line{{1, 0}}, Line{{1, 0}}, Line{{0, 2.5}}}}, {},
       "profile path has a zero-length segment at point [1.0, 0.0]"},
      {"repeated start", Segments{{0, 2.5}, {Line{{0, 2.5}}, Line{{1, 0}}, Line{{1, 1}}}}, {},
       "profile path has a zero-length segment at point [0.0, 2.5]"},
      {"NaN point", Segments{{0, 0}, {Line{{1, 0}}, Line{{kNaN, 1}}}}, {}, "profile path has a non-finite point"},
      {"NaN control", Segments{{0, 0}, {Line{{1, 0}}, Cubic{{1, 1}, {kNaN, 1}, {0, 1}}}}, {},
       "profile path has a non-finite point"},
      {"NaN through", Segments{{0, 0}, {Arc{{kNaN, 1}, {2, 0}}}}, {}, "profile path has a non-finite point"},
      {"through on the chord", Segments{{0, 0}, {Arc{{1, 0}, {2, 0}}, Line{{1, 1}}}}, {},
       "arc through [1.0, 0.0] is degenerate (the three points are collinear)"},
      {"bad hole", square, {Segments{{0, 0}, {}}}, "profile path has no segments"},
      {"hole outside", square, {rect_path(2, 0, 2.5, 0.5)},
       "cannot make a planar face from the profile: ambiguous nesting between loops; loops may overlap or touch."},
      {"hole sharing no plane", square, {Circle{{0.5, 0.5}, 0.2}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = face_from_profile(kXYFrame, c.outer, c.holes);
    // The last row is the accepted one: its circle spans 0.3 to 0.7 in both directions, well
    // inside the unit square.
    if (c.message.empty()) {
      EXPECT_TRUE(body.has_value());
      continue;
    }
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().message, c.message);
    EXPECT_EQ(body.error().kind, api::KernelErrorKind::InvalidArgument);
    EXPECT_EQ(body.error().hint, std::nullopt);
  }
  // A profile whose plane frame is degenerate never makes a face.
  const PlaneFrame flat{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const auto body = face_from_profile(flat, square, {});
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().message,
            "cannot make a planar face from the profile: cannot attach a plane to a wire that is not on one plane.");
}

TEST(ProfileFace, LoopsAreOrientedAndTheLargestIsOuter) {
  // Whichever way the paths run, and even when the largest loop is passed as
  // a hole, the outer loop runs counter-clockwise about the loop normal and
  // the holes clockwise; the face points along the frame normal.
  struct Case { const char* name; PlaneFrame frame; ProfilePath outer; std::vector<ProfilePath> holes; };
  // The y axis is turned over along with the normal, which keeps the frame right-handed: (1, 0, 0)
  // x (0, -1, 0) = (0, 0, -1).
  const PlaneFrame down{{0, 0, 3}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  const std::vector<Case> cases = {
      {"ccw outer, cw hole", kXYFrame, rect_path(0, 0, 4, 4), {rect_cw(1, 1, 2, 2)}},
      {"cw outer, ccw hole", kXYFrame, rect_cw(0, 0, 4, 4), {rect_path(1, 1, 2, 2)}},
      {"largest passed as hole", kXYFrame, rect_path(1, 1, 2, 2), {rect_path(0, 0, 4, 4)}},
      {"circle hole", kXYFrame, rect_path(0, 0, 4, 4), {Circle{{2, 2}, 1}}},
      {"frame facing down", down, rect_path(0, 0, 4, 4), {Circle{{2, 2}, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = face_or_fail(face_from_profile(c.frame, c.outer, c.holes));
    ASSERT_EQ(f.boundaries.size(), 2u);
    // Taking n from the axes instead of the stored normal ties the loop directions to the
    // profile's own coordinates.
    const Vector3 n = core::cross(c.frame.x_axis, c.frame.y_axis);
    const double outer = area_about(f.boundaries[0], n);
    const double hole = area_about(f.boundaries[1], n);
    EXPECT_GT(std::fabs(outer), std::fabs(hole));
    // A negative product means the two loops run in opposite directions, whichever way each path
    // was written: areas of size 16 and 1 give -16.
    EXPECT_LT(outer * hole, 0.0);
    EXPECT_GT(core::dot(*face_plane_normal(f), c.frame.normal), 0.999999);
  }
}

TEST(ProfileFace, BoundaryOrder) {
  // Loops A, B, C: the outer loop goes first, the last loop takes its place.
  const ProfilePath big = rect_path(0, 0, 10, 10);
  const ProfilePath b = rect_path(1, 1, 2, 2);
  const ProfilePath c = rect_path(3, 3, 5, 4);
  // Picks the corner with the smallest x + y, the lower left one, so the answer does not depend on
  // where a wire starts or which way it runs. The sums 0, 2 and 6 tell big, b and c apart.
  const auto first_corner = [](const topology::Face& f, std::size_t w) {
    const auto pts = corner_points(f.boundaries[w]);
    return *std::min_element(pts.begin(), pts.end(),
                             [](Point3 p, Point3 q) { return p.x + p.y < q.x + q.y; });
  };
  // The loops come in as big, b, c. Taking big out of the first place moves c into it, so the
  // holes follow as c, b.
  const auto a_outer = face_or_fail(face_from_profile(kXYFrame, big, {b, c}));
  EXPECT_EQ(first_corner(a_outer, 0), (Point3{0, 0, 0}));
  EXPECT_EQ(first_corner(a_outer, 1), (Point3{3, 3, 0}));
  EXPECT_EQ(first_corner(a_outer, 2), (Point3{1, 1, 0}));
  // Here big comes last, so nothing has to fill its place and the holes keep their order b, c.
  const auto c_outer = face_or_fail(face_from_profile(kXYFrame, b, {c, big}));
  EXPECT_EQ(first_corner(c_outer, 0), (Point3{0, 0, 0}));
  EXPECT_EQ(first_corner(c_outer, 1), (Point3{1, 1, 0}));
  EXPECT_EQ(first_corner(c_outer, 2), (Point3{3, 3, 0}));
}

TEST(ProfileFace, CubicRunsBecomeEdges) {
  // A circle-like closed chain of four tangent-continuous cubics.
  const double k = 0.5522847498;
  const Segments round{{1, 0},
                       {Cubic{{1, k}, {k, 1}, {0, 1}}, Cubic{{-k, 1}, {-1, k}, {-1, 0}},
                        Cubic{{-1, -k}, {-k, -1}, {0, -1}}, Cubic{{k, -1}, {1, -k}, {1, 0}}}};
  // The same chain with a corner at (0, 1).
  Segments cornered = round;
  // The cubic before arrives at (0, 1) heading along -x, while the new handle leaves upwards to y
  // = 1.3. The directions differ, which makes the joint a corner.
  std::get<Cubic>(cornered.segments[1]).control1 = {-k, 1.3};
  // And with corners between the cubics at (0, 1) and (0, -1).
  Segments two_corners = cornered;
  // The same change at (0, -1): the path arrives along +x and now leaves downwards to y = -1.3.
  std::get<Cubic>(two_corners.segments[3]).control1 = {k, -1.3};
  // Cubics between lines: one edge per cubic.
  const Segments mixed{{0, 0}, {Line{{2, 0}}, Cubic{{3, 0.5}, {3, 1.5}, {2, 2}}, Line{{0, 2}}}};

  struct Case { const char* name; Segments path; std::vector<Point3> starts; };
  // A closed chain of cubics becomes two edges, not one edge from a vertex back to itself. Without
  // corners the cut falls after two of the four cubics, at (-1, 0). With one corner the chain is
  // first turned to start there, at (0, 1), and two cubics later comes (0, -1). With two corners
  // the cuts are the corners themselves. The mixed path has three segments and gains a closing
  // line, hence four starts.
  const std::vector<Case> cases = {
      {"smooth chain: two halves", round, {{1, 0, 0}, {-1, 0, 0}}},
      {"one corner: split from the corner", cornered, {{0, 1, 0}, {0, -1, 0}}},
      {"two corners", two_corners, {{0, 1, 0}, {0, -1, 0}}},
      {"cubic between lines", mixed, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = face_or_fail(face_from_profile(kXYFrame, c.path, {}));
    ASSERT_EQ(f.boundaries.size(), 1u);
    const auto& w = f.boundaries[0];
    ASSERT_EQ(w.edges.size(), c.starts.size());
    for (std::size_t i = 0; i < w.edges.size(); ++i) {
      expect_near(w.edges[i].front().point(), c.starts[i], 1e-15, "edge start");
      const auto curve = w.edges[i].curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      // An edge may run against its curve, so its front vertex matches the start of the curve's
      // range when the flag is set and the end when it is clear.
      expect_near(geometry::curve_subs(curve, w.edges[i].orientation ? t0 : t1), w.edges[i].front().point(), 1e-12,
                  "curve start");
    }
  }
}

TEST(ProfileFace, CirclesAndArcs) {
  // A radius just above 1e-6 makes a wire of four quarter circles (the face
  // of so small a loop is refused later: its loop normal is below 1e-6).
  const auto tiny = profile_path_to_wire(kXYFrame, Circle{{1, 2}, 1.000001e-6});
  ASSERT_TRUE(tiny.has_value());
  ASSERT_EQ(tiny->edges.size(), 4u);
  expect_near(tiny->edges[0].front().point(), {1 + 1.000001e-6, 2, 0}, 1e-15);
  const auto disc = face_or_fail(face_from_profile(kXYFrame, Circle{{1, 2}, 3}, {}));
  ASSERT_EQ(disc.boundaries[0].edges.size(), 4u);
  // One arc not returning to the start gets a closing line: two edges.
  const auto d = face_or_fail(face_from_profile(kXYFrame, Segments{{0, 0}, {Arc{{1, 1}, {2, 0}}}}, {}));
  ASSERT_EQ(d.boundaries[0].edges.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<geometry::NurbsCurve>(d.boundaries[0].edges[0].curve()));
  EXPECT_TRUE(std::holds_alternative<geometry::Line>(d.boundaries[0].edges[1].curve()));
}

TEST(ProfileFace, CancelledAfterTheWork) {
  cancel::CancelToken token;
  token.cancel();
  // The function takes no token argument; it finds the token through this scope object, which must
  // therefore be alive during the call. It is declared after the token so that it is destroyed
  // first.
  cancel::ScopedCancelToken scope(token);
  // The square is a valid profile, so the error can come from the token alone. It has a kind of
  // its own, which lets callers tell a cancelled run from bad input.
  const auto body = face_from_profile(kXYFrame, rect_path(0, 0, 1, 1), {});
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().message, "the operation was cancelled");
  EXPECT_EQ(body.error().kind, api::KernelErrorKind::Cancelled);
}

}  // namespace
}  // namespace lv::modeling
