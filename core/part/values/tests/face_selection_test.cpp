/*
 * Resolves face selectors against a small hand-made body and checks the chosen ids, the refusal
 * messages and the distance functions beneath them. Filters narrow the faces first; near points
 * and ids then pick among those left, and an empty outcome is an error rather than an empty list.
 * BoxFixture supplies the faces, their classification, the bounding box and a parameter scope, and
 * its resolve method can withhold the classification or supply distances. The last test calls the
 * distance functions directly, without a selector.
 */
#include "core/part/values/face_selection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::part {
namespace {

using core::Point3;
using core::Vector3;

// The outer loop must not be empty, because its first point becomes the plane point. That point is
// copied before the loop is moved into the face, so these steps cannot be swapped. Loop 0 is the
// outer boundary and holes follow it.
SelectorFace planar(std::uint32_t id, Vector3 normal, std::vector<Point3> outer, std::vector<std::vector<Point3>> holes = {}) {
  SelectorFace f{.id = id, .planar = true, .normal = normal, .plane_point = outer.front()};
  f.loops.push_back(std::move(outer));
  for (auto& h : holes) f.loops.push_back(std::move(h));
  return f;
}

// A 10 x 20 x 30 box (faces 0..5: -X, +X, -Y, +Y, -Z, +Z), an inner wall
// facing +X at x = 5 (face 6) and a cylinder wall (face 7).
struct BoxFixture {
  // A face's id equals its index in both vectors, which is why tests can adjust classes[7] to
  // change the cylinder.
  std::vector<SelectorFace> faces;
  std::vector<SelectorFaceClass> classes;
  SelectorBox box{0, 0, 0, 10, 20, 30};
  ParameterScope scope;

  BoxFixture() {
    faces.push_back(planar(0, {-1, 0, 0}, {{0, 0, 0}, {0, 20, 0}, {0, 20, 30}, {0, 0, 30}}));
    faces.push_back(planar(1, {1, 0, 0}, {{10, 0, 0}, {10, 20, 0}, {10, 20, 30}, {10, 0, 30}}));
    faces.push_back(planar(2, {0, -1, 0}, {{0, 0, 0}, {10, 0, 0}, {10, 0, 30}, {0, 0, 30}}));
    faces.push_back(planar(3, {0, 1, 0}, {{0, 20, 0}, {10, 20, 0}, {10, 20, 30}, {0, 20, 30}}));
    faces.push_back(planar(4, {0, 0, -1}, {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}, {0, 20, 0}}));
    faces.push_back(planar(5, {0, 0, 1}, {{0, 0, 30}, {10, 0, 30}, {10, 20, 30}, {0, 20, 30}}));
    faces.push_back(planar(6, {1, 0, 0}, {{5, 2, 2}, {5, 4, 2}, {5, 4, 4}, {5, 2, 4}}));
    SelectorFace cylinder{.id = 7};
    // All four points lie at z = 30, the top of the box. That is why the max_z filter returns the
    // cylinder along with face 5.
    cylinder.loops = {{{3, 10, 30}, {5, 12, 30}, {7, 10, 30}, {5, 8, 30}}};
    faces.push_back(cylinder);
    for (std::uint32_t id = 0; id < 7; ++id) classes.push_back({.id = id, .kind = SurfaceKind::Plane});
    // The radius 3.009 is chosen to separate the two tolerances: it is within 0.01 of radius 3,
    // but more than 0.005 away from half of diameter 6.
    classes.push_back({.id = 7, .kind = SurfaceKind::Cylinder, .radius = 3.009, .axis = Vector3{0, 0, 1}, .concave = true});
    scope.values["r"] = 3.0;
  }

  // With classify false the optional stays empty, which means a kernel that cannot classify, not a
  // body with no classes. The spans view the fixture's own vectors, so no copy is made and the
  // fixture must outlive the call.
  std::expected<std::vector<std::uint32_t>, std::string> resolve(const FaceSelector& s, bool classify = true,
                                                                 FaceDistanceProvider d = nullptr) const {
    std::optional<std::span<const SelectorFaceClass>> c;
    if (classify) c = std::span<const SelectorFaceClass>(classes);
    return resolve_face_selector(s, faces, c, d, box, scope);
  }
};

using Ids = std::vector<std::uint32_t>;

TEST(FaceSelection, FiltersTable) {
  BoxFixture fx;
  struct Case {
    const char* what;
    FaceSelector selector;
    Ids ids;
  };
  // Filters combine with a logical and: face 6 also faces +X, but lies at x = 5 and so fails
  // max_x. The last row gives ids as 5, 1 and gets 1, 5, so the result follows face order and not
  // the order in the selector.
  const Case cases[] = {
      {"normal +Z", {.normal = SignedAxis::PlusZ}, {5}},
      {"plane max_z", {.plane = BoundsSide::MaxZ}, {5, 7}},
      {"normal +X and plane max_x", {.plane = BoundsSide::MaxX, .normal = SignedAxis::PlusX}, {1}},
      {"normal +X", {.normal = SignedAxis::PlusX}, {1, 6}},
      {"radius 3", {.radius = Expr("r")}, {7}},
      {"diameter 6 misses 3.009", {.diameter = Expr(6.0)}, {}},
      {"surface cylinder, axis Z", {.surface = SurfaceKind::Cylinder, .axis = AxisName::Z}, {7}},
      {"concave false", {.concave = false}, {}},
      {"ids pick among filtered", {.ids = Ids{5, 1}, .surface = SurfaceKind::Plane}, {1, 5}},
  };
  for (const Case& c : cases) {
    const auto r = fx.resolve(c.selector);
    // An empty id list in a row stands for a refusal, since matching nothing is reported as an
    // error.
    if (c.ids.empty()) {
      EXPECT_FALSE(r.has_value()) << c.what;
    } else {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.ids) << c.what;
    }
  }
  // Tolerances: radius 0.01, diameter 0.005 on the radius.
  fx.classes[7].radius = 3.011;
  EXPECT_FALSE(fx.resolve({.radius = Expr(3.0)}).has_value());
  // Half of 6 is 3, so 3.004 is off by 0.004 and passes the 0.005 limit, while 3.006 below is off
  // by 0.006 and fails.
  fx.classes[7].radius = 3.004;
  EXPECT_EQ(*fx.resolve({.diameter = Expr(6.0)}), (Ids{7}));
  fx.classes[7].radius = 3.006;
  EXPECT_FALSE(fx.resolve({.diameter = Expr(6.0)}).has_value());
}

TEST(FaceSelection, Messages) {
  BoxFixture fx;
  struct Case {
    FaceSelector selector;
    bool classify;
    const char* message;
  };
  // Lists that are present but empty count as not given, so the first row is an empty selector. In
  // the last row, only face 0 faces -X; the count of 1 is taken after the filters and before ids
  // are applied.
  const Case cases[] = {
      {{.near = std::vector<ExprPoint3>{}, .ids = Ids{}}, true,
       "empty face selector: give at least one of near, plane, normal, surface, radius, diameter, concave, axis, ids"},
      {{.surface = SurfaceKind::Plane}, false,
       "this geometry kernel cannot classify faces (surface/radius/diameter/concave/axis)"},
      {{.radius = Expr(1.0), .diameter = Expr(2.0)}, true, "give either radius or diameter, not both"},
      {{.ids = Ids{2, 99}}, true, "face id 99 does not exist (body has 8 faces)"},
      {{.normal = SignedAxis::MinusX, .ids = Ids{5}}, true,
       "face selector matched no faces (body has 8 faces, 1 pass the filters)"},
  };
  for (const Case& c : cases) {
    const auto r = fx.resolve(c.selector, c.classify);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  const auto bad_radius = fx.resolve({.radius = Expr("nope")});
  ASSERT_FALSE(bad_radius.has_value());
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(bad_radius.error().rfind("faces.radius: ", 0), 0u);
  const auto bad_near = fx.resolve({.near = std::vector<ExprPoint3>{{1, 2, 3}, {0, "nope", 0}}});
  ASSERT_FALSE(bad_near.has_value());
  // The index names the second point; the first one evaluates without error.
  EXPECT_EQ(bad_near.error().rfind("face.near[1]: ", 0), 0u);
}

TEST(FaceSelection, NearPicksByDistanceTiesToTheFirstListed) {
  BoxFixture fx;
  // Two points nearest to the top face give it once; ids add to the picks.
  const FaceSelector top{.near = std::vector<ExprPoint3>{{5, 10, 31}, {6, 11, 35}}, .ids = Ids{4}};
  // The second point is 5 above the top face and also 5 above the middle of a cylinder chord, so
  // the earlier listed face 5 wins there.
  EXPECT_EQ(*fx.resolve(top), (Ids{4, 5}));
  // The kernel's distances, when long enough, rank the faces.
  const FaceDistanceProvider far_from_top = [](const Point3&) {
    return std::optional<std::vector<double>>(std::vector<double>{9, 9, 9, 9, 9, 1, 9, 9});
  };
  // By geometry the origin touches faces 0, 2 and 4. Getting 5 shows that the supplied distances,
  // one per face in list order, replace the computed ones.
  EXPECT_EQ(*fx.resolve({.near = std::vector<ExprPoint3>{{0, 0, 0}}}, true, far_from_top), (Ids{5}));
  // A tie goes to the face listed first.
  const FaceDistanceProvider all_equal = [](const Point3&) {
    return std::optional<std::vector<double>>(std::vector<double>(8, 2.0));
  };
  EXPECT_EQ(*fx.resolve({.near = std::vector<ExprPoint3>{{5, 5, 5}}}, true, all_equal), (Ids{0}));
  // No passing face: the point picks nothing.
  EXPECT_FALSE(fx.resolve({.near = std::vector<ExprPoint3>{{0, 0, 0}}, .normal = SignedAxis::MinusX,
                           .surface = SurfaceKind::Cylinder})
                   .has_value());
}

TEST(FaceSelection, PointDistances) {
  // The repeated last point makes a segment of zero length, which must not lead to a division by
  // zero.
  const Point3 line[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}};
  EXPECT_EQ(selector_point_distance(line, {5, 3, 0}), 3.0);
  // The nearest point is held to the segment's end at the origin, giving a 3-4-5 triangle.
  // Measuring to the endless line would give 3.
  EXPECT_EQ(selector_point_distance(line, {-4, 3, 0}), 5.0);
  EXPECT_EQ(selector_point_distance(std::span<const Point3>(line, 1), {0, 3, 4}), 5.0);
  EXPECT_TRUE(std::isinf(selector_point_distance({}, {0, 0, 0})));
  // A segment with an end that is not a number counts for nothing, not as
  // its other end.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Point3 broken[] = {{0, 0, 0}, {nan, 0, 0}, {20, 0, 0}, {30, 0, 0}};
  // Both segments touching the NaN point are dropped, which leaves only the one from x = 20 to 30.
  // Its near end is at sqrt(20² + 1²); keeping the first point would wrongly give 1.
  EXPECT_DOUBLE_EQ(selector_point_distance(broken, {0, 1, 0}), std::sqrt(401.0));

  // A 100 x 100 face with a hole: over the inside, the height counts; over
  // the hole or beside the face, the nearest boundary.
  const SelectorFace face = planar(0, {0, 0, 1}, {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}},
                                   {{{40, 40, 0}, {60, 40, 0}, {60, 60, 0}, {40, 60, 0}}});
  EXPECT_DOUBLE_EQ(face_point_distance(face, {20, 50, 7}), 7.0);
  // The point is in the plane but at the centre of the hole, so the distance is 10 to the hole's
  // edge and not 0.
  EXPECT_DOUBLE_EQ(face_point_distance(face, {50, 50, 0}), 10.0);
  EXPECT_DOUBLE_EQ(face_point_distance(face, {-3, 50, 4}), 5.0);
  SelectorFace curved = face;
  curved.planar = false;
  // Without the planar flag the height over the inside no longer counts. The nearest boundary is
  // 20 to the side and 7 below.
  EXPECT_DOUBLE_EQ(face_point_distance(curved, {20, 50, 7}), std::hypot(20.0, 7.0));
}

}  // namespace
}  // namespace lv::part
