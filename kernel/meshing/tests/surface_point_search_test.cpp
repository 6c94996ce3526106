#include "kernel/meshing/surface_point_search.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::meshing {
namespace {

using lv::core::kTwoPi;

geometry::KnotVec knot_vector(std::vector<double> values) { return geometry::knot_vector_try_from_sorted(std::move(values)).value(); }

// The unit square of the plane z = 0 as a bilinear patch over [0, 1]^2.
geometry::Surface flat_patch() {
  return geometry::BsplineSurface<core::Point3>{{knot_vector({0, 0, 1, 1}), knot_vector({0, 0, 1, 1})},
                                                {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}}};
}

// A square tube about the z axis (corners at distance `r`), u running once
// around over [0, 4] and v along the height [0, 1]: closed along u without
// being an angle.
geometry::Surface square_tube(double r) {
  std::vector<std::vector<core::Point3>> cps;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{r, 0}, {0, r}, {-r, 0}, {0, -r}, {r, 0}}) {
    cps.push_back({{x, y, 0}, {x, y, 1}});
  }
  return geometry::BsplineSurface<core::Point3>{{knot_vector({0, 0, 1, 2, 3, 4, 4}), knot_vector({0, 0, 1, 1})}, cps};
}

const geometry::Surface kSearchSphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1}};
const geometry::Surface kSearchTorus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3, 1}};

TEST(NewtonFootPoint, TakesAtMostNPlusOneSteps) {
  // On a flat patch the first step lands on the foot point and the second,
  // of length zero, confirms it: n = 0 allows one step only.
  const auto surface = flat_patch();
  const core::Point3 p{0.3, 0.7, 0.5};
  EXPECT_FALSE(newton_foot_point(surface, p, {0.9, 0.1}, 0).has_value());
  const auto foot = newton_foot_point(surface, p, {0.9, 0.1}, 1);
  ASSERT_TRUE(foot.has_value());
  EXPECT_NEAR(foot->u, 0.3, 1e-12);
  EXPECT_NEAR(foot->v, 0.7, 1e-12);
}

TEST(GridPresearch, RefinesBetweenSamples) {
  // 0.3 and 0.7 lie between the samples of 16 divisions; the rounds close in.
  const auto g = grid_presearch(flat_patch(), {0.3, 0.7, 0.0}, 16, 0, 1, 0, 1);
  EXPECT_NEAR(g.u, 0.3, 1e-12);
  EXPECT_NEAR(g.v, 0.7, 1e-12);
  EXPECT_NEAR(g.distance, 0.0, 1e-12);
  // Outside the box the nearest sample sits on its edge.
  const auto edge = grid_presearch(flat_patch(), {1.5, 0.25, 0}, 4, 0, 1, 0, 1);
  EXPECT_EQ(edge.u, 1.0);
  EXPECT_NEAR(edge.v, 0.25, 1e-12);
  EXPECT_NEAR(edge.distance, 0.5, 1e-12);
  // A reversed box is searched all the same.
  const auto reversed = grid_presearch(flat_patch(), {0.3, 0.7, 0.0}, 16, 1, 0, 1, 0);
  EXPECT_NEAR(reversed.u, 0.3, 1e-12);
  EXPECT_NEAR(reversed.v, 0.7, 1e-12);
}

TEST(SurfacePointSearch, FindsPointsNextToTheHint) {
  const core::Point3 p = geometry::surface_subs(kSearchTorus, 0.5, 6.0);
  const auto uv = search_point_uv({100, 0.0}, kSearchTorus, p, core::Point2{0.4, 5.9});
  ASSERT_TRUE(uv.has_value());
  EXPECT_TRUE(same_point_within(geometry::surface_subs(kSearchTorus, uv->x, uv->y), p, 1e-9));
}

TEST(SurfacePointSearch, RobustSearchOfTheFallbackPass) {
  // With or without a hint, the robust search places a point of the
  // surface; the settings' search kind routes search_point_uv to it.
  const core::Point3 p = geometry::surface_subs(kSearchTorus, 0.5, 6.0);
  for (const auto hint : {std::optional<core::Point2>{core::Point2{0.4, 5.9}}, std::optional<core::Point2>{}}) {
    const auto uv = boundary_point_parameter_robust(kSearchTorus, p, hint, 100);
    ASSERT_TRUE(uv.has_value());
    EXPECT_TRUE(same_point_within(geometry::surface_subs(kSearchTorus, uv->x, uv->y), p, 1e-9));
    const SearchSettings robust{100, 0.5, PointSearch::Robust};
    EXPECT_EQ(search_point_uv(robust, kSearchTorus, p, hint), uv);
  }
}

// A quarter of a cylinder of radius 4 about the z axis, 400 long, as a
// rational surface: u over the quarter circle [0, 1], v along [0, 1]. The
// rational quarter continued past its ends runs round the rest of the
// circle, so every point of the quarter has a second parameter outside
// [0, 1] in u.
geometry::Surface quarter_cylinder() {
  const double w = std::sqrt(0.5);
  std::vector<std::vector<core::Vector4>> cps;
  for (const auto& [x, y, weight] : std::vector<std::array<double, 3>>{{4, 0, 1}, {4, 4, w}, {0, 4, 1}}) {
    cps.push_back({{x * weight, y * weight, -195 * weight, weight}, {x * weight, y * weight, 205 * weight, weight}});
  }
  return geometry::NurbsSurface{{knot_vector({0, 0, 0, 1, 1, 1}), knot_vector({0, 0, 1, 1})}, cps};
}

// The wall of a hole 10 deep cut by a tool 400 long, meshed coarsely: the
// edge polylines are single chords, so a boundary point's hint is the far
// end of the quarter. The hinted search settled on the continuation
// (u = -2.414) and the wall's loop did not close in its domain.
TEST(SurfacePointSearch, ParametersInsideTheRangeOfARationalQuarter) {
  const geometry::Surface wall = quarter_cylinder();
  struct Case {
    const char* name;
    core::Point2 at;
    core::Point2 hint;
  };
  const Case cases[] = {
      {"far end from the near end", {1.0, 0.4875}, {0.0, 0.4875}},
      {"near end from the far end", {0.0, 0.5125}, {1.0, 0.4875}},
      {"middle from the near end", {0.5, 0.5}, {0.0, 0.4875}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Point3 p = geometry::surface_subs(wall, c.at.x, c.at.y);
    for (const SearchSettings settings : {SearchSettings{100, 0.0}, SearchSettings{100, 0.0, PointSearch::Robust}}) {
      const auto uv = search_point_uv(settings, wall, p, c.hint);
      ASSERT_TRUE(uv.has_value());
      EXPECT_NEAR(uv->x, c.at.x, 1e-9);
      EXPECT_NEAR(uv->y, c.at.y, 1e-9);
      // The search given the surface's domain is the same search.
      const auto given = search_point_uv(settings, wall, surface_domain(wall), p, c.hint);
      ASSERT_TRUE(given.has_value());
      EXPECT_EQ(std::bit_cast<std::uint64_t>(given->x), std::bit_cast<std::uint64_t>(uv->x));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(given->y), std::bit_cast<std::uint64_t>(uv->y));
    }
  }
}

TEST(SurfacePointSearch, APlaneGivenItsDomainAnswersAsThePlainSearch) {
  // The search given the domain answers on a plane from the frame the domain
  // took once: the plain search's answer, bitwise, with or without a hint,
  // in either pass, and none on a plane without coordinates.
  const geometry::Surface planes[] = {
      geometry::Plane{{1.5, -2, 0.25}, {4.1, -1.3, 0.9}, {0.7, 1.9, -2.2}},
      geometry::Plane{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
  };
  const core::Point3 points[] = {{0.3, 0.7, 0.0}, {-12.5, 3.25, 8.0}};
  const std::optional<core::Point2> hints[] = {std::nullopt, core::Point2{40.0, -3.0}};
  for (const geometry::Surface& plane : planes) {
    const SurfaceDomain domain = surface_domain(plane);
    ASSERT_TRUE(domain.plane.has_value());
    for (const SearchSettings settings : {SearchSettings{100, 0.0}, SearchSettings{100, 0.0, PointSearch::Robust}}) {
      for (const core::Point3& p : points) {
        for (const auto& hint : hints) {
          const auto plain = search_point_uv(settings, plane, p, hint);
          const auto given = search_point_uv(settings, plane, domain, p, hint);
          ASSERT_EQ(given.has_value(), plain.has_value());
          if (!plain) continue;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(given->x), std::bit_cast<std::uint64_t>(plain->x));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(given->y), std::bit_cast<std::uint64_t>(plain->y));
        }
      }
    }
  }
  EXPECT_TRUE(search_point_uv({}, planes[0], points[0], std::nullopt).has_value());
  EXPECT_FALSE(search_point_uv({}, planes[1], points[0], std::nullopt).has_value());
}

TEST(SurfacePointSearch, ConeHintInEitherParameterOrder) {
  // A cone whose profile lies away from the axis origin, with the profile
  // parameter first and with the angle first; the hint is the neighbouring
  // point's (u, v) in the surface's order. Read in the profile's order with
  // the angle first, the search settled on the cone's far nappe.
  const geometry::Line profile{{2.5, 0, -6}, {0, 0, -7.5022}};
  struct Case {
    const char* name;
    double s;
    double angle;
    double hint_s;
    double hint_angle;
  };
  const Case cases[] = {
      {"base circle", 0.0, 4.3, 0.0, 4.2},
      {"part way up the side", 0.4, 4.3, 0.35, 4.2},
      {"angle unwrapped past a turn", 0.0, 1.0, 0.0, kTwoPi + 0.9},
  };
  for (const bool orientation : {true, false}) {
    const geometry::Surface cone = geometry::RevolutionSurface{
        geometry::RevolvedCurve{geometry::Curve{profile}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}},
        core::Matrix4::identity(), orientation};
    const auto order = [&](double s, double angle) {
      return orientation ? core::Point2{s, angle} : core::Point2{angle, s};
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (orientation ? ", profile first" : ", angle first"));
      const core::Point2 at = order(c.s, c.angle);
      const core::Point3 p = geometry::surface_subs(cone, at.x, at.y);
      const core::Point2 hint = order(c.hint_s, c.hint_angle);
      for (const SearchSettings settings :
           {SearchSettings{100, 0.0}, SearchSettings{100, 1e-6}, SearchSettings{100, 0.0, PointSearch::Robust}}) {
        const auto uv = search_point_uv(settings, cone, p, hint);
        ASSERT_TRUE(uv.has_value());
        EXPECT_TRUE(same_point_within(geometry::surface_subs(cone, uv->x, uv->y), p, 1e-9));
      }
    }
  }
}

TEST(SurfacePointSearch, SphereAndTorusHintInEitherParameterOrder) {
  // The kernel searches choose a closed angle's turn from the hint read in
  // the entity's order; with the orientation flag clear the surface's u is
  // the entity's second parameter. The result must stay on the hint's turn
  // in either order, not a whole turn away from the neighbouring point.
  struct Case {
    const char* name;
    geometry::Surface (*make)(bool orientation);
    double a;
    double b;
    double hint_a;
    double hint_b;
  };
  const Case cases[] = {
      {"sphere near the seam",
       [](bool o) -> geometry::Surface {
         return geometry::SphericalSurface{geometry::Sphere{{1, 2, 3}, 2.0}, core::Matrix4::identity(), o};
       },
       1.0, kTwoPi - 0.1, 0.95, kTwoPi - 0.2},
      {"sphere past a turn",
       [](bool o) -> geometry::Surface {
         return geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.5}, core::Matrix4::identity(), o};
       },
       2.0, kTwoPi + 0.3, 2.05, kTwoPi + 0.25},
      {"torus near the seams",
       [](bool o) -> geometry::Surface {
         return geometry::ToroidalSurface{geometry::Torus{{0, 0, 1}, 3.0, 1.0}, core::Matrix4::identity(), o};
       },
       0.2, kTwoPi - 0.15, 0.25, kTwoPi - 0.2},
      {"torus, one angle past a turn",
       [](bool o) -> geometry::Surface {
         return geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3.0, 1.0}, core::Matrix4::identity(), o};
       },
       kTwoPi + 0.4, 3.0, kTwoPi + 0.35, 3.05},
  };
  for (const bool orientation : {true, false}) {
    const auto order = [&](double a, double b) { return orientation ? core::Point2{a, b} : core::Point2{b, a}; };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (orientation ? ", entity order" : ", exchanged"));
      const geometry::Surface surface = c.make(orientation);
      const core::Point2 at = order(c.a, c.b);
      const core::Point3 p = geometry::surface_subs(surface, at.x, at.y);
      const core::Point2 hint = order(c.hint_a, c.hint_b);
      for (const SearchSettings settings : {SearchSettings{100, 0.0}, SearchSettings{100, 0.0, PointSearch::Robust}}) {
        const auto uv = search_point_uv(settings, surface, p, hint);
        ASSERT_TRUE(uv.has_value());
        EXPECT_TRUE(same_point_within(geometry::surface_subs(surface, uv->x, uv->y), p, 1e-9));
        EXPECT_NEAR(uv->x, at.x, 1e-6);
        EXPECT_NEAR(uv->y, at.y, 1e-6);
      }
    }
  }
}

// With a model tolerance the first pass takes a sphere's or ring torus's
// closed-form parameters where the surface lifts them onto the point (the
// very bits of the closed form); a point off the surface by more than the
// tolerance is searched as before and answers its foot.
TEST(SurfacePointSearch, ClosedFormOnSpheresAndToriWithinTheModelTolerance) {
  core::Matrix4 placed = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, -2, 0.5}), 0.9));
  placed.w = {0.5, 1, -2, 1};
  for (const bool orientation : {true, false}) {
    const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{1, 2, 3}, 2.0}, placed, orientation};
    const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 1}, 3.0, 1.0}, placed, orientation};
    for (const geometry::Surface* surface : {&sphere, &torus}) {
      SCOPED_TRACE(::testing::Message() << (surface == &sphere ? "sphere" : "torus") << ", orientation " << orientation);
      const core::Point2 at = orientation ? core::Point2{1.2, 5.9} : core::Point2{5.9, 1.2};
      const core::Point3 on = geometry::surface_subs(*surface, at.x, at.y);
      const SearchSettings settings{100, 1e-3};
      const auto uv = search_point_uv(settings, *surface, on, std::nullopt);
      const auto closed = geometry::closed_form_nearest_parameter(*surface, on, std::nullopt);
      ASSERT_TRUE(uv && closed);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(uv->x), std::bit_cast<std::uint64_t>(closed->first));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(uv->y), std::bit_cast<std::uint64_t>(closed->second));
      EXPECT_TRUE(same_point_within(geometry::surface_subs(*surface, uv->x, uv->y), on, 1e-12));
      // 0.05 off along the normal: refused by the tolerance, searched, and
      // the search's foot is the point on the surface.
      const geometry::SurfaceSecondDerivatives d = geometry::surface_second_ders(*surface, at.x, at.y);
      const core::Point3 off = on + core::normalize(core::cross(d.su, d.sv)) * 0.05;
      const auto searched = search_point_uv(settings, *surface, off, std::nullopt);
      ASSERT_TRUE(searched);
      EXPECT_TRUE(same_point_within(geometry::surface_subs(*surface, searched->x, searched->y), on, 1e-9));
    }
  }
}

TEST(Rescues, AcceptOnlyWithinTheChordTolerance) {
  const core::Point3 on = geometry::surface_subs(kSearchSphere, 0.5, 1.0);
  const core::Point3 off{on.x * 1.1, on.y * 1.1, on.z * 1.1};  // 0.1 off the sphere
  const core::Point2 previous{0.6, 1.1};
  struct Case {
    const char* name;
    core::Point3 point;
    double tolerance;
    bool verified;
    bool found;
  };
  const Case cases[] = {
      {"on the surface", on, 0.01, true, true},
      {"switch off", on, 0.01, false, false},
      {"too far", off, 0.01, true, false},
      {"far but tolerated", off, 0.2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto uv = rescue_from_previous(kSearchSphere, c.point, previous, c.tolerance, c.verified);
    EXPECT_EQ(uv.has_value(), c.found);
    if (uv) {
      EXPECT_LE(core::magnitude(geometry::surface_subs(kSearchSphere, uv->x, uv->y) - c.point), c.tolerance);
    }
    if (c.verified) {
      const auto sampled = rescue_sampled(kSearchSphere, c.point, c.tolerance);
      EXPECT_EQ(sampled.has_value(), c.found);
      if (sampled) {
        EXPECT_LE(core::magnitude(geometry::surface_subs(kSearchSphere, sampled->x, sampled->y) - c.point), c.tolerance);
      }
    }
  }
}

TEST(NormalizeUv, BringsRawParametersIntoTheRange) {
  const auto tube = square_tube(0.1);
  struct Case {
    const char* name;
    geometry::Surface surface;
    std::optional<core::Point2> hint;
    core::Point2 raw;
    std::optional<core::Point2> expected;
  };
  const Case cases[] = {
      {"angle stays next to the hint", kSearchTorus, core::Point2{6.2, 1.0}, {0.05, 1.0}, core::Point2{0.05 + kTwoPi, 1.0}},
      {"angle wrapped without a hint", kSearchTorus, std::nullopt, {-0.1, 7.0}, core::Point2{kTwoPi - 0.1, 7.0 - kTwoPi}},
      {"just below the start", flat_patch(), std::nullopt, {-5e-7, 0.5}, core::Point2{0.0, 0.5}},
      {"below the start, other point", flat_patch(), std::nullopt, {-2e-6, 0.5}, core::Point2{-2e-6, 0.5}},
      {"below the start, same point", tube, std::nullopt, {-2e-6, 0.5}, core::Point2{0.0, 0.5}},
      {"seam end nearer the hint", tube, core::Point2{0.2, 0.5}, {4.0, 0.5}, core::Point2{0.0, 0.5}},
      {"seam end kept without a hint", tube, std::nullopt, {4.0, 0.5}, core::Point2{4.0, 0.5}},
      {"v above the end", flat_patch(), std::nullopt, {0.5, 1.0 + 5e-7}, core::Point2{0.5, 1.0}},
      {"not finite", flat_patch(), std::nullopt, {std::nan(""), 0.5}, std::nullopt},
      {"infinite angle", kSearchTorus, core::Point2{1, 1}, {1.0, INFINITY}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto uv = normalize_uv(c.surface, c.hint, c.raw.x, c.raw.y);
    ASSERT_EQ(uv.has_value(), c.expected.has_value());
    if (!uv) continue;
    EXPECT_NEAR(uv->x, c.expected->x, 1e-12);
    EXPECT_NEAR(uv->y, c.expected->y, 1e-12);
  }
}

TEST(ClosedDirections, OnlyBoundedNonAngleDirectionsWhoseEndsMeet) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    geometry::Surface surface;
    bool u;
    bool v;
  };
  const Case cases[] = {
      {"tube", square_tube(1.0), true, false},
      {"patch", flat_patch(), false, false},
      {"torus", kSearchTorus, false, false},
      {"plane", plane, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto closed = closed_directions(c.surface);
    EXPECT_EQ(closed.u.closed, c.u);
    EXPECT_EQ(closed.v.closed, c.v);
  }
  const auto tube = closed_directions(square_tube(1.0));
  EXPECT_EQ(tube.u.start, 0.0);
  EXPECT_EQ(tube.u.end, 4.0);
}

TEST(UnwrapClosedDirections, RemovesJumpsAndCentresOnTheRange) {
  const auto tube = square_tube(1.0);
  const auto line = [](std::vector<double> us) {
    ParameterPolyline out;
    for (double u : us) out.push_back({u, 0.5, 0, 0, 0});
    return out;
  };
  struct Case {
    const char* name;
    std::vector<double> in;
    std::vector<double> out;
  };
  const Case cases[] = {
      // 3.5 .. 4.6 after the jump; moved one period down, its middle 0.05 is
      // nearer the range's middle 2 than 4.05.
      {"jump across the seam", {3.5, 3.9, 0.2, 0.6}, {-0.5, -0.1, 0.2, 0.6}},
      {"jump back", {0.5, 0.1, 3.8, 3.4}, {4.5, 4.1, 3.8, 3.4}},
      {"no jump: left outside", {5.0, 5.5}, {5.0, 5.5}},
      {"single point", {9.0}, {9.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto points = line(c.in);
    unwrap_closed_directions(tube, points);
    ASSERT_EQ(points.size(), c.out.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(points[i].u, c.out[i], 1e-12);
      EXPECT_EQ(points[i].v, 0.5);
    }
  }
}

}  // namespace
}  // namespace lv::meshing
