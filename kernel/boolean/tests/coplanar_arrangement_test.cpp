#include <gtest/gtest.h>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/coplanar_arrangement.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

// The square [x0, x1] x [y0, y1] of z = 0 with its own straight edges,
// stored counter-clockwise about the surface normal +z; with `down` the face
// looks down (orientation false: its oriented wire runs the other way).
topology::Face square(double x0, double y0, double x1, double y1, bool down = false) {
  const std::vector<Point3> p{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  std::vector<topology::Vertex> v;
  for (const Point3& q : p) v.emplace_back(q);
  topology::Wire w;
  for (std::size_t i = 0; i < 4; ++i) {
    w.edges.push_back(topology::Edge::make(v[i], v[(i + 1) % 4], geometry::Curve{geometry::Line{p[i], p[(i + 1) % 4]}}));
  }
  return *topology::Face::try_new({w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), !down);
}

double region_area(const topology::Face& f) {
  const auto plane = face_plane(f.surface_cell, f.orientation);
  const PlaneFrame frame = PlaneFrame::of(plane->origin, plane->normal);
  double a = 0;
  for (const auto& r : face_polygons_2d(f, frame, 0.01)) a += polygon_signed_area(r);
  return a;
}

TEST(ArrangeFace, CoincidentPartnerLabelsTheWholeFace) {
  const topology::Face face = square(0, 0, 10, 10);
  const auto regions = arrange_face(face, std::vector{square(0, 0, 10, 10)}, 0.01);
  ASSERT_TRUE(regions);
  ASSERT_EQ(regions->size(), 1u);
  EXPECT_TRUE((*regions)[0].has_partner);
  EXPECT_EQ((*regions)[0].partner, 0u);
  EXPECT_NE((*regions)[0].face.identity(), face.identity());
  EXPECT_NEAR(region_area((*regions)[0].face), 100, 1e-9);
}

TEST(ArrangeFace, InsidePartnerMakesAHole) {
  const topology::Face face = square(0, 0, 10, 10);
  const auto regions = arrange_face(face, std::vector{square(3, 3, 7, 7)}, 0.01);
  ASSERT_TRUE(regions);
  ASSERT_EQ(regions->size(), 2u);
  int covered = 0;
  for (const auto& r : *regions) {
    if (r.has_partner) {
      ++covered;
      EXPECT_EQ(r.face.boundaries.size(), 1u);
      EXPECT_NEAR(region_area(r.face), 16, 1e-9);
    } else {
      EXPECT_EQ(r.face.boundaries.size(), 2u);
      EXPECT_NEAR(region_area(r.face), 84, 1e-9);
    }
  }
  EXPECT_EQ(covered, 1);
  // A face looking down stores its regions' wires the way it stores its own.
  const auto down = arrange_face(square(0, 0, 10, 10, true), std::vector{square(3, 3, 7, 7)}, 0.01);
  ASSERT_TRUE(down);
  ASSERT_EQ(down->size(), 2u);
  for (const auto& r : *down) {
    EXPECT_FALSE(r.face.orientation);
    EXPECT_GT(region_area(r.face), 0.0);
  }
}

// A partner inside the face a little clear of its boundary leaves a frame
// round it, whose hole is the partner's outline. The point that tells which
// region holds the hole stood a thousandth of the hole's longest side off
// it (0.0999 here), beyond a frame narrower than that: it lay in no region
// and the arrangement failed (coaxial caps' rims a hair apart, on a copy
// magnified for the gap, were never imprinted so).
TEST(ArrangeFace, PartnerInsideTheFaceByLessThanAThousandthOfItsSide) {
  for (const double gap : {0.05, 0.5}) {
    SCOPED_TRACE(testing::Message() << "partner " << gap << " inside");
    const double side = 100.0 - 2.0 * gap;
    const auto regions =
        arrange_face(square(0, 0, 100, 100), std::vector{square(gap, gap, 100 - gap, 100 - gap)}, 0.01);
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 2u);
    for (const auto& r : *regions) {
      EXPECT_EQ(r.face.boundaries.size(), r.has_partner ? 1u : 2u);
      EXPECT_NEAR(region_area(r.face), r.has_partner ? side * side : 1e4 - side * side, 1e-9);
    }
  }
}

TEST(ArrangeCoplanarFaces, StatusesByFacing) {
  const std::vector<topology::Face> faces{square(20, 0, 21, 1), square(0, 0, 10, 10)};
  const std::vector<topology::Face> others{square(0, 0, 10, 10), square(0, 0, 10, 10, true)};
  std::vector<std::optional<FaceSheet>> planes;
  for (const auto& f : faces) planes.push_back(FaceSheet{*face_plane(f.surface_cell, f.orientation)});
  std::vector<std::optional<FaceSheet>> other_planes;
  for (const auto& f : others) other_planes.push_back(FaceSheet{*face_plane(f.surface_cell, f.orientation)});
  for (const std::size_t partner : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(partner);
    KnownStatusMap statuses;
    const FacePairs pairs{{1, partner}};
    const auto out = arrange_coplanar_faces(faces, others, 0.01, pairs, partners_in_first, planes, other_planes,
                                            statuses);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2u);
    // The face without partners passes unchanged and gets no status.
    EXPECT_EQ((*out)[0].identity(), faces[0].identity());
    EXPECT_FALSE(statuses.contains(faces[0].identity()));
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.at((*out)[1].identity()), partner == 0 ? 0 : 1);
  }
  EXPECT_EQ(partners_in_second({{0, 1}, {2, 1}, {3, 0}}, 1), (std::vector<std::size_t>{0, 2}));
}

// A lune of a unit ball in its own frame, and the lunes of a copy turned
// about their common axis so that the meridian between two of them passes
// 1e-3 to 3e-5 rad (1e-6 on one side) from the point the frame leaves out:
// both develop far out and back along it, and the one on the point's side
// holds it (inside out). The other one, read from a walk of sixteen points
// per edge, was taken for inside out too from 1e-4 rad in and claimed the
// whole lune, outside its rings; its rings turn the right way (pieces of
// one ball, seed 340: a piece's region was left uncovered and the one
// beside it covered). Neither reaches the lune: its one region has no
// partner.
TEST(ArrangeFace, PartnersBesideThePointTheSphereFrameLeavesOut) {
  const auto ball = *modeling::make_sphere({0, 0, 0}, 1);
  const auto lunes = test::faces_of(ball);
  const topology::Face face = test::faces_of(
      *modeling::transform_body(ball, modeling::rotation_about_axis({0, 0, 0}, {1, 0, 0}, 0.4)))[0];
  const auto frame = SheetFrame::of(*face_sheet(face, 10), face);
  ASSERT_TRUE(frame);
  // The lunes meet along meridians about the axis through their vertices;
  // the one between lunes 0 and 3 is turned to the left-out point.
  const core::Vector3 axis = core::normalize(core::to_vector(lunes[0].boundaries[0].edges[0].vertices[0].point()));
  const auto across = [&](core::Vector3 v) { return core::normalize(v - axis * core::dot(v, axis)); };
  const geometry::Curve curve = lunes[0].boundaries[0].edges[0].curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const core::Vector3 meridian = across(core::to_vector(geometry::curve_subs(curve, 0.5 * (t0 + t1))));
  const core::Vector3 left_out = across(core::to_vector(frame->lift({1e12, 0})));
  const double turn = std::atan2(core::dot(axis, core::cross(meridian, left_out)), core::dot(meridian, left_out));
  for (const double off : {1e-3, 1e-4, 1e-5, 1e-6, -1e-3, -1e-4, -3e-5}) {
    const auto partners = test::faces_of(
        *modeling::transform_body(ball, modeling::rotation_about_axis({0, 0, 0}, axis, turn + off)));
    for (const std::size_t k : {std::size_t{0}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << "meridian " << off << " rad from the point left out, partner " << k);
      const std::vector<topology::Face> partner{partners[k]};
      const auto regions = arrange_face(face, *frame, partner, 1e-4);
      ASSERT_TRUE(regions);
      ASSERT_EQ(regions->size(), 1u);
      EXPECT_FALSE((*regions)[0].has_partner);
    }
  }
}

// The polygon of z = 0 through the points with its own straight edges,
// counter-clockwise about +z.
topology::Face polygon(const std::vector<Point3>& p) {
  return *topology::Face::try_new({test::straight_wire(p)}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true);
}

// Corners, lenses and slivers narrower than tol (0.01), as pieces of one
// ball meet them where two box circles cross at a few degrees: the square
// with a spike 2 long whose sides are split 0.004 apart at its base, and a
// partner square inside; the plain square with two partner squares side by
// side whose common side is two edges 0.003 apart at one end; the square
// split 0.015 from its left side, a partner over the rest. The spike's two
// base vertices taken for one pinched the face's own wire into loops whose
// turns disagreed, and the arrangement failed (a ball's piece was left
// unsplit against the other and the union refused); the lens's two edges
// both taken split off a sliver and pinched the cycles beside it; the
// strip, with no point a tolerance clear of its sides, failed it too. Each
// now arranges into valid regions. The strip and a partner triangle 8 long
// and 0.009 high inside the square, no point of either a tolerance clear of
// its sides, have corners further apart than that, and sides no sewing
// joins: left out, each was a hole in the result; each is a region, the
// triangle the partner's.
TEST(ArrangeFace, CornersLensesAndSliversNarrowerThanTol) {
  const topology::Face spiked =
      polygon({{0, 0, 0}, {10, 0, 0}, {10, 4.998, 0}, {12, 5, 0}, {10, 5.002, 0}, {10, 10, 0}, {0, 10, 0}});
  const topology::Face split = polygon({{0, 0, 0}, {0.015, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0.015, 10, 0}, {0, 10, 0}});
  const struct {
    const char* what;
    topology::Face face;
    std::vector<topology::Face> partners;
    std::vector<double> covered;
    double uncovered;
    std::size_t regions;
  } cases[] = {
      {"spike", spiked, {square(3, 3, 7, 7)}, {16}, 100 + 0.004 - 16, 2},
      {"lens", square(0, 0, 10, 10), {square(3, 3, 7, 7), polygon({{7.003, 3, 0}, {9, 3, 0}, {9, 7, 0}, {7, 7, 0}})},
       {16, 8}, 100 - 24, 3},
      {"thin triangle", square(0, 0, 10, 10), {polygon({{1, 5, 0}, {9, 5, 0}, {5, 5.009, 0}})}, {0.036}, 100 - 0.036,
       2},
      {"strip", split, {polygon({{0.015, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0.015, 10, 0}})}, {100 - 0.15}, 0.15, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto regions = arrange_face(c.face, c.partners, 0.01);
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), c.regions);
    std::vector<double> covered(c.partners.size(), 0.0);
    double uncovered = 0.0;
    for (const auto& r : *regions) {
      ASSERT_TRUE(topology::Face::try_new(r.face.boundaries, r.face.surface(), r.face.orientation));
      (r.has_partner ? covered[r.partner] : uncovered) += region_area(r.face);
    }
    for (std::size_t p = 0; p < covered.size(); ++p) EXPECT_NEAR(covered[p], c.covered[p], 1e-2) << p;
    EXPECT_NEAR(uncovered, c.uncovered, 1e-2);
  }
}

// Two partners meet at a corner q 0.8 tolerances inside the face's right
// side, and each reaches that side by a short edge within the tolerance of
// it, to a vertex of the face 2.2 tolerances from q. Those two edges lie
// along the side; the edge the partners share, from the middle of the face
// to q, does not. Left out, the two left q a loose end and the region's
// wire ran out along the shared edge and back through its vertices twice.
// The two are taken: each partner covers its half, and the triangle
// between them and the side, under a tolerance high, is a sliver.
TEST(ArrangeFace, PartnersMeetingBesideTheBoundaryLeaveNoLooseEnd) {
  const topology::Face face = polygon(
      {{0, 0, 0}, {2, 0, 0}, {10, 0, 0}, {10, 4.98, 0}, {10, 5.02, 0}, {10, 10, 0}, {2, 10, 0}, {0, 10, 0}});
  const std::vector<topology::Face> partners{
      polygon({{2, 5, 0}, {9.992, 5, 0}, {10, 5.02, 0}, {10, 10, 0}, {2, 10, 0}}),
      polygon({{2, 0, 0}, {10, 0, 0}, {10, 4.98, 0}, {9.992, 5, 0}, {2, 5, 0}}),
  };
  const auto regions = arrange_face(face, partners, 0.01);
  ASSERT_TRUE(regions);
  std::vector<double> covered(partners.size(), 0.0);
  double uncovered = 0.0;
  for (const auto& r : *regions) {
    ASSERT_TRUE(topology::Face::try_new(r.face.boundaries, r.face.surface(), r.face.orientation));
    (r.has_partner ? covered[r.partner] : uncovered) += region_area(r.face);
  }
  EXPECT_NEAR(covered[0], 40, 1e-2);
  EXPECT_NEAR(covered[1], 40, 1e-2);
  EXPECT_NEAR(uncovered, 20, 1e-2);
}

// A partner triangle over the lower right half of the square, its
// diagonal from the corner (0, 0) a quadratic B-spline whose first knot span
// is 3e-12 long (as a curve cut just before a knot keeps it), its second
// control point off the line by a rounding of coordinates about ten. The
// curve runs within 1e-14 of the diagonal, but its second derivative in
// that span is the rounding over the span squared: read at the corner, it
// turned the diagonal's leaving direction out of the corner's wedge and the
// walk at the corner took the wrong edge. Each half is a region, the lower
// right one the partner's, whether the diagonal's curve runs from the corner
// or towards it.
TEST(ArrangeFace, EdgeWhoseFirstKnotSpanIsShorterThanTheStep) {
  constexpr double s = 3e-12;
  const Point3 a{0, 0, 0};
  const Point3 m{5, 5, 0};
  const Point3 b{10, 10, 0};
  // The Bezier a, m, b (the diagonal at uniform speed) with the knot s
  // inserted.
  const Point3 off = a + (m - a) * s + core::Vector3{-1, 1, 0} * 1e-14;
  const Point3 on = m + (b - m) * s;
  const geometry::Curve up{geometry::bspline_curve_new_or_panic(geometry::KnotVec{{0, 0, 0, s, 1, 1, 1}},
                                                                std::vector<Point3>{a, off, on, b})};
  const geometry::Curve down{geometry::bspline_curve_new_or_panic(geometry::KnotVec{{0, 0, 0, 1 - s, 1, 1, 1}},
                                                                  std::vector<Point3>{b, on, off, a})};
  const Point3 c{10, 0, 0};
  for (const bool from_corner : {true, false}) {
    SCOPED_TRACE(from_corner ? "curve from the corner" : "curve towards the corner");
    std::vector<topology::Vertex> v{topology::Vertex(a), topology::Vertex(c), topology::Vertex(b)};
    topology::Wire w;
    w.edges.push_back(topology::Edge::make(v[0], v[1], geometry::Curve{geometry::Line{a, c}}));
    w.edges.push_back(topology::Edge::make(v[1], v[2], geometry::Curve{geometry::Line{c, b}}));
    w.edges.push_back(from_corner ? topology::Edge::make(v[0], v[2], up).inverse()
                                  : topology::Edge::make(v[2], v[0], down));
    const auto tri = *topology::Face::try_new({w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true);
    const auto regions = arrange_face(square(0, 0, 10, 10), std::vector{tri}, 0.01);
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 2u);
    for (const auto& r : *regions) {
      ASSERT_TRUE(topology::Face::try_new(r.face.boundaries, r.face.surface(), r.face.orientation));
      EXPECT_NEAR(region_area(r.face), 50, 1e-2);
    }
    EXPECT_NE((*regions)[0].has_partner, (*regions)[1].has_partner);
  }
}

// A partner triangle inside the face whose side from a to b joins two
// points 0.001 apart, under the tolerance: its ends find one arrangement
// vertex. A straight side, shorter than the tolerance, is of no length
// there: the other two sides meet at that vertex, and the square is
// arranged whole, the triangle (0.001 in area, nowhere a tolerance wide)
// below its resolution (a ball's seam passing a hair beside a corner of
// the partner cut off such a side, and the failed arrangement left the
// whole imprint out). A side that loops 2 away between the same ends would
// join the vertex to itself along a length: the arrangement fails.
TEST(ArrangeFace, PartnerSideWhoseEndsMeetInOneVertex) {
  const Point3 a{5, 5, 0};
  const Point3 b{5.001, 5, 0};
  const Point3 c{5, 7, 0};
  const struct {
    const char* what;
    geometry::Curve side;
    bool arranged;
  } cases[] = {
      {"straight", geometry::Curve{geometry::Line{a, b}}, true},
      {"loop", geometry::Curve{geometry::bspline_curve_new_or_panic(geometry::KnotVec{{0, 0, 0, 1, 1, 1}},
                                                                     std::vector<Point3>{a, {1, 1, 0}, b})},
       false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<topology::Vertex> v{topology::Vertex(a), topology::Vertex(b), topology::Vertex(c)};
    topology::Wire w;
    w.edges.push_back(topology::Edge::make(v[0], v[1], k.side));
    w.edges.push_back(topology::Edge::make(v[1], v[2], geometry::Curve{geometry::Line{b, c}}));
    w.edges.push_back(topology::Edge::make(v[2], v[0], geometry::Curve{geometry::Line{c, a}}));
    const auto tri = *topology::Face::try_new({w}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true);
    const auto regions = arrange_face(square(0, 0, 10, 10), std::vector{tri}, 0.01);
    ASSERT_EQ(regions.has_value(), k.arranged);
    if (!regions) continue;
    double covered = 0.0;
    double uncovered = 0.0;
    for (const auto& r : *regions) {
      ASSERT_TRUE(topology::Face::try_new(r.face.boundaries, r.face.surface(), r.face.orientation));
      (r.has_partner ? covered : uncovered) += region_area(r.face);
    }
    EXPECT_LE(covered, 0.001 + 1e-9);
    EXPECT_NEAR(covered + uncovered, 100, 1e-9);
  }
}

}  // namespace
}  // namespace lv::boolean
