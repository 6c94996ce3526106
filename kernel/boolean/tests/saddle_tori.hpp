#pragma once
// Two tori in general position (seed 66996 of the edge family) whose
// surfaces nearly touch, 2.7e-5 apart, at a saddle of their gap on the
// first's inner tube circle: the tests move the second along the first's
// normal there to open or close the gap.

#include "kernel/core/vector.hpp"

namespace lv::boolean::test {

struct SaddleTori {
  core::Point3 ca{-11.155300163474726, -1.9169709864842277, 4.416598170731629};
  core::Vector3 aa{-0.07713398997168196, -0.7852424750948505, -0.614365203195918};
  double big_a = 7.196184586671082;
  double small_a = 2.7262955250282164;
  core::Point3 cb{-9.49654804860813, 1.9566030496919666, -1.856715660652223};
  core::Vector3 ab{-0.6735817215066641, -0.5299455672691126, -0.5152138975065961};
  double big_b = 8.252323387104102;
  double small_b = 3.7718154434441606;
  // Where the gap has its saddle, on the first's inner tube circle.
  core::Point3 saddle{-12.493368462373791, -4.460516370613002, 7.840028898623944};

  // The second torus's centre moved by `moved` along the first's outward
  // normal at the saddle (towards its axis): positive opens the gap.
  core::Point3 cb_moved(double moved) const { return cb + core::normalize(ca - saddle) * moved; }
};

}  // namespace lv::boolean::test
