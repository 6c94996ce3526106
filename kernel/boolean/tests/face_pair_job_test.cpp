#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <tuple>

#include "boolean_fixtures.hpp"
#include "saddle_tori.hpp"
#include "kernel/boolean/face_pair_job.hpp"
#include "kernel/boolean/stray_stretches.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

constexpr double kPairTol = 0.01;
constexpr double kPairTau = 2 * kPairTol;

// Both operands of a pair of bodies as the pipeline hands them to the jobs.
struct Operands {
  std::vector<topology::Face> kernel_a;
  std::vector<topology::Face> kernel_b;
  std::vector<BooleanFace> faces_a;
  std::vector<BooleanFace> faces_b;
  std::vector<MeshedFace> meshed_a;
  std::vector<MeshedFace> meshed_b;

  double tau = kPairTau;

  Operands(const api::BodyHandle& a, const api::BodyHandle& b, double tol = kPairTol)
      : kernel_a(test::faces_of(a)), kernel_b(test::faces_of(b)), faces_a(boolean_faces(kernel_a)),
        faces_b(boolean_faces(kernel_b)), meshed_a(test::meshed(kernel_a, tol)),
        meshed_b(test::meshed(kernel_b, tol)), tau(2 * tol) {}

  FacePairInputs inputs() const { return {meshed_a, meshed_b, faces_a, faces_b, tau, true}; }

  // The records of every pair, in pair order (i major); a failed pair stops
  // the test.
  std::vector<std::vector<IntersectionCurveRecord>> all_pairs() const {
    const std::size_t nb = faces_b.size();
    const auto results = pool::parallel_map_index(faces_a.size() * nb, [&](std::size_t k) {
      return face_pair_curves(inputs(), k / nb, k % nb);
    });
    std::vector<std::vector<IntersectionCurveRecord>> out;
    for (const auto& r : results) {
      if (!r) throw std::runtime_error("a face pair failed");
      out.push_back(*r);
    }
    return out;
  }
};

using test::box;

// The body turned by `angle` about the axis (x: 0, y: 1, z: 2) through the
// origin, then moved by t.
api::BodyHandle turned(const api::BodyHandle& body, int axis, double angle, Vector3 t) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  core::Matrix4 m = core::Matrix4::identity();
  const int i = (axis + 1) % 3;
  const int j = (axis + 2) % 3;
  m(i, i) = c;
  m(i, j) = -s;
  m(j, i) = s;
  m(j, j) = c;
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return *modeling::transform_body(body, m);
}

double plane_distance(const geometry::Surface& s, Point3 p) {
  const auto* plane = std::get_if<geometry::Plane>(&s);
  if (!plane) return std::nan("");
  const Vector3 n = core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o));
  return std::abs(core::dot(p - plane->o, n));
}

std::size_t count(const std::vector<std::vector<IntersectionCurveRecord>>& all) {
  std::size_t n = 0;
  for (const auto& r : all) n += r.size();
  return n;
}

// Pieces on one curve: a shorter piece whose coarse polyline, or whose
// leader alone, lies within tau of a longer one goes (the coarse loops of
// faces meeting at a small angle lie apart from their curve and from each
// other while their leaders lie on it); pieces on other curves stay. The
// records after a trace keep their order, and one along a face's boundary
// is never dropped.
TEST(DropCovered, ByCoarsePolylineOrLeader) {
  const auto arc = [](double z, double from, double to, int n) {
    std::vector<Point3> p;
    for (int i = 0; i <= n; ++i) {
      const double a = from + (to - from) * i / n;
      p.push_back({std::cos(a), std::sin(a), z});
    }
    return p;
  };
  const auto piece = [](std::vector<Point3> coarse, std::vector<Point3> leader) {
    IntersectionCurve curve{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
                            PolylineCurve{std::move(leader)}};
    return CurvePiece{std::move(coarse), std::move(curve)};
  };
  std::vector<CurvePiece> pieces;
  pieces.push_back(piece(arc(0.3, 0, 1, 8), arc(0, 0, 1, 8)));
  pieces.push_back(piece(arc(0, 0, 3, 64), arc(0, 0, 3, 64)));
  pieces.push_back(piece(arc(0, 0.5, 2, 16), arc(0, 0.5, 2, 16)));
  pieces.push_back(piece(arc(0.5, 0, 2, 16), arc(0.2, 0, 2, 16)));
  const auto kept = drop_covered_pieces(std::move(pieces), 0.05);
  // Longest first: the whole arc, then the piece whose leader lies 0.2 off it.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].polyline.size(), 65u);
  EXPECT_EQ(kept[1].curve.leader.points.front().z, 0.2);

  std::vector<IntersectionCurveRecord> records;
  for (auto [coarse, leader, single] : {std::tuple{arc(0, 0, 1, 8), arc(0, 0, 1, 8), 0},
                                        std::tuple{arc(0, 0, 3, 64), arc(0, 0, 3, 64), 0},
                                        std::tuple{arc(0, 0, 2, 16), arc(0, 0, 2, 16), 1},
                                        std::tuple{arc(0.4, 0, 1, 8), arc(0, 0.2, 0.9, 8), 0},
                                        std::tuple{arc(0.5, 0, 1, 8), arc(0.5, 0, 1, 8), 0}}) {
    CurvePiece p = piece(coarse, leader);
    records.push_back({std::move(p.curve), std::move(p.polyline), single, 0});
  }
  drop_covered_records(records, 0.05);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].polyline.size(), 65u);
  EXPECT_EQ(records[1].single_face, 1);
  EXPECT_EQ(records[2].polyline.front().z, 0.5);
}

// Records a job handed to another pair move into that pair's list, in the
// order of the jobs, the pair appended where the run has none; in a list
// that received one, a record a longer one covers goes (the pair's own
// meshes found part of the same stretch), and lists that received none keep
// theirs as they are.
TEST(HandOverStretches, MovesRecordsToTheirPairs) {
  const auto line = [](double y, double from, double to) {
    std::vector<Point3> p;
    for (int i = 0; i <= 8; ++i) p.push_back({from + (to - from) * i / 8, y, 0});
    return p;
  };
  const auto record = [](std::vector<Point3> p, std::optional<std::pair<std::size_t, std::size_t>> to) {
    IntersectionCurveRecord r{IntersectionCurve{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                                test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), PolylineCurve{p}},
                              p};
    r.handed_to = to;
    return r;
  };
  using Pair = std::pair<std::size_t, std::size_t>;
  std::vector<Pair> pairs{{0, 0}, {0, 1}, {1, 1}};
  std::vector<std::vector<IntersectionCurveRecord>> records(3);
  records[0].push_back(record(line(0, 0, 1), std::nullopt));
  records[0].push_back(record(line(1, 0, 2), Pair{1, 1}));
  records[0].push_back(record(line(2, 0, 1), Pair{2, 0}));
  records[1].push_back(record(line(3, 0, 1), std::nullopt));
  records[1].push_back(record(line(3, 0.2, 0.6), std::nullopt));  // not received: stays
  records[1].push_back(record(line(4, 0, 1), Pair{2, 0}));
  records[2].push_back(record(line(1, 0.5, 1.5), std::nullopt));  // covered by the stretch handed in
  hand_over_stretches(records, pairs, 0.05);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[3], (Pair{2, 0}));
  ASSERT_EQ(records.size(), 4u);
  const auto ys = [&](std::size_t k) {
    std::vector<double> out;
    for (const auto& r : records[k]) {
      EXPECT_FALSE(r.handed_to.has_value());
      out.push_back(r.polyline.front().y);
    }
    return out;
  };
  EXPECT_EQ(ys(0), (std::vector<double>{0}));
  EXPECT_EQ(ys(1), (std::vector<double>{3, 3}));
  EXPECT_EQ(ys(2), (std::vector<double>{1}));
  EXPECT_EQ(records[2][0].polyline.size(), 9u);
  EXPECT_EQ(records[2][0].polyline.front().x, 0.0);
  EXPECT_EQ(ys(3), (std::vector<double>{2, 4}));
}

TEST(FacePairCurves, BoxesAtAnAngle) {
  const Operands ops(box({0, 0, 0}, {10, 10, 10}), turned(box({-5, -5, -5}, {5, 5, 5}), 2, 0.5, {10, 5, 7}));
  const auto all = ops.all_pairs();
  EXPECT_GE(count(all), 4u);
  const std::size_t nb = ops.faces_b.size();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const auto sa = ops.faces_a[k / nb].surface();
    const auto sb = ops.faces_b[k % nb].surface();
    for (const auto& r : all[k]) {
      // The plane path: the leader is the polyline, straight, on both planes.
      EXPECT_EQ(r.curve.leader.points, r.polyline);
      ASSERT_GE(r.polyline.size(), 2u);
      const Vector3 d = core::normalize(r.polyline.back() - r.polyline.front());
      for (const Point3& p : r.polyline) {
        EXPECT_LT(plane_distance(sa, p), 1e-9);
        EXPECT_LT(plane_distance(sb, p), 1e-9);
        EXPECT_LT(core::magnitude(core::cross(p - r.polyline.front(), d)), 1e-9);
      }
      EXPECT_EQ(r.single_face, 0);
    }
  }
}

// Whether the records' polylines join end to end into closed loops (every
// end meets exactly one other end within tau).
bool ends_pair_up(const std::vector<IntersectionCurveRecord>& records) {
  std::vector<Point3> ends;
  for (const auto& r : records) {
    ends.push_back(r.curve.leader.points.front());
    ends.push_back(r.curve.leader.points.back());
  }
  for (std::size_t i = 0; i < ends.size(); ++i) {
    int met = 0;
    for (std::size_t j = 0; j < ends.size(); ++j) {
      if (i != j && core::distance(ends[i], ends[j]) < kPairTau) ++met;
    }
    if (met != 1) return false;
  }
  return true;
}

TEST(FacePairCurves, BoxFaceCrossedByACylinder) {
  const Operands ops(box({0, 0, 0}, {10, 10, 10}), *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 3, 20));
  const auto all = ops.all_pairs();
  const std::size_t nb = ops.faces_b.size();
  // The top face z = 10 meets the four quarter sides in one closed circle.
  std::vector<IntersectionCurveRecord> top;
  for (std::size_t j = 0; j < nb; ++j) {
    for (const auto& r : all[5 * nb + j]) top.push_back(r);
  }
  ASSERT_EQ(top.size(), 4u);
  EXPECT_TRUE(ends_pair_up(top));
  for (const auto& r : top) {
    EXPECT_EQ(r.single_face, 0);
    for (const Point3& p : r.curve.leader.points) {
      EXPECT_NEAR(p.z, 10.0, 1e-6);
      EXPECT_NEAR(test::off_cylinder(p, {5, 5, 0}, {0, 0, 1}, 3), 0.0, 1e-6);
    }
    for (const Point3& p : r.polyline) {
      EXPECT_NEAR(p.z, 10.0, kPairTol);
      EXPECT_NEAR(test::off_cylinder(p, {5, 5, 0}, {0, 0, 1}, 3), 0.0, kPairTol);
    }
  }
  // The bottom face likewise; the sides of the box meet nothing.
  std::size_t bottom = 0;
  for (std::size_t j = 0; j < nb; ++j) bottom += all[j].size();
  EXPECT_EQ(bottom, 4u);
  EXPECT_EQ(count(all), 8u);
}

struct CurvedCase {
  const char* name;
  api::BodyHandle a;
  api::BodyHandle b;
  double (*off_a)(Point3);
  double (*off_b)(Point3);
};

TEST(FacePairCurves, CurvedPairsLieOnBothSurfaces) {
  const CurvedCase cases[] = {
      {"sphere-sphere", *modeling::make_sphere({0, 0, 0}, 5), *modeling::make_sphere({6, 0, 0}, 5),
       [](Point3 p) { return test::off_sphere(p, {0, 0, 0}, 5); },
       [](Point3 p) { return test::off_sphere(p, {6, 0, 0}, 5); }},
      {"crossing cylinders", *modeling::make_cylinder({0, 0, -10}, {0, 0, 1}, 3, 20),
       *modeling::make_cylinder({-10, 0, 0}, {1, 0, 0}, 2, 20),
       [](Point3 p) { return test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 3); },
       [](Point3 p) { return test::off_cylinder(p, {0, 0, 0}, {1, 0, 0}, 2); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Operands ops(k.a, k.b);
    const auto all = ops.all_pairs();
    std::vector<IntersectionCurveRecord> records;
    for (const auto& r : all) records.insert(records.end(), r.begin(), r.end());
    ASSERT_GE(records.size(), 2u);
    EXPECT_TRUE(ends_pair_up(records));
    for (const auto& r : records) {
      ASSERT_EQ(r.curve.leader.points.size(), r.polyline.size());
      for (const Point3& p : r.curve.leader.points) {
        EXPECT_LT(k.off_a(p), 1e-6);
        EXPECT_LT(k.off_b(p), 1e-6);
      }
      for (const Point3& p : r.polyline) {
        EXPECT_LT(k.off_a(p), 2 * kPairTol);
        EXPECT_LT(k.off_b(p), 2 * kPairTol);
      }
    }
  }
}

TEST(FacePairCurves, BoundaryContacts) {
  // A square bar turned 45 degrees about x rests on the box's top face
  // along one edge: the two faces at that edge meet the top face along it,
  // into the top face only.
  const double h = 2.0;
  const auto bar = turned(box({2, -h, -h}, {8, h, h}), 0, std::numbers::pi / 4, {0, 5, 10 + h * std::sqrt(2.0)});
  const Operands resting(box({0, 0, 0}, {10, 10, 10}), bar);
  const auto all = resting.all_pairs();
  const std::size_t nb = resting.faces_b.size();
  std::size_t n = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const auto& r : all[k]) {
      ++n;
      EXPECT_EQ(k / nb, 5u);
      EXPECT_EQ(r.single_face, 1);
      EXPECT_EQ(r.face_selector, 1);
      for (const Point3& p : r.polyline) EXPECT_NEAR(p.z, 10.0, 1e-9);
    }
  }
  EXPECT_EQ(n, 2u);
  // Boxes touching along an edge: their lines along both boundaries only,
  // left for the insertion to measure against the edges (on them, so into
  // neither face).
  const auto a = box({0, 0, 0}, {10, 10, 10});
  const auto b = box({10, 0, 10}, {20, 10, 20});
  const Operands touching(a, b);
  test::Operand sa(test::OperandStores(test::faces_of(a), kPairTol));
  test::Operand sb(test::OperandStores(test::faces_of(b), kPairTol));
  const auto edges = [](const GeometricStore& store) {
    std::size_t n = 0;
    for (const auto& loops : store) {
      for (const auto& loop : loops) n += loop.wire.edges.size();
    }
    return n;
  };
  const std::size_t edges_a = edges(sa.geometric);
  const std::size_t edges_b = edges(sb.geometric);
  const auto all_touching = touching.all_pairs();
  const std::size_t nb_touching = touching.faces_b.size();
  std::size_t along = 0;
  for (std::size_t k = 0; k < all_touching.size(); ++k) {
    for (const auto& r : all_touching[k]) {
      EXPECT_EQ(r.single_face, 2);
      ASSERT_TRUE(test::insert(r, sa, k / nb_touching, sb, k % nb_touching, kPairTau));
      ++along;
    }
  }
  EXPECT_GE(along, 1u);
  EXPECT_EQ(edges(sa.geometric), edges_a);
  EXPECT_EQ(edges(sb.geometric), edges_b);
}

// The crossing of the box's bottom (face 0) with the side x = 10 (face 2)
// of a copy turned 0.01 rad about z and x and sunk 0.04: the copy's side
// enters the bottom across its edge at y = 3 and leaves it where the copy's
// bottom rises through z = 0, at y = 4, a wedge at most 0.01 from the
// box's edge and from the copy's, inside the pair tolerance of both. The
// planes are told apart at every edge (the box's edge leaves the copy's
// side by 0.03 to 0.07, the copy's bottom edge the box's bottom by 0.04 to
// 0.06), so the wedge runs into both faces; it was dropped as running
// along both boundaries, and the curve where the two bottoms cross ended
// at its start with nothing going on. A copy moved 0.005 off the box's
// side, its side along the box's edge within the tolerance over the whole
// edge, has that crossing along the box's boundary, into the copy's side
// only, as the run takes the two sides for one plane.
TEST(FacePairCurves, WedgeWithinTheToleranceOfBothBoundaries) {
  const auto a = box({0, 0, 0}, {10, 10, 10});
  const auto wedged = turned(turned(a, 0, 0.01, {0, 0, 0}), 2, 0.01, {0.03, -0.1, -0.04});
  const Operands ops(a, wedged);
  const auto wedge = face_pair_curves(ops.inputs(), 0, 2);
  ASSERT_TRUE(wedge);
  ASSERT_EQ(wedge->size(), 1u);
  const IntersectionCurveRecord& r = wedge->front();
  EXPECT_EQ(r.single_face, 0);
  const auto [lo, hi] = std::minmax(r.polyline.front().y, r.polyline.back().y);
  EXPECT_NEAR(lo, 3.0, 0.1);
  EXPECT_NEAR(hi, 4.0, 0.1);
  double widest = 0.0;
  for (const Point3& p : r.polyline) {
    EXPECT_NEAR(p.z, 0.0, 1e-12);
    widest = std::max(widest, 10.0 - p.x);
  }
  EXPECT_GT(widest, 0.25 * kPairTau);
  EXPECT_LT(widest, kPairTau);
  // The bottoms' crossing ends where the wedge does.
  const auto bottoms = face_pair_curves(ops.inputs(), 0, 0);
  ASSERT_TRUE(bottoms);
  ASSERT_EQ(bottoms->size(), 1u);
  const auto& line = bottoms->front().polyline;
  const Point3 end = line.front().x > line.back().x ? line.front() : line.back();
  const Point3 wedge_end = r.polyline.front().y > r.polyline.back().y ? r.polyline.front() : r.polyline.back();
  EXPECT_LT(core::distance(end, wedge_end), 1e-9);

  const Operands flush(a, box({-0.005, 0, -1}, {9.995, 10, 9}));
  const auto along = face_pair_curves(flush.inputs(), 0, 2);
  ASSERT_TRUE(along);
  ASSERT_EQ(along->size(), 1u);
  EXPECT_EQ(along->front().single_face, 1);
  EXPECT_EQ(along->front().face_selector, 0);
}

// A box's top (z = 0, edge y = 0) and the side y = e of a second box whose
// bottom lies at z = -e below it meet along the line y = e, z = 0: its
// leader lies e inside both faces, past the top's edge y = 0 and the
// side's bottom edge. In the model's units a leader parts into both faces
// beyond the reconcile distance, 1e-5, on the copy the run measures the
// model on and on copies magnified for fine rungs alike (their distances
// magnified with them); one reaching past either face's boundary by more
// than that does not, nor one that never goes deeper than it. Measured in
// the copy's units, the line 3e-6 of the model inside both stood 4.8e-5
// inside on the copy magnified 16 times and was taken for a sliver.
TEST(FacePairCurves, LeaderPartsIntoBothFacesByALengthOfTheModel) {
  const struct {
    double e;         // the line inside both faces (the model's units)
    double past;      // a leader point beyond the top's edge y = 0 by this
    bool parts;
  } rows[] = {{3e-5, 0.0, true}, {3e-6, 0.0, false}, {3e-5, 2e-5, false}, {3e-5, 3e-6, true}};
  for (const auto& [e, past, parts] : rows) {
    for (const double m : {1.0, 16.0, 256.0}) {
      SCOPED_TRACE(testing::Message() << "inside " << e << ", past " << past << ", magnified " << m);
      const auto at = [m](double x, double y, double z) { return Point3{x * m, y * m, z * m}; };
      const auto top = box(at(0, 0, -10), at(10, 10, 0));
      const auto side = box(at(2, e, -e), at(8, e + 5, 5));
      const std::vector<BooleanFace> fa = boolean_faces(test::faces_of(top));
      const std::vector<BooleanFace> fb = boolean_faces(test::faces_of(side));
      const auto face_where = [](const std::vector<BooleanFace>& faces, auto on) -> const BooleanFace& {
        const auto f = std::find_if(faces.begin(), faces.end(), [&](const BooleanFace& face) {
          return std::all_of(face.boundaries.begin(), face.boundaries.end(), [&](const GeometricWire& w) {
            return std::all_of(w.edges.begin(), w.edges.end(), [&](const GeometricEdge& edge) {
              return on(edge.vertices[0].point()) && on(edge.vertices[1].point());
            });
          });
        });
        if (f == faces.end()) throw std::runtime_error("no such face");
        return *f;
      };
      const BooleanFace& a = face_where(fa, [](Point3 p) { return p.z == 0.0; });
      const BooleanFace& b = face_where(fb, [&](Point3 p) { return p.y == e * m; });
      CurvePiece piece;
      piece.curve.surface0 = a.surface();
      piece.curve.surface1 = b.surface();
      // The planes' normals are the same at every parameter.
      for (const double x : {3.0, 4.0, 5.0, 6.0, 7.0}) {
        const double y = x == 5.0 && past > 0.0 ? -past : e;
        piece.curve.leader.points.push_back(at(x, y, 0));
        piece.curve.parameters.push_back({{0.0, 0.0}, {0.0, 0.0}});
      }
      piece.polyline = piece.curve.leader.points;
      EXPECT_EQ(leader_parts_into_both(piece, a, b, m), parts);
    }
  }
}

TEST(FacePairCurves, Failures) {
  Operands ops(box({0, 0, 0}, {10, 10, 10}), *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 3, 20));
  ASSERT_TRUE(face_pair_curves(ops.inputs(), 5, 0));
  // A face without a mesh, on either side.
  const auto kept = ops.meshed_b[0].mesh;
  ops.meshed_b[0].mesh = std::make_shared<mesh::MeshSlot>();
  EXPECT_FALSE(face_pair_curves(ops.inputs(), 5, 0));
  ops.meshed_b[0].mesh = kept;
  ops.meshed_a[5].mesh = nullptr;
  EXPECT_FALSE(face_pair_curves(ops.inputs(), 5, 0));
  // A mesh position beyond the weld grid, or not finite: this tolerance
  // fails, the operation does not crash.
  for (const double bad : {2e13, std::nan("")}) {
    mesh::IndexedMesh m = *kept->copy();
    m.positions[0].x = bad;
    ops.meshed_a[5].mesh = std::make_shared<mesh::MeshSlot>(m);
    ops.meshed_b[0].mesh = std::make_shared<mesh::MeshSlot>(m);
    EXPECT_FALSE(face_pair_curves(ops.inputs(), 5, 0));
  }
  EXPECT_EQ(test::fault_text([&] { (void)face_pair_curves(ops.inputs(), 6, 0); }), "out of bounds access");
}

std::vector<double> flatten(const std::vector<std::vector<IntersectionCurveRecord>>& all) {
  std::vector<double> out;
  for (const auto& records : all) {
    out.push_back(-1);
    for (const auto& r : records) {
      for (const auto* points : {&r.polyline, &r.curve.leader.points}) {
        for (const Point3& p : *points) out.insert(out.end(), {p.x, p.y, p.z});
      }
      out.insert(out.end(), {static_cast<double>(r.single_face), static_cast<double>(r.face_selector)});
    }
  }
  return out;
}

TEST(FacePairCurves, BitIdenticalOnAnyThreadCount) {
  const Operands ops(*modeling::make_sphere({0, 0, 0}, 5),
                     *modeling::make_cylinder({0, 0, -10}, {0, 0.3, 1}, 3, 20));
  const auto first = flatten(ops.all_pairs());
  ASSERT_GT(first.size(), ops.faces_a.size() * ops.faces_b.size());
  const auto again = flatten(ops.all_pairs());
  std::vector<double> one;
  {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = flatten(ops.all_pairs());
  }
  ASSERT_EQ(again.size(), first.size());
  ASSERT_EQ(one.size(), first.size());
  EXPECT_EQ(std::memcmp(again.data(), first.data(), first.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(one.data(), first.data(), first.size() * sizeof(double)), 0);
}

TEST(FacePairCurves, FacesPreparedForTheirPartnersGiveTheSameRecords) {
  // A sphere's fine faces and a box whose corner lies inside the sphere:
  // each sphere face's sweep side is made for the box faces it is paired
  // with, whether that is every one of them or all but the first, and three
  // of them meet it apart from each other.
  const Operands ops(*modeling::make_sphere({0, 0, 0}, 5), box({1.5, 1.2, 1.7}, {8, 8, 8}));
  const std::size_t nb = ops.faces_b.size();
  const auto plain = ops.all_pairs();
  ASSERT_GT(count(plain), 4u);
  for (const std::size_t from : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(testing::Message() << "partners from " << from);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < ops.faces_a.size(); ++i) {
      for (std::size_t j = from; j < nb; ++j) pairs.emplace_back(i, j);
    }
    const PreparedOperands prepared = prepare_pair_faces(ops.meshed_a, ops.meshed_b, pairs);
    FacePairInputs in = ops.inputs();
    in.prepared0 = prepared.first;
    in.prepared1 = prepared.second;
    std::vector<std::vector<IntersectionCurveRecord>> got;
    std::vector<std::vector<IntersectionCurveRecord>> expected;
    for (const auto& [i, j] : pairs) {
      const auto r = face_pair_curves(in, i, j);
      ASSERT_TRUE(r);
      got.push_back(*r);
      expected.push_back(plain[i * nb + j]);
    }
    const auto a = flatten(got);
    const auto b = flatten(expected);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
  }
}

// Screened pairs give the records every pair gives unscreened: a cylinder
// standing flush on a box's top, sunk into it, tilted across a side, one
// standing clear above it (its side meets every plane of the box nowhere:
// no pair sweeps it, so it gets no sweep or second side), and two boxes
// whose planes cross or lie parallel.
TEST(FacePairCurves, ScreenedPairsGiveTheRecordsOfEveryPair) {
  struct Case {
    const char* name;
    api::BodyHandle a;
    api::BodyHandle b;
    bool side_unswept;
  };
  const Case cases[] = {
      {"flush", box({0, 0, 0}, {10, 10, 4}), *modeling::make_cylinder({5, 5, 4}, {0, 0, 1}, 2, 5), false},
      {"clear", box({0, 0, 0}, {10, 10, 4}), *modeling::make_cylinder({5, 5, 5}, {0, 0, 1}, 2, 5), true},
      {"sunk", box({0, 0, 0}, {10, 10, 4}), *modeling::make_cylinder({5, 5, 3}, {0, 0, 1}, 2, 5), false},
      {"tilted", box({0, 0, 0}, {10, 10, 4}), *modeling::make_cylinder({9, 5, 2}, {0.3, 0.1, 1}, 2, 6), false},
      {"boxes", box({0, 0, 0}, {10, 10, 4}), box({5, 5, 2}, {12, 7, 4}), false},
  };
  for (const Case& c : cases) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (swapped ? " swapped" : ""));
      const Operands ops(swapped ? c.b : c.a, swapped ? c.a : c.b);
      const std::size_t nb = ops.faces_b.size();
      const auto plain = ops.all_pairs();
      std::vector<std::pair<std::size_t, std::size_t>> pairs;
      for (std::size_t i = 0; i < ops.faces_a.size(); ++i) {
        for (std::size_t j = 0; j < nb; ++j) pairs.emplace_back(i, j);
      }
      const PreparedOperands prepared = prepare_pair_faces(ops.inputs(), pairs);
      ASSERT_EQ(prepared.starts.size(), pairs.size());
      FacePairInputs in = ops.inputs();
      in.prepared0 = prepared.first;
      in.prepared1 = prepared.second;
      std::vector<std::vector<IntersectionCurveRecord>> got;
      std::vector<std::vector<IntersectionCurveRecord>> expected;
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [i, j] = pairs[k];
        const auto r = face_pair_curves(in, i, j, prepared.starts[k]);
        ASSERT_TRUE(r);
        got.push_back(*r);
        expected.push_back(plain[i * nb + j]);
      }
      const auto x = flatten(got);
      const auto y = flatten(expected);
      ASSERT_EQ(x.size(), y.size());
      EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0);
      if (c.side_unswept) {
        const auto& side_list = swapped ? prepared.first : prepared.second;
        const auto& curved = swapped ? ops.faces_a : ops.faces_b;
        for (std::size_t f = 0; f < curved.size(); ++f) {
          if (geometry::surface_plane(curved[f].surface())) continue;
          ASSERT_TRUE(side_list[f]);
          EXPECT_FALSE(side_list[f]->sweep || side_list[f]->second);
        }
      }
    }
  }
}

TEST(FacePairCurves, InsertedRecordsKeepEveryLoopClosed) {
  const auto a = box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_cylinder({5, 5, -5}, {0, 0.2, 1}, 3, 20);
  const Operands ops(a, b);
  const auto all = ops.all_pairs();
  test::Operand sa(test::OperandStores(test::faces_of(a), kPairTol));
  test::Operand sb(test::OperandStores(test::faces_of(b), kPairTol));
  const std::size_t nb = ops.faces_b.size();
  std::size_t inserted = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const auto& r : all[k]) {
      ASSERT_TRUE(test::insert(r, sa, k / nb, sb, k % nb, kPairTau)) << "pair " << k;
      ++inserted;
    }
  }
  EXPECT_GE(inserted, 8u);
  EXPECT_TRUE(test::store_is_sound(sa.geometric, sa.faces));
  EXPECT_TRUE(test::store_is_sound(sb.geometric, sb.faces));
  EXPECT_TRUE(test::store_is_sound(sa.polygon, sa.faces));
  EXPECT_TRUE(test::store_is_sound(sb.polygon, sb.faces));
}

// A ring torus about the axis through c, its profile's plane on the
// perpendicular the random pairs take.
api::BodyHandle ring_torus(Point3 c, Vector3 axis, double big, double small) {
  const Vector3 x = bench::perpendicular_to(axis);
  const sections::PlaneFrame frame{c, x, axis, core::cross(x, axis)};
  const auto face = modeling::face_from_profile(frame, sections::profile::Circle{{big, 0}, small}, {}).value();
  return modeling::revolve(face, c, axis, 360).value();
}

// How far p lies off the ring torus.
double off_ring_torus(Point3 p, Point3 c, Vector3 axis, double big, double small) {
  const Vector3 d = p - c;
  const double h = core::dot(d, axis);
  return std::abs(std::hypot(core::magnitude(d - axis * h) - big, h) - small);
}

// Two tori whose surfaces nearly touch at a saddle of their gap beside the
// first's inner tube circle (seed 66996 of the edge family): the curve
// turns back in two hairpins 0.0036 and 0.012 off the circle and crosses
// it twice 0.076 apart, the circle within 4e-5 of the second torus between
// the crossings. At a tolerance of 7.2e-4 the meshes cross the circle
// hundredths from where the curve does, the curve's points nearest those
// mesh crossings lie on the far branch, outside the face, and the meshes
// give the face above the circle a piece of the far branch below it. The
// pieces of the second torus's face with the first's two faces beside the
// circle end on both surfaces, those near the saddle on both crossings,
// each piece of one face meeting one of the other there (to 1e-9), and
// the piece outside the face goes. Moved 3e-5 towards the first's axis at
// the saddle, the surfaces come within 2.7e-6 of each other between the
// branches there and the lower branch rises above the circle between its
// two crossings, 0.043 apart: the meshes of both faces cross the circle at
// the same four points, two standing for each crossing, and the face below
// ended its pieces at one pair of them, the face above at the other, the
// circle split at different points in the two faces. The face below now
// has the lower branch cut at the crossings and the face above the upper
// branch whole and the rise between them, their ends meeting on the
// crossings.
TEST(FacePairCurves, EndsOnTheCrossingsOfACircleBesideTwoHairpins) {
  const test::SaddleTori tori;
  const auto [ca, aa, kBigA, kSmallA, cb0, ab, kBigB, kSmallB, saddle] = tori;
  const Vector3 na = core::normalize(aa);
  const Vector3 nb = core::normalize(ab);
  // How far the second torus is moved, and the second rung's tolerance.
  const struct {
    double moved;
    double tolerance;
  } rows[] = {{0.0, 0.0007177882536603459}, {-3e-5, 0.0007177876814607574}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "second torus moved " << row.moved);
    const Point3 cb = tori.cb_moved(row.moved);
    const Operands ops(ring_torus(ca, aa, kBigA, kSmallA), ring_torus(cb, ab, kBigB, kSmallB), row.tolerance);
    // The first torus's faces beside the circle there, each with the
    // second's face across the saddle.
    std::vector<Point3> ends;
    for (const std::size_t i : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "face " << i);
      const auto records = face_pair_curves(ops.inputs(), i, 0);
      ASSERT_TRUE(records.has_value());
      for (const auto& r : *records) {
        for (const Point3& p : {r.curve.leader.points.front(), r.curve.leader.points.back()}) {
          EXPECT_LT(off_ring_torus(p, ca, na, kBigA, kSmallA), 1e-6);
          EXPECT_LT(off_ring_torus(p, cb, nb, kBigB, kSmallB), 1e-6);
          if (core::distance(p, saddle) > 0.1) continue;
          // On the inner tube circle.
          const Vector3 d = p - ca;
          const double h = core::dot(d, na);
          EXPECT_LT(std::hypot(core::magnitude(d - na * h) - (kBigA - kSmallA), h), 1e-9);
          ends.push_back(p);
        }
      }
    }
    ASSERT_EQ(ends.size(), 4u);
    for (const Point3& p : ends) {
      const auto same =
          std::count_if(ends.begin(), ends.end(), [&](const Point3& q) { return core::distance(q, p) < 1e-9; });
      const auto near =
          std::count_if(ends.begin(), ends.end(), [&](const Point3& q) { return core::distance(q, p) < 0.03; });
      EXPECT_EQ(same, 2);
      EXPECT_EQ(near, 2);
    }
  }
}

// The same tori with the second moved 1e-4 towards the first's axis at the
// saddle: the surfaces cross there, the curve's lower branch turning back
// 0.007 below the inner tube circle and the upper one 0.023 above it, so
// that the circle crosses no curve near the saddle. The meshes still cross
// the circle there, and the refinement put the points of their crossing
// beside it on the lower branch, outside the face above the circle (2), but
// one: the middle of its projections onto the surfaces, 7e-5 apart there,
// which lies in that face. That point kept the piece, which the face above
// the circle took, its end dangling. No piece of either face's pair runs
// outside its face (beyond the tolerance of the circle) near the saddle.
TEST(FacePairCurves, NoPieceOfAFarBranchBesideACircleTheCurveDoesNotCross) {
  const test::SaddleTori tori;
  const auto [ca, aa, kBigA, kSmallA, cb0, ab, kBigB, kSmallB, saddle] = tori;
  const Point3 cb = tori.cb_moved(-1e-4);
  const Operands ops(ring_torus(ca, aa, kBigA, kSmallA), ring_torus(cb, ab, kBigB, kSmallB), 0.0007177863463285608);
  const Vector3 na = core::normalize(aa);
  // The height of p over the plane of the inner tube circle: one face
  // beside the circle (1) lies at positive heights near it, the other (2)
  // at negative ones.
  const auto height = [&](Point3 p) { return core::dot(p - ca, na); };
  for (const std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "face " << i);
    const auto records = face_pair_curves(ops.inputs(), i, 0);
    ASSERT_TRUE(records.has_value());
    const double side = i == 1 ? 1.0 : -1.0;
    std::size_t near_saddle = 0;
    for (const auto& r : *records) {
      for (const Point3& p : r.curve.leader.points) {
        if (core::distance(p, saddle) > 0.1) continue;
        ++near_saddle;
        EXPECT_GT(side * height(p), -ops.tau);
      }
    }
    EXPECT_GT(near_saddle, 0u);
  }
}

// Two tori (seed 188654 of the edge family) whose surfaces meet at some 11
// degrees along a small loop beside a corner of the second's faces, where
// its inner tube circle and a meridian meet: the curve crosses the circle
// 2.2e-4 from the corner and the meridian 3.9e-4 from it, and the meridian
// again 0.19 along it, keeping within 0.018 of it between. The meshes
// crossed both some 2e-3 to 8.5e-3 along them from the curve. The first
// torus's face (3) with the second's beside the meridian, one face across
// the circle from the corner (1) and the other (5): the piece of the face
// beside the corner runs from the circle's crossing to the meridian's, each
// end on its own edge; no piece of the other face runs beyond the meridian
// by more than the tolerance (a stretch of the first face's curve went
// there).
TEST(FacePairCurves, EndsOnTheFirstCrossingBesideAFacesCorner) {
  const Point3 ca{-8.420847346503493, 6.623692909298573, 6.158284283033599};
  const Vector3 aa{-0.05929019414963993, -0.99255876791968, 0.10635678212255453};
  const Point3 cb{-11.767748667761913, 7.371317343064247, 6.350736556557195};
  const Vector3 ab{0.03788365134847059, -0.2951261943811549, 0.954706948938052};
  constexpr double kBigA = 6.509407599458261;
  constexpr double kSmallA = 1.535116366083482;
  constexpr double kBigB = 7.419575205255983;
  constexpr double kSmallB = 2.765312838086674;
  const Operands ops(ring_torus(ca, aa, kBigA, kSmallA), ring_torus(cb, ab, kBigB, kSmallB), 0.0006631037357198536);
  const Vector3 nb = core::normalize(ab);
  // The meridian's plane holds the second's axis and is square to the
  // profile's x axis (ring_torus's frame); `beyond` is how far a point lies
  // past it on the side of face 1. The inner circle is that of radius
  // R - r in the plane square to the axis.
  const Vector3 x = bench::perpendicular_to(ab);
  const auto beyond = [&](Point3 p) { return core::dot(p - cb, x); };
  const auto off_inner_circle = [&](Point3 p) {
    const Vector3 d = p - cb;
    const double h = core::dot(d, nb);
    return std::hypot(core::magnitude(d - nb * h) - (kBigB - kSmallB), h);
  };
  const auto off_meridian = [&](Point3 p) { return std::abs(core::dot(p - cb, x)); };
  const auto records = face_pair_curves(ops.inputs(), 3, 1);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1u);
  const auto& leader = records->front().curve.leader.points;
  for (const Point3& p : {leader.front(), leader.back()}) {
    EXPECT_LT(off_ring_torus(p, ca, core::normalize(aa), kBigA, kSmallA), 1e-9);
    EXPECT_LT(off_ring_torus(p, cb, nb, kBigB, kSmallB), 1e-9);
  }
  const bool circle_first = off_inner_circle(leader.front()) < off_inner_circle(leader.back());
  EXPECT_LT(off_inner_circle(circle_first ? leader.front() : leader.back()), 1e-9);
  EXPECT_LT(off_meridian(circle_first ? leader.back() : leader.front()), 1e-9);
  const auto across = face_pair_curves(ops.inputs(), 3, 5);
  ASSERT_TRUE(across.has_value());
  ASSERT_FALSE(across->empty());
  for (const auto& r : *across) {
    for (const Point3& p : r.curve.leader.points) EXPECT_LT(beyond(p), ops.tau);
  }
}

}  // namespace
}  // namespace lv::boolean
