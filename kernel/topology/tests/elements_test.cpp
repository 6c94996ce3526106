#include "kernel/topology/elements.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::topology {
namespace {

using geometry::Curve;
using geometry::Line;
using geometry::Plane;

Curve line(const Vertex& a, const Vertex& b) { return Line{a.point(), b.point()}; }
geometry::Surface plane() { return Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

TEST(Topology, ErrorMessagesAndNames) {
  struct Case { TopologyError e; const char* name; const char* message; };
  const Case cases[] = {
      {TopologyError::SameVertex, "SameVertex", "Two same vertices cannot construct an edge."},
      {TopologyError::EmptyWire, "EmptyWire", "This wire is empty."},
      {TopologyError::NotClosedWire, "NotClosedWire", "This wire is not closed."},
      {TopologyError::NotSimpleWire, "NotSimpleWire", "This wire is not simple."},
      {TopologyError::NotDisjointWires, "NotDisjointWires", "Some wires has a shared vertex."},
      {TopologyError::EmptyShell, "EmptyShell", "This shell is empty."},
      {TopologyError::NotConnected, "NotConnected", "This shell is not connected."},
      {TopologyError::NotClosedShell, "NotClosedShell", "This shell is not oriented and closed."},
      {TopologyError::NotManifold, "NotManifold", "This shell is not a manifold."},
      {TopologyError::InvalidIndex, "InvalidIndex",
       "The compressed shape refers to a vertex or edge that does not exist."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_name(c.e), c.name);
    EXPECT_EQ(to_string(c.e), c.message);
  }
}

TEST(Topology, IdentityIsTheCellNotTheCoordinatesOrId) {
  Vertex a({0, 0, 0});
  Vertex b({0, 0, 0});
  EXPECT_FALSE(a.same(b));
  Vertex a2 = a;
  a2.id = 42;
  EXPECT_TRUE(a.same(a2));

  auto e = Edge::try_new(a, b, line(a, b));
  ASSERT_TRUE(e.has_value());  // equal coordinates, different cells
  EXPECT_EQ(Edge::try_new(a, a2, line(a, a)).error(), TopologyError::SameVertex);

  const Edge inv = e->inverse();
  EXPECT_TRUE(inv.same(*e));
  EXPECT_TRUE(inv.front().same(e->back()));
  EXPECT_TRUE(inv.back().same(e->front()));
  EXPECT_EQ(e->curve_cell.use_count(), 2);  // inverting shares the curve cell

  try {
    (void)Edge::make(a, a2, line(a, a));
    FAIL() << "Edge::make accepted equal vertices";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "Edge::new: front and back vertices must differ: SameVertex");
  }
}

TEST(Topology, CellsAreSharedAndChangedForEveryHolder) {
  Vertex a({0, 0, 0});
  Vertex copy = a;
  copy.point_cell.set({5, 6, 7});
  EXPECT_EQ(a.point().x, 5.0);
}

// A point cell is read without a lock: a read gives the bits written (a
// negative zero and a NaN's payload too), a change through with() replaces
// the value and gives the function's result, and a copied cell is a cell of
// its own.
TEST(Topology, PointCellReadsGiveTheValueWritten) {
  static_assert(kCellReadsWithoutLock<core::Point3>);
  static_assert(!kCellReadsWithoutLock<geometry::Curve>);
  const double nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
  const SharedCell<core::Point3> cell(core::Point3{-0.0, nan, 1e-300});
  const core::Point3 read = cell.get();
  EXPECT_EQ(std::bit_cast<std::uint64_t>(read.x), std::bit_cast<std::uint64_t>(-0.0));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(read.y), std::uint64_t{0x7ff8000000000123});
  EXPECT_EQ(read.z, 1e-300);
  EXPECT_EQ(cell.with([](const core::Point3& p) { return p.z * 2.0; }), 2e-300);
  EXPECT_EQ(cell.with([](core::Point3& p) {
    p.x = 4.0;
    return 7;
  }),
            7);
  cell.with([](core::Point3& p) { p.y = 5.0; });
  EXPECT_EQ(cell.get(), (core::Point3{4.0, 5.0, 1e-300}));
  const SharedCell<core::Point3> copy = cell.copy();
  copy.set({1, 2, 3});
  EXPECT_FALSE(copy.same_cell(cell));
  EXPECT_EQ(cell.get(), (core::Point3{4.0, 5.0, 1e-300}));
  EXPECT_EQ(copy.get(), (core::Point3{1, 2, 3}));
}

// Reads racing changes never see half of a change: every value written has
// three equal coordinates, and so has every value read. Two writers change
// the cell through set() and with() while two threads read it.
TEST(Topology, PointCellReadsNeverSeeHalfAChange) {
  constexpr int kChanges = 20000;
  const SharedCell<core::Point3> cell(core::Point3{0, 0, 0});
  std::atomic<int> torn{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        const core::Point3 p = cell.get();
        if (p.x != p.y || p.y != p.z) torn.fetch_add(1);
      }
    });
  }
  std::thread by_set([&] {
    for (int k = 1; k <= kChanges; ++k) cell.set({double(k), double(k), double(k)});
  });
  std::thread by_with([&] {
    for (int k = 1; k <= kChanges; ++k) {
      cell.with([k](core::Point3& p) { p = {-double(k), -double(k), -double(k)}; });
    }
  });
  by_set.join();
  by_with.join();
  done.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  const core::Point3 last = cell.get();
  EXPECT_TRUE(last.x == double(kChanges) || last.x == -double(kChanges));
  EXPECT_EQ(last.x, last.z);
}

// A curve or surface cell's digest is always the digest of the value it
// holds now: every way of changing the value drops the kept one, reading
// keeps it, and a copied cell starts with its source's.
TEST(Topology, CellDigestFollowsItsValue) {
  const geometry::Curve short_line = geometry::Line{{0, 0, 0}, {1, 0, 0}};
  const geometry::Curve longer = geometry::Line{{0, 0, 0}, {2, 0, 0}};
  const geometry::Surface flat = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const geometry::Surface raised = geometry::Plane{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  {
    const SharedCell<geometry::Curve> cell(short_line);
    const SharedCell<geometry::Curve> holder = cell;
    EXPECT_EQ(cell.digest(), geometry::curve_wide_digest(short_line));
    holder.set(longer);
    EXPECT_EQ(cell.digest(), geometry::curve_wide_digest(longer));
    const bool read = cell.with([](const geometry::Curve& c) { return std::holds_alternative<geometry::Line>(c); });
    EXPECT_TRUE(read);
    EXPECT_EQ(cell.digest(), geometry::curve_wide_digest(longer));
    cell.with([](geometry::Curve& c) { std::get<geometry::Line>(c).p1.y = 3.0; });
    EXPECT_EQ(cell.digest(), geometry::curve_wide_digest(geometry::Line{{0, 0, 0}, {2, 3, 0}}));
    const SharedCell<geometry::Curve> copy = cell.copy();
    EXPECT_FALSE(copy.same_cell(cell));
    EXPECT_EQ(copy.digest(), cell.digest());
    copy.set(short_line);
    EXPECT_EQ(copy.digest(), geometry::curve_wide_digest(short_line));
    EXPECT_EQ(cell.digest(), geometry::curve_wide_digest(geometry::Line{{0, 0, 0}, {2, 3, 0}}));
  }
  {
    const SharedCell<geometry::Surface> cell(flat);
    EXPECT_EQ(cell.digest(), geometry::surface_wide_digest(flat));
    const SharedCell<geometry::Surface> copy = cell.copy();
    cell.set(raised);
    EXPECT_EQ(cell.digest(), geometry::surface_wide_digest(raised));
    EXPECT_EQ(copy.digest(), geometry::surface_wide_digest(flat));
    copy.with([&](geometry::Surface& s) { s = raised; });
    EXPECT_EQ(copy.digest(), cell.digest());
  }
  // The edge and face made over a given cell hold it.
  const Vertex a({0, 0, 0});
  const Vertex b({1, 0, 0});
  const SharedCell<geometry::Curve> curve(short_line);
  EXPECT_TRUE(Edge::make(a, b, curve).curve_cell.same_cell(curve));
  EXPECT_THROW((void)Edge::make(a, a, curve), core::KernelFault);
  const SharedCell<geometry::Surface> surface(flat);
  const Face face = Face::over_cell(surface, false);
  EXPECT_TRUE(face.surface_cell.same_cell(surface));
  EXPECT_FALSE(face.orientation);
  EXPECT_TRUE(face.boundaries.empty());
}

// A measure a cell keeps is the one its value gives now: computed once per
// kind and parameter while the value stays, computed again after any change
// (set, or a function taking the value mutably), and carried by a copy.
constexpr CellMeasure<double> kLength{};
constexpr CellMeasure<int> kCalls{};

TEST(Topology, CellMeasuresFollowTheirValue) {
  const SharedCell<geometry::Curve> cell(geometry::Line{{0, 0, 0}, {1, 0, 0}});
  int computed = 0;
  const auto length = [&](std::uint64_t scale) {
    return cell.measure(kLength, scale, [&] {
      ++computed;
      const auto line = std::get<geometry::Line>(cell.get());
      return static_cast<double>(scale) * core::magnitude(line.p1 - line.p0);
    });
  };
  EXPECT_EQ(length(1), 1.0);
  EXPECT_EQ(length(1), 1.0);
  EXPECT_EQ(computed, 1);
  // Another parameter and another kind are measures of their own.
  EXPECT_EQ(length(3), 3.0);
  EXPECT_EQ(cell.measure(kCalls, 1, [] { return 7; }), 7);
  EXPECT_EQ(cell.measure(kCalls, 1, [] { return 8; }), 7);
  EXPECT_EQ(computed, 2);

  cell.set(geometry::Line{{0, 0, 0}, {2, 0, 0}});
  EXPECT_EQ(length(1), 2.0);
  EXPECT_EQ(computed, 3);
  cell.with([](geometry::Curve& c) { std::get<geometry::Line>(c).p1.x = 4.0; });
  EXPECT_EQ(length(1), 4.0);
  EXPECT_EQ(computed, 4);
  // Reading keeps it.
  EXPECT_TRUE(cell.with([](const geometry::Curve& c) { return std::holds_alternative<geometry::Line>(c); }));
  EXPECT_EQ(length(1), 4.0);
  EXPECT_EQ(computed, 4);

  const SharedCell<geometry::Curve> copy = cell.copy();
  EXPECT_EQ(copy.measure(kLength, 1, [] { return -1.0; }), 4.0);
  copy.set(geometry::Line{{0, 0, 0}, {5, 0, 0}});
  EXPECT_EQ(copy.measure(kLength, 1, [] { return -1.0; }), -1.0);
  EXPECT_EQ(length(1), 4.0);

  // A measure computed while the value changed is not kept.
  EXPECT_EQ(cell.measure(kLength, 9, [&] {
    cell.set(geometry::Line{{0, 0, 0}, {6, 0, 0}});
    return 0.0;
  }), 0.0);
  EXPECT_EQ(cell.measure(kLength, 9, [] { return 54.0; }), 54.0);
}

TEST(Topology, FaceChecks) {
  Vertex a({0, 0, 0}), b({1, 0, 0}), c({0, 1, 0}), d({1, 1, 0}), e({2, 2, 0});
  auto edge = [](const Vertex& p, const Vertex& q) { return Edge::make(p, q, line(p, q)); };
  const Edge ab = edge(a, b), bc = edge(b, c), ca = edge(c, a), ba = edge(b, a);
  const Edge cd = edge(c, d), db = edge(d, b), ad = edge(a, d), de = edge(d, e), ea = edge(e, a), eb = edge(e, b);

  struct Case { const char* name; std::vector<Wire> wires; std::optional<TopologyError> error; };
  const std::vector<Case> cases = {
      {"no wire", {}, std::nullopt},
      {"triangle", {Wire{{ab, bc, ca}}}, std::nullopt},
      {"two edges there and back", {Wire{{ab, ba}}}, std::nullopt},
      {"empty wire", {Wire{}}, TopologyError::EmptyWire},
      {"gap", {Wire{{ab, cd, ca}}}, TopologyError::NotClosedWire},
      {"open end", {Wire{{ab, bc}}}, TopologyError::NotClosedWire},
      {"figure eight through a", {Wire{{ab, bc, ca, ad, de, ea}}}, TopologyError::NotSimpleWire},
      {"wires touching at b", {Wire{{ab, bc, ca}}, Wire{{db.inverse(), de, eb}}}, TopologyError::NotDisjointWires},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto face = Face::try_new(c.wires, plane(), true);
    if (c.error) {
      ASSERT_FALSE(face.has_value());
      EXPECT_EQ(face.error(), *c.error);
    } else {
      EXPECT_TRUE(face.has_value());
    }
  }
}

TEST(Topology, DisjointWiresComparesEachWireWithTheEarlierOnes) {
  Vertex a({0, 0, 0}), b({1, 0, 0}), c({0, 1, 0}), d({1, 1, 0}), e({2, 2, 0});
  // A vertex object at b's position: the same place, another vertex.
  Vertex b2({1, 0, 0});
  auto edge = [](const Vertex& p, const Vertex& q) { return Edge::make(p, q, line(p, q)); };
  const Edge ab = edge(a, b), bc = edge(b, c), ca = edge(c, a), cd = edge(c, d), ad = edge(a, d), de = edge(d, e),
             ea = edge(e, a), db2 = edge(d, b2), b2e = edge(b2, e), ed = edge(e, d), db = edge(d, b);

  struct Case { const char* name; std::vector<Wire> wires; bool disjoint; };
  const std::vector<Case> cases = {
      {"no wire", {}, true},
      {"one wire", {Wire{{ab, bc, ca}}}, true},
      {"empty wires", {Wire{}, Wire{}}, true},
      {"meeting at b", {Wire{{ab, bc, ca}}, Wire{{db, edge(b, e), ed}}}, false},
      {"touching at b's position, other vertex", {Wire{{ab, bc, ca}}, Wire{{db2, b2e, ed}}}, true},
      {"one wire through a twice", {Wire{{ab, bc, ca, ad, de, ea}}}, true},
      // The end vertex of an open wire is part of its walk.
      {"open wire ending at d, then d", {Wire{{ab, bc, cd}}, Wire{{de, ed}}}, false},
      // Only start vertices and the last end: b, where the first edge stops
      // short of the next, is not in the walk.
      {"gap at b is not walked", {Wire{{ab, cd}}, Wire{{b2e, edge(e, b)}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(disjoint_wires(c.wires), c.disjoint);
  }
}

TEST(Topology, OrientedBoundaryOfAReversedFace) {
  Vertex a({0, 0, 0}), b({1, 0, 0}), c({0, 1, 0});
  const Edge ab = Edge::make(a, b, line(a, b)), bc = Edge::make(b, c, line(b, c)), ca = Edge::make(c, a, line(c, a));
  auto face = Face::try_new({Wire{{ab, bc, ca}}}, plane(), false).value();
  const auto oriented = face.oriented_boundaries();
  ASSERT_EQ(oriented.size(), 1u);
  const auto& w = oriented[0].edges;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_TRUE(w[0].same(ca));
  EXPECT_FALSE(w[0].orientation);
  EXPECT_TRUE(w[0].front().same(a));
  EXPECT_TRUE(w[2].same(ab));
  EXPECT_TRUE(oriented[0].is_closed());
  // The stored wire is untouched.
  EXPECT_TRUE(face.boundaries[0].edges[0].same(ab));
  EXPECT_TRUE(face.boundaries[0].edges[0].orientation);
}

TEST(Topology, SolidCopySharesCellsButNotAttributes) {
  Solid s = Solid::make({Shell{testing::box_faces()}});
  EXPECT_EQ(s.id_allocator.next, 1u);
  EXPECT_TRUE(s.attributes.is_empty());
  s.attributes.faces.attrs["paint"].values[3] = true;
  Solid copy = s;
  copy.attributes.faces.attrs["paint"].values[3] = false;
  EXPECT_EQ(std::get<bool>(s.attributes.faces.attrs["paint"].values[3]), true);
  EXPECT_TRUE(copy.boundaries[0].faces[0].surface_cell.same_cell(s.boundaries[0].faces[0].surface_cell));
}

}  // namespace
}  // namespace lv::topology
