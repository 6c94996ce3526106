// The recognition core on hand-written classification records.
#include "core/part/recognize/recognized_features.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lv::part::recognize {
namespace {

using adapter::Convexity;
using adapter::EdgeClass;
using adapter::EdgeDescription;
using adapter::FaceClass;
using adapter::FaceClassification;
using adapter::FaceKind;
using adapter::FaceOutline;

// The loops stay at their default, so a test that needs a boundary adds it afterwards, as
// chamfer_strip does. With the default area of 1 the planes of a test tie, and only PlanarFaces
// passes areas that rank them.
FaceClass plane(std::uint32_t id, core::Vector3 normal, double area = 1.0) {
  FaceClass f;
  f.face = id;
  f.kind = FaceKind::Plane;
  f.normal = normal;
  f.area = area;
  return f;
}

// A concave cylinder of radius 5 on the z axis whose outline holds the
// points at the given angles (degrees) at z = 0 and z = 10.
struct Cylinder {
  FaceClassification cls;
  std::vector<FaceOutline> outlines;
};

// The angles must be non-negative multiples of 90, because each one becomes an index into a table
// of four exact points: 270 gives q = 3 and the point (0, -5). An angle of 45 would be cut down to
// q = 0 and land on the point for 0 degrees.
Cylinder walled_at(const std::vector<double>& degrees) {
  Cylinder c;
  FaceClass f;
  f.face = 0;
  f.kind = FaceKind::Cylinder;
  f.axis = core::Vector3{0, 0, 1};
  f.origin = core::Point3{0, 0, 0};
  f.radius = 5.0;
  f.inward = true;
  c.cls.faces.push_back(f);
  FaceOutline o;
  o.face_id = 0;
  o.loops.emplace_back();
  // Both ends get the same angles, so the wall reaches from z = 0 to z = 10: a depth of 10 with
  // its middle at z = 5, which is what the test expects of the hole.
  for (const double z : {0.0, 10.0}) {
    for (const double d : degrees) {
      // Exact quarter turns, so that the angles come back exactly.
      const int q = static_cast<int>(d / 90.0);
      // Sines and cosines would leave tiny remainders where these tables hold 0, and the test
      // compares depth, diameter and centre with exact equality.
      const double x[] = {5, 0, -5, 0};
      const double y[] = {0, 5, 0, -5};
      o.loops[0].push_back({x[q % 4], y[q % 4], z});
    }
  }
  c.outlines.push_back(o);
  return c;
}

TEST(CylinderCoverage, TwoHundredSeventyDegreesIsAHoleAndLessIsNot) {
  struct Case {
    std::vector<double> degrees;
    std::size_t holes;
  };
  // What is covered is the full turn less the largest gap between neighbouring angles. For 0, 90
  // and 180 the largest gap runs from 180 back round to 0, which leaves 180; a single angle leaves
  // the whole turn as its gap.
  const Case cases[] = {
      {{0, 90, 180, 270}, 1},  // largest gap 90: exactly 270 covered
      {{0, 90, 180}, 0},       // half round: 180
      {{0}, 0},                // one angle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.degrees.size() << " angles");
    const Cylinder cyl = walled_at(c.degrees);
    const BodyFeatures f = classify_recognized_faces("b0", cyl.cls, cyl.outlines, {}, 0.0);
    // This has to be an ASSERT, since the checks below index holes[0] and must not run on an empty
    // list.
    ASSERT_EQ(f.holes.size(), c.holes);
    if (c.holes == 1) {
      EXPECT_EQ(f.holes[0].depth, 10.0);
      EXPECT_EQ(f.holes[0].diameter, 10.0);
      EXPECT_EQ(f.holes[0].center, (core::Point3{0, 0, 5}));
      EXPECT_TRUE(f.holes[0].through);
    }
  }
}

// Face 0 is the strip between planes 1 (normal +z) and 2 (normal +x); edges
// 0 and 2 are its rails, 1 and 3 its ends into faces 3 and 4.
struct Strip {
  FaceClassification cls;
  std::vector<EdgeDescription> edges;
};

// The rails run along y through (0, y, h) and (h, y, 0), so the distance between their middles is
// h * sqrt(2), which is rail_gap again. A gap of 3 * sqrt(2) gives h = 3.
Strip strip(FaceKind kind, double rail_gap) {
  Strip s;
  FaceClass f;
  f.face = 0;
  f.kind = kind;
  // The order round the loop makes edges 0 and 2 opposite each other, and likewise 1 and 3; the
  // edge list below marks the first pair smooth and the second sharp.
  f.loops = {{0, 1, 2, 3}};
  s.cls.faces = {f, plane(1, {0, 0, 1}), plane(2, {1, 0, 0}), plane(3, {0, 1, 0}), plane(4, {0, -1, 0})};
  s.cls.edges = {
      EdgeClass{.faces = {0, 1}, .edge = 0, .tangent = true},
      EdgeClass{.faces = {0, 3}, .edge = 1, .convexity = Convexity::Convex},
      EdgeClass{.faces = {0, 2}, .edge = 2, .tangent = true},
      EdgeClass{.faces = {0, 4}, .edge = 3, .convexity = Convexity::Convex},
  };
  const double h = rail_gap / std::sqrt(2.0);
  // Only the rails get points that are true to the shape. For the end edges 1 and 3 both x and z
  // are 0, so their points lie on the y axis instead of running across the strip.
  for (std::uint32_t e = 0; e < 4; ++e) {
    EdgeDescription d;
    d.edge_id = e;
    const double x = e == 2 ? h : 0.0;
    const double z = e == 0 ? h : 0.0;
    d.points = {{x, 0, z}, {x, 5, z}, {x, 10, z}};
    s.edges.push_back(d);
  }
  return s;
}

TEST(BlendStrips, FreeformRadiusFromTheRailMiddles) {
  const Strip s = strip(FaceKind::Other, 3 * std::sqrt(2.0));
  const BodyFeatures f = classify_recognized_faces("b0", s.cls, {}, s.edges, 100.0);
  ASSERT_EQ(f.fillets.size(), 1u);
  EXPECT_EQ(f.fillets[0].id, "r1");
  // The face carries no radius of its own, so the value has to come from the rails. The planes'
  // normals are 90 degrees apart, and a quarter round of radius r has a chord of r * sqrt(2): a
  // chord of 3 * sqrt(2) means r = 3.
  EXPECT_EQ(f.fillets[0].radius, 3.0);
  EXPECT_TRUE(f.fillets[0].convex);
  EXPECT_EQ(f.fillets[0].face_ids, std::vector<std::uint32_t>{0});
  // A strip whose rails are not smooth is no blend.
  Strip sharp = s;
  sharp.cls.edges[0].tangent = false;
  sharp.cls.edges[1].tangent = false;
  EXPECT_TRUE(classify_recognized_faces("b0", sharp.cls, {}, sharp.edges, 100.0).fillets.empty());
}

// Cylinder strips 0 and 1 meet end to end across edge 1.
FaceClassification two_strips(double r0, double r1, bool convex1 = true) {
  FaceClassification cls;
  for (std::uint32_t i = 0; i < 2; ++i) {
    FaceClass f;
    f.face = i;
    f.kind = FaceKind::Cylinder;
    f.radius = i == 0 ? r0 : r1;
    // Strip 0 is convex in every case; convex1 = false turns strip 1 alone inward. The edges are
    // built alike in all cases, so this flag is the one thing that makes the convexity of the two
    // strips differ.
    f.inward = i == 1 && !convex1;
    // Edge 1 is in both loops, at an end position in each: second in face 0 and last in face 1.
    // The rails are then 0 and 2 for face 0, and 4 and 6 for face 1.
    f.loops = {i == 0 ? std::vector<std::uint32_t>{0, 1, 2, 3} : std::vector<std::uint32_t>{4, 5, 6, 1}};
    cls.faces.push_back(f);
  }
  cls.faces.push_back(plane(2, {0, 0, 1}));
  cls.faces.push_back(plane(3, {1, 0, 0}));
  cls.faces.push_back(plane(4, {0, 1, 0}));
  cls.faces.push_back(plane(5, {0, -1, 0}));
  // Entry e names the two faces that meet at edge e. Edges 0 and 4 both border plane 2, and edges
  // 2 and 6 both border plane 3, so the two strips run between the same pair of planes and can
  // form one chain. Faces 5 and 4 close the outer ends.
  const std::vector<std::vector<std::uint32_t>> edge_faces = {{0, 2}, {0, 1}, {0, 3}, {0, 5}, {1, 2}, {1, 4}, {1, 3}};
  for (std::uint32_t e = 0; e < edge_faces.size(); ++e) {
    const bool rail = e == 0 || e == 2 || e == 4 || e == 6;
    cls.edges.push_back(EdgeClass{.faces = edge_faces[e], .edge = e, .tangent = rail});
  }
  return cls;
}

TEST(BlendStrips, ChainsEndToEndWhileRadiusAndConvexityAgree) {
  struct Case {
    double r1;
    bool convex1;
    std::size_t fillets;
  };
  // The radii 3.0009 and 3.0011 stand on either side of the tolerance: a difference of 0.0009
  // still chains, one of 0.0011 splits. The last case has equal radii and differs in convexity
  // alone.
  const Case cases[] = {{3.0, true, 1}, {3.0009, true, 1}, {3.0011, true, 2}, {3.0, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "r1=" << c.r1 << " convex=" << c.convex1);
    // Neither outlines nor edge descriptions are given, so the radius can come only from the face
    // records.
    const BodyFeatures f = classify_recognized_faces("b0", two_strips(3.0, c.r1, c.convex1), {}, {}, 100.0);
    ASSERT_EQ(f.fillets.size(), c.fillets);
    if (c.fillets == 1) { EXPECT_EQ(f.fillets[0].face_ids, (std::vector<std::uint32_t>{0, 1})); }
    // This holds for the chained pair of 3.0 and 3.0009 too: the fillet reports the radius of its
    // first strip, not a mean or a maximum.
    EXPECT_EQ(f.fillets[0].radius, 3.0);
  }
}

TEST(BlendStrips, RoundWithTwoCircularBoundariesStandsAlone) {
  // Face 0 is a torus round bounded by two circles (edges 0 and 2); face 1,
  // a cylinder strip of the same radius whose end edge meets it, still
  // forms a fillet of its own because the round has no end edges.
  FaceClassification cls = two_strips(2.0, 2.0);
  cls.faces[0].kind = FaceKind::Torus;
  // Two loops of one edge each replace the loop of four. Edge 1 still names face 0 in the edge
  // list but is no longer on any of its loops, so nothing can chain across it from this side.
  cls.faces[0].loops = {{0}, {2}};
  const BodyFeatures f = classify_recognized_faces("b0", cls, {}, {}, 100.0);
  ASSERT_EQ(f.fillets.size(), 2u);
  EXPECT_EQ(f.fillets[0].face_ids, std::vector<std::uint32_t>{0});
  EXPECT_EQ(f.fillets[0].radius, 2.0);
  EXPECT_EQ(f.fillets[1].face_ids, std::vector<std::uint32_t>{1});
}

// Face 0: a planar strip with normal n between face 1 (across edge 0) and
// face 2 (across edge 2), both sharp and convex; the rails lie `gap` apart.
FaceClassification chamfer_strip(core::Vector3 n, core::Vector3 n1, core::Vector3 n2) {
  FaceClassification cls;
  FaceClass f = plane(0, n);
  f.loops = {{0, 1, 2, 3}};
  cls.faces = {f, plane(1, n1), plane(2, n2), plane(3, {0, 1, 0}), plane(4, {0, -1, 0})};
  cls.edges = {
      EdgeClass{.faces = {0, 1}, .edge = 0, .convexity = Convexity::Convex},
      EdgeClass{.faces = {0, 3}, .edge = 1, .convexity = Convexity::Convex},
      EdgeClass{.faces = {0, 2}, .edge = 2, .convexity = Convexity::Convex},
      EdgeClass{.faces = {0, 4}, .edge = 3, .convexity = Convexity::Convex},
  };
  return cls;
}

// The rails 0 and 2 lie at x = 0 and x = gap, so the strip is `gap` wide. Edges 1 and 3 have the
// right length, `gap`, but repeat the points and direction of edge 0. The rails stay in the plane
// z = 0 whatever normal the strip has.
std::vector<EdgeDescription> rails(double gap, double length) {
  std::vector<EdgeDescription> out;
  for (std::uint32_t e = 0; e < 4; ++e) {
    EdgeDescription d;
    d.edge_id = e;
    d.direction = core::Vector3{0, 1, 0};
    const double x = e == 2 ? gap : 0.0;
    d.start = {x, 0, 0};
    d.points = {{x, 0, 0}, {x, length / 2, 0}, {x, length, 0}};
    d.length = e % 2 == 0 ? length : gap;
    out.push_back(d);
  }
  return out;
}

TEST(PlanarStrips, ChamfersAndTheStripsThatAreNone) {
  const double s = std::sqrt(0.5);
  // The last case places n2 at 45 + 50 = 95 degrees from +z in the xz plane. The strip's normal is
  // at 45 degrees, so it makes 45 degrees with n1 and 50 with n2, and unequal angles are no
  // chamfer.
  const double tilt = 50.0 * 0.017453292519943295;
  struct Case {
    const char* what;
    core::Vector3 n, n1, n2;
    double length;
    std::size_t chamfers;
  };
  // The strip is 2 * sqrt(2), about 2.83, wide in each case. Twice that is about 5.66, so a rail
  // of 5 is too short and one of 20 is long enough. Each rejected case breaks one condition and
  // keeps the others.
  const Case cases[] = {
      {"45 degrees", {s, 0, s}, {0, 0, 1}, {1, 0, 0}, 20.0, 1},
      {"edge shorter than twice the width", {s, 0, s}, {0, 0, 1}, {1, 0, 0}, 5.0, 0},
      {"rib end at 90 degrees", {1, 0, 0}, {0, 0, 1}, {0, 0, -1}, 20.0, 0},
      {"angles 45 and 50", {s, 0, s}, {0, 0, 1}, {std::sin(tilt + 0.7853981633974483), 0, std::cos(tilt + 0.7853981633974483)}, 20.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BodyFeatures f =
        classify_recognized_faces("b0", chamfer_strip(c.n, c.n1, c.n2), {}, rails(2 * std::sqrt(2.0), c.length), 100.0);
    ASSERT_EQ(f.chamfers.size(), c.chamfers);
    if (c.chamfers == 1) {
      EXPECT_EQ(f.chamfers[0].id, "c1");
      // The width comes back rounded to six decimals: 2 * sqrt(2) is 2.8284271... The distance is
      // the leg along each neighbouring face, width / sqrt(2) = 2.
      EXPECT_EQ(f.chamfers[0].width, 2.828427);
      EXPECT_EQ(f.chamfers[0].distance, 2.0);
      EXPECT_TRUE(f.chamfers[0].convex);
    }
    // The strip is listed among the planes whether or not it is a chamfer.
    EXPECT_EQ(f.planes.size(), 5u);
  }
}

TEST(PlanarFaces, LargestFirstCappedAtOneHundred) {
  struct Case {
    std::uint32_t count;
    std::size_t listed;
    std::uint64_t omitted;
  };
  // The counts lie well above the cap, exactly on it and one below it, so a cap that is off by one
  // fails here.
  for (const Case c : {Case{250, 100, 150}, Case{100, 100, 0}, Case{99, 99, 0}}) {
    SCOPED_TRACE(c.count);
    FaceClassification cls;
    // Areas 0, 0, 1, 1, 2, 2, ...: ties broken by face id.
    for (std::uint32_t i = 0; i < c.count; ++i) cls.faces.push_back(plane(i, {0, 0, 1}, static_cast<double>(i / 2)));
    const BodyFeatures f = classify_recognized_faces("b0", cls, {}, {}, 0.0);
    // The face count covers the whole body and is not reduced by the cap on the list.
    EXPECT_EQ(f.faces, c.count);
    ASSERT_EQ(f.planes.size(), c.listed);
    EXPECT_EQ(f.planes_omitted, c.omitted);
    // This is the lowest id among the faces of the largest area. With 250 faces, 248 and 249 share
    // area 124, so 248 leads and 249 follows. With 99 faces, 98 is alone at area 49, and next
    // comes 96, the lower id of the pair at area 48.
    const std::uint32_t top = (c.count - 1) / 2 * 2;
    EXPECT_EQ(f.planes[0].face_id, top);
    EXPECT_EQ(f.planes[1].face_id, c.count % 2 == 1 ? top - 2 : top + 1);
  }
}

TEST(AnnotateWizardHoles, RolesAndThreads) {
  // Each hole starts out as through, so a false found after the call was set by the annotation.
  const auto hole = [](double d, core::Point3 c) {
    RecognizedHole h;
    h.diameter = d;
    h.axis = {0, 0, 1};
    h.center = c;
    h.through = true;
    return h;
  };
  // The first two holes share an axis and differ in diameter, as the drill and the counterbore of
  // one feature do. The second is centred at 6.75 because a bore 6.5 deep from the top at z = 10
  // ends at 3.5.
  std::vector<RecognizedHole> holes = {hole(6.6, {20, 15, 5}), hole(11.0, {20, 15, 6.75}), hole(5.0, {60, 15, 5}),
                                       hole(6.6, {40, 15, 5})};
  // The record's axis points down while the holes' axes point up, so a match must not depend on
  // the direction.
  CachedHole cb{.feature = "h1", .body = "b0", .kind = "counterbore", .standard = "iso", .size = "M6",
                .origin = {20, 15, 10}, .axis = {0, 0, -1}, .diameter = 6.6, .through = true,
                .counterbore = std::array<double, 2>{11.0, 6.5}, .callout = {"6.6 THRU", "11 x 6.5"}, .wizard = true};
  // This copy lies on the axis of holes[3] and has its diameter, so the body name alone keeps them
  // apart. It also comes first in the records.
  CachedHole other_body = cb;
  other_body.body = "b1";
  other_body.origin = {40, 15, 10};
  CachedHole tapped{.feature = "h2", .body = "b0", .kind = "tapped", .size = "M6", .origin = {60, 15, 10},
                    .axis = {0, 0, -1}, .diameter = 5.0, .through = false, .wizard = true};
  const std::vector<CachedHole> records = {other_body, cb, tapped};
  const std::vector<CachedThread> threads = {
      {.feature = "h2", .body = "b0", .internal = true, .designation = "M6x1.0", .thread_class = "6H",
       .origin = {60, 15, 10}, .axis = {0, 0, -1}, .wall = 2.5}};
  annotate_wizard_holes(holes, "b0", records, threads);
  ASSERT_TRUE(holes[0].wizard && holes[1].wizard && holes[2].wizard);
  EXPECT_EQ(holes[0].wizard->role, "drill");
  EXPECT_TRUE(holes[0].through);
  EXPECT_EQ(*holes[0].wizard, (HoleWizardRef{"h1", "counterbore", "iso", "M6", std::nullopt, "drill",
                                             {"6.6 THRU", "11 x 6.5"}}));
  EXPECT_EQ(holes[1].wizard->role, "counterbore");
  // The record says through, but that holds for the drill; the counterbore ends inside the body,
  // so its own flag is cleared.
  EXPECT_FALSE(holes[1].through);
  EXPECT_EQ(holes[2].wizard->role, "drill");
  // The tapped record is blind, and its flag replaces the one the hole was recognised with.
  EXPECT_FALSE(holes[2].through);
  EXPECT_EQ(holes[2].thread, "M6x1.0 - 6H");
  EXPECT_EQ(holes[0].thread, std::nullopt);
  // The record of another body does not annotate this one.
  EXPECT_EQ(holes[3].wizard, std::nullopt);
}

}  // namespace
}  // namespace lv::part::recognize
