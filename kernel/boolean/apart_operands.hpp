#pragma once
// Whether two operands lie apart, proved on coarse meshes: two balls whose
// boxes overlap but that never meet need no fine mesh, no face pair and no
// curve; the result is theirs by classification alone. A triangle of a
// mesh made at chord tolerance c strays from its face by no more than c,
// so meshes whose triangles all lie farther apart than both bounds plus a
// margin belong to faces that do not meet.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/face_records.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

using Corners = std::array<core::Point3, 3>;

// Whether the triangles lie farther than `gap` apart: separated along an
// axis by more than gap, or neither crossing the other and every corner of
// each and every pair of their sides farther than gap from the other. A
// triangle with a corner that is not finite is never apart.
[[nodiscard]] bool triangles_farther_than(const Corners& a, const Corners& b, double gap);

// Whether every triangle of the first faces' meshes lies farther than `gap`
// from every triangle of the second faces' meshes. False where a face has
// no mesh or a corner is not finite. Only triangles within gap of the other
// operand's box are compared, through a grid over where the boxes meet.
[[nodiscard]] bool meshes_lie_apart(std::span<const MeshedFace> first, std::span<const MeshedFace> second,
                                    double gap);

}  // namespace lv::boolean
