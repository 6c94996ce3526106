#pragma once
// The side of the other operand on which a face region next to a loop lies,
// decided from surface normals: the status of an intersection curve that
// crosses both faces' interiors, and the status of the loops of the other
// operand along whose edge a single-face curve runs.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/loops_store.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// A face of a pair as the status decisions read it: its surface (a copy)
// and its orientation flag.
struct FaceSide {
  const geometry::Surface& surface;
  bool orientation = true;
};

// Or when (nA x D) . nB > 0 and And when it is negative, at the common point
// found near the leader's middle (the double projection along the leader,
// else the nearest common point with 100 trials), with the surface normals
// there (no face orientation) and the leader's segment vector D. None when
// no point is found, and also when the product is within a billionth of
// |nA x D| |nB| of zero (tangent surfaces) or not a number: it decides
// nothing then, and the insertion estimates the status itself.
[[nodiscard]] std::optional<LoopStatus> intersection_curve_status(const IntersectionCurve& curve);

// The midpoint of a polyline's longest segment (the first among equals): a
// point well inside the curve, where the points by index may crowd at one
// end. The point itself for one point, the origin for none.
[[nodiscard]] core::Point3 longest_segment_midpoint(std::span<const core::Point3> p);

// For a single-face curve: the face of the pair the curve is inserted into
// (the second when single_face is 1 and face_selector 0, else the first)
// gives the normal nX at the midpoint of the polyline's longest segment.
// For each face G of `faces` (the other operand, with its geometric `store`),
// the first loop edge whose ends match the polyline's ends within
// 9.999999999999999e-05 (either way round) is examined: t = nX . (nG x d)
// with nG G's normal at the chord's midpoint and d the edge's vector; an
// Unknown loop becomes Or for t > 0 and And for t < 0. A product within
// 1e-9 |nG x d| |nX| of zero, or not a number, leaves it Unknown; a decided
// status never changes.
void mark_touched_loops(std::span<const core::Point3> polyline, std::int32_t single_face,
                        std::int32_t face_selector, const FaceSide& first, const FaceSide& second,
                        GeometricStore& store, std::span<const BooleanFace> faces);

}  // namespace lv::boolean
