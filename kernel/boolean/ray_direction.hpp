#pragma once
// The pseudo-random unit directions of the Boolean: the rays of the inside
// vote from a point and the sweep axis of the coarse-mesh interference. They
// come from fixed sine hashes of the point, so the same point always gives
// the same directions.

#include "kernel/core/vector.hpp"

namespace lv::boolean {

// The k-th direction from p: the division hash pair (h, h2) of
// p + (0.37 k, 0.11 k, 0.23 k) gives theta = 2 pi h and z = 2 h2 - 1 on the
// unit sphere.
[[nodiscard]] core::Vector3 ray_direction(core::Point3 p, int k);

}  // namespace lv::boolean
