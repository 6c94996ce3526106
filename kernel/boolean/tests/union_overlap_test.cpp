#include <gtest/gtest.h>

#include <fmt/format.h>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/union_overlap.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using test::torus_body;

topology::Shell box_shell(Point3 a, Point3 b, bool inward = false) {
  topology::Shell shell = test::solid(*modeling::make_box(a, b)).boundaries.at(0);
  if (inward) {
    for (auto& f : shell.faces) f.orientation = !f.orientation;
  }
  return shell;
}

topology::Shell cylinder_shell(Point3 base, core::Vector3 axis, double r, double h) {
  return test::solid(*modeling::make_cylinder(base, axis, r, h)).boundaries.at(0);
}

TEST(UnionOverlapCheck, HandBuiltResults) {
  struct Case {
    const char* name;
    std::vector<topology::Shell> shells;
    std::optional<std::string> expected;
  };
  const std::string overlap =
      "the result has 2 shells and shell 0 overlaps another one (the bodies were not merged where their faces "
      "partly coincide)";
  const core::Vector3 tilted = core::normalize(core::Vector3{1, 2, 2});
  const Case cases[] = {
      {"one shell", {box_shell({0, 0, 0}, {1, 1, 1})}, std::nullopt},
      {"disjoint", {box_shell({0, 0, 0}, {1, 1, 1}), box_shell({3, 0, 0}, {4, 1, 1})}, std::nullopt},
      {"touching along a face", {box_shell({0, 0, 0}, {1, 1, 1}), box_shell({1, 0, 0}, {2, 1, 1})}, std::nullopt},
      {"hollow", {box_shell({0, 0, 0}, {4, 4, 4}), box_shell({1, 1, 1}, {3, 3, 3}, true)}, std::nullopt},
      {"overlapping", {box_shell({0, 0, 0}, {1, 1, 1}), box_shell({0.5, 0.2, 0.2}, {1.5, 0.8, 0.8})}, overlap},
      // Along a tilted axis the boxes of coaxial cylinders meet whether the
      // cylinders do or not.
      {"coaxial cylinders apart",
       {cylinder_shell({0, 0, 0}, tilted, 2, 5), cylinder_shell(Point3{0, 0, 0} + tilted * 5.5, tilted, 3, 4)},
       std::nullopt},
      {"coaxial cylinders overlapping",
       {cylinder_shell({0, 0, 0}, tilted, 2, 5), cylinder_shell(Point3{0, 0, 0} + tilted * 4.5, tilted, 3, 4)},
       overlap},
      // The cavity comes first; the outer shell that overlaps is shell 1.
      {"cavity first",
       {box_shell({1, 1, 1}, {3, 3, 3}, true), box_shell({0, 0, 0}, {4, 4, 4}), box_shell({3.5, 0, 0}, {6, 1, 1})},
       "the result has 3 shells and shell 1 overlaps another one (the bodies were not merged where their faces "
       "partly coincide)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(union_overlap_check(c.shells), c.expected);
  }
}

topology::Shell ball_shell(Point3 c, double r, bool inward = false) {
  topology::Shell shell = test::solid(*modeling::make_sphere(c, r)).boundaries.at(0);
  if (inward) {
    for (auto& f : shell.faces) f.orientation = !f.orientation;
  }
  return shell;
}

// Balls apart pass by their centres and radii; balls that overlap, a hollow
// ball and a ball beside a box are measured as any shells are.
TEST(UnionOverlapCheck, Balls) {
  const auto overlap = [](int shell) {
    return fmt::format(
        "the result has 2 shells and shell {} overlaps another one (the bodies were not merged where their faces "
        "partly coincide)",
        shell);
  };
  struct Case {
    const char* name;
    std::vector<topology::Shell> shells;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"apart", {ball_shell({0, 0, 0}, 1), ball_shell({2.5, 0, 0}, 1)}, std::nullopt},
      {"three apart", {ball_shell({0, 0, 0}, 1), ball_shell({2.5, 0, 0}, 1), ball_shell({0, 3, 0}, 1.5)}, std::nullopt},
      {"overlapping", {ball_shell({0, 0, 0}, 1), ball_shell({1.5, 0, 0}, 1)}, overlap(0)},
      {"one inside the other", {ball_shell({0, 0, 0}, 3), ball_shell({0.5, 0, 0}, 1)}, overlap(1)},
      {"hollow", {ball_shell({0, 0, 0}, 3), ball_shell({0.5, 0, 0}, 1, true)}, std::nullopt},
      {"ball beside a box", {ball_shell({0, 0, 0}, 1), box_shell({1.5, -1, -1}, {3, 1, 1})}, std::nullopt},
      {"ball in a box", {ball_shell({2, 2, 2}, 1), box_shell({0, 0, 0}, {4, 4, 4})}, overlap(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(union_overlap_check(c.shells), c.expected);
  }
}

// A result a thousandth the size (a model about 0.01 across) is judged as
// at full size: the check's mesh and probes follow the model, with no floor
// in millimetres. At the driver's floor of 0.001 the tori's tubes (radii of
// 9e-4 to 1e-3) were meshed as coarsely as they are thick and probed 3e-3
// off their surfaces: the tori in general position, 2.8e-4 apart, were
// refused as overlapping, and tori or boxes that overlap passed.
TEST(UnionOverlapCheck, AThousandthTheSizeAsAtFullSize) {
  const std::string overlap =
      "the result has 2 shells and shell 0 overlaps another one (the bodies were not merged where their faces "
      "partly coincide)";
  struct Case {
    const char* name;
    api::BodyHandle first;
    api::BodyHandle second;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // In general position, the tubes 0.281 apart.
      {"tori in general position apart",
       torus_body({-4.476954034670153, -5.973934430275672, -10.064557106386555},
                  {-0.4599958577898747, 0.7287773044874514, -0.5072351045424223}, 4.415157392872738,
                  0.9251307147093558),
       torus_body({-1.9724903558756228, -3.853195633121747, -12.316140644141147},
                  {0.12697131697629685, -0.497361002547439, -0.858201793175889}, 4.026106779051214,
                  1.0893557629578976),
       std::nullopt},
      // Side by side in one plane, the tubes 0.3 apart, then 0.5 into each other.
      {"tori side by side apart", torus_body({0, 0, 0}, {0, 0, 1}, 3, 1), torus_body({8.3, 0, 0}, {0, 0, 1}, 3, 1),
       std::nullopt},
      {"tori side by side overlapping", torus_body({0, 0, 0}, {0, 0, 1}, 3, 1),
       torus_body({7.5, 0, 0}, {0, 0, 1}, 3, 1), overlap},
      {"boxes apart", test::box({0, 0, 0}, {1, 1, 1}), test::box({1.2, 0, 0}, {2.2, 1, 1}), std::nullopt},
      {"boxes overlapping", test::box({0, 0, 0}, {1, 1, 1}), test::box({0.5, 0.2, 0.2}, {1.5, 0.8, 0.8}), overlap},
  };
  for (const double s : {1.0, 0.001}) {
    const core::Matrix4 m = core::Matrix4::from_scale(s);
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} at {}", c.name, s));
      const std::vector<topology::Shell> shells{
          test::solid(modeling::transform_body(c.first, m).value()).boundaries.at(0),
          test::solid(modeling::transform_body(c.second, m).value()).boundaries.at(0)};
      EXPECT_EQ(union_overlap_check(shells), c.expected);
    }
  }
}

TEST(UnionOverlapCheck, SetTokenUnwinds) {
  const std::vector<topology::Shell> shells{box_shell({0, 0, 0}, {1, 1, 1}), box_shell({0.5, 0, 0}, {1.5, 1, 1})};
  const cancel::CancelToken token;
  token.cancel();
  cancel::ScopedCancelToken scope(token);
  EXPECT_THROW((void)union_overlap_check(shells), core::Cancelled);
}

}  // namespace
}  // namespace lv::boolean
