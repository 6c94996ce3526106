#include "kernel/meshing/face_boundary.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/pole_jumps.hpp"

namespace lv::meshing {
namespace {

// Closure of a polyline in u and in v, flatness of a full-period loop in
// the other direction, the margin of the full-period and one-period tests,
// the seam filter of the seam unwrap, the test whether chain ends differ, a
// vanishing derivative at a pole and the secant's slope floor.
constexpr double kBoundaryParamTolerance = 1e-6;
// A loop or chain whose coordinate spans at least this (less the margin)
// in a periodic direction goes once around the surface.
constexpr double kFullPeriodSpan = 4.71238898038469;  // 3 pi / 2
// Ends of a polyline closer than this in (u, v) make it a closed loop.
constexpr double kClosedLoopDistance = 0.001;
// Step of the pole search when the other direction has no usable range.
constexpr double kDefaultPoleStep = 1.0;

using lv::core::kInf;

using Points = std::vector<ParameterPoint>;

ParamAxis other(ParamAxis d) { return d == ParamAxis::U ? ParamAxis::V : ParamAxis::U; }

double coord(const ParameterPoint& p, ParamAxis d) { return d == ParamAxis::U ? p.u : p.v; }
double& coord(ParameterPoint& p, ParamAxis d) { return d == ParamAxis::U ? p.u : p.v; }

// (u, v) of a coordinate along d and one along the other direction.
core::Point2 uv_of(ParamAxis d, double along, double across) {
  return d == ParamAxis::U ? core::Point2{along, across} : core::Point2{across, along};
}

double derivative_length(const geometry::Surface& surface, ParamAxis d, core::Point2 uv) {
  const core::Vector3 der =
      d == ParamAxis::U ? geometry::surface_uder(surface, uv.x, uv.y) : geometry::surface_vder(surface, uv.x, uv.y);
  return core::magnitude(der);
}

// Whether every point of a loop lies within kBoundaryParamTolerance of the
// line through its first point and the point farthest from it in (u, v):
// a loop of two points always, one that encloses an area never.
bool on_one_line(const Points& loop) {
  if (loop.size() < 3) return true;
  const core::Point2 a{loop.front().u, loop.front().v};
  core::Point2 b = a;
  double farthest = 0.0;
  for (const auto& p : loop) {
    const double d = std::hypot(p.u - a.x, p.v - a.y);
    if (d > farthest) {
      farthest = d;
      b = {p.u, p.v};
    }
  }
  if (!(farthest > 0.0)) return true;
  const double ux = (b.x - a.x) / farthest;
  const double uy = (b.y - a.y) / farthest;
  return std::all_of(loop.begin(), loop.end(), [&](const ParameterPoint& p) {
    return std::fabs((p.u - a.x) * uy - (p.v - a.y) * ux) <= kBoundaryParamTolerance;
  });
}

// Whether a closed loop (its closing point dropped) walks back over its own
// points: from one point to another and back the same way, each point of
// the way out met again, within kBoundaryParamTolerance, on the way back.
// Such a loop may run along more than one line and encloses nothing. A
// face narrower than the tolerance at a pole, between two meridians and a
// circle passing beside the pole, has its corner on the circle nearer the
// pole taken on the pole line at the angle of the one before: its loop runs
// along the pole line, out along one meridian and back.
bool retraces_itself(const Points& loop) {
  const std::size_t n = loop.size();
  if (n % 2 != 0) return false;
  const auto same = [](const ParameterPoint& a, const ParameterPoint& b) {
    return std::fabs(a.u - b.u) <= kBoundaryParamTolerance && std::fabs(a.v - b.v) <= kBoundaryParamTolerance;
  };
  for (std::size_t turn = 0; turn < n / 2; ++turn) {
    bool back = true;
    for (std::size_t j = 1; j < n / 2 && back; ++j) back = same(loop[(turn + j) % n], loop[(turn + n - j) % n]);
    if (back) return true;
  }
  return false;
}

// Largest minus smallest coordinate, not-a-number values ignored (-inf when
// no value counts).
double span(const Points& points, ParamAxis d) {
  double lo = kInf;
  double hi = -kInf;
  for (const auto& p : points) {
    const double c = coord(p, d);
    if (std::isnan(c)) continue;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  return hi - lo;
}

// Whether a loop lies along a line of constant parameter and reaches over
// the surface's whole range along it (from pole to pole on a ball, or a
// whole period): a seam traced out and back, the one boundary of a face
// that covers its whole surface.
bool along_whole_seam(const Points& loop, const geometry::Surface& surface) {
  for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
    if (!(span(loop, other(d)) <= kBoundaryParamTolerance)) continue;
    const PeriodicAxis axis = periodic_axis(surface, d);
    const double whole = axis.bounded ? axis.end - axis.start : axis.periodic ? axis.period : kInf;
    if (span(loop, d) >= whole - kBoundaryParamTolerance) return true;
  }
  return false;
}

bool ends_meet(const Points& points) {
  return std::fabs(points.front().u - points.back().u) <= kBoundaryParamTolerance &&
         std::fabs(points.front().v - points.back().v) <= kBoundaryParamTolerance;
}

std::optional<FullPeriod> full_period(const Points& points, const geometry::Surface& surface) {
  const AngleDirections angles = surface_angle_directions(surface);
  for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
    if (!(d == ParamAxis::U ? angles.u : angles.v)) continue;
    if (span(points, d) + kBoundaryParamTolerance >= kFullPeriodSpan && span(points, other(d)) <= kBoundaryParamTolerance) {
      return FullPeriod{d, kAngleParameterPeriod};
    }
  }
  return std::nullopt;
}

struct SurfaceRect {
  double u_min = 0.0;
  double u_max = 0.0;
  double v_min = 0.0;
  double v_max = 0.0;
};

// The parameter rectangle when all four range ends have values.
std::optional<SurfaceRect> surface_rect(const geometry::Surface& surface) {
  const PeriodicAxis u = periodic_axis(surface, ParamAxis::U);
  const PeriodicAxis v = periodic_axis(surface, ParamAxis::V);
  if (!u.bounded || !v.bounded) return std::nullopt;
  return SurfaceRect{u.start, u.end, v.start, v.end};
}

// Appends the points of a segment (both ends) to a loop under construction.
void append_segment(Points& loop, core::Point2 from, core::Point2 to, double tolerance, SurfacePointCache& cache) {
  const Points segment = divide_parameter_segment(from, to, tolerance, cache);
  loop.insert(loop.end(), segment.begin(), segment.end());
}

core::Point2 uv(const ParameterPoint& p) { return {p.u, p.v}; }

// rebase_periodic_loop without the evaluation of the walked points, which
// the seam repair does only for the walk it keeps.
std::optional<RebasedLoop> walk_periodic_loop(const Points& loop, ParamAxis direction, const PeriodicAxis& axis,
                                              std::size_t start);

// Stage 2, seam repair: a closed loop whose coordinate jumps by more than
// half a period, or spans more than one, is walked again from the start
// index that gives the smallest span.
void repair_seam_jumps(Points& p, SurfacePointCache& cache) {
  const geometry::Surface& surface = cache.surface();
  const std::size_t n = p.size();
  for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
    const PeriodicAxis axis = periodic_axis(surface, d);
    if (!axis.periodic) continue;
    bool jumps = false;
    for (std::size_t i = 0; i + 1 < n && !jumps; ++i) {
      jumps = std::fabs(coord(p[i + 1], d) - coord(p[i], d)) > axis.period * 0.5;
    }
    if (!jumps && !(span(p, d) > axis.period + kBoundaryParamTolerance)) continue;
    std::optional<RebasedLoop> best;
    for (std::size_t m = 0; m + 1 < n; ++m) {
      auto candidate = walk_periodic_loop(p, d, axis, m);
      if (!candidate) continue;
      // Strictly smaller in the total order: the earlier start keeps a tie.
      if (!best || core::total_order_less(candidate->span, best->span)) best = std::move(candidate);
    }
    if (best && best->span <= axis.period + kBoundaryParamTolerance) {
      Points repaired = std::move(best->points);
      for (auto& q : repaired) q = cache.point(q.u, q.v);
      repaired.push_back(repaired.front());
      p = std::move(repaired);
    }
  }
}

// The moves that run the pole jumps of the closed loop of the first n points
// (its closing point dropped) along the angle direction d on the face's side
// (pole_jumps.hpp).
// A pole is where the surface's derivative along the angle vanishes against
// the one across it.
std::vector<PoleJumpMove> pole_jump_moves_along(const Points& loop, std::size_t n, const geometry::Surface& surface,
                                                ParamAxis d, double period) {
  const ParamAxis o = other(d);
  return pole_jump_moves(
      n, [&](std::size_t i) { return coord(loop[i], d); }, [&](std::size_t i) { return coord(loop[i], o); },
      [&](std::size_t i) {
        const core::Point2 at = uv(loop[i]);
        return derivative_length(surface, d, at) <= kBoundaryParamTolerance * derivative_length(surface, o, at);
      },
      d == ParamAxis::U, period, kBoundaryParamTolerance);
}

// Stage 2, pole jumps of a closed loop (its closing point dropped), run on
// the face's side.
void turn_pole_jumps_left(Points& loop, const geometry::Surface& surface) {
  for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
    const PeriodicAxis axis = periodic_axis(surface, d);
    if (!axis.periodic) continue;
    const auto moves = pole_jump_moves_along(loop, loop.size(), surface, d, axis.period);
    apply_pole_jump_moves(loop.size(), moves, axis.period, [&](std::size_t i, double by) { coord(loop[i], d) += by; });
  }
}

// Stage 2, a closed wire carried through a pole whose jump along the pole
// line went the other way from the face's side: carried point by point, the
// jump takes the nearer way, which for a face of more than half a turn is
// the wrong one, and between half meridians exactly opposite each other is
// decided by rounding. The loop's ends then come out as one point of the
// surface a whole period apart along the angle, as a chain once around the
// surface would, and closed around the parameter rectangle it doubled back
// along its own edge. When turning its pole jumps to the face's side closes
// it, it is a closed loop: returned with its closing point dropped (the
// jumps are turned with the other closed loops).
std::optional<Points> closed_through_pole(const Points& p, const geometry::Surface& surface) {
  if (p.size() < 5) return std::nullopt;
  for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
    const PeriodicAxis axis = periodic_axis(surface, d);
    if (!axis.periodic) continue;
    const double along = std::fabs(coord(p.back(), d) - coord(p.front(), d));
    const double across = std::fabs(coord(p.back(), other(d)) - coord(p.front(), other(d)));
    if (!(std::fabs(along - axis.period) <= kBoundaryParamTolerance) || !(across <= kBoundaryParamTolerance)) continue;
    // A pole jump's neighbours leave its line: a wire along one line across
    // (a circle once around) has none.
    const double line = coord(p.front(), other(d));
    if (std::none_of(p.begin(), p.end(), [&](const ParameterPoint& q) {
          return std::fabs(coord(q, other(d)) - line) > kBoundaryParamTolerance;
        })) {
      continue;
    }
    if (!pole_jump_moves_along(p, p.size() - 1, surface, d, axis.period).empty()) return Points(p.begin(), p.end() - 1);
  }
  return std::nullopt;
}

// Stage 2, cutting a loop that goes once around the surface (its closing
// point already dropped) into a chain from seam line to seam line.
Points cut_full_period_loop(Points q, ParamAxis d, double period, SurfacePointCache& cache) {
  const geometry::Surface& surface = cache.surface();
  const std::size_t n1 = q.size();
  std::optional<std::size_t> jump;
  double largest = 0.0;
  for (std::size_t i = 0; i + 1 < n1; ++i) {
    const double size = std::fabs(coord(q[i + 1], d) - coord(q[i], d));
    // The later of equal jumps wins.
    if (size > period * 0.5 && (!jump || size >= largest)) {
      jump = i;
      largest = size;
    }
  }
  const auto at = [&](const ParameterPoint& base, double value) {
    const core::Point2 moved = uv_of(d, value, coord(base, other(d)));
    return cache.point(moved.x, moved.y);
  };
  if (!jump) {
    unwrap_loop_coordinate(q, d, period);
    const double travel = coord(q.back(), d) - coord(q.front(), d);
    if (period > std::fabs(travel) + kBoundaryParamTolerance) {
      const double c = coord(q.front(), d) + (travel < 0.0 ? -period : period);
      q.push_back(at(q.front(), c));
    }
    return q;
  }
  const std::size_t k = *jump;
  const double jump_size = coord(q[k + 1], d) - coord(q[k], d);
  const PeriodicAxis axis = periodic_axis(surface, d);
  const double s0 = axis.bounded ? axis.start : 0.0;
  const double a = coord(q[k], d);
  const double b = coord(q[k + 1], d);
  double lo = std::floor((std::min(a, b) - s0) / period) * period + s0;
  // The jump's ends lie within a few periods of each other; the guard only
  // stops an endless rise towards an infinite end.
  constexpr int kMaxSeamSteps = 1 << 20;
  for (int steps = 0; steps < kMaxSeamSteps && std::max(a, b) > lo + period + kBoundaryParamTolerance; ++steps) lo += period;
  const double hi = lo + period;
  Points chain;
  chain.reserve(n1 + 2);
  chain.push_back(at(q[k + 1], jump_size > 0.0 ? hi : lo));
  chain.insert(chain.end(), q.begin() + static_cast<std::ptrdiff_t>(k + 1), q.end());
  chain.insert(chain.end(), q.begin(), q.begin() + static_cast<std::ptrdiff_t>(k + 1));
  chain.push_back(at(q[k], jump_size > 0.0 ? lo : hi));
  return chain;
}

// Stage 4, the rectangle closure of one open chain: closed along the
// rectangle side to the left of its direction of travel. Nothing when a
// range end is open or the chain's ends coincide.
std::optional<Points> close_around_rectangle(Points h, double tolerance, SurfacePointCache& cache) {
  const auto rect = surface_rect(cache.surface());
  if (!rect) return std::nullopt;
  const ParameterPoint first = h.front();
  const ParameterPoint last = h.back();
  ParamAxis shift = ParamAxis::U;
  core::Point2 c1;
  core::Point2 c2;
  if (first.u < last.u - kBoundaryParamTolerance) {
    c1 = {rect->u_max, rect->v_max};
    c2 = {rect->u_min, rect->v_max};
  } else if (last.u < first.u - kBoundaryParamTolerance) {
    c1 = {rect->u_min, rect->v_min};
    c2 = {rect->u_max, rect->v_min};
  } else if (first.v < last.v - kBoundaryParamTolerance) {
    shift = ParamAxis::V;
    c1 = {rect->u_min, rect->v_max};
    c2 = {rect->u_min, rect->v_min};
  } else if (last.v < first.v - kBoundaryParamTolerance) {
    shift = ParamAxis::V;
    c1 = {rect->u_max, rect->v_min};
    c2 = {rect->u_max, rect->v_max};
  } else {
    return std::nullopt;
  }
  if (shift == ParamAxis::U) {
    rotate_loop_at_seam(h, ParamAxis::U, rect->u_min, rect->u_max);
  } else {
    rotate_loop_at_seam(h, ParamAxis::V, rect->v_min, rect->v_max);
  }
  const core::Point2 start = uv(h.front());
  const core::Point2 end = uv(h.back());
  append_segment(h, end, c1, tolerance, cache);
  append_segment(h, c1, c2, tolerance, cache);
  append_segment(h, c2, start, tolerance, cache);
  return h;
}

// Stage 4, the pole closure of one chain that goes once around in d:
// closed along the line of the other direction where the surface collapses
// to a point. Nothing when no such line is found.
std::optional<Points> close_through_pole(const Points& h, ParamAxis d, double tolerance, SurfacePointCache& cache) {
  const geometry::Surface& surface = cache.surface();
  const ParamAxis o = other(d);
  double sum = 0.0;
  for (const auto& p : h) sum += coord(p, o);
  const double mean = sum / static_cast<double>(h.size());
  const double first = coord(h.front(), d);
  const double l0 = derivative_length(surface, d, uv_of(d, first, mean));
  if (!std::isfinite(l0)) return std::nullopt;
  double pole = mean;
  if (l0 > kBoundaryParamTolerance) {
    const PeriodicAxis across = periodic_axis(surface, o);
    const double length = std::fabs(across.end - across.start);
    const double step = across.bounded && std::isfinite(length) && length > kBoundaryParamTolerance ? length : kDefaultPoleStep;
    const auto down = find_pole_line(d, first, mean, l0, surface, -step);
    const auto up = find_pole_line(d, first, mean, l0, surface, step);
    std::optional<PoleLine> best = down;
    if (up && (!best || up->derivative_length < best->derivative_length ||
               (up->derivative_length == best->derivative_length && up->distance < best->distance))) {
      best = up;
    }
    if (!best) return std::nullopt;
    pole = best->pole;
  }
  const core::Point2 a = uv_of(d, coord(h.front(), d), pole);
  const core::Point2 b = uv_of(d, coord(h.back(), d), pole);
  Points loop = h;
  append_segment(loop, uv(h.back()), b, tolerance, cache);
  append_segment(loop, b, a, tolerance, cache);
  append_segment(loop, a, uv(h.front()), tolerance, cache);
  return loop;
}

// Two chains that go once around in d at constant positions across it, a
// travelling with sign s along d and b the other way, bound two bands when
// the direction across is periodic too (a torus): the band between them on
// one side, and the one that runs the other way round over the seam. The
// face lies on the left of its wires in (u, v) (counter-clockwise seen
// along the surface normal), so b is moved by whole periods across to the
// side of a that its travel leaves on its left: then the joined loop runs
// counter-clockwise around that band.
void place_band_on_left(const Points& a, Points& b, ParamAxis d, double s, const geometry::Surface& surface) {
  const ParamAxis o = other(d);
  const PeriodicAxis across = periodic_axis(surface, o);
  if (!across.periodic || !(across.period > 0.0)) return;
  if (span(a, o) > kBoundaryParamTolerance || span(b, o) > kBoundaryParamTolerance) return;
  const double oa = coord(a.front(), o);
  const double ob = coord(b.front(), o);
  if (!std::isfinite(oa) || !std::isfinite(ob)) return;
  double r = std::fmod(ob - oa, across.period);
  if (r < 0.0) r += across.period;
  // Chains on one line (or a whole period apart) bound no band.
  if (r <= kBoundaryParamTolerance || r >= across.period - kBoundaryParamTolerance) return;
  // Left of travel +u is +v, left of travel +v is -u.
  const double left = d == ParamAxis::U ? s : -s;
  const double target = left > 0.0 ? oa + r : oa + r - across.period;
  const double shift = target - ob;
  if (shift == 0.0) return;
  for (auto& p : b) coord(p, o) += shift;
}

// The signed travel along d of an open chain that goes once around the
// surface there: its ends one period apart along d and level across it (a
// wire around a pole of a sphere, carried without a jump, runs so from the
// vertex it starts at). None for any other chain.
std::optional<double> travel_once_around(const Points& chain, ParamAxis d, const geometry::Surface& surface) {
  if (chain.size() < 2) return std::nullopt;
  const PeriodicAxis axis = periodic_axis(surface, d);
  if (!axis.periodic) return std::nullopt;
  const double travel = coord(chain.back(), d) - coord(chain.front(), d);
  if (!(std::fabs(std::fabs(travel) - axis.period) <= kBoundaryParamTolerance)) return std::nullopt;
  if (!(std::fabs(coord(chain.back(), other(d)) - coord(chain.front(), other(d))) <= kBoundaryParamTolerance)) {
    return std::nullopt;
  }
  return travel;
}

// Walks a chain that goes once around d (by `travel`, plus or minus one
// period) again from its point nearest the line of coordinate `line` along
// d (whole periods apart counting as one line): from that point to its end,
// on from its second point one period further, to that point one period
// further. No point is added: the chain keeps the points its edges share
// with the neighbouring faces.
void recut_once_around(Points& chain, ParamAxis d, double travel, double line, SurfacePointCache& cache) {
  const double period = std::fabs(travel);
  const std::size_t n = chain.size();
  std::size_t nearest = 0;
  double least = kInf;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double off = std::fabs(std::remainder(coord(chain[i], d) - line, period));
    // Strictly nearer: the earlier point keeps a tie, the start first.
    if (off < least) {
      least = off;
      nearest = i;
    }
  }
  if (nearest == 0) return;
  Points out(chain.begin() + static_cast<std::ptrdiff_t>(nearest), chain.end());
  // The chain's last point is its first one period further: the walk goes
  // on from the second.
  for (std::size_t i = 1; i <= nearest; ++i) {
    const core::Point2 moved = uv_of(d, coord(chain[i], d) + travel, coord(chain[i], other(d)));
    out.push_back(cache.point(moved.x, moved.y));
  }
  chain = std::move(out);
}

// Stage 4 with two open chains: joined into one loop by two segments, after
// both are laid along the same seam (two chains around the surface) or
// brought next to each other.
Points join_two_chains(Points a, Points b, double tolerance, SurfacePointCache& cache) {
  const geometry::Surface& surface = cache.surface();
  bool unwrapped = false;
  const auto fa = full_period_chain(a, surface);
  const auto fb = full_period_chain(b, surface);
  if (fa && fb && fa->direction == fb->direction && std::fabs(fa->period - fb->period) <= kBoundaryParamTolerance) {
    const ParamAxis d = fa->direction;
    if (const auto s = loop_direction_sign(a, d)) {
      const auto own_b = loop_direction_sign(b, d);
      const bool first = unwrap_seam_chain(a, cache, d, fa->period, coord(a.front(), d), *s);
      const bool second = unwrap_seam_chain(b, cache, d, fa->period, coord(a.back(), d), -*s);
      unwrapped = first && second;
      // Wires that run opposite ways around say which band between them is
      // the face: the one on their left.
      if (unwrapped && own_b && *own_b == -*s) place_band_on_left(a, b, d, *s, surface);
    }
  }
  if (!unwrapped) {
    // Two chains that each go once around the surface along one direction
    // (the rims of a band around a sphere's pole, not level across it) start
    // next to one line first, a's start: the segments joining them, one
    // period apart, then cross the band where a starts. Joined from where
    // each one started, a segment could run along the band for most of a
    // period and across the chains (a ball's piece with a cap cut out of it
    // was meshed 0.13 too large in 4.61).
    for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
      if (!travel_once_around(a, d, surface)) continue;
      if (const auto travel_b = travel_once_around(b, d, surface)) {
        recut_once_around(b, d, *travel_b, coord(a.front(), d), cache);
        break;
      }
    }
    const auto open_along = [](const Points& c, ParamAxis d) {
      return std::fabs(coord(c.front(), d) - coord(c.back(), d)) > kBoundaryParamTolerance;
    };
    std::optional<ParamAxis> align;
    if (open_along(a, ParamAxis::U) && open_along(b, ParamAxis::U)) {
      align = ParamAxis::U;
    } else if (open_along(a, ParamAxis::V) && open_along(b, ParamAxis::V)) {
      align = ParamAxis::V;
    }
    if (align) {
      const PeriodicAxis axis = periodic_axis(surface, *align);
      if (axis.periodic) {
        align_loop_period(a, b, *align);
      } else if (axis.bounded) {
        rotate_loop_at_seam(a, *align, axis.start, axis.end);
        rotate_loop_at_seam(b, *align, axis.start, axis.end);
      }
    }
  }
  const auto d2 = [](const ParameterPoint& p, const ParameterPoint& q) {
    return (p.u - q.u) * (p.u - q.u) + (p.v - q.v) * (p.v - q.v);
  };
  if (d2(b.front(), a.front()) + d2(a.back(), b.back()) + kBoundaryParamTolerance <
      d2(b.back(), a.front()) + d2(a.back(), b.front())) {
    std::reverse(b.begin(), b.end());
  }
  Points loop = std::move(a);
  const core::Point2 a_first = uv(loop.front());
  append_segment(loop, uv(loop.back()), uv(b.front()), tolerance, cache);
  const core::Point2 b_last = uv(b.back());
  loop.insert(loop.end(), b.begin(), b.end());
  append_segment(loop, b_last, a_first, tolerance, cache);
  return loop;
}

// The last stage: each wire is carried into the surface's range on its own,
// by its own mean, so a hole next to the seam can land one period away from
// an outer loop that straddles the seam (a blend that joins the two faces on
// either side of a turned surface's seam, with a slot's rim across it): the
// hole then lies outside the domain and the face is meshed over it. A loop
// whose range along a periodic direction lies outside the outer loop's is
// moved by the whole periods that bring it inside; one that already
// overlaps the outer loop's range, or that no whole period brings inside,
// stays where it is. The points keep their 3D points (the same surface
// points, a period apart).
void place_holes_in_outer_period(std::vector<BoundaryLoop>& loops, std::size_t outer,
                                 const geometry::Surface& surface) {
  if (loops.size() < 2) return;
  for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
    const PeriodicAxis axis = periodic_axis(surface, d);
    if (!axis.periodic || !(axis.period > 0.0)) continue;
    const auto range = [&](const BoundaryLoop& l) {
      double lo = kInf;
      double hi = -kInf;
      for (const auto& p : l) {
        lo = std::min(lo, coord(p, d));
        hi = std::max(hi, coord(p, d));
      }
      return std::pair{lo, hi};
    };
    const auto [outer_lo, outer_hi] = range(loops[outer]);
    if (!std::isfinite(outer_lo) || !std::isfinite(outer_hi)) continue;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (i == outer) continue;
      const auto [lo, hi] = range(loops[i]);
      if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
      if (hi >= outer_lo - kBoundaryParamTolerance && lo <= outer_hi + kBoundaryParamTolerance) continue;
      const double turns = std::round(((outer_lo + outer_hi) - (lo + hi)) * 0.5 / axis.period);
      const double shift = turns * axis.period;
      if (turns == 0.0 || !(lo + shift >= outer_lo - kBoundaryParamTolerance) ||
          !(hi + shift <= outer_hi + kBoundaryParamTolerance)) {
        continue;
      }
      for (auto& p : loops[i]) coord(p, d) += shift;
    }
  }
}

}  // namespace

PeriodicAxis periodic_axis(const geometry::Surface& surface, ParamAxis direction) {
  const AngleDirections angles = surface_angle_directions(surface);
  const auto ranges = geometry::surface_parameter_range_in_geometry(surface);
  const geometry::ParameterRange& range = direction == ParamAxis::U ? ranges.first : ranges.second;
  PeriodicAxis axis;
  axis.periodic = direction == ParamAxis::U ? angles.u : angles.v;
  axis.bounded = range.first.kind != geometry::ParameterBound::Kind::Unbounded &&
                 range.second.kind != geometry::ParameterBound::Kind::Unbounded;
  if (axis.bounded) {
    axis.start = range.first.value;
    axis.end = range.second.value;
  }
  return axis;
}

std::optional<FullPeriod> full_period_loop(const std::vector<ParameterPoint>& points,
                                           const geometry::Surface& surface) {
  if (points.size() <= 3 || !ends_meet(points)) return std::nullopt;
  return full_period(points, surface);
}

std::optional<FullPeriod> full_period_chain(const std::vector<ParameterPoint>& points,
                                            const geometry::Surface& surface) {
  if (points.size() < 2) return std::nullopt;
  return full_period(points, surface);
}

std::optional<RebasedLoop> rebase_periodic_loop(const std::vector<ParameterPoint>& loop, SurfacePointCache& cache,
                                                ParamAxis direction, const PeriodicAxis& axis, std::size_t start) {
  auto out = walk_periodic_loop(loop, direction, axis, start);
  if (out) {
    for (auto& p : out->points) p = cache.point(p.u, p.v);
  }
  return out;
}

namespace {

std::optional<RebasedLoop> walk_periodic_loop(const Points& loop, ParamAxis direction, const PeriodicAxis& axis,
                                              std::size_t start) {
  if (loop.size() < 2 || start + 1 >= loop.size()) return std::nullopt;
  const std::size_t n1 = loop.size() - 1;
  const std::optional<ParamRange> range =
      axis.bounded ? std::optional<ParamRange>(ParamRange{axis.start, axis.end}) : std::nullopt;
  RebasedLoop out;
  out.points.reserve(n1);
  std::optional<double> previous;
  double lo = kInf;
  double hi = -kInf;
  for (std::size_t i = 0; i < n1; ++i) {
    ParameterPoint p = loop[(start + i) % n1];
    const auto c = fit_parameter_to_domain(previous, true, range, coord(p, direction), axis.period);
    if (!c || !std::isfinite(*c)) return std::nullopt;
    coord(p, direction) = *c;
    previous = *c;
    lo = std::min(lo, *c);
    hi = std::max(hi, *c);
    out.points.push_back(p);
  }
  out.span = hi - lo;
  return out;
}

}  // namespace

std::optional<PoleLine> find_pole_line(ParamAxis direction, double first, double mean, double mean_length,
                                       const geometry::Surface& surface, double step) {
  const double l1 = derivative_length(surface, direction, uv_of(direction, first, mean + step));
  if (!std::isfinite(l1)) return std::nullopt;
  const double slope = (l1 - mean_length) / step;
  if (std::fabs(slope) <= kBoundaryParamTolerance) return std::nullopt;
  const double m = mean - mean_length / slope;
  const double lm = derivative_length(surface, direction, uv_of(direction, first, m));
  if (!std::isfinite(lm) || !std::isfinite(m)) return std::nullopt;
  if (!(lm <= std::max(mean_length * kBoundaryParamTolerance, kBoundaryParamTolerance))) return std::nullopt;
  return PoleLine{lm, std::fabs(m - mean), m};
}

bool unwrap_seam_chain(std::vector<ParameterPoint>& chain, SurfacePointCache& cache, ParamAxis direction,
                       double period, double seam, double sign) {
  if (chain.size() < 2) return false;
  const double own = coord(chain.front(), direction) > coord(chain.back(), direction) ? -1.0 : 1.0;
  if (own != sign) std::reverse(chain.begin(), chain.end());
  const ParameterPoint f = chain.front();
  Points wrapped(chain.begin(), chain.end() - 1);
  for (auto& p : wrapped) {
    double& w = coord(p, direction);
    if (sign < 0.0) {
      double r = std::fmod(seam - w, period);
      if (r < 0.0) r += period;
      w = seam - r;
    } else {
      double r = std::fmod(w - seam, period);
      if (r < 0.0) r += period;
      w = seam + r;
    }
  }
  const bool descending = sign < 0.0;
  std::stable_sort(wrapped.begin(), wrapped.end(), [&](const ParameterPoint& a, const ParameterPoint& b) {
    return descending ? core::total_order_less(coord(b, direction), coord(a, direction))
                      : core::total_order_less(coord(a, direction), coord(b, direction));
  });
  const double far = seam + sign * period;
  Points out;
  out.reserve(wrapped.size() + 2);
  const auto moved = [&](double value) {
    const core::Point2 p = uv_of(direction, value, coord(f, other(direction)));
    return cache.point(p.x, p.y);
  };
  out.push_back(moved(seam));
  for (const auto& p : wrapped) {
    const double w = coord(p, direction);
    if (std::fabs(w - seam) > kBoundaryParamTolerance && std::fabs(w - far) > kBoundaryParamTolerance) out.push_back(p);
  }
  out.push_back(moved(far));
  chain = std::move(out);
  return true;
}

SurfacePointCache::SurfacePointCache(const geometry::Surface& surface) : surface_(surface) {
  for (const ParamAxis d : {ParamAxis::U, ParamAxis::V}) {
    const PeriodicAxis axis = periodic_axis(surface, d);
    Wrap& wrap = d == ParamAxis::U ? wrap_u_ : wrap_v_;
    wrap.periodic = axis.periodic;
    wrap.start = axis.bounded && std::isfinite(axis.start) ? axis.start : 0.0;
    wrap.period = axis.period;
  }
}

double SurfacePointCache::Wrap::operator()(double c) const {
  if (!periodic || !std::isfinite(c)) return c;
  double w = c - std::floor((c - start) / period) * period;
  // Rounding can land a value just below the start on the period's end.
  if (w >= start + period) w -= period;
  return std::isfinite(w) ? w : c;
}

namespace {

constexpr std::size_t kLeastCacheSlots = 64;

std::size_t key_hash(const std::pair<std::uint64_t, std::uint64_t>& k) {
  std::uint64_t h = k.first * 0x9E3779B97F4A7C15ull;
  h ^= k.second + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  // The table takes the low bits: mix the high ones down.
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

}  // namespace

void SurfacePointCache::reserve(std::size_t n) {
  entries_.reserve(n);
  if (n > slots_.size() / 2) grow(n);
}

void SurfacePointCache::grow(std::size_t least_keys) {
  if (least_keys >= kEmptySlot) throw core::KernelFault("surface point cache is too large");
  std::size_t size = std::max(kLeastCacheSlots, slots_.size());
  while (size / 2 < least_keys) size *= 2;
  if (size == slots_.size()) return;
  slots_.assign(size, kEmptySlot);
  for (std::size_t e = 0; e < entries_.size(); ++e) slot_of(entries_[e].key) = static_cast<std::uint32_t>(e);
}

std::uint32_t& SurfacePointCache::slot_of(const Key& key) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key_hash(key) & mask;; i = (i + 1) & mask) {
    std::uint32_t& s = slots_[i];
    if (s == kEmptySlot || entries_[s].key == key) return s;
  }
}

std::pair<std::uint64_t, std::uint64_t> SurfacePointCache::key(double u, double v) const {
  return {std::bit_cast<std::uint64_t>(wrap_u_(u)), std::bit_cast<std::uint64_t>(wrap_v_(v))};
}

std::uint32_t& SurfacePointCache::slot_with_room(const Key& key) {
  if (entries_.size() + 1 > slots_.size() / 2) grow(entries_.size() + 1);
  return slot_of(key);
}

ParameterPoint SurfacePointCache::point(double u, double v) {
  const auto k = key(u, v);
  std::uint32_t& slot = slot_with_room(k);
  if (slot == kEmptySlot) {
    slot = static_cast<std::uint32_t>(entries_.size());
    // The key holds the wrapped coordinates' bits.
    entries_.push_back({k, geometry::surface_subs(surface_, std::bit_cast<double>(k.first),
                                                  std::bit_cast<double>(k.second))});
  }
  const core::Point3& x = entries_[slot].point;
  return {u, v, x.x, x.y, x.z};
}

void SurfacePointCache::remember(const ParameterPoint& p) {
  const auto k = key(p.u, p.v);
  std::uint32_t& slot = slot_with_room(k);
  if (slot != kEmptySlot) return;
  slot = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({k, core::Point3{p.x, p.y, p.z}});
}

std::vector<ParameterPoint> divide_parameter_segment(core::Point2 start, core::Point2 end, double tolerance,
                                                     SurfacePointCache& cache) {
  // A segment is divided from its lower end in the cache's key order, so
  // that the two copies of a seam line, one period apart and walked in
  // opposite directions, get the same points.
  const auto k0 = cache.key(start.x, start.y);
  const auto k1 = cache.key(end.x, end.y);
  const core::Point2 wrapped0{std::bit_cast<double>(k0.first), std::bit_cast<double>(k0.second)};
  const core::Point2 wrapped1{std::bit_cast<double>(k1.first), std::bit_cast<double>(k1.second)};
  const int by_u = core::total_order_compare(wrapped1.x, wrapped0.x);
  const bool reversed = by_u < 0 || (by_u == 0 && core::total_order_less(wrapped1.y, wrapped0.y));
  const core::Point2 from = reversed ? end : start;
  const core::Point2 to = reversed ? start : end;
  // Both ends are taken as given (the formula could miss `to` by an ulp at
  // t = 1), so that segments meeting at a corner share its exact (u, v).
  const auto at = [&](double t) {
    if (t == 0.0) return from;
    if (t == 1.0) return to;
    return core::Point2{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)};
  };
  const auto on_surface = [&](double t) {
    const core::Point2 q = at(t);
    const ParameterPoint p = cache.point(q.x, q.y);
    return core::Point3{p.x, p.y, p.z};
  };
  const auto division = geometry::parameter_division<core::Point3>(on_surface, {0.0, 1.0}, tolerance);
  std::vector<ParameterPoint> out;
  out.reserve(division.parameters.size());
  for (const double t : division.parameters) {
    const core::Point2 q = at(t);
    out.push_back(cache.point(q.x, q.y));
  }
  if (reversed) std::reverse(out.begin(), out.end());
  return out;
}

namespace {

// Consecutive points of a carried wire at the very same (u, v) are one point
// of its loop: points taken on a pole line one after another (two ends of
// edges within the tolerance of a cone's apex) come out so, each with its
// own position, and a jump along the line is read from the points on either
// side of it. The first of them stays.
void drop_repeated_parameters(ParameterPolyline& line) {
  const auto same = [](const ParameterPoint& a, const ParameterPoint& b) { return a.u == b.u && a.v == b.v; };
  line.erase(std::unique(line.begin(), line.end(), same), line.end());
}

}  // namespace

BoundaryLoops build_boundary_loops(std::vector<ParameterPolyline> polylines, const geometry::Surface& surface,
                                   double chord_tolerance) {
  for (auto& line : polylines) drop_repeated_parameters(line);
  SurfacePointCache cache(surface);
  std::size_t carried = 0;
  for (const auto& line : polylines) carried += line.size();
  cache.reserve(carried);
  // The carried points keep their 3D points: a point made later at the same
  // (u, v), or one whole period away, takes the carried one.
  for (const auto& line : polylines) {
    for (const auto& p : line) cache.remember(p);
  }
  std::vector<BoundaryLoop> closed;
  std::vector<Points> open;
  for (auto& p : polylines) {
    if (p.empty()) continue;
    if (p.size() >= 4 && ends_meet(p) && !full_period_loop(p, surface)) repair_seam_jumps(p, cache);
    if (const auto around = full_period_loop(p, surface)) {
      p.pop_back();
      open.push_back(cut_full_period_loop(std::move(p), around->direction, around->period, cache));
    } else if (std::hypot(p.front().u - p.back().u, p.front().v - p.back().v) < kClosedLoopDistance) {
      p.pop_back();
      closed.push_back(std::move(p));
    } else if (auto loop = closed_through_pole(p, surface)) {
      closed.push_back(std::move(*loop));
    } else {
      open.push_back(std::move(p));
    }
  }
  // A closed loop whose points all lie on one line runs out along it and
  // back (a sliver face narrower than the tolerance): two edges between the
  // same two vertices, each within the chord tolerance of that chord, or a
  // band between two circles a hair apart whose arcs are each one chord
  // between corners on one parameter line (a seam meridian crossing both).
  // A loop left with fewer than two points is the same: a face narrower
  // than the tolerance around a pole has each of its corners taken on the
  // pole line at the angle of the one before, and with its repeated (u, v)
  // removed nothing of its loop is left but one point; or its loop runs along
  // the pole line, out along a meridian and back. Such a loop encloses
  // nothing in any frame, and a face bounded by nothing else has an empty
  // domain; taken for a hole it would leave the whole surface to the face.
  // Only a seam traced out and back at more than its ends, over the
  // surface's whole range, bounds the whole surface.
  const std::size_t loops_before = closed.size();
  std::erase_if(closed, [](const Points& l) { return l.size() < 2; });
  for (auto& l : closed) turn_pole_jumps_left(l, surface);
  std::erase_if(open, [](const Points& c) { return c.size() < 2; });
  std::erase_if(closed, [&](const Points& l) {
    return (on_one_line(l) || retraces_itself(l)) && (l.size() == 2 || !along_whole_seam(l, surface));
  });
  if (closed.size() < loops_before && closed.empty() && open.empty()) return BoundaryLoops{};

  if (open.size() == 1) {
    std::optional<Points> loop;
    if (const auto around = full_period_chain(open[0], surface)) {
      loop = close_through_pole(open[0], around->direction, chord_tolerance, cache);
    }
    if (!loop) loop = close_around_rectangle(std::move(open[0]), chord_tolerance, cache);
    if (loop) closed.push_back(std::move(*loop));
  } else if (open.size() == 2) {
    closed.push_back(join_two_chains(std::move(open[0]), std::move(open[1]), chord_tolerance, cache));
  }
  open.clear();

  if (closed.size() == 1 && !(loop_signed_area(closed[0]) > 0.0)) std::reverse(closed[0].begin(), closed[0].end());
  const bool has_ccw = std::any_of(closed.begin(), closed.end(), [](const Points& l) { return loop_signed_area(l) > 0.0; });
  if (!has_ccw) {
    if (const auto rect = surface_rect(surface)) {
      Points loop;
      const core::Point2 corners[] = {
          {rect->u_min, rect->v_min}, {rect->u_max, rect->v_min}, {rect->u_max, rect->v_max}, {rect->u_min, rect->v_max}};
      for (int i = 0; i < 4; ++i) append_segment(loop, corners[i], corners[(i + 1) % 4], chord_tolerance, cache);
      closed.push_back(std::move(loop));
    }
  }
  const std::size_t outer = orient_boundary_loops(closed);
  place_holes_in_outer_period(closed, outer, surface);
  return BoundaryLoops(std::move(closed));
}

}  // namespace lv::meshing
