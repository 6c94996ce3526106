#pragma once
// Surfaces and checks shared by the search and inversion tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry::test {

using core::kPi;
// The trial count the kernel's callers pass to the searches.
inline constexpr std::size_t kTrials = 100;

// A profile revolved about the z axis through the origin.
inline RevolvedCurve revolved_about_z(Curve profile) {
  return RevolvedCurve{std::move(profile), Revolution{{0, 0, 0}, {0, 0, 1}}};
}

// The unit sphere as the revolution of its meridian from the north pole.
inline RevolvedCurve sphere_profile() { return revolved_about_z(Curve{meridian_half_circle()}); }

// The torus of radii 2 and 0.5 about the z axis.
inline Surface ring_torus() { return ToroidalSurface{Torus{{0, 0, 0}, 2.0, 0.5}, core::Matrix4::identity(), true}; }

// S(u, v) = (u, v, 0) as a degree (1, 1) patch.
inline BsplineSurface<core::Point3> flat_patch() {
  return bspline_surface_new_or_panic<core::Point3>({KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}},
                                                    {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}});
}

inline Surface unit_sphere(bool orientation = true) {
  return SphericalSurface{Sphere{{0, 0, 0}, 1.0}, core::Matrix4::identity(), orientation};
}

inline void expect_parameters(const std::optional<SurfaceParameter>& got, std::optional<SurfaceParameter> want,
                              double tol) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_NEAR(got->first, want->first, tol);
  EXPECT_NEAR(got->second, want->second, tol);
}

// Every surface kind, placed, skewed and reversed, with a parameter box
// inside its range to draw points from.
struct SearchKind {
  std::string name;
  Surface surface;
  SurfaceParameter u_range;
  SurfaceParameter v_range;
};

inline std::vector<SearchKind> search_kinds() {
  const core::Matrix4 skew = skew_placement();
  core::Matrix4 rigid = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{-1, 2, 0.5}), 1.1));
  rigid.w = {1, 0, -2, 1};
  const Curve profile{wavy_profile()};
  return {
      {"plane", plane_surface(), {-1, 2}, {-1, 2}},
      {"bspline", wavy_bspline(), {0.05, 0.95}, {0.05, 0.95}},
      {"nurbs", wavy_nurbs(), {0.05, 0.95}, {0.05, 0.95}},
      {"revolution", revolution_of(profile), {0.05, 0.95}, {0.2, 6.0}},
      {"revolution placed", revolution_of(profile, rigid), {0.05, 0.95}, {0.2, 6.0}},
      {"revolution skew reversed", revolution_of(profile, skew, false), {0.2, 6.0}, {0.05, 0.95}},
      {"tspline", tspline_grid(5, 0.25), {0.1, 0.9}, {0.1, 0.9}},
      {"sphere placed", SphericalSurface{Sphere{{1, 2, 3}, 1.5}, rigid, true}, {0.3, 2.8}, {0.2, 6.0}},
      {"sphere skew reversed", SphericalSurface{Sphere{{1, 2, 3}, 1.5}, skew, false}, {0.2, 6.0}, {0.3, 2.8}},
      {"torus placed", ToroidalSurface{Torus{{0, 1, 0}, 2.0, 0.6}, rigid, true}, {0.2, 6.0}, {0.2, 6.0}},
      {"torus skew reversed", ToroidalSurface{Torus{{0, 1, 0}, 2.0, 0.6}, skew, false}, {0.2, 6.0}, {0.2, 6.0}},
      {"spindle torus", ToroidalSurface{Torus{{0, 0, 0}, 0.5, 1.0}, core::Matrix4::identity(), true}, {0.2, 6.0},
       {0.3, 2.0}},
  };
}

// Calls f(kind, u, v, rng) for `count` random parameter pairs inside each
// kind's box, from a fixed seed that failures print.
template <class F>
void for_random_parameters(unsigned seed, int count, const F& f) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  for (const auto& k : search_kinds()) {
    SCOPED_TRACE(k.name);
    std::uniform_real_distribution<double> du(k.u_range.first, k.u_range.second);
    std::uniform_real_distribution<double> dv(k.v_range.first, k.v_range.second);
    for (int n = 0; n < count; ++n) {
      const double u = du(rng);
      const double v = dv(rng);
      SCOPED_TRACE(testing::Message() << "u=" << u << " v=" << v);
      f(k, u, v, rng);
    }
  }
}

}  // namespace lv::geometry::test
