#pragma once
// Profiles and loop checks shared by the section preparation tests.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections::testing {

// The plane z = height with the x and y axes and normal +z.
inline PlaneFrame plane_at(double height) {
  return PlaneFrame{{0.0, 0.0, height}, core::Vector3::unit_x(), core::Vector3::unit_y(), core::Vector3::unit_z()};
}

// The path through the points, closed by its last line back to the start.
inline ProfilePath polygon(std::vector<core::Point2> points) {
  profile::Segments s{points.front(), {}};
  for (std::size_t i = 1; i < points.size(); ++i) s.segments.push_back(profile::Line{points[i]});
  s.segments.push_back(profile::Line{points.front()});
  return s;
}

// The w x h rectangle with its lower left corner at (x, y).
inline ProfilePath rectangle(double x, double y, double w, double h) {
  return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

inline ProfilePath circle(double cx, double cy, double r) { return profile::Circle{{cx, cy}, r}; }

inline PlanarProfile profile_at(double height, ProfilePath outer, std::vector<ProfilePath> holes = {}) {
  return PlanarProfile{std::move(holes), std::move(outer), plane_at(height)};
}

inline void expect_point(core::Point3 a, core::Point3 b, double tol = 1e-9, const std::string& what = "") {
  SCOPED_TRACE(what);
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Every segment starts where the previous one ends, cyclically.
inline void expect_closed_chain(const SectionLoop& loop, double tol = 1e-9) {
  for (std::size_t i = 0; i < loop.size(); ++i) {
    expect_point(segment_end(loop[i]), segment_start(loop[(i + 1) % loop.size()]), tol,
                 "joint after segment " + std::to_string(i));
  }
}

inline double loop_length(const SectionLoop& loop) {
  double total = 0.0;
  for (const auto& s : loop) total += segment_length(s);
  return total;
}

}  // namespace lv::sections::testing
