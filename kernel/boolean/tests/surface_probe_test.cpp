#include <gtest/gtest.h>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/surface_probe.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

std::vector<adapter::BoundaryTriangle> triangles_of(Point3 a, Point3 b) {
  const auto box = *modeling::make_box(a, b);
  return adapter::shells_boundary_triangles(test::solid(box).boundaries);
}

TEST(ProbeInside, InsideOutsideAndMixed) {
  const auto x = triangles_of({2, 2, 2}, {4, 4, 4});
  const auto in = probe_inside(x, triangles_of({0, 0, 0}, {10, 10, 10}), 0.006, 1);
  EXPECT_TRUE(in.all_inside);
  EXPECT_FALSE(in.all_outside);
  EXPECT_GT(in.inside, 1000u);
  const auto out = probe_inside(x, triangles_of({20, 0, 0}, {30, 10, 10}), 0.006, 1);
  EXPECT_TRUE(out.all_outside);
  EXPECT_EQ(out.inside, 0u);
  // Y covers the half x > 3 of X: stops at the first mixed evidence.
  const auto mixed = probe_inside(x, triangles_of({3, 0, 0}, {10, 10, 10}), 0.006, 1);
  EXPECT_FALSE(mixed.all_inside);
  EXPECT_FALSE(mixed.all_outside);
  EXPECT_GE(mixed.inside, 1u);
}

// Asked for one answer, the walk stops at the first sample that rules it
// out and reports it false with the other; where it holds, it is the whole
// walk's answer.
TEST(ProbeInside, OneAnswerAsked) {
  const auto x = triangles_of({2, 2, 2}, {4, 4, 4});
  const auto around = triangles_of({0, 0, 0}, {10, 10, 10});
  const auto apart = triangles_of({20, 0, 0}, {30, 10, 10});
  const auto half = triangles_of({3, 0, 0}, {10, 10, 10});
  const struct {
    const char* name;
    const std::vector<adapter::BoundaryTriangle>& y;
    ProbeAsk ask;
    bool all_inside;
    bool all_outside;
  } cases[] = {
      {"inside, asked inside", around, ProbeAsk::AllInside, true, false},
      {"inside, asked outside", around, ProbeAsk::AllOutside, false, false},
      {"apart, asked inside", apart, ProbeAsk::AllInside, false, false},
      {"apart, asked outside", apart, ProbeAsk::AllOutside, false, true},
      {"half, asked inside", half, ProbeAsk::AllInside, false, false},
      {"half, asked outside", half, ProbeAsk::AllOutside, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probe = probe_inside(x, c.y, 0.006, 1, c.ask);
    EXPECT_EQ(probe.all_inside, c.all_inside);
    EXPECT_EQ(probe.all_outside, c.all_outside);
  }
  // Stopped at the first sample that rules the answer out.
  EXPECT_EQ(probe_inside(x, apart, 0.006, 1, ProbeAsk::AllInside).inside, 0u);
  EXPECT_EQ(probe_inside(x, around, 0.006, 1, ProbeAsk::AllOutside).inside, 1u);
}

// X is a box apart from Y and a slab inside Y thinner than the offset: the
// slab's samples, pushed through it by the offset, were dropped, and X was
// taken for apart from Y (pieces of one ball, seed 1752: a ball's cap 0.074
// high inside the other body, the two other caps outside it, and the
// intersection answered as empty). Pushed in by half the offset they find
// the slab inside. A slab thinner than that is still not sampled.
TEST(ProbeInside, PartThinnerThanTheOffset) {
  const auto box = triangles_of({20, 0, 0}, {30, 10, 10});
  const auto y = triangles_of({0, 0, 0}, {10, 10, 10});
  const struct {
    double thickness;
    bool apart;
  } cases[] = {{0.004, false}, {0.002, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "slab " << c.thickness << " thick");
    auto x = box;
    const auto slab = triangles_of({2, 2, 5}, {8, 8, 5 + c.thickness});
    x.insert(x.end(), slab.begin(), slab.end());
    const auto probe = probe_inside(x, y, 0.006, 1);
    EXPECT_EQ(probe.all_outside, c.apart);
    EXPECT_FALSE(probe.all_inside);
    EXPECT_EQ(probe.inside > 0, !c.apart);
  }
}

// X is a box whose top is meshed as a fan from one corner to twenty points
// along the far edges, thin triangles only; Y holds all of X but a pocket
// that X's top crosses. The fan's triangles were left out as slivers, the
// top gave no sample, and X was taken for inside Y (pieces of one ball,
// seed 2952: a piece whose plane top crosses the other piece's cavity).
TEST(ProbeInside, FaceMeshedAsAFanOfThinTriangles) {
  std::vector<adapter::BoundaryTriangle> x;
  for (const auto& t : triangles_of({2, 2, 2}, {4, 4, 4})) {
    if (!(t[0].z == 4.0 && t[1].z == 4.0 && t[2].z == 4.0)) x.push_back(t);
  }
  std::vector<Point3> rim;
  for (int k = 0; k <= 10; ++k) rim.push_back({4, 2 + 0.2 * k, 4});
  for (int k = 1; k <= 10; ++k) rim.push_back({4 - 0.2 * k, 4, 4});
  for (std::size_t k = 0; k + 1 < rim.size(); ++k) x.push_back({Point3{2, 2, 4}, rim[k], rim[k + 1]});
  auto y = triangles_of({0, 0, 0}, {10, 10, 10});
  const auto pocket = triangles_of({2.5, 2.5, 3.9}, {3.5, 3.5, 4.5});
  y.insert(y.end(), pocket.begin(), pocket.end());
  const auto probe = probe_inside(x, y, 0.006, 1);
  EXPECT_FALSE(probe.all_inside);
  EXPECT_FALSE(probe.all_outside);
  EXPECT_GE(probe.inside, 1u);
}

// A needle, whose normal is lost in the rounding of its corners, and no
// triangles at all give no sample.
TEST(ProbeInside, NothingToSample) {
  const std::vector<adapter::BoundaryTriangle> slivers{
      adapter::BoundaryTriangle{Point3{0, 0, 0}, Point3{10, 0, 0}, Point3{5, 1e-12, 0}}};
  EXPECT_EQ(probe_inside(slivers, triangles_of({0, 0, 0}, {10, 10, 10}), 0.006, 1), ProbeResult{});
  EXPECT_EQ(probe_inside({}, triangles_of({0, 0, 0}, {10, 10, 10}), 0.006, 1), ProbeResult{});
}

}  // namespace
}  // namespace lv::boolean
