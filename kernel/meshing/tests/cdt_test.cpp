#include "kernel/meshing/cdt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "kernel/core/fault.hpp"
#include "kernel/core/sha256.hpp"
#include "kernel/meshing/predicates.hpp"

namespace lv::meshing {
namespace {

using Edge = std::pair<CdtVertex, CdtVertex>;

double orient_of(ConstrainedTriangulation& cdt, CdtVertex a, CdtVertex b, CdtVertex c) {
  const CdtPoint pa = cdt.position(a), pb = cdt.position(b), pc = cdt.position(c);
  return orient2d(pa.u, pa.v, pb.u, pb.v, pc.u, pc.v);
}

// Whether x lies strictly inside segment a-b (exactly).
bool strictly_on_segment(ConstrainedTriangulation& cdt, CdtVertex a, CdtVertex b, CdtVertex x) {
  if (x == a || x == b || orient_of(cdt, a, b, x) != 0.0) return false;
  const CdtPoint pa = cdt.position(a), pb = cdt.position(b), px = cdt.position(x);
  if (pa.u != pb.u) return std::min(pa.u, pb.u) < px.u && px.u < std::max(pa.u, pb.u);
  return std::min(pa.v, pb.v) < px.v && px.v < std::max(pa.v, pb.v);
}

bool properly_cross(ConstrainedTriangulation& cdt, CdtVertex a, CdtVertex b, CdtVertex c,
                    CdtVertex d) {
  const double o1 = orient_of(cdt, a, b, c), o2 = orient_of(cdt, a, b, d);
  const double o3 = orient_of(cdt, c, d, a), o4 = orient_of(cdt, c, d, b);
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

std::set<Edge> constraint_edges(ConstrainedTriangulation& cdt) {
  std::set<Edge> out;
  for (const auto& face : cdt.inner_faces()) {
    for (int k = 0; k < 3; ++k) {
      if (face.constrained[k])
        out.insert(std::minmax(face.vertices[k], face.vertices[(k + 1) % 3]));
    }
  }
  return out;
}

// Checks every structural invariant of a two-dimensional triangulation and
// returns its constraint edges (as ordered pairs).
std::set<Edge> check_invariants(ConstrainedTriangulation& cdt) {
  const auto faces = cdt.inner_faces();
  EXPECT_EQ(faces.size() + 1, cdt.face_count());
  // Directed edge -> (face, opposite vertex).
  std::map<Edge, std::pair<std::size_t, CdtVertex>> directed;
  std::set<CdtVertex> used;
  std::set<Edge> constraints;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const auto& face = faces[f];
    EXPECT_GT(orient_of(cdt, face.vertices[0], face.vertices[1], face.vertices[2]), 0.0)
        << "face " << f << " is not counter-clockwise";
    for (int k = 0; k < 3; ++k) {
      const CdtVertex a = face.vertices[k], b = face.vertices[(k + 1) % 3];
      used.insert(a);
      EXPECT_TRUE(
          directed.emplace(Edge{a, b}, std::make_pair(f, face.vertices[(k + 2) % 3])).second)
          << "directed edge used twice";
      EXPECT_EQ(face.constrained[k], cdt.is_constraint_edge(a, b));
      if (face.constrained[k]) constraints.insert(std::minmax(a, b));
    }
  }
  // Every vertex is used; Euler's formula with the outer face.
  EXPECT_EQ(used.size(), cdt.vertex_count());
  std::set<Edge> undirected;
  for (const auto& [e, f] : directed) undirected.insert(std::minmax(e.first, e.second));
  const long long v = cdt.vertex_count(), e = undirected.size(), f = faces.size() + 1;
  EXPECT_EQ(v - e + f, 2);
  // Empty circumcircle across every unconstrained interior edge.
  int violations = 0;
  for (const auto& [edge, info] : directed) {
    const auto twin = directed.find(Edge{edge.second, edge.first});
    if (twin == directed.end() || edge.first > edge.second) continue;
    if (cdt.is_constraint_edge(edge.first, edge.second)) continue;
    const auto& face = faces[info.first];
    const CdtPoint a = cdt.position(face.vertices[0]), b = cdt.position(face.vertices[1]),
                   c = cdt.position(face.vertices[2]), d = cdt.position(twin->second.second);
    if (incircle(a.u, a.v, b.u, b.v, c.u, c.v, d.u, d.v) > 0.0) ++violations;
  }
  EXPECT_EQ(violations, 0) << "edges that are not locally Delaunay";
  return constraints;
}

TEST(ConstrainedTriangulation, HandlesAreDenseAndDuplicatesReturnTheExistingVertex) {
  ConstrainedTriangulation cdt;
  EXPECT_EQ(cdt.face_count(), 1u);
  EXPECT_EQ(cdt.insert(0, 0).value(), 0u);
  EXPECT_EQ(cdt.insert(1, 0).value(), 1u);
  EXPECT_EQ(cdt.insert(0, 0).value(), 0u);  // duplicate while still on a line
  EXPECT_EQ(cdt.insert(2, 0).value(), 2u);
  EXPECT_EQ(cdt.face_count(), 1u);  // collinear: no inner face yet
  EXPECT_EQ(cdt.insert(0, 1).value(), 3u);
  EXPECT_EQ(cdt.insert(-0.0, 1).value(), 3u);
  EXPECT_EQ(cdt.insert(2, 0).value(), 2u);
  EXPECT_EQ(cdt.vertex_count(), 4u);
  EXPECT_EQ(cdt.face_count(), 3u);  // (0,0),(1,0),(2,0),(0,1): two triangles
  EXPECT_EQ(cdt.position(2).u, 2.0);
  EXPECT_THROW(cdt.position(4), lv::core::KernelFault);
  check_invariants(cdt);
}

TEST(ConstrainedTriangulation, RefusesNonFiniteAndOutOfRangePositions) {
  ConstrainedTriangulation cdt;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(cdt.insert(std::nan(""), 0).error(), CdtInsertError::NonFinite);
  EXPECT_EQ(cdt.insert(0, inf).error(), CdtInsertError::NonFinite);
  EXPECT_EQ(cdt.insert(2e30, 0).error(), CdtInsertError::OutOfRange);
  EXPECT_EQ(cdt.vertex_count(), 0u);
  EXPECT_EQ(cdt.insert(1e-70, 0).value(), 0u);
  EXPECT_EQ(cdt.position(0).u, 0.0);
}

TEST(ConstrainedTriangulation, PointOnAConstraintEdgeSplitsIt) {
  ConstrainedTriangulation cdt;
  for (auto [u, v] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {1.0, 2.0}, {1.0, -2.0}}) {
    ASSERT_TRUE(cdt.insert(u, v));
  }
  const auto created = cdt.add_constraint(0, 1);
  EXPECT_EQ(created, (std::vector<Edge>{{0, 1}}));
  EXPECT_TRUE(cdt.add_constraint(1, 0).empty());  // already a constraint
  ASSERT_EQ(cdt.insert(1.0, 0.0).value(), 4u);
  EXPECT_TRUE(cdt.is_constraint_edge(0, 4));
  EXPECT_TRUE(cdt.is_constraint_edge(4, 1));
  EXPECT_FALSE(cdt.is_constraint_edge(0, 1));
  check_invariants(cdt);
}

TEST(ConstrainedTriangulation, ConstraintSplitsAtCollinearVerticesAndRefusesCrossings) {
  ConstrainedTriangulation cdt;
  // A row of collinear vertices with points above and below.
  for (int i = 0; i <= 4; ++i) ASSERT_TRUE(cdt.insert(i, 0));  // 0..4
  ASSERT_TRUE(cdt.insert(2, 3));                               // 5
  ASSERT_TRUE(cdt.insert(2, -3));                              // 6
  const auto created = cdt.add_constraint(0, 4);
  EXPECT_EQ(created, (std::vector<Edge>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  // 5-6 passes through vertex 2, so it touches the constraint but does not cross it.
  EXPECT_TRUE(cdt.can_add_constraint(5, 6));
  EXPECT_EQ(cdt.add_constraint(5, 6), (std::vector<Edge>{{5, 2}, {2, 6}}));
  ASSERT_TRUE(cdt.insert(1, 1));     // 7
  ASSERT_TRUE(cdt.insert(3, -1.5));  // 8
  EXPECT_FALSE(cdt.can_add_constraint(7, 8));
  EXPECT_THROW(cdt.add_constraint(7, 8), lv::core::KernelFault);
  EXPECT_FALSE(cdt.can_add_constraint(0, 99));
  EXPECT_THROW(cdt.add_constraint(0, 99), lv::core::KernelFault);
  check_invariants(cdt);
}

TEST(ConstrainedTriangulation, ConstraintsAddedWhileCollinearSurviveTheFirstTriangle) {
  ConstrainedTriangulation cdt;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cdt.insert(i, i));
  EXPECT_TRUE(cdt.can_add_constraint(0, 4));
  EXPECT_EQ(cdt.add_constraint(4, 0).size(), 4u);
  EXPECT_TRUE(cdt.is_constraint_edge(2, 3));
  ASSERT_TRUE(cdt.insert(0, 4));
  for (CdtVertex i = 0; i < 4; ++i) EXPECT_TRUE(cdt.is_constraint_edge(i, i + 1)) << i;
  check_invariants(cdt);
}

struct RandomCase {
  const char* name;
  unsigned seed;
  int points;
  int kind;  // 0 uniform, 1 grid with duplicates, 2 circle (cocircular), 3 near-collinear
  bool one_by_one = false;  // place each vertex before the next is inserted
};

std::vector<CdtPoint> make_points(const RandomCase& c, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<CdtPoint> pts;
  for (int i = 0; i < c.points; ++i) {
    switch (c.kind) {
      case 0:
        pts.push_back({unit(rng), unit(rng)});
        break;
      case 1: {  // grid of 0.1 steps: collinear runs, cocircular quads, repeats
        std::uniform_int_distribution<int> cell(0, 40);
        pts.push_back({cell(rng) * 0.1, cell(rng) * 0.1});
        break;
      }
      case 2: {  // points on a few circles plus their centre
        const double t = unit(rng) * 6.283185307179586;
        const double r = 1.0 + (i % 3);
        pts.push_back({r * std::cos(t), r * std::sin(t)});
        break;
      }
      default: {  // near-degenerate: points within 1e-12 of a line, and exact ones
        const double x = unit(rng);
        const double eps = (i % 3 == 0) ? 0.0 : (unit(rng) - 0.5) * 1e-12;
        pts.push_back({x, 0.5 * x + eps});
        if (i % 10 == 0) pts.push_back({unit(rng), unit(rng)});
        break;
      }
    }
  }
  return pts;
}

// Regions are the faces joined across edges that are no constraint: a
// constrained square inside a square splits the faces into those inside it
// and those around it, and a second constrained square around nothing new
// (its edges between points of the outer ring) changes nothing inside.
TEST(ConstrainedTriangulation, RegionsStopAtConstraintEdges) {
  ConstrainedTriangulation cdt;
  const auto add = [&](double u, double v) { return cdt.insert(u, v).value(); };
  for (double u : {0.0, 1.0, 2.0, 3.0}) {
    for (double v : {0.0, 1.0, 2.0, 3.0}) add(u, v);
  }
  add(1.5, 1.5);
  add(0.5, 2.5);
  const CdtVertex ring[4] = {add(1, 1), add(2, 1), add(2, 2), add(1, 2)};
  for (int k = 0; k < 4; ++k) cdt.add_constraint(ring[k], ring[(k + 1) % 4]);
  const auto faces = cdt.inner_faces();
  const auto regions = cdt.inner_face_regions();
  ASSERT_EQ(regions.size(), faces.size());
  std::set<std::uint32_t> inside, outside;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    double gu = 0.0, gv = 0.0;
    for (const CdtVertex v : faces[f].vertices) {
      gu += cdt.position(v).u / 3.0;
      gv += cdt.position(v).v / 3.0;
    }
    (gu > 1 && gu < 2 && gv > 1 && gv < 2 ? inside : outside).insert(regions[f]);
  }
  EXPECT_EQ(inside.size(), 1u);
  EXPECT_EQ(outside.size(), 1u);
  EXPECT_NE(*inside.begin(), *outside.begin());
  // Numbered in the order of their first face.
  EXPECT_EQ(regions.front(), 0u);
  EXPECT_EQ(*std::max_element(regions.begin(), regions.end()), 1u);
}

// The rows of an interior grid are constraints that only shape the
// triangles: listed as passable, they no longer cut the regions, which are
// then what the other constraints bound (here a square ring through grid
// points, whose sides the grid's own segments run along and must not list).
TEST(ConstrainedTriangulation, RegionsJoinAcrossPassableConstraints) {
  ConstrainedTriangulation cdt;
  CdtVertex at[5][5];
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) at[i][j] = cdt.insert(i, j).value();
  }
  const CdtVertex ring[4] = {at[1][1], at[3][1], at[3][3], at[1][3]};
  for (int k = 0; k < 4; ++k) cdt.add_constraint(ring[k], ring[(k + 1) % 4]);
  std::vector<std::pair<CdtVertex, CdtVertex>> created;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      if (i + 1 < 5) { ASSERT_TRUE(cdt.try_add_constraint(at[i][j], at[i + 1][j], &created)); }
      if (j + 1 < 5) { ASSERT_TRUE(cdt.try_add_constraint(at[i][j], at[i][j + 1], &created)); }
    }
  }
  // 40 grid segments, 8 of them along the ring.
  EXPECT_EQ(created.size(), 32u);
  // A segment through a vertex lists its two pieces; one along existing
  // constraints lists nothing.
  std::vector<std::pair<CdtVertex, CdtVertex>> more;
  EXPECT_EQ(cdt.try_add_constraint(at[0][0], at[0][4], &more), 0u);
  EXPECT_TRUE(more.empty());

  const auto centre_inside = [&](const ConstrainedTriangulation::RegionFace& f) {
    double gu = 0.0, gv = 0.0;
    for (const CdtVertex v : f.vertices) {
      gu += cdt.position(v).u / 3.0;
      gv += cdt.position(v).v / 3.0;
    }
    return gu > 1 && gu < 3 && gv > 1 && gv < 3;
  };
  std::set<std::uint32_t> inside, outside;
  for (const auto& f : cdt.inner_faces_by_region(created)) (centre_inside(f) ? inside : outside).insert(f.region);
  EXPECT_EQ(inside.size(), 1u);
  EXPECT_EQ(outside.size(), 1u);
  EXPECT_NE(*inside.begin(), *outside.begin());
  // Without the list every cell of the grid is a region of its own.
  std::set<std::uint32_t> cells;
  for (const auto& f : cdt.inner_faces_by_region()) cells.insert(f.region);
  EXPECT_EQ(cells.size(), 16u);
}

TEST(ConstrainedTriangulation, RandomisedInvariantsHold) {
  const RandomCase cases[] = {
      {"uniform", 11, 3000, 0},
      {"grid", 12, 3000, 1},
      {"circles", 13, 1500, 2},
      {"near-collinear", 14, 1500, 3},
      {"uniform, one by one", 15, 1500, 0, true},
      {"grid, one by one", 16, 1500, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " seed=" << c.seed);
    std::mt19937_64 rng(c.seed);
    const auto pts = make_points(c, rng);
    ConstrainedTriangulation cdt;
    std::map<std::pair<double, double>, CdtVertex> first_handle;
    auto insert_points = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        const auto h = cdt.insert(pts[i].u, pts[i].v);
        ASSERT_TRUE(h);
        if (c.one_by_one) cdt.is_constraint_edge(0, *h);  // places the waiting vertex
        const auto [it, fresh] = first_handle.emplace(std::make_pair(pts[i].u, pts[i].v), *h);
        if (fresh) {
          EXPECT_EQ(*h, first_handle.size() - 1) << "handles are not dense";
        } else {
          EXPECT_EQ(*h, it->second) << "duplicate got a new vertex";
        }
      }
    };
    // Two thirds of the points first; the rest after the constraints, so
    // that some land on constraint edges and split them.
    const std::size_t early = pts.size() * 2 / 3;
    insert_points(0, early);
    // Handles are stable: every vertex still sits where it was inserted.
    for (const auto& [pos, h] : first_handle) {
      ASSERT_EQ(cdt.position(h).u, pos.first == 0.0 ? 0.0 : pos.first);
      ASSERT_EQ(cdt.position(h).v, pos.second == 0.0 ? 0.0 : pos.second);
    }
    // Random constraint segments; every answer of can_add_constraint is
    // checked against a brute-force crossing test.
    std::uniform_int_distribution<CdtVertex> pick(0, cdt.vertex_count() - 1);
    std::vector<Edge> requested;
    for (int k = 0; k < 300; ++k) {
      CdtVertex a = pick(rng), b = pick(rng);
      if (c.kind == 1 && k % 2 == 0) {
        // Segments along grid lines run through collinear vertices.
        const CdtPoint pa = cdt.position(a);
        const auto found = first_handle.find({pa.u, std::fmod(pa.v + 1.0, 4.05)});
        if (found != first_handle.end()) b = found->second;
      }
      if (a == b) continue;
      const auto constraints = k % 50 == 0 ? check_invariants(cdt) : constraint_edges(cdt);
      if (::testing::Test::HasFailure()) return;
      bool crosses = false;
      for (const auto& e : constraints)
        crosses = crosses || properly_cross(cdt, a, b, e.first, e.second);
      ASSERT_EQ(cdt.can_add_constraint(a, b), !crosses) << a << "-" << b;
      if (crosses) continue;
      cdt.add_constraint(a, b);
      requested.emplace_back(a, b);
    }
    insert_points(early, pts.size());
    const auto constraints = check_invariants(cdt);
    // Every requested segment is present as constraint edges between the
    // vertices lying on it.
    for (const auto& [a, b] : requested) {
      std::vector<CdtVertex> chain{a, b};
      for (CdtVertex x = 0; x < cdt.vertex_count(); ++x) {
        if (strictly_on_segment(cdt, a, b, x)) chain.push_back(x);
      }
      const CdtPoint pa = cdt.position(a);
      std::sort(chain.begin(), chain.end(), [&](CdtVertex x, CdtVertex y) {
        const CdtPoint px = cdt.position(x), py = cdt.position(y);
        return std::hypot(px.u - pa.u, px.v - pa.v) < std::hypot(py.u - pa.u, py.v - pa.v);
      });
      for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        EXPECT_TRUE(constraints.contains(std::minmax(chain[k], chain[k + 1])))
            << "segment " << a << "-" << b << " lacks piece " << chain[k] << "-" << chain[k + 1];
      }
    }
  }
}

// The insertion order's key is a Hilbert curve: on every aligned block of
// 256 x 256 cells (a square of the curve's recursion) the keys are one run
// of 65536 values, each cell's own, and cells of consecutive keys are
// side neighbours. Blocks at the origin, at the far corner and in between
// see the four turns of the square.
TEST(ConstrainedTriangulation, BatchKeysRunAlongAHilbertCurve) {
  constexpr std::uint32_t kBlock = 256;
  const std::pair<std::uint32_t, std::uint32_t> origins[] = {
      {0, 0}, {65280, 65280}, {65280, 0}, {0, 65280}, {256, 0}, {0, 256}, {512, 256}, {33024, 17152}};
  for (const auto& [x0, y0] : origins) {
    SCOPED_TRACE(testing::Message() << "block at " << x0 << "," << y0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_key(kBlock * kBlock, {kBlock, kBlock});
    std::uint64_t lowest = ~std::uint64_t{0};
    for (std::uint32_t x = 0; x < kBlock; ++x) {
      for (std::uint32_t y = 0; y < kBlock; ++y) lowest = std::min(lowest, detail::hilbert_key(x0 + x, y0 + y));
    }
    ASSERT_EQ(lowest % (kBlock * kBlock), 0u);
    for (std::uint32_t x = 0; x < kBlock; ++x) {
      for (std::uint32_t y = 0; y < kBlock; ++y) {
        const std::uint64_t k = detail::hilbert_key(x0 + x, y0 + y) - lowest;
        ASSERT_LT(k, by_key.size());
        ASSERT_EQ(by_key[k].first, kBlock) << "two cells with key " << k;
        by_key[k] = {x, y};
      }
    }
    for (std::size_t k = 1; k < by_key.size(); ++k) {
      const auto [xa, ya] = by_key[k - 1];
      const auto [xb, yb] = by_key[k];
      const std::uint32_t step = (xa > xb ? xa - xb : xb - xa) + (ya > yb ? ya - yb : yb - ya);
      ASSERT_EQ(step, 1u) << "keys " << k - 1 << " and " << k;
    }
  }
  // The bits above 16 are not read.
  EXPECT_EQ(detail::hilbert_key(0x12345u | 1u << 20, 0xfedcbu), detail::hilbert_key(0x2345u, 0xedcbu));
}

// The insertion order of a batch: long runs are sorted by key digits, and
// the order must be that of sorting the pairs, equal keys in handle order.
// Keys above 32 bits are those of randomized rounds. Runs whose handles do
// not ascend or whose keys pass 40 bits take the plain sort.
TEST(ConstrainedTriangulation, BatchOrderIsThePairOrder) {
  struct Case {
    std::size_t count;
    std::uint64_t key_range;
    bool ascending;
  };
  const Case cases[] = {{10, 1ull << 32, true},  {511, 40, true},         {512, 40, true},
                        {5000, 1ull << 32, true}, {5000, 300, true},       {5000, 1ull << 16, true},
                        {5000, 300, false},       {5000, 1ull << 40, true},
                        {5000, 1ull << 41, true}, {5000, 5ull << 32, true}};
  const std::uint64_t seed = 20261219;
  std::mt19937_64 rng(seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << " range " << c.key_range << " seed " << seed);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    for (std::uint32_t h = 0; h < c.count; ++h) keyed.emplace_back(rng() % c.key_range, h);
    if (!c.ascending) std::shuffle(keyed.begin(), keyed.end(), rng);
    auto expected = keyed;
    std::sort(expected.begin(), expected.end());
    detail::sort_by_key_then_handle(keyed);
    EXPECT_EQ(keyed, expected);
  }
}

// Pinned results: the triangles (corners, handles, flags), regions and
// constraint answers of inputs that stress the flips, the walk and the
// constraint insertion, digested and compared to the digests this
// triangulation gave when they were taken. Any change of flip order, walk,
// insertion order or triangle handles changes a digest; work on the
// triangulation's speed must leave every one as it is. The inputs are built
// from integer arithmetic and plain products only (no libm, no library
// distributions), so that they are the same bits everywhere.
class PinnedDigest {
 public:
  void add(std::uint64_t x) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(x >> (8 * i));
    sha_.write(bytes);
  }
  void add_triangulation(ConstrainedTriangulation& cdt) {
    add(cdt.vertex_count());
    const auto faces = cdt.inner_faces();
    add(faces.size());
    for (const auto& f : faces) {
      for (int k = 0; k < 3; ++k) add(std::uint64_t{f.vertices[k]} << 1 | (f.constrained[k] ? 1u : 0u));
    }
    for (const std::uint32_t r : cdt.inner_face_regions()) add(r);
  }
  std::string hex() { return lv::core::sha256_hex(sha_.finish()); }

 private:
  lv::core::Sha256 sha_;
};

// Uniform in [0, 1) from the top 53 bits of the generator.
double unit_of(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1p-53; }

// The corners of a regular n-gon of radius r about (cu, cv), clockwise (a
// hole's outline), by repeated rotation: products and sums only.
std::vector<CdtPoint> rounded_circle(double cu, double cv, double r, int n, double noise, std::mt19937_64& rng) {
  // cos and sin of the step, by the same recurrence from a small angle's
  // series, so no library function enters the points.
  const double h = -6.283185307179586 / n;
  double c = 1.0 - h * h / 2.0 + h * h * h * h / 24.0 - h * h * h * h * h * h / 720.0;
  double s = h - h * h * h / 6.0 + h * h * h * h * h / 120.0 - h * h * h * h * h * h * h / 5040.0;
  std::vector<CdtPoint> out;
  double x = 1.0, y = 0.0;
  for (int k = 0; k < n; ++k) {
    out.push_back({cu + r * x + noise * (unit_of(rng) - 0.5), cv + r * y + noise * (unit_of(rng) - 0.5)});
    const double nx = x * c - y * s, ny = x * s + y * c;
    x = nx;
    y = ny;
  }
  return out;
}

// A plate's outline and its first `holes` holes of a k x k pattern.
std::vector<std::vector<CdtPoint>> plate_outlines(int k, int holes, int sides, double noise, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::vector<CdtPoint>> loops{{{0, 0}, {400, 0}, {400, 200}, {0, 200}}};
  for (int i = 0; i < k && static_cast<int>(loops.size()) <= holes; ++i) {
    for (int j = 0; j < k && static_cast<int>(loops.size()) <= holes; ++j) {
      loops.push_back(rounded_circle((i + 1) * 400.0 / (k + 1), (j + 1) * 200.0 / (k + 1), 4.0, sides, noise, rng));
    }
  }
  return loops;
}

// Inserts the loops, joins each loop's corners in order by
// try_add_constraint (as a face's boundary is), then a grid of interior
// points row by row; every answer enters the digest.
void triangulate_outlines(PinnedDigest& d, const std::vector<std::vector<CdtPoint>>& loops, int grid) {
  ConstrainedTriangulation cdt;
  std::vector<std::vector<CdtVertex>> handles;
  for (const auto& loop : loops) {
    handles.emplace_back();
    for (const auto& p : loop) handles.back().push_back(*cdt.insert(p.u, p.v));
  }
  for (const auto& loop : handles) {
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const auto r = cdt.try_add_constraint(loop[i], loop[(i + 1) % loop.size()]);
      d.add(r ? *r + 1 : 0);
    }
  }
  for (int r = 1; r < grid; ++r) {
    for (int c = 1; c < 2 * grid; ++c) d.add(*cdt.insert(c * 200.0 / grid, r * 200.0 / grid));
  }
  d.add_triangulation(cdt);
}

// The outline of a thin face: two long sides of `n` points each, `gap`
// apart, the second side shifted by `shift` of a spacing and its points
// lifted by up to `noise` (an intersection curve's rounding), in loop order.
std::vector<CdtPoint> thin_outline(int n, double gap, double shift, double noise, std::mt19937_64& rng) {
  std::vector<CdtPoint> out;
  for (int k = 0; k <= n; ++k) out.push_back({static_cast<double>(k) / n, noise * unit_of(rng)});
  for (int k = n; k >= 0; --k) {
    out.push_back({(k + shift) / n, gap + noise * unit_of(rng)});
  }
  return out;
}

// Outlines whose Delaunay triangles are far longer than their points are
// apart (a thin face's two sides; two sides with a row of points between
// them): the curve order places a stretch of one side before the other, a
// batch leaves it for randomized rounds, and the triangulation that comes
// out is still constrained Delaunay with every side piece a constraint.
TEST(ConstrainedTriangulation, ThinOutlinesAreConstrainedDelaunay) {
  struct Case {
    const char* name;
    int n;
    double gap, shift, noise;
    bool middle_row;
  };
  const Case cases[] = {
      {"exact sides", 2048, 1.0, 0.0, 0.0, false},
      {"sides shifted by half a spacing", 2048, 1.0, 0.5, 0.0, false},
      {"rounded sides", 2048, 1.0, 1.0, 1e-17, false},
      {"a row between the sides", 1024, 1.0, 0.25, 0.0, true},
  };
  const std::uint64_t seed = 20270101;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
    std::mt19937_64 rng(seed);
    const auto outline = thin_outline(c.n, c.gap, c.shift, c.noise, rng);
    ConstrainedTriangulation cdt;
    std::vector<CdtVertex> loop;
    for (const auto& p : outline) loop.push_back(*cdt.insert(p.u, p.v));
    if (c.middle_row) {
      for (int k = 1; k < c.n; ++k) ASSERT_TRUE(cdt.insert((k + 0.5) / c.n, 0.5 * c.gap));
    }
    for (std::size_t i = 0; i < loop.size(); ++i) {
      ASSERT_EQ(cdt.try_add_constraint(loop[i], loop[(i + 1) % loop.size()]), 1u) << "side piece " << i;
    }
    const auto constraints = check_invariants(cdt);
    EXPECT_EQ(constraints.size(), loop.size());
  }
}

TEST(ConstrainedTriangulation, ResultsStayAsPinned) {
  struct Case {
    const char* name;
    std::function<void(PinnedDigest&)> build;
    const char* digest;
  };
  const Case cases[] = {
      {"grid with duplicates and grid-line constraints",
       [](PinnedDigest& d) {
         std::mt19937_64 rng(41);
         ConstrainedTriangulation cdt;
         for (int i = 0; i < 2500; ++i) cdt.insert(static_cast<double>(rng() % 41) * 0.1, static_cast<double>(rng() % 41) * 0.1);
         for (int k = 0; k < 200; ++k) {
           const CdtVertex a = static_cast<CdtVertex>(rng() % cdt.vertex_count());
           const CdtVertex b = static_cast<CdtVertex>(rng() % cdt.vertex_count());
           const auto r = cdt.try_add_constraint(a, b);
           d.add(r ? *r + 1 : 0);
         }
         // Later points land on constraint edges and split them.
         for (int i = 0; i < 800; ++i) cdt.insert(static_cast<double>(rng() % 81) * 0.05, static_cast<double>(rng() % 81) * 0.05);
         d.add_triangulation(cdt);
       },
       "5555995559305bbf804372857d6da68c2058a12069cc6f251e26e0e0e23cd886"},
      {"cocircular rings of integer points",
       [](PinnedDigest& d) {
         // Every lattice point on the circles of radius 5, 25, 65 and 325
         // (many per circle) and a unit lattice inside: runs of cocircular
         // and collinear points in every batch.
         ConstrainedTriangulation cdt;
         for (const long r : {5L, 25L, 65L, 325L}) {
           for (long x = -r; x <= r; ++x) {
             for (long y = -r; y <= r; ++y) {
               if (x * x + y * y == r * r) cdt.insert(static_cast<double>(x), static_cast<double>(y));
             }
           }
         }
         for (int x = -20; x <= 20; ++x) {
           for (int y = -20; y <= 20; ++y) cdt.insert(x, y);
         }
         d.add_triangulation(cdt);
       },
       "d0ce929f42c44cda50607b06b0d859a9cec5bebd8ef8df5b9c90242f0fac7152"},
      {"cocircular rows placed one by one",
       [](PinnedDigest& d) {
         ConstrainedTriangulation cdt;
         for (int y = 0; y < 12; ++y) {
           for (int x = 0; x < 40; ++x) {
             const auto h = cdt.insert(x * 0.25, y * 0.5);
             cdt.is_constraint_edge(0, *h);  // places the waiting vertex
           }
         }
         d.add_triangulation(cdt);
       },
       "7ecff0cb40f28aa8670e6545556425d6470b740ef88d022659192a04cce762a2"},
      {"uniform points, then constraints, then more points",
       [](PinnedDigest& d) {
         std::mt19937_64 rng(7);
         ConstrainedTriangulation cdt;
         for (int i = 0; i < 4000; ++i) cdt.insert(unit_of(rng), unit_of(rng));
         for (int k = 0; k < 300; ++k) {
           const auto r = cdt.try_add_constraint(static_cast<CdtVertex>(rng() % 4000), static_cast<CdtVertex>(rng() % 4000));
           d.add(r ? *r + 1 : 0);
         }
         for (int i = 0; i < 2000; ++i) cdt.insert(unit_of(rng), unit_of(rng));
         d.add_triangulation(cdt);
       },
       "6eb36f785ed7105ae56f4a41199830a4b742d8161526897bb7b8816741f15f55"},
      {"plate with 8 x 8 rounded holes and an interior grid",
       [](PinnedDigest& d) { triangulate_outlines(d, plate_outlines(8, 64, 48, 0.0, 3), 20); },
       "a08b156b38577c28134c02a6610adb86c176879ed48062aa6a69623ed3aa5f92"},
      {"plate with 8 x 8 rounded holes, noisy corners",
       [](PinnedDigest& d) { triangulate_outlines(d, plate_outlines(8, 64, 48, 2e-15, 4), 0); },
       "8d7a370529c205af5c75bb264fd7c1733521fa6c38230916ed295ec5b96e7282"},
      {"thin face's outline, its sides a spacing's fraction apart",
       [](PinnedDigest& d) {
         std::mt19937_64 rng(9);
         ConstrainedTriangulation cdt;
         std::vector<CdtVertex> loop;
         for (const auto& p : thin_outline(4096, 1.0, 1.0, 1e-17, rng)) loop.push_back(*cdt.insert(p.u, p.v));
         for (std::size_t i = 0; i < loop.size(); ++i) {
           const auto r = cdt.try_add_constraint(loop[i], loop[(i + 1) % loop.size()]);
           d.add(r ? *r + 1 : 0);
         }
         d.add_triangulation(cdt);
       },
       "51364aaf313abf471cf45108702af02061c0d4da302182ffa2b09b127731b6f6"},
      {"plate of a sequence of cuts, one hole more each time",
       [](PinnedDigest& d) {
         for (int holes = 1; holes <= 16; ++holes) triangulate_outlines(d, plate_outlines(4, holes, 64, 0.0, 5), 8);
       },
       "4f94922ec1809d284a8f3198ce5fd78925103d91202092010bc156d8841d8581"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinnedDigest d;
    c.build(d);
    EXPECT_EQ(d.hex(), c.digest);
  }
}

// The faces by region are the inner faces' vertices beside their regions,
// face by face: on plates with holes (a region per hole and one around
// them, with grid points inserted after the outlines), on random
// constraints that cut the faces into many regions, on one unconstrained
// region, and where there are no faces yet (one line of points).
TEST(ConstrainedTriangulation, FacesByRegionAreTheInnerFacesWithTheirRegions) {
  struct Case {
    const char* name;
    std::function<void(ConstrainedTriangulation&)> build;
  };
  const auto plate = [](ConstrainedTriangulation& cdt, int holes, double noise, int grid) {
    const auto loops = plate_outlines(4, holes, 40, noise, 7);
    for (const auto& loop : loops) {
      std::vector<CdtVertex> h;
      for (const auto& p : loop) h.push_back(*cdt.insert(p.u, p.v));
      for (std::size_t i = 0; i < h.size(); ++i) cdt.try_add_constraint(h[i], h[(i + 1) % h.size()]);
    }
    for (int r = 1; r < grid; ++r) {
      for (int c = 1; c < 2 * grid; ++c) cdt.insert(c * 200.0 / grid, r * 200.0 / grid);
    }
  };
  const Case cases[] = {
      {"plate with 16 holes and a grid", [&](ConstrainedTriangulation& cdt) { plate(cdt, 16, 0.0, 12); }},
      {"plate with 5 noisy holes", [&](ConstrainedTriangulation& cdt) { plate(cdt, 5, 2e-15, 0); }},
      {"random constraints",
       [](ConstrainedTriangulation& cdt) {
         std::mt19937_64 rng(17);
         for (int i = 0; i < 1500; ++i) cdt.insert(unit_of(rng), unit_of(rng));
         for (int k = 0; k < 200; ++k) {
           cdt.try_add_constraint(static_cast<CdtVertex>(rng() % 1500), static_cast<CdtVertex>(rng() % 1500));
         }
       }},
      {"no constraints",
       [](ConstrainedTriangulation& cdt) {
         std::mt19937_64 rng(19);
         for (int i = 0; i < 300; ++i) cdt.insert(unit_of(rng), unit_of(rng));
       }},
      {"one line", [](ConstrainedTriangulation& cdt) {
         for (int i = 0; i < 5; ++i) cdt.insert(i, 2 * i);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConstrainedTriangulation cdt;
    c.build(cdt);
    const auto faces = cdt.inner_faces();
    const auto regions = cdt.inner_face_regions();
    const auto by_region = cdt.inner_faces_by_region();
    ASSERT_EQ(by_region.size(), faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
      ASSERT_EQ(by_region[f].vertices, faces[f].vertices) << "face " << f;
      ASSERT_EQ(by_region[f].region, regions[f]) << "face " << f;
    }
  }
}

}  // namespace
}  // namespace lv::meshing
