#pragma once
// The ends of the curves that meet where three planar faces meet, two of
// them (one of each operand) crossing at a small angle: each face pair's
// job finds its own end there, the curve of the two nearly parallel faces
// where it leaves the third, the crossing of the third with one of them
// where it reaches the other's edge. Both stand for the one point where the
// three planes meet, but each is placed no better than the rounding of where
// the nearly parallel faces cross (the coordinates' rounding over the sine
// of their angle), and for faces at 1e-7 rad that lies farther than the
// run's tolerance: the ends were not joined, and the shell stayed open. Such
// ends are moved onto the point where the three planes meet, solved once
// for both, so that they are one point.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/loops_store.hpp"

namespace lv::boolean {

// Planar faces of the two operands at an angle whose sine is below this
// cross at a small angle here.
inline constexpr double kThreePlaneSine = 1e-3;

// For each end of a record whose pair's faces are planar and cross at a
// small angle, the end of another pair's record nearest it among those
// that share one face with that pair, whose faces are planar too, and that
// lie within `reach` of it and of the point where the three planes meet, or
// within the rounding of where the pair's faces cross where that is more
// (8 units in the last place of the end's largest coordinate, at least 1,
// over the sine of their angle, and the heights of the third face's and of
// the unshared face's vertices off their planes over the sines at which
// the two ends' lines cross those planes):
// both ends (their leaders' and coarse polylines' points) move onto that
// point. `records` holds the records of each pair (a face of the first
// operand, one of the second) in `pairs`' order.
void share_three_plane_ends(std::vector<std::vector<IntersectionCurveRecord>>& records,
                            std::span<const std::pair<std::size_t, std::size_t>> pairs,
                            std::span<const BooleanFace> faces_a, std::span<const BooleanFace> faces_b, double reach);

// An end that its pair's surfaces place no better than a reach (a record's
// front_reach or back_reach: a planar face's edge running along the
// crossing with the side it leaves, the two a hair apart, so that its
// crossing point slides along it) moves onto the nearest end within that
// reach of another pair's record that shares one face with its pair and
// is placed well. A cylinder turned a hair about a chord of its cap has its
// cap's crossing with the cylinder's side run along its own rim; where the
// rim leaves the side, the sides' own crossing ends well placed, and the
// cap's curve ended 5e-4 from it (250 tolerances), so that the rim was split
// twice there and the shell stayed open. `records` holds the records of each
// pair in `pairs`' order.
void share_unsure_ends(std::vector<std::vector<IntersectionCurveRecord>>& records,
                       std::span<const std::pair<std::size_t, std::size_t>> pairs);

}  // namespace lv::boolean
