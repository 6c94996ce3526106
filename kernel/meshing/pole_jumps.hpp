#pragma once
// Jumps of a closed parameter-plane loop along a pole line. A wire through
// a pole of a sphere, or through any line of the domain that the surface
// takes to one point (a cone's apex), runs along that line between the angle
// at which it arrives and the one at which it leaves. Carried point by
// point, the loop takes the nearer of the two ways, which bounds the
// narrower of the two pieces of the surface whatever the face is: a lune of
// three quarters of a ball between two half meridians came out as the
// quarter lune between them. The face lies on the left of its wires in
// (u, v) (counter-clockwise about the surface normal), so along a pole line
// at the low end of the coordinate across it the loop runs towards lower
// angles, along one at the high end towards higher angles. The mesher's
// boundary stage and the Boolean's face division both place their loops so.

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace lv::meshing {

// The jump from point `after` to the next one moved by `turns` whole
// periods.
struct PoleJumpMove {
  std::size_t after = 0;
  double turns = 0.0;
};

// A jump along a pole line moved by whole periods so that it runs the way
// of `travel` (+1 or -1) by less than a period.
[[nodiscard]] inline double turned_pole_jump(double jump, double travel, double period) {
  double turned = std::fmod(jump, period);
  if (turned * travel < 0.0) turned += travel * period;
  return turned;
}

// The moves that make every jump along a pole line of the closed loop of n
// points (the segment from the last point to the first belongs to it) run
// on the face's side, by less than a period: `along(i)` is point i's angle,
// `across(i)` its other coordinate, `collapsed(i)` whether the surface
// collapses along the angle there; `angle_is_u` when the angle is u. A jump
// is two neighbours at one coordinate across (within `tol`), collapsed at
// the first, whose neighbours before and after lie on one side of that line.
// The closing segment takes what the moves before it leave: it must come
// out as its own jump run so where it is one, and within half a period
// where it is not. Empty when no jump needs moving or the loop would not
// close so (a loop through one pole whose face goes round the other).
template <class Along, class Across, class Collapsed>
[[nodiscard]] std::vector<PoleJumpMove> pole_jump_moves(std::size_t n, const Along& along, const Across& across,
                                                        const Collapsed& collapsed, bool angle_is_u, double period,
                                                        double tol) {
  std::vector<PoleJumpMove> moves;
  if (n < 4 || !(period > 0.0)) return moves;
  // The jump from point i to the next run on the face's side, if it is a
  // jump along a pole line.
  const auto turned_jump = [&](std::size_t i) -> std::optional<double> {
    const std::size_t j = (i + 1) % n;
    const double jump = along(j) - along(i);
    const double line = across(i);
    if (!(std::fabs(across(j) - line) <= tol) || !(std::fabs(jump) > tol)) return std::nullopt;
    const double before = across((i + n - 1) % n) - line;
    const double after = across((i + 2) % n) - line;
    // The surface is asked last: a circle of a cylinder runs along one line
    // too, with its neighbours on it.
    if (!(std::fabs(before) > tol) || !(before * after > 0.0) || !collapsed(i)) return std::nullopt;
    const double side = before > 0.0 ? 1.0 : -1.0;
    // Left of travel +u is +v, left of travel +v is -u.
    const double travel = angle_is_u ? side : -side;
    return turned_pole_jump(jump, travel, period);
  };
  double moved = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto turned = turned_jump(i);
    if (!turned) continue;
    const double turns = std::round((*turned - (along(i + 1) - along(i))) / period);
    if (turns == 0.0) continue;
    moves.push_back({i, turns});
    moved += turns * period;
  }
  if (moves.empty()) return moves;
  const double closing = along(0) - (along(n - 1) + moved);
  const auto own = turned_jump(n - 1);
  const bool closes = own ? std::fabs(closing - *own) <= tol : std::fabs(closing) <= 0.5 * period;
  if (!closes) moves.clear();
  return moves;
}

// Applies the moves: `shift(i, by)` adds `by` to the angle of point i, for
// every point after a moved jump (the first point keeps its place).
template <class Shift>
void apply_pole_jump_moves(std::size_t n, const std::vector<PoleJumpMove>& moves, double period, const Shift& shift) {
  double by = 0.0;
  std::size_t next = 0;
  for (std::size_t i = 1; i < n; ++i) {
    while (next < moves.size() && moves[next].after < i) by += moves[next++].turns * period;
    if (by != 0.0) shift(i, by);
  }
}

}  // namespace lv::meshing
