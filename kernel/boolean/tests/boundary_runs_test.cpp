#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/boundary_runs.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

constexpr double kTau = 0.02;

// A meshed face with one closed wire of straight edges through the points.
MeshedFace hand_meshed(const std::vector<Point3>& points) {
  MeshedFace f;
  std::vector<topology::Vertex> v;
  for (const Point3& p : points) v.emplace_back(p);
  std::vector<meshing::MeshedEdge> wire;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::size_t j = (i + 1) % points.size();
    wire.push_back(meshing::MeshedEdge{
        0, {v[i], v[j]}, true, std::make_shared<meshing::EdgePolyline>(std::vector<Point3>{points[i], points[j]})});
  }
  f.wires.push_back(std::move(wire));
  return f;
}

CurvePiece piece(std::vector<Point3> points) {
  const auto floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto wall = test::plane({-100, 0, 0}, {0, 1, 0}, {0, 0, 1});
  return {points, IntersectionCurve{floor, wall, PolylineCurve{points}}};
}

// The square [0, 10]^2 of z = 0.
const MeshedFace& square() {
  static const MeshedFace f = hand_meshed({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  return f;
}
// A face far from everything below.
const MeshedFace& far_face() {
  static const MeshedFace f = hand_meshed({{-50, -50, 50}, {50, -50, 50}, {50, 50, 50}});
  return f;
}

TEST(BoundaryTests, SamplesNearTheBoundary) {
  const auto& edge = square().wires[0][0];  // y = 0, x from 0 to 10
  EXPECT_TRUE(point_near_edge({5, 0.019, 0}, edge, kTau));
  EXPECT_FALSE(point_near_edge({5, 0.02, 0}, edge, kTau));
  EXPECT_FALSE(point_near_edge({10.03, 0, 0}, edge, kTau));
  EXPECT_TRUE(near_parallel_edge({5, 0.01, 0}, core::normalize(core::Vector3{1, 0.4, 0}), edge, kTau));
  EXPECT_FALSE(near_parallel_edge({5, 0.01, 0}, core::normalize(core::Vector3{1, 0.6, 0}), edge, kTau));
  // A segment crossing the edge: its middle sample on the edge is free (the
  // edge is across it), its end sample there never is.
  EXPECT_TRUE(sample_is_free({5, -1, 0}, {5, 1, 0}, 2, square(), kTau));
  EXPECT_FALSE(sample_is_free({5, 0, 0}, {5, 2, 0}, 0, square(), kTau));
  // Along the edge: not free; shorter than tau: not free either.
  EXPECT_FALSE(sample_is_free({2, 0, 0}, {4, 0, 0}, 2, square(), kTau));
  EXPECT_FALSE(sample_is_free({5, 0, 0}, {5, 0.01, 0}, 2, square(), kTau));
  EXPECT_TRUE(runs_off_boundary(std::vector<Point3>{{1, 0, 0}, {5, 0, 0}, {5, 5, 0}}, square(), kTau));
  EXPECT_FALSE(runs_off_boundary(std::vector<Point3>{{1, 0, 0}, {10, 0, 0}, {10, 5, 0}}, square(), kTau));
  EXPECT_FALSE(runs_off_boundary(std::vector<Point3>{{5, 5, 0}}, square(), kTau));
}

TEST(BoundaryVertexPoints, WireEntryVertices) {
  MeshedFace f = hand_meshed({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  f.wires[0][1].orientation = false;
  EXPECT_EQ(boundary_vertex_points(f), (std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {1, 1, 0}}));
}

TEST(ClassifyPairCurves, FaceSelection) {
  const std::vector<Point3> along_a{{0, 0, 0}, {4, 0, 0}, {10, 0, 0}};
  const std::vector<Point3> across{{5, -5, 0}, {5, 5, 0}};
  // B: the square of the plane y = 0 with x and z in [0, 10] shares A's
  // edge y = 0, z = 0.
  const MeshedFace b_shared = hand_meshed({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}});
  struct Case {
    const char* name;
    std::vector<Point3> points;
    const MeshedFace* a;
    const MeshedFace* b;
    std::vector<std::pair<std::int32_t, std::int32_t>> records;
  };
  const Case cases[] = {
      {"along A's boundary, across B", along_a, &square(), &far_face(), {{1, 0}}},
      {"along B's boundary, across A", along_a, &far_face(), &square(), {{1, 1}}},
      {"across both", across, &square(), &far_face(), {{0, 1}}},
      {"along both", along_a, &square(), &b_shared, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<CurvePiece> pieces{piece(k.points)};
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (const auto& r : classify_pair_curves(std::move(pieces), *k.a, *k.b, kTau, true)) {
      got.emplace_back(r.single_face, r.face_selector);
      EXPECT_EQ(r.polyline, k.points);
    }
    EXPECT_EQ(got, k.records);
  }
  // Without classification every piece goes into both faces.
  const auto all = classify_pair_curves({piece(along_a)}, square(), b_shared, kTau, false);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].single_face, 0);
}

// A corner's cut across the square's corner (10, 10), wholly within the
// tolerance of the boundary: traced over meshes such a piece runs along the
// boundary and goes only into the other face; as the corner's cut it goes
// into both faces, whole, with its ends exact.
TEST(ClassifyPairCurves, CornerCutGoesIntoBothFaces) {
  const auto floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto wall = test::plane({-100, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const std::vector<Point3> cut{{10, 9.995, 0}, {9.9975, 9.9975, 0}, {9.995, 10, 0}};
  const BoundaryIndex a(square());
  const BoundaryIndex b(far_face());
  for (const bool corner_cut : {false, true}) {
    SCOPED_TRACE(corner_cut ? "the corner's cut" : "traced");
    CurvePiece p = piece(cut);
    p.curve.corner_cut = corner_cut;
    for (const auto& records : {classify_pair_curves({p}, a, b, kTau, true),
                                split_and_classify_pair_curves({p}, a, b, floor, wall, kTau, true)}) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].single_face, corner_cut ? 0 : 1);
      EXPECT_EQ(records[0].curve.corner_cut, corner_cut);
      EXPECT_EQ(records[0].polyline, cut);
    }
  }
}

// A with boundary vertices at (3, 0) and (7, 0) on its edge y = 0.
const MeshedFace& notched() {
  static const MeshedFace f =
      hand_meshed({{0, 0, 0}, {3, 0, 0}, {7, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  return f;
}

// Comes in from below, runs along y = 0 from about x = 3 to 7, leaves.
std::vector<Point3> dipping(double x0 = 3.01, double x1 = 6.99) {
  return {{1, -2, 0}, {2, -1, 0}, {x0, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {x1, 0, 0}, {8, -1, 0}, {9, -2, 0}};
}

TEST(SplitAlongFaceBoundaries, MiddleStretchGivesThreePieces) {
  const auto floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto wall = test::plane({-100, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const auto out = split_along_face_boundaries({piece(dipping())}, notched(), far_face(), floor, wall, kTau);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].polyline, (std::vector<Point3>{{1, -2, 0}, {2, -1, 0}, {3, 0, 0}}));
  EXPECT_EQ(out[1].polyline, (std::vector<Point3>{{3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}}));
  EXPECT_EQ(out[2].polyline, (std::vector<Point3>{{7, 0, 0}, {8, -1, 0}, {9, -2, 0}}));
  for (const auto& c : out) EXPECT_EQ(c.curve.leader.points, c.polyline);
  // The middle piece runs along A's boundary only: it goes into B.
  const auto records = classify_pair_curves({out[1]}, notched(), far_face(), kTau, true);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].face_selector, 0);
}

TEST(SplitAlongFaceBoundaries, LeftWhole) {
  const auto floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto wall = test::plane({-100, 0, 0}, {0, 1, 0}, {0, 0, 1});
  struct Case {
    const char* name;
    std::vector<Point3> points;
    const MeshedFace* a;
    double tau;
  };
  const Case cases[] = {
      // The square has no vertex near the stretch's ends.
      {"no boundary vertex", dipping(), &square(), kTau},
      // 4 tau = 4.4 is longer than the stretch (about 3.98).
      {"stretch under 4 tau", dipping(), &notched(), 1.1},
      {"two points", {{3, 0, 0}, {7, 0, 0}}, &notched(), kTau},
      {"whole piece along the boundary", {{3.01, 0, 0}, {5, 0, 0}, {6.99, 0, 0}}, &notched(), kTau},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto out = split_along_face_boundaries({piece(k.points)}, *k.a, far_face(), floor, wall, k.tau);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].polyline, k.points);
  }
}

TEST(SplitAlongFaceBoundaries, TangentPiecesDropped) {
  // The plane x = 1 touches the cylinder of radius 1 about the z axis along
  // the line x = 1, y = 0.
  const auto plane = test::plane({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const auto cyl = test::cylinder({0, 0, -5}, {0, 0, 1}, 1, 10);
  const std::vector<Point3> line{{1, 0, -1}, {1, 0, 0}, {1, 0, 1}};
  CurvePiece c{line, IntersectionCurve{plane, cyl, PolylineCurve{line}}};
  EXPECT_TRUE(tangent_everywhere(line, plane, cyl));
  EXPECT_TRUE(split_along_face_boundaries({c}, far_face(), far_face(), plane, cyl, kTau).empty());
  // Crossing: kept.
  const std::vector<Point3> crossing{{1, 0, 0}, {0, 1, 0}};
  EXPECT_FALSE(tangent_everywhere(crossing, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), cyl));
}

TEST(SplitAndClassifyPairCurves, SameRecordsAsSplitThenClassify) {
  // Pieces left whole (whose runs the split has measured), pieces cut, two
  // points (not measured by the split), each with A and B either way round.
  // Both faces are planar, so the pieces along both boundaries, which the
  // classification alone drops, are kept (flag 2) in their places.
  const auto floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto wall = test::plane({-100, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const MeshedFace b_shared = hand_meshed({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}});
  const std::vector<std::vector<Point3>> polylines{
      {{0, 0, 0}, {4, 0, 0}, {10, 0, 0}},  {{5, -5, 0}, {5, 5, 0}}, {{5, -5, 0}, {5, 0, 0}, {5, 5, 0}}, dipping(),
      {{3.01, 0, 0}, {5, 0, 0}, {6.99, 0, 0}}, {{1, 0, 0}, {5, 0, 0}, {5, 5, 0}}};
  const std::vector<const MeshedFace*> faces{&square(), &far_face(), &notched(), &b_shared};
  std::size_t records = 0;
  std::size_t along_both = 0;
  for (std::size_t i = 0; i < polylines.size(); ++i) {
    for (const MeshedFace* a : faces) {
      for (const MeshedFace* b : faces) {
        SCOPED_TRACE(testing::Message() << "polyline " << i << " faces " << (a - faces[0]) << ", " << (b - faces[0]));
        const BoundaryIndex ia(*a);
        const BoundaryIndex ib(*b);
        // Both pieces at once: the known runs stay with their pieces.
        const std::vector<CurvePiece> pieces{piece(polylines[i]), piece(polylines[(i + 1) % polylines.size()])};
        const auto expected =
            classify_pair_curves(split_along_face_boundaries(pieces, ia, ib, floor, wall, kTau), ia, ib, kTau, true);
        auto got = split_and_classify_pair_curves(pieces, ia, ib, floor, wall, kTau, true);
        along_both += static_cast<std::size_t>(
            std::erase_if(got, [](const IntersectionCurveRecord& r) { return r.single_face == 2; }));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].polyline, expected[k].polyline);
          EXPECT_EQ(got[k].single_face, expected[k].single_face);
          EXPECT_EQ(got[k].face_selector, expected[k].face_selector);
        }
        records += got.size();
      }
    }
  }
  EXPECT_GT(records, 50u);
  EXPECT_GT(along_both, 0u);
}

// Two planes 1.25e-6 rad apart crossing along a line 2.4e4 long about 2e4
// from the origin (the bottoms of a box and its turned copy in the copy
// magnified for a rung of 7.2e-5), their boundaries far off. The runs along
// the boundaries may be measured finer than the run's tolerance where the
// line is known finer; whether the planes only touch is probed the run's
// tolerance across the line, where they part by 9e-11. Probed at the finer
// reach they part by less than the rounding of the coordinates, and the
// crossing was dropped as a touch (the cuts of such a box by its copy came
// out empty or short); planes 1.1e-8 rad apart (a box's least turned face
// and its copy's) part by less than that at the run's tolerance too. Two
// planes that are not parallel cross along the whole of their line: the
// piece is kept at either reach.
TEST(SplitAndClassifyPairCurves, PlanesAHairApartCrossAtAnyReach) {
  constexpr double kBoundaryReach = 1.9e-7;
  constexpr double kRunTau = 7.15e-5;
  const Point3 from{-12058.452645660516, 9633.2602411331, -19991.280222119138};
  const Point3 to{12040.71298926777, -9667.995030457247, -19991.280222119138};
  const core::Vector3 d = core::normalize(to - from);
  const core::Vector3 across = core::cross(core::Vector3{0, 0, 1}, d);
  const auto bottom = test::plane(from, {1, 0, 0}, {0, 1, 0});
  const BoundaryIndex far(far_face());
  for (const double angle : {1.25e-6, 1.1e-8}) {
    const auto turned = test::plane(from, d, across * std::cos(angle) + core::Vector3{0, 0, 1} * std::sin(angle));
    const std::vector<Point3> line{from, to};
    const std::vector<CurvePiece> pieces{{line, IntersectionCurve{bottom, turned, PolylineCurve{line}}}};
    for (const double tangent_reach : {kRunTau, kBoundaryReach}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << ", probed at " << tangent_reach);
      const auto kept =
          split_and_classify_pair_curves(pieces, far, far, bottom, turned, kBoundaryReach, tangent_reach, true);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].single_face, 0);
      EXPECT_EQ(kept[0].polyline, line);
    }
  }
}

TEST(SubPolyline, RangesAndReplacements) {
  const std::vector<Point3> p{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(sub_polyline(p, {1, 2, Point3{9, 9, 9}, std::nullopt}), (std::vector<Point3>{{9, 9, 9}, {2, 0, 0}}));
  EXPECT_EQ(test::fault_text([&] { (void)sub_polyline(p, {2, 3, std::nullopt, std::nullopt}); }),
            "polyline range out of bounds");
}


// The boundary index visits only the runs of edge points near a sample, so
// the answers must be those of every edge tried in turn: samples placed at,
// just inside and just beyond the reach of the face's edge points, in all
// directions.
void expect_samples_as_every_edge(const MeshedFace& face, const std::vector<Point3>& anchors, std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto every_edge = [&](Point3 a, Point3 b, int k) {
    const Point3 x = a + (b - a) * (static_cast<double>(k) * 0.25);
    bool near = false;
    for (const auto& wire : face.wires) {
      for (const auto& edge : wire) near = near || point_near_edge(x, edge, kTau);
    }
    if (!near) return true;
    const double length = core::distance(a, b);
    if (k == 0 || k == 4 || length < kTau) return false;
    const core::Vector3 u = (b - a) / length;
    for (const auto& wire : face.wires) {
      for (const auto& edge : wire) {
        if (near_parallel_edge(x, u, edge, kTau)) return false;
      }
    }
    return true;
  };
  int free = 0;
  int held = 0;
  for (int n = 0; n < 3000; ++n) {
    const Point3 anchor = anchors[static_cast<std::size_t>(n) % anchors.size()];
    const core::Vector3 off = core::normalize(core::Vector3{unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5});
    const double reach = kTau * (n % 3 == 0 ? 1.0 : (n % 3 == 1 ? 0.999999 : 1.5 * unit(random)));
    const Point3 middle = anchor + off * reach;
    const core::Vector3 along = core::normalize(core::Vector3{unit(random) - 0.5, unit(random) - 0.5, 0.0});
    const Point3 a = middle - along * 0.05;
    const Point3 b = middle + along * 0.05;
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << "sample " << n << " k=" << k);
      const bool expected = every_edge(a, b, k);
      ASSERT_EQ(sample_is_free(a, b, k, face, kTau), expected);
      (expected ? free : held) += 1;
    }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(free, 1000);
  EXPECT_GT(held, 1000);
}

// A face of many short edges (a ring of holes' polygons).
TEST(BoundaryTests, IndexedSamplesAnswerAsEveryEdgeTriedInTurn) {
  const unsigned seed = 20261219;
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  MeshedFace face;
  std::vector<Point3> anchors;
  for (int hole = 0; hole < 40; ++hole) {
    const Point3 c{100.0 * unit(random), 100.0 * unit(random), 0.0};
    std::vector<meshing::MeshedEdge> wire;
    const int sides = 6 + hole % 5;
    std::vector<Point3> ring;
    for (int k = 0; k <= sides; ++k) {
      const double a = 2.0 * std::acos(-1.0) * k / sides;
      ring.push_back({c.x + 2.0 * std::cos(a), c.y + 2.0 * std::sin(a), 0.1 * std::sin(3.0 * a)});
    }
    for (int k = 0; k < sides; k += 2) {
      const std::vector<Point3> run(ring.begin() + k, ring.begin() + std::min(k + 3, sides + 1));
      const topology::Vertex v0(run.front());
      const topology::Vertex v1(run.back());
      wire.push_back(meshing::MeshedEdge{0, {v0, v1}, hole % 2 == 0, std::make_shared<meshing::EdgePolyline>(run)});
      anchors.insert(anchors.end(), run.begin(), run.end());
    }
    face.wires.push_back(std::move(wire));
  }
  expect_samples_as_every_edge(face, anchors, random);
}

// A face of long edges, held as runs of a few segments each: helical edges
// of hundreds of points, which wind back near themselves, and edges of a
// run's length and one segment more or less, whose last run is a single
// segment or the whole edge.
TEST(BoundaryTests, LongEdgesAnswerAsEveryEdgeTriedInTurn) {
  const unsigned seed = 20261220;
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  MeshedFace face;
  std::vector<Point3> anchors;
  const auto add_edge = [&](std::vector<Point3> points, bool forward) {
    const topology::Vertex v0(points.front());
    const topology::Vertex v1(points.back());
    anchors.insert(anchors.end(), points.begin(), points.end());
    face.wires.push_back({meshing::MeshedEdge{0, {v0, v1}, forward, std::make_shared<meshing::EdgePolyline>(std::move(points))}});
  };
  for (const int n : {300, 613}) {
    std::vector<Point3> helix;
    for (int k = 0; k <= n; ++k) {
      const double a = 0.05 * k;
      helix.push_back({3.0 * std::cos(a) + 0.01 * unit(random), 3.0 * std::sin(a), 0.03 * a});
    }
    add_edge(std::move(helix), n % 2 == 0);
  }
  for (const int segments : {15, 16, 17, 31, 32, 33}) {
    const Point3 c{20.0 + 3.0 * segments, 10.0 * unit(random), 0.0};
    std::vector<Point3> line;
    for (int k = 0; k <= segments; ++k) line.push_back({c.x + 0.2 * k, c.y + 0.05 * std::sin(k), c.z});
    add_edge(std::move(line), segments % 2 == 1);
  }
  expect_samples_as_every_edge(face, anchors, random);
}

// Points asked one after another with one hint answer as every edge tried
// in turn: along a circle of 400 points (held as runs) and the square about
// it, vertex after vertex and the samples between (as a mesh row is read),
// then jumps across the face, points at and just inside the reach, and an
// edge with a point that is not a number (a run without a box).
TEST(BoundaryTests, HintedSearchesAnswerAsEveryEdgeTriedInTurn) {
  const unsigned seed = 20270101;
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  MeshedFace face = hand_meshed({{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}});
  std::vector<Point3> circle;
  constexpr int kPoints = 400;
  for (int k = 0; k <= kPoints; ++k) {
    const double a = 2.0 * std::acos(-1.0) * k / kPoints;
    circle.push_back({8.0 * std::cos(a), 8.0 * std::sin(a), 0.0});
  }
  const topology::Vertex start(circle.front());
  face.wires.push_back({meshing::MeshedEdge{0, {start, start}, true, std::make_shared<meshing::EdgePolyline>(circle)}});
  const std::vector<Point3> broken{{30, 0, 0}, {30, std::nan(""), 0}, {30, 5, 0}, {31, 5, 0}};
  face.wires.push_back({meshing::MeshedEdge{
      0, {topology::Vertex(broken.front()), topology::Vertex(broken.back())}, true,
      std::make_shared<meshing::EdgePolyline>(broken)}});
  const BoundaryIndex index(face);
  const auto every_edge = [&](Point3 x) {
    for (const auto& wire : face.wires) {
      for (const auto& edge : wire) {
        if (point_near_edge(x, edge, kTau)) return true;
      }
    }
    return false;
  };
  std::vector<Point3> asked;
  for (int k = 0; k < kPoints; ++k) {
    for (int s = 0; s < 4; ++s) asked.push_back(circle[k] + (circle[k + 1] - circle[k]) * (0.25 * s));
  }
  for (int n = 0; n < 2000; ++n) {
    const Point3 on = n % 2 == 0 ? circle[static_cast<std::size_t>(n) % circle.size()]
                                 : Point3{40.0 * unit(random) - 20.0, n % 3 == 0 ? -20.0 : 40.0 * unit(random) - 20.0, 0};
    const core::Vector3 off = core::normalize(core::Vector3{unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5});
    asked.push_back(on + off * (kTau * (n % 4 == 0 ? 1.0 : (n % 4 == 1 ? 0.999999 : 2.0 * unit(random)))));
  }
  asked.push_back({30.0, 2.0, 0.0});
  asked.push_back({30.5, 5.0, 0.0});
  BoundaryIndex::NearHint hint;
  int near = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "point " << i);
    const bool expected = every_edge(asked[i]);
    ASSERT_EQ(near_face_boundary(index, asked[i], kTau, hint), expected);
    ASSERT_EQ(near_face_boundary(index, asked[i], kTau), expected);
    near += expected ? 1 : 0;
  }
  EXPECT_GT(near, 1700);
  EXPECT_LT(near, static_cast<int>(asked.size()) - 500);
}

// A box the index calls clear has no point near a run as the point test
// reads it; and a polyline inside a clear box runs off the boundary as its
// samples, tried one by one, say. Boxes around the edges of a ring of holes,
// at, inside and beyond reach of them, small and large, far from the origin.
TEST(BoundaryTests, ClearBoxesHoldNoSampleNearTheBoundary) {
  const unsigned seed = 20261221;
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const double offset : {0.0, 1e6}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    MeshedFace face;
    for (int hole = 0; hole < 12; ++hole) {
      const Point3 c{offset + 30.0 * unit(random), 30.0 * unit(random), 0.0};
      std::vector<Point3> ring;
      for (int k = 0; k <= 40; ++k) {
        const double a = 2.0 * std::acos(-1.0) * k / 40;
        ring.push_back({c.x + 2.0 * std::cos(a), c.y + 2.0 * std::sin(a), 0.1 * std::sin(3.0 * a)});
      }
      const topology::Vertex v0(ring.front());
      face.wires.push_back({meshing::MeshedEdge{0, {v0, v0}, true, std::make_shared<meshing::EdgePolyline>(ring)}});
    }
    const BoundaryIndex index(face);
    int clear = 0;
    int held = 0;
    for (int n = 0; n < 2000; ++n) {
      const Point3 c{offset + 34.0 * unit(random) - 2.0, 34.0 * unit(random) - 2.0, 0.4 * unit(random) - 0.2};
      const double size = (n % 2 == 0 ? 0.05 : 1.0) * unit(random);
      const Point3 lo{c.x - size * unit(random), c.y - size * unit(random), c.z - size * unit(random)};
      const Point3 hi{c.x + size * unit(random), c.y + size * unit(random), c.z + size * unit(random)};
      std::vector<Point3> inside{lo, hi, {lo.x, hi.y, lo.z}, {hi.x, lo.y, hi.z}};
      for (int k = 0; k < 6; ++k) {
        inside.push_back({lo.x + (hi.x - lo.x) * unit(random), lo.y + (hi.y - lo.y) * unit(random),
                          lo.z + (hi.z - lo.z) * unit(random)});
      }
      SCOPED_TRACE(testing::Message() << "box " << n);
      // The polyline through the box's points, as the boundary runs test it.
      bool off = false;
      for (std::size_t i = 0; i + 1 < inside.size() && !off; ++i) {
        for (int k = 0; k < 5 && !off; ++k) off = sample_is_free(inside[i], inside[i + 1], k, face, kTau);
      }
      ASSERT_EQ(runs_off_boundary(inside, face, kTau), off);
      if (index.any_near_box(lo, hi, kTau)) {
        ++held;
        continue;
      }
      ++clear;
      for (const Point3& x : inside) {
        ASSERT_FALSE(index.any_near(x, kTau, [](std::span<const Point3>) { return true; }));
      }
      ASSERT_TRUE(off);
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(clear, 200);
    EXPECT_GT(held, 200);
  }
}

// The points of a curve marked near the boundary as each one asked alone
// says: curves that cross a ring of holes and a square from rim to rim, hug
// a rim at the reach and a hair inside it, lie far from every edge, hold a
// point that is not a number, or have a single point; at the origin and far
// from it.
TEST(BoundaryTests, CurvePointsNearTheBoundaryAnswerAsEachAskedAlone) {
  const unsigned seed = 20270103;
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const double offset : {0.0, 1e6}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    MeshedFace face =
        hand_meshed({{offset - 20, -20, 0}, {offset + 20, -20, 0}, {offset + 20, 20, 0}, {offset - 20, 20, 0}});
    for (int hole = 0; hole < 6; ++hole) {
      const Point3 c{offset + 24.0 * unit(random) - 12.0, 24.0 * unit(random) - 12.0, 0.0};
      std::vector<Point3> ring;
      for (int k = 0; k <= 40; ++k) {
        const double a = 2.0 * std::acos(-1.0) * k / 40;
        ring.push_back({c.x + 2.0 * std::cos(a), c.y + 2.0 * std::sin(a), 0.0});
      }
      const topology::Vertex v0(ring.front());
      face.wires.push_back({meshing::MeshedEdge{0, {v0, v0}, true, std::make_shared<meshing::EdgePolyline>(ring)}});
    }
    const BoundaryIndex index(face);
    std::vector<std::vector<Point3>> curves;
    for (int n = 0; n < 40; ++n) {
      const Point3 a{offset + 40.0 * unit(random) - 20.0, -20.0, 0.0};
      const Point3 b{offset + 40.0 * unit(random) - 20.0, 20.0, 0.0};
      const std::size_t count = 2 + static_cast<std::size_t>(300.0 * unit(random));
      std::vector<Point3> c;
      for (std::size_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(count - 1);
        c.push_back(a + (b - a) * t + core::Vector3{0.0, 0.0, 0.01 * std::sin(20.0 * t)});
      }
      curves.push_back(std::move(c));
    }
    for (const double depth : {kTau, 0.999999 * kTau, 3.0}) {
      std::vector<Point3> c;
      for (int k = 0; k <= 200; ++k) c.push_back({offset - 19.0 + 0.19 * k, -20.0 + depth, 0.0});
      curves.push_back(std::move(c));
    }
    std::vector<Point3> broken = curves.front();
    broken[broken.size() / 2].y = std::nan("");
    curves.push_back(std::move(broken));
    curves.push_back({{offset, -20.0, 0.0}});
    curves.push_back({});
    int near = 0;
    int far = 0;
    for (std::size_t c = 0; c < curves.size(); ++c) {
      SCOPED_TRACE(testing::Message() << "curve " << c);
      const std::vector<bool> marked = points_near_face_boundary(index, curves[c], kTau);
      ASSERT_EQ(marked.size(), curves[c].size());
      for (std::size_t k = 0; k < curves[c].size(); ++k) {
        SCOPED_TRACE(testing::Message() << "point " << k);
        ASSERT_EQ(marked[k], near_face_boundary(index, curves[c][k], kTau));
        (marked[k] ? near : far) += 1;
      }
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(near, 200);
    EXPECT_GT(far, 2000);
  }
}

}  // namespace
}  // namespace lv::boolean
