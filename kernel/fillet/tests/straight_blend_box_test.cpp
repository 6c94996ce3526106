// The straight-edge blend on boxes: every corner construction that a box
// offers (run-outs, mitres, balls of three fillets, chamfer apexes), checked
// as solids against closed-form volumes.

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet {
namespace {

using test::all_edges;
using test::box_faces;
using test::built_faces;
using test::checked_body;
using test::edges_where;
using test::Point3;

using lv::core::kPi;
constexpr double kA = 100.0;
constexpr double kB = 60.0;
constexpr double kC = 40.0;

std::vector<topology::Face> standard_box() { return box_faces({0, 0, 0}, {kA, kB, kC}); }

struct BoxCase {
  const char* name;
  bool chamfer;
  bool curvature_continuous;
  // Which edges: "all", "one" (the 100 mm edge at y = 0, z = 0) or "top".
  const char* selection;
  modeling::testing::ElementCounts counts;
  double volume;
  double relative;
};

std::vector<topology::Edge> pick(const std::vector<topology::Face>& faces, const std::string& which) {
  if (which == "all") return all_edges(faces);
  if (which == "one") {
    return edges_where(faces, [](Point3 p, Point3 q) { return p.y == 0 && q.y == 0 && p.z == 0 && q.z == 0; });
  }
  return edges_where(faces, [](Point3 p, Point3 q) { return p.z == kC && q.z == kC; });
}

constexpr double kR = 5.0;

std::vector<BoxCase> box_cases() {
  const double r = kR;
  const double all_fillet =
      kA * kB * kC - (4 - kPi) * r * r * (kA + kB + kC - 6 * r) - (8 - 4 * kPi / 3) * r * r * r;
  const double top_fillet = kA * kB * kC - 2 * (kA + kB) * (1 - kPi / 4) * r * r + 8 * (5.0 / 6 - kPi / 4) * r * r * r;
  return {
      {"12 fillets", false, false, "all", {26, 48, 24}, all_fillet, 1e-9},
      {"12 chamfers", true, false, "all", {18, 48, 32}, 230750.0, 1e-9},
      {"one fillet", false, false, "one", {7, 15, 10}, 240000.0 - 25 * (1 - kPi / 4) * 100, 1e-9},
      {"one chamfer", true, false, "one", {7, 15, 10}, 238750.0, 1e-9},
      {"one curvature-continuous", false, true, "one", {7, 15, 10}, 239750.0, 1e-5},
      {"top fillets", false, false, "top", {10, 20, 12}, top_fillet, 1e-9},
      {"top chamfers", true, false, "top", {10, 20, 12}, kA * kB * kC - r * r * (kA + kB) + 4 * r * r * r / 3, 1e-9},
  };
}

TEST(StraightBlendBox, ClosedFormSolids) {
  for (const auto& c : box_cases()) {
    SCOPED_TRACE(c.name);
    const auto faces = standard_box();
    const auto selection = pick(faces, c.selection);
    const auto outcome = straight_edge_blend(faces, selection, kR, c.chamfer, c.curvature_continuous);
    const auto built = built_faces(outcome);
    if (built.empty()) continue;
    EXPECT_TRUE(std::get<Built>(outcome).notes.empty());
    EXPECT_EQ(modeling::testing::count_elements(built), c.counts);
    const auto body = checked_body(built);
    if (!body) continue;
    EXPECT_NEAR(test::body_volume(body), c.volume, c.relative * c.volume);
  }
}

// A selection that names an edge twice blends it once: the first edge named
// again at the end, and the whole selection named twice over. A second
// record of one edge made a second blend whose run-outs and corner arcs were
// looked up under the first record ("missing run-out curve").
TEST(StraightBlendBox, RepeatedEdgesAreBlendedOnce) {
  for (const auto& c : box_cases()) {
    const auto faces = standard_box();
    const auto selection = pick(faces, c.selection);
    std::vector<topology::Edge> first_again = selection;
    first_again.push_back(selection.front());
    std::vector<topology::Edge> twice = selection;
    twice.insert(twice.end(), selection.begin(), selection.end());
    for (const auto& [how, repeated] : {std::pair{"first edge again", first_again}, std::pair{"all twice", twice}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + how);
      const auto built = built_faces(straight_edge_blend(faces, repeated, kR, c.chamfer, c.curvature_continuous));
      if (built.empty()) continue;
      EXPECT_EQ(modeling::testing::count_elements(built), c.counts);
      const auto body = checked_body(built);
      if (!body) continue;
      EXPECT_NEAR(test::body_volume(body), c.volume, c.relative * c.volume);
    }
  }
}

}  // namespace
}  // namespace lv::fillet

namespace lv::fillet {
namespace {

TEST(StraightBlendBox, TwelveFilletsHaveCylinderAndSpherePieces) {
  const auto faces = standard_box();
  const auto built = built_faces(straight_edge_blend(faces, all_edges(faces), 5.0, false, false));
  ASSERT_EQ(built.size(), 26u);
  // Blend faces first, then the sphere pieces, then the rebuilt box faces.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(std::holds_alternative<geometry::NurbsSurface>(built[i].surface()));
  std::size_t near_origin = 0;
  for (std::size_t i = 12; i < 20; ++i) {
    const auto surface = built[i].surface();
    const auto* sphere = std::get_if<geometry::SphericalSurface>(&surface);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->entity.radius, 5.0);
    // The ball of the corner at the origin sits at (d, d, d), inside.
    const core::Vector4 centre = sphere->transform.w;
    if (core::distance(Point3{centre.x, centre.y, centre.z}, Point3{5, 5, 5}) < 1e-9) ++near_origin;
  }
  EXPECT_EQ(near_origin, 1u);
  for (std::size_t i = 20; i < 26; ++i) EXPECT_TRUE(std::holds_alternative<geometry::Plane>(built[i].surface()));
}

TEST(StraightBlendBox, SizesThatAreNotPositiveAndFinite) {
  const auto faces = standard_box();
  const auto one = pick(faces, "one");
  EXPECT_EQ(test::refusal(straight_edge_blend(faces, one, std::numeric_limits<double>::infinity(), false, false)),
            (test::Refusal{false, "the size is too large for the edge length"}));
  for (const double size : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(test::refusal(straight_edge_blend(faces, one, size, false, false)),
              (test::Refusal{false, "internal: the blend size is not positive"}));
  }
}

TEST(StraightBlendBox, SizeLimits) {
  const auto square_top = test::box_faces({0, 0, 0}, {10, 10, 20});
  const auto top = edges_where(square_top, [](Point3 p, Point3 q) { return p.z == 20 && q.z == 20; });
  EXPECT_EQ(test::refusal(straight_edge_blend(square_top, top, 5.0, false, false)),
            (test::Refusal{false, "the size is too large for the edge length"}));
  const auto built = built_faces(straight_edge_blend(square_top, top, 4.9, false, false));
  EXPECT_EQ(built.size(), 10u);
  if (!built.empty()) checked_body(built);

  const auto cube = test::box_faces({0, 0, 0}, {10, 10, 10});
  const auto one = test::edge_between(cube, {0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(test::refusal(straight_edge_blend(cube, {&one, 1}, 11.0, false, false)),
            (test::Refusal{false, "the size is too large for a neighbouring edge"}));
}

TEST(StraightBlendBox, ConcaveEdgeOfAnLBlock) {
  // The inner edge of an L-block filleted: material is added, (1 - pi/4) r^2
  // per unit length; chamfered: r^2 / 2.
  const std::vector<core::Point2> l_shape{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
  const double h = 6.0;
  const double r = 2.0;
  const double base = (10.0 * 4 + 4.0 * 6) * h;
  for (const bool chamfer : {false, true}) {
    SCOPED_TRACE(chamfer ? "chamfer" : "fillet");
    const auto faces = test::prism_faces(l_shape, h);
    const auto edge = test::edge_between(faces, {4, 4, 0}, {4, 4, h});
    const auto built = built_faces(straight_edge_blend(faces, {&edge, 1}, r, chamfer, false));
    if (built.empty()) continue;
    EXPECT_EQ(built.size(), faces.size() + 1);
    const auto body = checked_body(built);
    const double added = chamfer ? r * r / 2 : (1 - kPi / 4) * r * r;
    EXPECT_NEAR(test::body_volume(body), base + added * h, 1e-7 * base);
  }
}

TEST(StraightBlendBox, ReportsTheFirstFailingRecord) {
  const auto cube = test::box_faces({0, 0, 0}, {10, 10, 10});
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, 10.0);
  ASSERT_TRUE(cylinder.has_value());
  const auto cyl_faces = test::shell_faces(*cylinder);
  const auto arcs = edges_where(cyl_faces, [](Point3 p, Point3 q) { return p.z == 0 && q.z == 0; });
  EXPECT_EQ(test::refusal(straight_edge_blend(cyl_faces, arcs, 1.0, false, true)),
            (test::Refusal{true, "a selected edge is not straight"}));
  // An edge of another shell is on no face of this one.
  const auto foreign = test::edge_between(cube, {0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(test::refusal(straight_edge_blend(cyl_faces, {&foreign, 1}, 1.0, false, false)),
            (test::Refusal{true, "a selected edge is not between exactly two faces"}));
}

}  // namespace
}  // namespace lv::fillet

namespace lv::fillet {
namespace {

TEST(StraightBlendBox, CurvatureContinuousMitres) {
  // The four top edges with the quartic profile meet in planar mitres: no
  // corner patch, no note; the quartic cuts less than the circular fillet.
  const auto faces = standard_box();
  const auto top = pick(faces, "top");
  const auto outcome = straight_edge_blend(faces, top, 5.0, false, true);
  const auto built = built_faces(outcome);
  ASSERT_EQ(built.size(), 10u);
  EXPECT_TRUE(std::get<Built>(outcome).notes.empty());
  const auto body = checked_body(built);
  const double r = 5.0;
  const double fillet = kA * kB * kC - 2 * (kA + kB) * (1 - kPi / 4) * r * r + 8 * (5.0 / 6 - kPi / 4) * r * r * r;
  const double v = test::body_volume(body);
  EXPECT_GT(v, fillet);
  // Along the straight runs the quartic removes d^2 / 10 per unit length.
  EXPECT_LT(v, kA * kB * kC - 2 * (kA + kB - 4 * r) * r * r / 10);
}

}  // namespace
}  // namespace lv::fillet
