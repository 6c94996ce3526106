#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ball_in_box.hpp"
#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/boolean/ring_index.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/face_copy.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using lv::core::kPi;

TEST(SplitCoplanarFaces, StatusesByFacing) {
  struct Case {
    const char* name;
    Point3 b0;
    Point3 b1;
    std::uint8_t status;
  };
  const Case cases[] = {
      // B on A's top, shifted: the touching faces face each other.
      {"stacked", {1, 1, 1}, {3, 3, 2}, 1},
      // B beside A, its side flush with A's side y = 0: same facing.
      {"flush side", {1, 0, 0}, {3, 2, 0.5}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto fa = test::faces_of(*modeling::make_box({0, 0, 0}, {2, 2, 1}));
    const auto fb = test::faces_of(*modeling::make_box(k.b0, k.b1));
    const auto split = split_coplanar_faces(fa, fb, 0.002);
    ASSERT_TRUE(split);
    ASSERT_FALSE(split->first_status.empty());
    ASSERT_FALSE(split->second_status.empty());
    for (const auto& [id, s] : split->first_status) EXPECT_EQ(s, k.status);
    for (const auto& [id, s] : split->second_status) EXPECT_EQ(s, k.status);
    EXPECT_GT(split->first.size(), fa.size());
  }
  // Apart, or parallel planes farther apart than tol: nothing to split.
  const auto fa = test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1}));
  EXPECT_FALSE(split_coplanar_faces(fa, test::faces_of(*modeling::make_box({5, 0, 0}, {6, 1, 1})), 0.002));
  EXPECT_FALSE(split_coplanar_faces(fa, test::faces_of(*modeling::make_box({0.5, 0.5, 1.01}, {2, 2, 2})), 0.002));
  // Side by side: the sides y = 0 share one edge only and do not overlap;
  // the faces x = 1 of both coincide and do (opposite normals).
  const auto fb = test::faces_of(*modeling::make_box({1, 0, 0}, {2, 1, 1}));
  const OperandSheets sheets = operand_sheets(fa, fb);
  const OverlapContext context{sheets.first, sheets.second, 0.002, fa, fb};
  EXPECT_FALSE(faces_overlap(context, 1, 1));
  EXPECT_TRUE(faces_overlap(context, 2, 4));
  std::size_t j = 0;
  EXPECT_EQ(next_overlapping_face(context, 2, j, fb.size()), (std::optional<std::pair<std::size_t, std::size_t>>{{2, 4}}));
  EXPECT_EQ(j, 5u);
  EXPECT_FALSE(next_overlapping_face(context, 2, j, fb.size()));
}

// Whether a run imprints: faces of both operands on one plane or sphere
// that overlap, at the tolerance asked. A slab's side 1e-5 from a cube's
// lies on the cube's plane to a run at 1e-4, not to one at 1e-6.
TEST(CoplanarFacesOverlap, FacesOnOneSheetThatOverlap) {
  const auto cube = test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const auto ball = modeling::make_sphere({0, 0, 0}, 4).value();
  const auto piece = boolean(ball, modeling::make_box({-1, -1, -1}, {5, 5, 5}).value(), BooleanOp::Intersect);
  ASSERT_TRUE(piece);
  const struct {
    const char* name;
    std::vector<topology::Face> first;
    std::vector<topology::Face> second;
    double tol;
    bool overlap;
  } cases[] = {
      {"floors on one plane", cube, test::faces_of(*modeling::make_box({9, 2, 0}, {15, 8, 8})), 1e-6, true},
      {"sides 1e-5 apart, coarse", cube, test::faces_of(*modeling::make_box({10 - 1e-5, 2, 2}, {15, 8, 8})), 1e-4,
       true},
      {"sides 1e-5 apart, fine", cube, test::faces_of(*modeling::make_box({10 - 1e-5, 2, 2}, {15, 8, 8})), 1e-6,
       false},
      {"planes on one plane, apart in it", cube, test::faces_of(*modeling::make_box({12, 0, 0}, {15, 8, 8})), 1e-6,
       false},
      {"a cube and its copy turned 5e-8 rad about a line through a corner, spread beyond the tolerance", cube,
       test::faces_of(modeling::transform_body(
                          *modeling::make_box({0, 0, 0}, {10, 10, 10}),
                          modeling::rotation_about_axis({0, 0, 0}, core::normalize(core::Vector3{1, 1, 0}), 5e-8))
                          .value()),
       1e-7, false},
      {"a ball and a piece of it", test::faces_of(ball), test::faces_of(*piece), 1e-6, true},
      {"a ball and a smaller one", test::faces_of(ball), test::faces_of(*modeling::make_sphere({0, 0, 0}, 3.9)), 1e-6,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(coplanar_faces_overlap(c.first, c.second, c.tol), c.overlap);
  }
}

// The bottom cap of a solid standing on z = 0 (the face whose vertices all
// lie there).
topology::Face bottom_cap(const std::vector<topology::Face>& faces) {
  for (const topology::Face& f : faces) {
    bool flat = !f.boundaries.empty();
    for (const topology::Wire& w : f.boundaries) {
      for (const topology::Edge& e : w.edges) flat = flat && std::abs(e.front().point().z) < 1e-12;
    }
    if (flat) return f;
  }
  ADD_FAILURE() << "no bottom cap";
  return faces.front();
}

// A cap bounded by arcs and its copy turned by a hair about a straight hinge
// in its plane, at tol 1e-6: one sheet only where the arcs, which bulge past
// the vertices, stay within the tolerance too. A cylinder of radius 10 turned
// 6.5e-8 rad about the chord between two adjacent vertices of its four-arc
// cap (7.07 from the centre): the far vertices rise 9.19e-7, the arc opposite
// the chord 1.11e-6. A D (a half disc of radius 10 bounded by one arc)
// turned about its straight side: its two vertices stay on the hinge, the
// arc rises 10 times the angle; so does a cubic's bulge.
TEST(CoplanarFacesOverlap, CapsBoundedByArcsTurnedAboutAHinge) {
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 10).value();
  using modeling::profile::Arc;
  using modeling::profile::Cubic;
  using modeling::profile::Line;
  const modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const topology::Face d_cap =
      modeling::planar_face_from_wires(
          {modeling::profile_path_to_wire(
               frame, modeling::profile::Segments{{10, 0}, {Line{{-10, 0}}, Arc{{0, -10}, {10, 0}}}})
               .value()})
          .value();
  // A cubic's bulge to 10 from the straight side, its control points to
  // 13.3: a hull alone would not tell 0.85 tolerances from beyond.
  const topology::Face bulge =
      modeling::planar_face_from_wires(
          {modeling::profile_path_to_wire(
               frame, modeling::profile::Segments{
                          {10, 0}, {Line{{-10, 0}}, Cubic{{-10, -40.0 / 3}, {10, -40.0 / 3}, {10, 0}}}})
               .value()})
          .value();
  const topology::Face disc = bottom_cap(test::faces_of(cylinder));
  const auto hinge_of = [](const topology::Face& cap, bool straight) {
    for (const topology::Edge& e : cap.boundaries.front().edges) {
      if (std::holds_alternative<geometry::Line>(e.curve()) == straight) {
        return std::pair{e.front().point(), e.back().point()};
      }
    }
    ADD_FAILURE() << "no hinge";
    return std::pair{Point3{0, 0, 0}, Point3{1, 0, 0}};
  };
  const struct {
    const char* name;
    topology::Face cap;
    std::pair<Point3, Point3> hinge;
    double angle;
    bool overlap;
  } cases[] = {
      {"four arcs, the arc 1.11 tolerances up", disc, hinge_of(disc, false), 6.5e-8, false},
      {"four arcs, the arc 0.51 tolerances up", disc, hinge_of(disc, false), 3e-8, true},
      {"a D, the arc 1.5 tolerances up", d_cap, hinge_of(d_cap, true), 1.5e-7, false},
      {"a D, the arc 0.5 tolerances up", d_cap, hinge_of(d_cap, true), 5e-8, true},
      {"a cubic, 1.2 tolerances up", bulge, hinge_of(bulge, true), 1.2e-7, false},
      {"a cubic, 0.85 tolerances up, its control points 1.13", bulge, hinge_of(bulge, true), 8.5e-8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [p, q] = c.hinge;
    const topology::Face turned =
        topology::transformed_face(c.cap, modeling::rotation_about_axis(p, core::normalize(q - p), c.angle));
    const std::vector<topology::Face> own{c.cap};
    const std::vector<topology::Face> other{turned};
    EXPECT_EQ(coplanar_faces_overlap(own, other, 1e-6), c.overlap);
    EXPECT_EQ(coplanar_faces_overlap(other, own, 1e-6), c.overlap);
  }
}

// Tubes of one rod whose bores of one radius lie a hair apart, split at a
// quarter of the offset: on each end plane the rims cross twice at a
// grazing angle (about the offset over the radius), and the first tube's
// end face is cut into the part the second covers (the rod's disc less both
// bores) and the crescent inside the second's bore (its disc less the
// lens). Turned about the axis, the second tube's rims have their seams in
// the crescent's thin ends, within the tolerance of the first's rims.
// The area a face in a plane z = const encloses, from its boundary edges'
// curves (the integral of x dy - y dx over each, in Gauss points): the
// crescent between rims a hair apart is far thinner than any polygon of
// them the divisions allow.
double plane_face_area(const topology::Face& face) {
  constexpr double kNodes[] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                               0.9061798459386640};
  constexpr double kWeights[] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                                 0.2369268850561891};
  constexpr int kPieces = 4096;
  double twice = 0;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : wire.edges) {
      const geometry::Curve curve = edge.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      double sum = 0;
      for (int k = 0; k < kPieces; ++k) {
        const double a = t0 + (t1 - t0) * k / kPieces;
        const double h = (t1 - t0) / kPieces;
        for (int g = 0; g < 5; ++g) {
          const double t = a + h * (kNodes[g] + 1) / 2;
          const Point3 p = geometry::curve_subs(curve, t);
          const core::Vector3 d = geometry::curve_der(curve, t);
          sum += kWeights[g] * h / 2 * (p.x * d.y - p.y * d.x);
        }
      }
      twice += edge.orientation ? sum : -sum;
    }
  }
  return std::abs(twice / 2);
}

TEST(SplitCoplanarFaces, RimsCrossingAtAGrazingAngle) {
  constexpr double kRod = 5;
  constexpr double kBore = 3;
  const auto tube = [&](Point3 c) {
    const auto rod = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRod, 10).value();
    const auto bore = modeling::make_cylinder({c.x, c.y, -1}, {0, 0, 1}, kBore, 12).value();
    return test::faces_of(boolean(rod, bore, BooleanOp::Cut).value());
  };
  const auto lens = [&](double d) {
    return 2 * kBore * kBore * std::acos(d / (2 * kBore)) - 0.5 * d * std::sqrt(4 * kBore * kBore - d * d);
  };
  for (const double d : {1e-4, 3e-5, 1e-5}) {
    for (const double turn : {0.0, 0.7}) {
      SCOPED_TRACE(testing::Message() << "offset " << d << ", turned " << turn);
      const double tol = d / 4;
      const auto second = [&] {
        const auto rod = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRod, 10).value();
        const auto bore = modeling::make_cylinder({0.6 * d, -0.8 * d, -1}, {0, 0, 1}, kBore, 12).value();
        const auto cut = boolean(rod, bore, BooleanOp::Cut).value();
        return test::faces_of(
            modeling::transform_body(cut, modeling::rotation_about_axis({0, 0, 0}, {0, 0, 1}, turn)).value());
      }();
      const auto split = split_coplanar_faces(tube({0, 0, 0}), second, tol);
      ASSERT_TRUE(split);
      std::vector<double> covered;
      std::vector<double> open;
      for (const topology::Face& f : split->first) {
        const auto plane = face_plane(f.surface_cell, f.orientation);
        if (!plane || std::abs(plane->origin.z) > 1e-9 || std::abs(plane->normal.z) < 0.5) {
          continue;
        }
        const double area = plane_face_area(f);
        (split->first_status.contains(f.identity()) ? covered : open).push_back(std::abs(area));
      }
      ASSERT_EQ(covered.size(), 1u);
      ASSERT_EQ(open.size(), 1u);
      const double crescent = kPi * kBore * kBore - lens(d);
      EXPECT_NEAR(open[0], crescent, 1e-3 * crescent);
      EXPECT_NEAR(covered[0], kPi * kRod * kRod - kPi * kBore * kBore - crescent, 1e-6);
    }
  }
}

// A box whose top lies flush with a cylinder's, far from the origin, its
// side crossing the rim at a grazing angle: the side's top edge passes the
// point on the rim a unit along it from the box's corner, into the disc
// and out of it again a chord of 2 r sin(angle) on. The crossing of the
// edges lies there to a few roundings of the coordinates over the sine of
// the angle. Stopped where the edges stood a few 1e-11 apart, 500 out, it
// lay up to 1.6e-9 along the rim off, ten times as far.
TEST(SplitCoplanarFaces, FlushRimCrossedAtAGrazingAngleFarOut) {
  constexpr double kRadius = 6.0;
  const Point3 centre{350.25, 353.75, 0.0};
  for (const double angle : {0.01, 0.004}) {
    for (const double at : {0.3, 1.9, 4.4}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << ", at " << at);
      const Point3 on_rim{centre.x + kRadius * std::cos(at), centre.y + kRadius * std::sin(at), 2.0};
      const double turn = at + angle;
      const core::Vector3 along{-std::sin(turn), std::cos(turn), 0.0};
      const Point3 corner{on_rim.x - along.x, on_rim.y - along.y, -1.0};
      const auto cylinder = modeling::make_cylinder(centre, {0, 0, 1}, kRadius, 2).value();
      const auto box = modeling::transform_body(
                           modeling::make_box(corner, {corner.x + 1.5, corner.y + 1.5, 2.0}).value(),
                           modeling::rotation_about_axis(corner, {0, 0, 1}, turn))
                           .value();
      const auto split = split_coplanar_faces(test::faces_of(box), test::faces_of(cylinder), 2e-5);
      ASSERT_TRUE(split);
      const double chord = 2 * kRadius * std::sin(angle);
      for (const Point3 want : {on_rim, on_rim + along * chord}) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const auto* faces : {&split->first, &split->second}) {
          for (const topology::Face& f : *faces) {
            for (const topology::Wire& w : f.boundaries) {
              for (const topology::Edge& e : w.edges) {
                for (const topology::Vertex& v : e.vertices) {
                  if (std::abs(v.point().z - 2.0) < 1e-9) nearest = std::min(nearest, core::distance(v.point(), want));
                }
              }
            }
          }
        }
        EXPECT_LT(nearest, 8 * std::numeric_limits<double>::epsilon() * core::magnitude(core::to_vector(want)) /
                               std::sin(angle));
      }
    }
  }
}

// A box standing flush on a cylinder's top with a corner on the rim, inside
// it, its side from there a hair off the rim's tangent: the side's edge runs
// into the disc and out again a chord of 2 r sin(angle) on, the lens
// between them shallower than the tolerance (4.8e-5 and 1.2e-5 here, at
// 1e-3). The rim's inscribed chords stay inside the line there, and the
// edges' polylines never cross at the far end: it was split into neither,
// the arrangement's walk came back to a half-edge it had walked, and the
// flush faces were not imprinted at all (a half ball's flat face and such
// a box's bottom: the shells of all four operations open). Both crossings
// are vertices of the faces split.
TEST(SplitCoplanarFaces, FlushCornerOnARimItsSideAHairOffTheTangent) {
  constexpr double kRadius = 6.0;
  const Point3 centre{0.25, -0.75, 0.0};
  for (const double angle : {0.004, 0.002}) {
    for (const double at : {0.3, 1.9, 4.4}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << ", at " << at);
      const Point3 corner{centre.x + kRadius * std::cos(at), centre.y + kRadius * std::sin(at), 0.0};
      const double turn = at + angle;
      const core::Vector3 along{-std::sin(turn), std::cos(turn), 0.0};
      const auto cylinder = modeling::make_cylinder({centre.x, centre.y, -2.0}, {0, 0, 1}, kRadius, 2).value();
      // The box inside the rim but for the lens, its side along the rim.
      const auto box = modeling::transform_body(
                           modeling::make_box({corner.x - 1.5, corner.y, 0.0}, {corner.x, corner.y + 1.5, 2.0}).value(),
                           modeling::rotation_about_axis(corner, {0, 0, 1}, turn))
                           .value();
      const auto split = split_coplanar_faces(test::faces_of(box), test::faces_of(cylinder), 1e-3);
      ASSERT_TRUE(split);
      const double chord = 2 * kRadius * std::sin(angle);
      for (const Point3 want : {corner, corner + along * chord}) {
        for (const auto* faces : {&split->first, &split->second}) {
          double nearest = std::numeric_limits<double>::infinity();
          for (const topology::Face& f : *faces) {
            for (const topology::Wire& w : f.boundaries) {
              for (const topology::Edge& e : w.edges) {
                for (const topology::Vertex& v : e.vertices) nearest = std::min(nearest, core::distance(v.point(), want));
              }
            }
          }
          EXPECT_LT(nearest, 1e-9);
        }
      }
    }
  }
}

// Rims of one plane that come within the tolerance of each other without
// crossing, or cross at two points nearer than the tolerance: the bases of
// a cylinder of radius 3 and one of radius 2 inside it, whose rims lie
// `gap` apart between vertices of both (crossing for a gap below zero:
// 1e-8 deep, at two points 6.9e-4 apart).
// Split at the point where they touch within the tolerance, the outer
// base's face between the rims walked that point twice, which no face
// takes. It keeps the inner rim as a hole beside its outer wire, the part
// under the inner cylinder is split off, and every region passes the face
// checks.
TEST(SplitCoplanarFaces, RimsOfOnePlaneWithinTheToleranceOfEachOther) {
  constexpr double tol = 2e-3;
  const auto outer = test::faces_of(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 3, 4).value());
  for (const double gap : {1e-5, 1e-6, 0.0, -1e-8}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    const double d = 1 - gap;
    const auto inner = test::faces_of(
        modeling::make_cylinder({d * std::cos(0.37), d * std::sin(0.37), 0}, {0, 0, 1}, 2, 6).value());
    const auto split = split_coplanar_faces(outer, inner, tol);
    ASSERT_TRUE(split);
    for (const auto* faces : {&split->first, &split->second}) {
      for (const topology::Face& f : *faces) EXPECT_TRUE(topology::Face::check_wires(f.boundaries));
    }
    std::vector<std::pair<std::size_t, double>> covered;
    std::vector<std::pair<std::size_t, double>> open;
    for (const topology::Face& f : split->first) {
      const auto plane = face_plane(f.surface_cell, f.orientation);
      if (!plane || std::abs(plane->origin.z) > 1e-9 || std::abs(plane->normal.z) < 0.5) continue;
      (split->first_status.contains(f.identity()) ? covered : open)
          .emplace_back(f.boundaries.size(), std::abs(plane_face_area(f)));
    }
    ASSERT_EQ(covered.size(), 1u);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(covered[0].first, 1u);
    EXPECT_EQ(open[0].first, 2u);
    EXPECT_NEAR(covered[0].second, 4 * kPi, 1e-6);
    EXPECT_NEAR(open[0].second, 5 * kPi, 1e-6);
  }
}

// A face the overlap test samples has a sample inside it, or a sliver's
// point that is. A lens under two tolerances wide whose sides bow the same
// way, slanted across its box (a circle's arc and a meridian a hair beside
// it on one sphere, as a frame of the sphere shows their divisions), has
// neither an offset nor a grid point inside it, only near it; its point
// clear of its edges by a share of the tolerance is inside. A square has
// samples inside and no sliver's point.
TEST(OverlapSamplePoints, InsideEveryFaceOrASliversPointIs) {
  constexpr double kTol = 0.002;
  const std::vector<Ring> lens{
      {{22.433048, 19.589069}, {22.499064, 20.242979}, {22.555920, 20.900905}, {22.495681, 20.242228}}};
  const std::vector<Ring> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const RingIndex lens_index(lens, kTol);
  const std::vector<core::Point2> lens_samples = overlap_sample_points(lens, kTol);
  EXPECT_FALSE(lens_samples.empty());
  for (const core::Point2& p : lens_samples) EXPECT_FALSE(lens_index.inside(p));
  const auto sliver = sliver_sample_point(lens, lens_index, lens_samples, kTol);
  ASSERT_TRUE(sliver);
  EXPECT_TRUE(lens_index.inside(*sliver));
  // The square's 24 offsets inside (a hundredth of a side and four
  // tolerances in) and its 7 x 7 grid.
  const std::vector<core::Point2> square_samples = overlap_sample_points(square, kTol);
  EXPECT_EQ(square_samples.size(), 24u + 49u);
  EXPECT_FALSE(sliver_sample_point(square, RingIndex(square, kTol), square_samples, kTol));
}

TEST(RecordSplitPoint, OnlyInteriorPointsOnce) {
  const topology::Vertex a({0, 0, 0});
  const topology::Vertex b({10, 0, 0});
  const auto edge = topology::Edge::make(a, b, geometry::Curve{geometry::Line{{0, 0, 0}, {10, 0, 0}}});
  SplitPointMap map;
  record_split_point(map, 3, edge, {0.001, 0, 0}, 0.01);    // at an end
  record_split_point(map, 3, edge, {5, 0.02, 0}, 0.01);     // off the curve
  record_split_point(map, 3, edge, {12, 0, 0}, 0.01);       // beyond the range
  EXPECT_TRUE(map.empty());
  record_split_point(map, 3, edge, {4, 0.005, 0}, 0.01);
  record_split_point(map, 3, edge, {4.005, 0, 0}, 0.01);    // within tol of the first
  record_split_point(map, 3, edge, {7, 0, 0}, 0.01);
  ASSERT_EQ(map.at(3).size(), 2u);
  EXPECT_EQ(map.at(3)[0].second, (Point3{4, 0, 0}));  // the curve point is kept
  EXPECT_EQ(map.at(3)[1].second, (Point3{7, 0, 0}));
}

TEST(SplitEdgesInFaces, PiecesInCurveOrderAndReversed) {
  const auto faces = test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const auto edges = distinct_edges(faces);
  EXPECT_EQ(edges.size(), 12u);
  // An empty map: the faces themselves.
  const auto same = split_edges_in_faces(faces, edges, {});
  for (std::size_t f = 0; f < faces.size(); ++f) EXPECT_EQ(same[f].identity(), faces[f].identity());
  // Two points on the first edge: three pieces in each face using it.
  const Point3 p0 = edges[0].vertices[0].point();
  const Point3 p1 = edges[0].vertices[1].point();
  SplitPointMap map;
  record_split_point(map, 0, edges[0], p0 + (p1 - p0) * 0.7, 0.01);
  record_split_point(map, 0, edges[0], p0 + (p1 - p0) * 0.3, 0.01);
  const auto cut = split_edges_in_faces(faces, edges, map);
  int uses = 0;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    EXPECT_NE(cut[f].identity(), faces[f].identity());
    const auto& w = cut[f].boundaries[0];
    EXPECT_TRUE(w.is_closed());
    uses += static_cast<int>(w.edges.size()) - 4;
  }
  EXPECT_EQ(uses, 4);  // two faces use the edge, each now with two more
  EXPECT_TRUE(topology::shell_check(cut));
}

// The square [0, 10]^2 of z = 0 holding a triangular hole whose corner
// (5, 0.004) lies 0.004 inside its edge y = 0, and that edge split at
// (5, 0): within the reach of the hole's corner the pieces meet there, the
// corner itself; beyond it at a vertex of their own.
TEST(SplitEdgesInFaces, APointBesideAnotherVertexOfTheFacesTakesIt) {
  const topology::Wire outer = test::straight_wire({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const topology::Wire hole = test::straight_wire({{5, 0.004, 0}, {4, 3, 0}, {6, 3, 0}});
  const std::vector<topology::Face> faces{
      *topology::Face::try_new({outer, hole}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true)};
  const auto edges = distinct_edges(faces);
  ASSERT_EQ(edges.size(), 7u);
  SplitPointMap map;
  record_split_point(map, 0, edges[0], {5, 0, 0}, 0.01);
  ASSERT_EQ(map.size(), 1u);
  const topology::Vertex& corner = hole.edges[0].vertices[0];
  const struct {
    double reach;
    bool at_corner;
  } cases[] = {{0.01, true}, {0.003, false}, {0.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "reach " << c.reach);
    const auto cut = split_edges_in_faces(faces, edges, map, c.reach);
    ASSERT_EQ(cut.size(), 1u);
    const auto& w = cut[0].boundaries[0];
    ASSERT_EQ(w.edges.size(), 5u);
    EXPECT_TRUE(w.is_closed());
    const topology::Vertex& middle = w.edges[0].back();
    EXPECT_TRUE(middle.same(w.edges[1].front()));
    EXPECT_EQ(middle.same(corner), c.at_corner);
    if (!c.at_corner) EXPECT_EQ(middle.point(), (Point3{5, 0, 0}));
    // The hole keeps its own edges.
    EXPECT_TRUE(cut[0].boundaries[1].edges[0].same(hole.edges[0]));
  }
}

// Two pieces of one ball whose circles on the sphere come within the
// tolerance of each other at one point: the ball below y = 4 (the cap
// above cut off by a circle of radius 3) and the ball less a box whose
// floor z = f nearly touches that circle at its lowest point, a vertex of
// the circle, where the line the two planes share passes the sphere by
// `gap` (crossing it for a gap below zero). The ball is turned so that the
// cap lies inside one of its lunes. Split at the touch, the floor's circle
// took the cap's vertex and the face of the first piece above the floor
// and about the cap walked it twice (a wire no face takes), and the union
// and the first piece less the second found no boundary shells at any rung
// the gap lies below. Every region of the split passes the face checks, and
// every operation answers with the closed form's volume.
TEST(SplitCoplanarFaces, CirclesOfOneSphereWithinTheToleranceOfEachOther) {
  constexpr double r = 5;
  const auto whole = modeling::make_sphere({0, 0, 0}, r).value();
  core::Vector3 middle{0, 0, 0};
  for (const topology::Edge& e : test::faces_of(whole).front().boundaries.front().edges) {
    const auto [t0, t1] = geometry::curve_range_tuple(e.curve());
    middle = middle + core::to_vector(geometry::curve_subs(e.curve(), 0.5 * (t0 + t1)));
  }
  const core::Vector3 axis = core::cross(core::normalize(middle), core::Vector3{0, 1, 0});
  const auto ball = modeling::transform_body(whole, modeling::rotation_about_axis({0, 0, 0}, core::normalize(axis),
                                                                                   std::asin(core::magnitude(axis))))
                        .value();
  const Point3 lo_a{-6, -6, -6};
  const Point3 hi_a{6, 4, 6};
  const auto a = boolean(ball, modeling::make_box(lo_a, hi_a).value(), BooleanOp::Intersect).value();
  const double whole_volume = 4.0 / 3.0 * kPi * r * r * r;
  for (const double gap : {1e-5, 2e-4, 0.0, -1e-5}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    const Point3 lo_b{-3.5, -6, -std::sqrt((r + gap) * (r + gap) - 16)};
    const Point3 hi_b{3.8, 6, 6};
    const auto b = boolean(ball, modeling::make_box(lo_b, hi_b).value(), BooleanOp::Cut).value();
    const auto split = split_coplanar_faces(test::faces_of(a), test::faces_of(b), 1e-3);
    ASSERT_TRUE(split);
    for (const auto* faces : {&split->first, &split->second}) {
      for (const topology::Face& f : *faces) EXPECT_TRUE(topology::Face::check_wires(f.boundaries));
    }
    const double in_a = test::ball_in_box_volume(r, lo_a, hi_a);
    const double in_b = whole_volume - test::ball_in_box_volume(r, lo_b, hi_b);
    const double both = in_a - test::ball_in_both_boxes_volume(r, lo_a, hi_a, lo_b, hi_b);
    const struct {
      const api::BodyHandle* x;
      const api::BodyHandle* y;
      BooleanOp op;
      double volume;
    } runs[] = {
        {&a, &b, BooleanOp::Union, in_a + in_b - both}, {&a, &b, BooleanOp::Intersect, both},
        {&a, &b, BooleanOp::Cut, in_a - both},          {&b, &a, BooleanOp::Cut, in_b - both},
    };
    for (const auto& run : runs) {
      const test::Outcome got = test::boolean_outcome(*run.x, *run.y, run.op);
      ASSERT_TRUE(got.volume) << got.problem;
      EXPECT_NEAR(*got.volume, run.volume, 1e-8 * whole_volume);
    }
  }
}

}  // namespace
}  // namespace lv::boolean
