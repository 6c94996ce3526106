#pragma once
// The benchmarks' part of about a thousand faces: a 200 x 200 x 10 plate
// with a 16 x 16 grid of round through holes.

#include <vector>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::desktop_plugin::bench {

inline constexpr int kHoles = 16;

// A 200 x 200 x 10 plate with a 16 x 16 grid of round through holes: about
// a thousand faces.
inline api::BodyHandle holed_plate(const interface::Modeler& m) {
  std::vector<sections::ProfilePath> holes;
  for (int i = 0; i < kHoles; ++i) {
    for (int j = 0; j < kHoles; ++j) {
      holes.push_back(sections::profile::Circle{{6 + 188.0 * i / (kHoles - 1), 6 + 188.0 * j / (kHoles - 1)}, 2});
    }
  }
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const sections::ProfilePath outline = sections::profile::Segments{
      {0, 0}, {sections::profile::Line{{200, 0}}, sections::profile::Line{{200, 200}}, sections::profile::Line{{0, 200}}}};
  return m.extrude(m.face_from_profile(xy, outline, holes).value(), {0, 0, 10}).value();
}

}  // namespace lv::desktop_plugin::bench
