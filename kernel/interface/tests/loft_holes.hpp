#pragma once
// A loft bored by radial holes, built by the STEP differential test and the
// STEP import benchmark: its hole rims are intersection edges on the loft's
// B-spline side.

#include <cmath>
#include <vector>

#include "kernel/interface/kernel_interface.hpp"
#include "kernel/interface/tests/random_step_cases.hpp"

namespace lv::interface::step_fixtures {

// The loft of circles (radii 4, 6, 4 over a height of 8) cut by `holes`
// blind radial holes of radius 0.6, from 3 off the axis out through the
// side, turned by the golden angle from one to the next and stepped up the
// height.
inline api::BodyHandle loft_with_radial_holes(const Modeler& modeler, int holes) {
  using random_cases::value;
  const auto plane = [](double z) { return sections::PlaneFrame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; };
  namespace profile = sections::profile;
  const std::vector<sections::PlanarProfile> rings{{{}, profile::Circle{{0, 0}, 4.0}, plane(0)},
                                                   {{}, profile::Circle{{0, 0}, 6.0}, plane(4)},
                                                   {{}, profile::Circle{{0, 0}, 4.0}, plane(8)}};
  api::BodyHandle body = value(modeler.loft(rings, false));
  for (int k = 0; k < holes; ++k) {
    const double a = 2.399963229728653 * k;
    const double z = 1.5 + 5.0 * (k + 0.5) / holes;
    const core::Vector3 out{std::cos(a), std::sin(a), 0.0};
    body = value(modeler.boolean(body, value(modeler.make_cylinder(core::Point3{0, 0, z} + out * 3.0, out, 0.6, 10.0)),
                                 boolean::BooleanOp::Cut));
  }
  return body;
}

}  // namespace lv::interface::step_fixtures
