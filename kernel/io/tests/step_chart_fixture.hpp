#pragma once
// The chart the STEP chart and edge-form tests share: a tilted frame off
// the origin, so that no coordinate is the angle's by accident.

#include "kernel/core/vector.hpp"
#include "kernel/io/step_edge_form.hpp"

namespace lv::io::test {

inline StepChart tilted_chart(StepChart::Kind kind) {
  StepChart c;
  c.kind = kind;
  c.location = {1.0, -2.0, 0.5};
  c.axis = core::normalize(core::Vector3{0.3, -0.2, 1.0});
  c.ref = core::normalize(core::cross(c.axis, core::Vector3{0.0, 1.0, 0.0}));
  c.radius = 4.0;
  c.minor = 1.5;
  c.semi_angle = 0.4;
  return c;
}

}  // namespace lv::io::test
