#include "kernel/meshing/boundary_projection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <variant>

#include "kernel/core/golden_search.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_poles.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/diagnostics.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::meshing {
namespace {

constexpr double kParamTolerance = 1e-6;
// A pole end is taken for a point the search misses closer than 1e-3 to it
// (squared 1e-6).
constexpr double kPoleDistance2 = 1e-6;
// Along an open range a pole end is probed at two points one parameter unit
// apart.
constexpr double kPoleProbeStep = 1.0;
// A point off the surface by this share of its foot's distance from a pole
// line's image or more has an angle about the pole uncertain by about as
// many radians.
constexpr double kUncertainAngle = 0.01;
// A pole where the surface leaves it in a direction off the plane of two
// others by this sine or more is a singular point, an apex.
constexpr double kSingularPoleSpread = 1e-3;
// Inside a bounded range, pole lines are looked for at this many intervals
// and narrowed down by this many golden sections (to 1e-13 of an interval).
constexpr std::size_t kInteriorPoleSamples = 32;
constexpr int kInteriorPoleSections = 64;
// A sample's length is narrowed down only when it is at most this many
// times its fall from a neighbour.
constexpr double kPoleFall = 2.0;
constexpr std::size_t kDiagnosticDivisions = 96;
constexpr std::size_t kDiagnosticNewtonSteps = 100;
constexpr double kEdgeDistance = 1e-9;
constexpr const char* kDebugSwitch = "KN_DEBUG_BOUNDARY_PROJECTION";

bool debug_enabled() { return core::env_switch(kDebugSwitch); }

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Fixed notation with `digits` decimals; "NaN" for not-a-number.
std::string fixed(double x, int digits) {
  if (std::isnan(x)) return "NaN";
  return fmt::format("{:.{}f}", x, digits);
}

std::string fixed9(double x) { return fixed(x, 9); }

std::string uv_text(std::optional<core::Point2> uv) {
  if (!uv) return "none";
  return fmt::format("({},{})", fixed9(uv->x), fixed9(uv->y));
}

double& coordinate(core::Point2& p, int axis) { return axis == 0 ? p.x : p.y; }
double coordinate(const core::Point2& p, int axis) { return axis == 0 ? p.x : p.y; }

double point_distance(const geometry::Surface& surface, core::Point2 uv, const core::Point3& p) {
  return core::magnitude(geometry::surface_subs(surface, uv.x, uv.y) - p);
}

using PoleTest = ProjectionAttempt::PoleTest;

PoleTest pole_test_of(ProjectionAttempt& a, const geometry::SurfacePoleTest::Reading& r, double u, double v) {
  if (!(r.reads_u && r.reads_v)) a.partial_readings = true;
  return {true, u, v, r.lines.along_u, r.lines.along_v, r.reads_u, r.reads_v};
}

PoleTest evaluate_pole_test(ProjectionAttempt& a, double u, double v) {
  const auto& kind = static_cast<const geometry::Surface::variant&>(a.surface);
  // A NURBS net gives both partials from one evaluation (each with the bits
  // of its own). The point is the next point's hint, so the evaluation goes
  // on to second order (the same first partials), which that point's search
  // starts with.
  if (const auto* net = std::get_if<geometry::NurbsSurface>(&kind)) {
    const geometry::NetFirstAndSecondDerivatives e = geometry::nurbs_surface_first_and_second_ders(*net, u, v);
    a.second = geometry::KnownSecondDerivatives{net, {u, v}, e.second};
    const geometry::PoleLines lines = geometry::vanishing_partials(e.first.uder, e.first.vder, kParamTolerance);
    return {true, u, v, lines.along_u, lines.along_v};
  }
  if (!a.poles) a.poles.emplace(a.surface, kParamTolerance);
  return pole_test_of(a, a.poles->reading(u, v), u, v);
}

// Whether the surface's partials vanish at (u, v), taken from the attempt's
// last two tests when one was made at exactly the bits of the parameters its
// answer was read from: the evaluation is a function of them alone.
[[gnu::always_inline]] inline PoleTest pole_test(ProjectionAttempt& a, double u, double v) {
  auto& tests = a.pole_tests;
  // A plane's partials are its two edge vectors whatever the parameters:
  // the first test stands for every other.
  if (std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(a.surface))) {
    if (!tests[0].known) tests[0] = evaluate_pole_test(a, u, v);
    return tests[0];
  }
  const auto same = [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
  // Most hits are at the very parameters (a point's own test read again by
  // its step, then by the next point); a test that read one parameter alone
  // is looked for after those.
  for (const PoleTest& t : tests) {
    if (t.known && same(t.u, u) && same(t.v, v)) return t;
  }
  const auto answers = [&](const PoleTest& t, double x, double y) {
    return t.known && (!t.reads_u || same(t.u, x)) && (!t.reads_v || same(t.v, y));
  };
  if (a.partial_readings) {
    for (const PoleTest& t : tests) {
      if (answers(t, u, v)) return t;
    }
  }
  // The older test gives way, unless it is the previous point's: a point's
  // own test is followed by its step from the previous point, which reads
  // that one's, so it is kept. (Evicting it made each later point test its
  // previous one afresh once a miss had put the two out of order.)
  const bool older_is_previous = a.previous && answers(tests[1], a.previous->x, a.previous->y);
  if (!older_is_previous) tests[1] = tests[0];
  tests[0] = evaluate_pole_test(a, u, v);
  return tests[0];
}

std::size_t vertex_index(const ProjectionAttempt& a) { return a.n == 0 ? 0 : (a.start + a.k) % a.n; }

void report_rescue(const ProjectionAttempt& a, std::string_view rung, core::Point2 uv, const core::Point3& p) {
  if (!debug_enabled()) return;
  write_line(fmt::format("BPROJ_RESCUE face={} attempt={} vertex={}/{} {}uv=({},{}) residual={} tolerance={}\n",
                         current_face_label(), a.label, vertex_index(a), a.n, rung, fixed9(uv.x), fixed9(uv.y),
                         fixed9(point_distance(a.surface, uv, p)), fixed9(a.chord_tolerance)));
}

// The point's known parameters that the first pass may take in place of a
// search: inside the surface's range along a direction that is an angle or
// closes on itself (a copy a period away is one the search never gives and
// the seam snapping does not bring back), and lifted onto the point within
// the model tolerance, the tolerance within which the first pass accepts a
// foot point of its own. Along an open direction the parameters may lie past
// the range's end, as the search's answers may.
std::optional<core::Point2> known_parameters(ProjectionAttempt& a, const core::Point3& p) {
  if (!takes_known_parameters(a.settings)) return std::nullopt;
  const std::size_t index = vertex_index(a);
  if (index >= a.known->size()) return std::nullopt;
  if (!a.domain) a.domain = surface_domain(a.surface);
  const SurfaceDomain& d = *a.domain;
  const auto inside = [](bool bounded, const std::optional<BoundedRange>& r, double c) {
    return std::isfinite(c) && (!bounded || !r || (r->lo - kParamTolerance <= c && c <= r->hi + kParamTolerance));
  };
  constexpr int kKnownMissesInARow = 2;
  for (std::size_t slot = 0; slot < 2; ++slot) {
    const core::Point2 uv = (*a.known)[index].uv[slot];
    if (a.known_misses[slot] >= kKnownMissesInARow) continue;
    if (!inside(d.angles.u || a.closed.u.closed, d.ranges.u, uv.x) ||
        !inside(d.angles.v || a.closed.v.closed, d.ranges.v, uv.y)) {
      continue;
    }
    // A NURBS net's point comes with its partials, the bits its pole test
    // reads (evaluate_pole_test): the test of the parameters taken is kept.
    const auto& kind = static_cast<const geometry::Surface::variant&>(a.surface);
    const auto* net = std::get_if<geometry::NurbsSurface>(&kind);
    if (!net) {
      // A surface of revolution's point comes from the profile evaluation
      // its pole test reads: that test is kept too.
      if (std::holds_alternative<geometry::RevolutionSurface>(kind) && !a.poles) {
        a.poles.emplace(a.surface, kParamTolerance);
      }
      if (const auto shared = std::holds_alternative<geometry::RevolutionSurface>(kind)
                                  ? a.poles->point_and_reading(uv.x, uv.y)
                                  : std::nullopt) {
        if (!(core::magnitude(shared->point - p) <= a.settings.model_tolerance)) {
          ++a.known_misses[slot];
          continue;
        }
        a.known_misses[slot] = 0;
        a.pole_tests[1] = a.pole_tests[0];
        a.pole_tests[0] = pole_test_of(a, shared->reading, uv.x, uv.y);
        return uv;
      }
      if (!(point_distance(a.surface, uv, p) <= a.settings.model_tolerance)) {
        ++a.known_misses[slot];
        continue;
      }
      a.known_misses[slot] = 0;
      return uv;
    }
    const geometry::RationalFirstDerivatives e = geometry::nurbs_surface_first_ders(*net, uv.x, uv.y);
    if (!(core::magnitude(e.point - p) <= a.settings.model_tolerance)) {
      ++a.known_misses[slot];
      continue;
    }
    a.known_misses[slot] = 0;
    const geometry::PoleLines lines = geometry::vanishing_partials(e.uder, e.vder, kParamTolerance);
    a.pole_tests[1] = a.pole_tests[0];
    a.pole_tests[0] = PoleTest{true, uv.x, uv.y, lines.along_u, lines.along_v};
    return uv;
  }
  return std::nullopt;
}

// Whether pole lines inside the bounded range along `axis` (lines across
// it, along the other direction) are looked for on the surface: not on a
// plane or a ball (whose poles are the ends of its polar angle), nor where
// the pole test shows the partial along those lines surely moving over the
// whole box (a torus whose tube keeps off its axis, a profile whose points
// or control points keep off it, a net whose rows cannot collapse). The
// test's answers for both directions are taken at the first asking and kept
// in `clear` (a net's pieces are formed once for both).
bool may_have_interior_poles(ProjectionAttempt& a, const SurfaceRanges& ranges, int axis,
                             std::optional<std::array<bool, 2>>& clear) {
  const auto& kind = static_cast<const geometry::Surface::variant&>(a.surface);
  if (std::holds_alternative<geometry::Plane>(kind) || std::holds_alternative<geometry::SphericalSurface>(kind)) {
    return false;
  }
  if (!a.poles) a.poles.emplace(a.surface, kParamTolerance);
  if (a.poles->none_anywhere()) return false;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const BoundedRange u = ranges.u.value_or(BoundedRange{-kInfinity, kInfinity});
  const BoundedRange v = ranges.v.value_or(BoundedRange{-kInfinity, kInfinity});
  if (!clear) clear = a.poles->no_lines_within_each(u.lo, u.hi, v.lo, v.hi);
  // Lines across the range along u run along v, and the other way round.
  return !(*clear)[axis == 1 ? 0 : 1];
}

// The pole lines of the surface, found when the attempt first asks for
// them: along each bounded range, an end whose points a third and two
// thirds along the other range (one parameter unit apart where that is
// open) are one point, and a coordinate inside the range where they are (a
// profile that crosses its axis mid-range: a double cone's apex, a turned
// profile through the axis). Inside the range the vector between the two
// points is affine in a revolved line's parameter and its nearest approach
// to zero is taken in closed form; on other surfaces its length is sampled,
// and each sample nearer than both its neighbours is narrowed down between
// them by golden sections. A surface of revolution is searched across its
// profile only. The line is taken where its two points are then one.
const std::vector<ProjectionAttempt::PoleEnd>& pole_ends(ProjectionAttempt& a) {
  if (a.pole_ends) return *a.pole_ends;
  std::vector<ProjectionAttempt::PoleEnd> ends;
  const SurfaceRanges ranges = surface_bounded_ranges(a.surface);
  // A surface of revolution's pole lines run along its angle, across its
  // profile; the distance between two points of a revolved line's is affine
  // in the profile's parameter.
  const auto& kind = static_cast<const geometry::Surface::variant&>(a.surface);
  const auto* turned = std::get_if<geometry::RevolutionSurface>(&kind);
  const bool revolution = turned != nullptr;
  const bool revolved_line =
      turned && std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(turned->entity.curve));
  if (!a.domain) a.domain = surface_domain(a.surface);
  const AngleDirections angles = a.domain->angles;
  std::optional<std::array<bool, 2>> clear;
  for (const int axis : {0, 1}) {
    const std::optional<BoundedRange>& range = axis == 0 ? ranges.u : ranges.v;
    if (!range) continue;
    const std::optional<BoundedRange>& other = axis == 0 ? ranges.v : ranges.u;
    const double t0 = other ? other->lo + (other->hi - other->lo) / 3.0 : 0.0;
    const double t1 = other ? other->lo + 2.0 * (other->hi - other->lo) / 3.0 : kPoleProbeStep;
    const auto at = [&](double c, double t) {
      return axis == 0 ? geometry::surface_subs(a.surface, c, t) : geometry::surface_subs(a.surface, t, c);
    };
    for (const double end : {range->lo, range->hi}) {
      const core::Point3 s = at(end, t0);
      if (same_point_within(s, at(end, t1))) ends.push_back({axis, end, s});
    }
    if (!(range->lo < range->hi)) continue;
    if (revolution && (axis == 0 ? angles.u : angles.v)) continue;
    if (!may_have_interior_poles(a, ranges, axis, clear)) continue;
    // The vector between the line's two points, and its length.
    const auto gap = [&](double c) { return at(c, t0) - at(c, t1); };
    const auto apart = [&](double c) { return core::magnitude(gap(c)); };
    std::vector<double> candidates;
    if (revolved_line) {
      // Affine in the profile's parameter: nearest the origin at one point.
      const core::Vector3 g0 = gap(range->lo);
      const core::Vector3 d = gap(range->hi) - g0;
      const double dd = core::dot(d, d);
      if (dd > 0.0) candidates.push_back(range->lo - core::dot(g0, d) / dd * (range->hi - range->lo));
    } else {
      const double step = (range->hi - range->lo) / static_cast<double>(kInteriorPoleSamples);
      std::array<double, kInteriorPoleSamples + 1> gaps{};
      for (std::size_t i = 0; i <= kInteriorPoleSamples; ++i) {
        gaps[i] = apart(range->lo + step * static_cast<double>(i));
      }
      for (std::size_t i = 1; i < kInteriorPoleSamples; ++i) {
        if (!(gaps[i] < gaps[i - 1] && gaps[i] <= gaps[i + 1])) continue;
        // Where the length comes to zero between the neighbours it falls to
        // this sample by at least as much as is left, about (a line's
        // length would by all of it); a smooth least length kept off zero
        // (the inner side of a turned arc) falls by far less.
        if (!(gaps[i] <= kPoleFall * std::max(gaps[i - 1] - gaps[i], gaps[i + 1] - gaps[i]))) continue;
        core::GoldenSearchRule rule;
        rule.max_steps = kInteriorPoleSections;
        candidates.push_back(core::golden_section_minimum(apart, range->lo + step * static_cast<double>(i - 1),
                                                          range->lo + step * static_cast<double>(i + 1), rule)
                                 .place);
      }
    }
    for (const double c : candidates) {
      if (!(range->lo + kParamTolerance < c && c < range->hi - kParamTolerance)) continue;
      const core::Point3 s = at(c, t0);
      if (same_point_within(s, at(c, t1))) ends.push_back({axis, c, s});
    }
  }
  a.pole_ends = std::move(ends);
  return *a.pole_ends;
}

// Whether the wire's straight step in (u, v) from the point before `p` (at
// `from`, whose position is `from_point`) to p's foot (u, v) strays from the
// straight line between the two positions by more than the chord tolerance
// at its middle: near a pole the step then swings around it through angles
// the wire does not take. None is known from a point on a pole line (the
// step from it runs along the line first).
bool step_swings(ProjectionAttempt& a, core::Point2 from, const core::Point3& from_point, const core::Point3& p,
                 double u, double v) {
  const PoleTest t = pole_test(a, from.x, from.y);
  if (t.along_u || t.along_v) return false;
  const core::Point3 middle = geometry::surface_subs(a.surface, (from.x + u) / 2.0, (from.y + v) / 2.0);
  const core::Point3 straight = from_point + (p - from_point) * 0.5;
  return core::magnitude(middle - straight) > a.chord_tolerance;
}

// Whether the surface leaves the pole line's image in directions that span
// more than a plane (a cone's apex, a profile crossing its axis at a slant),
// rather than in one tangent plane as a ball does at its poles: the partial
// across the line at three points along it (the ends of the first two
// thirds of its range, one parameter unit apart where that is open), the
// third's sine off the plane of the other two. None is known where two of
// them are parallel or one vanishes.
bool pole_is_singular(const ProjectionAttempt& a, const ProjectionAttempt::PoleEnd& pole) {
  const SurfaceRanges ranges = surface_bounded_ranges(a.surface);
  const std::optional<BoundedRange>& along = pole.axis == 0 ? ranges.v : ranges.u;
  const double lo = along ? along->lo : 0.0;
  const double third = along ? (along->hi - along->lo) / 3.0 : kPoleProbeStep;
  std::array<core::Vector3, 3> leave{};
  for (int i = 0; i < 3; ++i) {
    const double t = lo + third * static_cast<double>(i);
    leave[i] = pole.axis == 0 ? geometry::surface_uder(a.surface, pole.at, t)
                              : geometry::surface_vder(a.surface, t, pole.at);
  }
  const core::Vector3 plane = core::cross(leave[0], leave[1]);
  const double off = std::fabs(core::dot(plane, leave[2]));
  return off > kSingularPoleSpread * core::magnitude(plane) * core::magnitude(leave[2]);
}

// The step into the attempt's first point from the wire's point before it,
// searched on its own (without a hint) and brought next to the first point.
bool first_step_swings(ProjectionAttempt& a, const core::Point3& p, double u, double v) {
  if (!a.before_start) return false;
  if (!a.domain) a.domain = surface_domain(a.surface);
  const auto found = search_point_uv(a.settings, a.surface, *a.domain, *a.before_start, std::nullopt, nullptr);
  if (!found) return false;
  const auto from = normalize_uv(a.surface, *a.domain, core::Point2{u, v}, found->x, found->y);
  if (!from) return false;
  return step_swings(a, *from, *a.before_start, p, u, v);
}

// A point near a pole is taken on the pole line where its angle about the
// pole says nothing the mesh can rely on: within the model tolerance of the
// pole (the points of the model there are the pole), and within the chord
// tolerance where it lies off the surface by a hundredth of its foot's
// distance from the pole line's image (the length of the partial along the
// line) or more, or, at a singular pole (pole_is_singular), where the wire's
// step into it from the point before swings around the pole (step_swings). A
// point off a cone's side near its apex (an edge within a Boolean's
// tolerance) may have its foot on the far side of the axis, and a vertex on
// the side but off the rulings its edges run along swings the wire through
// the angles between: either way the wire bounded another region than the
// face's. On the pole line the point keeps the previous point's angle, and
// the step to the next point's runs along the line, as for a point on the
// pole itself; the mesh moves by less than the tolerance. Other points on
// the surface within the chord tolerance keep their angles, and so do those
// at a smooth pole whatever their steps: a meridian's last points before a
// sphere's pole all on the pole line are not the single jump the loop's pole
// handling reads, and a circle passing beside a ball's pole that had a point
// taken there would bound another region than the same circle on a ball
// turned otherwise. The attempt's last visit, to its first point again,
// takes the first visit's answer, so that the wire closes where it began.
void take_near_pole_on_pole_line(ProjectionAttempt& a, const core::Point3& p, const ParameterPolyline& out,
                                 double& u, double& v) {
  const double model = a.settings.model_tolerance;
  const double reach = std::max(a.chord_tolerance, model);
  if (!(reach > 0.0)) return;
  const auto take = [&](const ProjectionAttempt::PoleEnd& pole) { (pole.axis == 0 ? u : v) = pole.at; };
  if (a.k == a.n && a.n > 0) {
    if (a.start_pole) take(pole_ends(a)[*a.start_pole]);
    return;
  }
  const auto& poles = pole_ends(a);
  for (std::size_t i = 0; i < poles.size(); ++i) {
    const ProjectionAttempt::PoleEnd& pole = poles[i];
    const double d2 = core::distance2(p, pole.point);
    if (!(d2 <= reach * reach)) continue;
    if (!(d2 <= model * model)) {
      const core::Vector3 partial =
          pole.axis == 0 ? geometry::surface_vder(a.surface, u, v) : geometry::surface_uder(a.surface, u, v);
      const double residual = core::magnitude(geometry::surface_subs(a.surface, u, v) - p);
      const bool uncertain = residual >= kUncertainAngle * core::magnitude(partial);
      if (!uncertain) {
        if (!pole_is_singular(a, pole)) continue;
        const bool swings = a.previous && !out.empty()
                                ? step_swings(a, *a.previous, {out.back().x, out.back().y, out.back().z}, p, u, v)
                                : first_step_swings(a, p, u, v);
        if (!swings) continue;
      }
    }
    if (a.k == 0) a.start_pole = i;
    take(pole);
    return;
  }
}

// Step 1 of a point: its raw parameters, or none.
std::optional<core::Point2> raw_parameters(ProjectionAttempt& a, const core::Point3& p) {
  if (a.seed) {
    const core::Point2 seed = *a.seed;
    a.seed.reset();
    return seed;
  }
  // Most wires know no parameters: they are not asked.
  if (a.known) {
    if (auto uv = known_parameters(a, p)) return uv;
  }
  // A pole stands for every parameter along its line: a search started
  // there cannot tell which way the next point lies and settles on the
  // pole's own line (a cone's side walked from its apex down the other
  // generator came back at the apex), so the search after a pole starts
  // from no hint.
  bool after_pole = false;
  if (a.previous) {
    const PoleTest t = pole_test(a, a.previous->x, a.previous->y);
    after_pole = t.along_u || t.along_v;
  }
  if (!a.domain) a.domain = surface_domain(a.surface);
  const geometry::KnownSecondDerivatives* known = a.second ? &*a.second : nullptr;
  if (auto uv = search_point_uv(a.settings, a.surface, *a.domain, p, after_pole ? std::nullopt : a.previous, known)) {
    return uv;
  }
  if (a.previous) {
    for (const ProjectionAttempt::PoleEnd& pole : pole_ends(a)) {
      if (!(core::distance2(pole.point, p) < kPoleDistance2)) continue;
      core::Point2 uv = *a.previous;
      coordinate(uv, pole.axis) = pole.at;
      return uv;
    }
    if (auto uv = rescue_from_previous(a.surface, p, *a.previous, a.chord_tolerance)) {
      report_rescue(a, "", *uv, p);
      return uv;
    }
  }
  if (auto uv = rescue_sampled(a.surface, p, a.chord_tolerance)) {
    report_rescue(a, "rung=sampled ", *uv, p);
    return uv;
  }
  return std::nullopt;
}

// Step 2 of a point: a raw coordinate just outside a closed direction's
// range is replaced by the best candidate that stays next to the previous
// point.
void snap_closed_range(const ProjectionAttempt& a, const core::Point3& p, core::Point2& raw) {
  const double margin = std::max(0.1 * a.chord_tolerance, kParamTolerance);
  for (const int axis : {0, 1}) {
    const ClosedDirection& dir = axis == 0 ? a.closed.u : a.closed.v;
    if (!dir.closed) continue;
    const double lo = dir.start;
    const double hi = dir.end;
    const double x = coordinate(raw, axis);
    if (!std::isfinite(x) || (lo - kParamTolerance <= x && x <= hi + kParamTolerance)) continue;
    const double outside = x < lo ? lo - x : x - hi;
    if (outside >= hi - lo) continue;
    const double near_end = x < lo ? lo : hi;
    const double far_end = x < lo ? hi : lo;
    const auto candidates =
        closed_range_candidates(a.settings, a.surface, p, axis, raw, {lo, hi}, near_end, far_end);
    double m = std::numeric_limits<double>::infinity();
    for (const auto& [d, uv] : candidates) {
      if (!std::isnan(d)) m = std::min(m, d);
    }
    const double reference = a.previous ? coordinate(*a.previous, axis) : near_end;
    const core::Point2* chosen = nullptr;
    double closeness = std::numeric_limits<double>::infinity();
    for (const auto& [d, uv] : candidates) {
      if (!(d <= m + margin)) continue;
      const double c = std::fabs(coordinate(uv, axis) - reference);
      if (chosen == nullptr || c < closeness) {
        chosen = &uv;
        closeness = c;
      }
    }
    if (chosen == nullptr) continue;
    const core::Point2 pick = *chosen;
    coordinate(raw, axis) = std::clamp(coordinate(pick, axis), lo, hi);
    coordinate(raw, 1 - axis) = coordinate(pick, 1 - axis);
  }
}

std::optional<SeedCandidate> seed_candidate(const geometry::Surface& surface, const SearchSettings& settings,
                                            std::size_t index, const core::Point3& point) {
  const auto found = search_point_uv(settings, surface, point, std::nullopt);
  if (!found) return std::nullopt;
  const auto uv = normalize_uv(surface, std::nullopt, found->x, found->y);
  if (!uv) return std::nullopt;
  const core::Vector3 su = geometry::surface_uder(surface, uv->x, uv->y);
  const core::Vector3 sv = geometry::surface_vder(surface, uv->x, uv->y);
  return SeedCandidate{core::dot(su, su) + core::dot(sv, sv), index, *uv};
}

// The largest score wins, by the total order of doubles; the later of equal
// scores wins.
void keep_best(std::optional<SeedCandidate>& best, std::optional<SeedCandidate> candidate) {
  if (!candidate) return;
  if (!best || core::total_order_compare(candidate->score, best->score) >= 0) best = candidate;
}

// The polyline moved into the range along its angle directions and closed
// at a degenerate end.
void post_process(const geometry::Surface& surface, const ClosedDirections& closed, ParameterPolyline& line) {
  unwrap_closed_directions(closed, line);
  if (line.empty()) return;
  double mean_u = 0.0;
  double mean_v = 0.0;
  for (const auto& p : line) {
    mean_u += p.u;
    mean_v += p.v;
  }
  mean_u /= static_cast<double>(line.size());
  mean_v /= static_cast<double>(line.size());
  const AngleDirections angles = surface_angle_directions(surface);
  const SurfaceRanges ranges = surface_bounded_ranges(surface);
  const auto shift = [&line](double mean, double start, double ParameterPoint::*c) {
    const double turns = std::floor((mean - start) / kAngleParameterPeriod);
    if (!std::isfinite(turns) || turns == 0.0) return;
    for (auto& p : line) p.*c -= turns * kAngleParameterPeriod;
  };
  if (angles.u && ranges.u) shift(mean_u, ranges.u->lo, &ParameterPoint::u);
  if (angles.v && ranges.v) shift(mean_v, ranges.v->lo, &ParameterPoint::v);
  const ParameterPoint first = line.front();
  const ParameterPoint last = line.back();
  if (std::fabs(first.u - last.u) > kParamTolerance || std::fabs(first.v - last.v) > kParamTolerance) {
    const geometry::PoleLines lines = geometry::surface_pole_lines(surface, last.u, last.v, kParamTolerance);
    if (lines.along_u || lines.along_v) line.push_back(first);
  }
}

}  // namespace

bool takes_known_parameters(const SearchSettings& settings) {
  return settings.search == PointSearch::FirstPass && settings.model_tolerance > 0.0;
}

std::vector<core::Point3> oriented_edge_points(const MeshedEdge& edge) {
  if (!edge.polyline) return {};
  std::vector<core::Point3> points = edge.polyline->copy_points();
  if (!edge.orientation) std::reverse(points.begin(), points.end());
  return points;
}

WirePolyline wire_polyline(const std::vector<MeshedEdge>& wire) {
  WirePolyline result;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const EdgePointParameters unknown{{core::Point2{nan, nan}, core::Point2{nan, nan}}};
  bool any_known = false;
  for (const auto& edge : wire) {
    if (!edge.polyline) continue;
    auto [points, known] = edge.polyline->copy_points_and_parameters();
    if (points.size() < 2) continue;
    if (known.size() != points.size()) known.clear();
    if (!edge.orientation) {
      std::reverse(points.begin(), points.end());
      std::reverse(known.begin(), known.end());
    }
    // The known parameters stay aligned with the points: the first edge that
    // knows some fills the share of the edges before it with unknowns, and an
    // edge that knows none after it fills its own.
    if (!known.empty() && !any_known) {
      result.known.assign(result.points.size(), unknown);
      any_known = true;
    }
    if (any_known) {
      if (known.empty()) {
        result.known.insert(result.known.end(), points.size() - 1, unknown);
      } else {
        result.known.insert(result.known.end(), known.begin(), known.end() - 1);
      }
    }
    result.edge_starts.push_back(result.points.size());
    result.points.insert(result.points.end(), points.begin(), points.end() - 1);
  }
  return result;
}

std::optional<SeedCandidate> vertex_seed_candidate(const geometry::Surface& surface, const SearchSettings& settings,
                                                   const std::vector<core::Point3>& points, std::size_t index) {
  if (index >= points.size()) return std::nullopt;
  return seed_candidate(surface, settings, index, points[index]);
}

std::optional<SeedCandidate> point_seed_candidate(const geometry::Surface& surface, const SearchSettings& settings,
                                                  std::size_t index, const core::Point3& point) {
  return seed_candidate(surface, settings, index, point);
}

std::vector<std::pair<double, core::Point2>> closed_range_candidates(const SearchSettings& settings,
                                                                     const geometry::Surface& surface,
                                                                     const core::Point3& point, int axis,
                                                                     core::Point2 raw, BoundedRange range,
                                                                     double near_end, double far_end) {
  std::vector<std::pair<double, core::Point2>> out;
  const double x = coordinate(raw, axis);
  const auto add = [&](core::Point2 uv) { out.emplace_back(point_distance(surface, uv, point), uv); };
  for (const double hinted : {2.0 * near_end - x, far_end + (x - near_end)}) {
    core::Point2 hint = raw;
    coordinate(hint, axis) = hinted;
    if (const auto found = search_point_uv(settings, surface, point, hint)) {
      const double c = coordinate(*found, axis);
      if (range.lo - kParamTolerance <= c && c <= range.hi + kParamTolerance) add(*found);
    }
  }
  for (const double end : {near_end, far_end}) {
    core::Point2 moved = raw;
    coordinate(moved, axis) = end;
    add(moved);
  }
  return out;
}

bool project_boundary_point(ProjectionAttempt& a, const core::Point3& p, ParameterPolyline& out) {
  auto raw = raw_parameters(a, p);
  if (!raw) {
    report_projection_failure(a.surface, a.label, a.start, a.k, a.n, "solver-none", p, a.previous, std::nullopt);
    a.failed = true;
    return false;
  }
  snap_closed_range(a, p, *raw);
  if (!a.domain) a.domain = surface_domain(a.surface);
  const auto uv = normalize_uv(a.surface, *a.domain, a.previous, raw->x, raw->y);
  if (!uv) {
    report_projection_failure(a.surface, a.label, a.start, a.k, a.n, "normalize-rejected", p, a.previous, raw);
    a.failed = true;
    return false;
  }
  double u = uv->x;
  double v = uv->y;
  take_near_pole_on_pole_line(a, p, out, u, v);
  if (a.previous) {
    // A point on a pole line has no parameter of its own along the line (the
    // search gives whatever rounding makes of it): it keeps the previous
    // point's, and the step to the next point's parameter follows.
    const PoleTest t = pole_test(a, u, v);
    if (t.along_u) {
      u = a.previous->x;
    } else if (t.along_v) {
      v = a.previous->y;
    }
  }
  if (a.previous) {
    // A pole step lies on the degenerate line through the previous point,
    // which the surface maps to that one point: the step takes the previous
    // point's position (the pole), not the position of the point after it,
    // or the mesh would place a pole-line vertex off the pole.
    const core::Point2 prev = *a.previous;
    std::optional<core::Point2> step;
    const bool apart_u = std::fabs(prev.x - u) > kParamTolerance;
    const bool apart_v = std::fabs(prev.y - v) > kParamTolerance;
    if (apart_u || apart_v) {
      const PoleTest t = pole_test(a, prev.x, prev.y);
      if (apart_u && t.along_u) {
        step = core::Point2{u, prev.y};
      } else if (apart_v && t.along_v) {
        step = core::Point2{prev.x, v};
      }
    }
    if (step) {
      const core::Point3 pole = !out.empty() ? core::Point3{out.back().x, out.back().y, out.back().z}
                                             : geometry::surface_subs(a.surface, prev.x, prev.y);
      out.push_back({step->x, step->y, pole.x, pole.y, pole.z});
    }
  }
  out.push_back({u, v, p.x, p.y, p.z});
  a.previous = core::Point2{u, v};
  return true;
}

std::optional<ParameterPolyline> project_loop_from(const geometry::Surface& surface,
                                                   const std::vector<core::Point3>& points,
                                                   const SearchSettings& settings, std::size_t start,
                                                   std::optional<core::Point2> seed, std::string_view label,
                                                   double chord_tolerance,
                                                   const std::vector<EdgePointParameters>* known,
                                                   const ClosedDirections* closed) {
  const std::size_t n = points.size();
  if (n == 0 || start >= n) return std::nullopt;
  ProjectionAttempt attempt{surface, settings, chord_tolerance, closed ? *closed : closed_directions(surface), label,
                            start, n, std::nullopt, seed};
  if (known && known->size() == n) attempt.known = known;
  if (n > 1) attempt.before_start = points[(start + n - 1) % n];
  ParameterPolyline out;
  out.reserve(n + 2);
  for (std::size_t visit = 0; visit <= n; ++visit) {
    if (!project_boundary_point(attempt, points[(start + visit) % n], out)) return std::nullopt;
    ++attempt.k;
  }
  return out;
}

std::optional<std::vector<ParameterPolyline>> project_face_wires(const geometry::Surface& surface,
                                                                 const std::vector<std::vector<MeshedEdge>>& wires,
                                                                 double chord_tolerance,
                                                                 std::uint64_t search_iterations,
                                                                 double model_tolerance) {
  return project_face_wires(surface, wires, chord_tolerance,
                            SearchSettings{search_iterations, model_tolerance, PointSearch::FirstPass});
}

namespace {

// Below this many wires a face carries its wires one after another.
constexpr std::size_t kLeastPooledWires = 4;

// A loop that starts at a pole has no parameter of its own along the pole's
// degenerate line: its first point gets whatever the search gives there, and
// the step to the next point's parameter runs along the pole line. The loop
// then starts at that step instead, so that the closing step (from the last
// point's parameter, post_process) covers the pole line once; otherwise the
// two steps overlap on the line and the face can be meshed outside its
// boundary.
void start_at_pole_step(const geometry::Surface& surface, ParameterPolyline& line) {
  if (line.size() < 3) return;
  const ParameterPoint& p0 = line[0];
  const ParameterPoint& p1 = line[1];
  const bool step_u = std::fabs(p1.u - p0.u) > kParamTolerance && std::fabs(p1.v - p0.v) <= kParamTolerance;
  const bool step_v = std::fabs(p1.v - p0.v) > kParamTolerance && std::fabs(p1.u - p0.u) <= kParamTolerance;
  if (!step_u && !step_v) return;
  const geometry::PoleLines lines = geometry::surface_pole_lines(surface, p0.u, p0.v, kParamTolerance);
  if ((step_u && lines.along_u) || (step_v && lines.along_v)) line.erase(line.begin());
}

// The carried wires met before. A body cut again and again re-meshes every
// face a cut touches, and the wires the cut left alone come back with the
// same points on the same surface. A wire's line is a function of the
// surface, its points and edge starts, the chord tolerance and the search
// settings (and of the surface search's switch, read at every search),
// which make the key. At most this many bytes.
constexpr std::size_t kCarriedWireMemoBytes = std::size_t{32} << 20;

geometry::DigestMemo<std::optional<ParameterPolyline>>& carried_wire_memo() {
  static geometry::DigestMemo<std::optional<ParameterPolyline>> memo(kCarriedWireMemoBytes);
  return memo;
}

void put_word(geometry::ContentHasher& h, std::uint64_t w) { h.write(&w, sizeof w); }
void put_double(geometry::ContentHasher& h, double d) { put_word(h, std::bit_cast<std::uint64_t>(d)); }

// What a face's wires share in their keys: the surface and the settings.
geometry::WideDigest face_wires_key(const geometry::Surface& surface, double chord_tolerance,
                                    const SearchSettings& settings) {
  geometry::ContentHasher h(true);
  put_word(h, geometry::revolution_fast_path_switch_set() ? 1u : 0u);
  put_double(h, chord_tolerance);
  put_word(h, settings.search_iterations);
  put_double(h, settings.model_tolerance);
  put_word(h, static_cast<std::uint64_t>(settings.search));
  geometry::hash_surface(h, surface);
  return h.wide_digest();
}

geometry::WideDigest carried_wire_key(const geometry::WideDigest& face_key, const WirePolyline& polyline) {
  static_assert(sizeof(core::Point3) == 3 * sizeof(double), "a point's bytes are its three coordinates");
  geometry::ContentHasher h(true);
  h.write(face_key);
  put_word(h, polyline.points.size());
  h.write(polyline.points.data(), polyline.points.size() * sizeof(core::Point3));
  put_word(h, polyline.edge_starts.size());
  for (const std::size_t i : polyline.edge_starts) put_word(h, i);
  // The known parameters decide which points skip their search.
  static_assert(sizeof(EdgePointParameters) == 4 * sizeof(double), "known parameters are four coordinates");
  put_word(h, polyline.known.size());
  h.write(polyline.known.data(), polyline.known.size() * sizeof(EdgePointParameters));
  return h.wide_digest();
}

std::size_t carried_bytes(const std::optional<ParameterPolyline>& line) {
  return 64 + (line ? line->size() * sizeof(ParameterPoint) : 0);
}

// A face's closed directions, found when one of its wires first asks for
// them and shared by all of them (their pool jobs too): each wire's attempts
// and its unwrapping read them, and on a spline surface they cost up to a
// dozen evaluations each time.
class SharedClosedDirections {
 public:
  explicit SharedClosedDirections(const geometry::Surface& surface) : surface_(surface) {}
  const ClosedDirections& get() const {
    std::call_once(once_, [this] { closed_ = closed_directions(surface_); });
    return closed_;
  }

 private:
  const geometry::Surface& surface_;
  mutable std::once_flag once_;
  mutable ClosedDirections closed_;
};

// One wire carried into the domain: from its first point, then from the best
// seeded edge start, then from the best seeded polyline point.
std::optional<ParameterPolyline> carry_polyline(const geometry::Surface& surface, const WirePolyline& polyline,
                                                double chord_tolerance, const SearchSettings& settings,
                                                const SharedClosedDirections& shared) {
  const auto& points = polyline.points;
  const std::size_t n = points.size();
  if (n == 0) return std::nullopt;
  const std::vector<EdgePointParameters>* known = polyline.known.empty() ? nullptr : &polyline.known;
  const ClosedDirections& closed = shared.get();
  auto carried =
      project_loop_from(surface, points, settings, 0, std::nullopt, "head", chord_tolerance, known, &closed);
  if (!carried) {
    std::optional<SeedCandidate> best;
    for (const std::size_t i : polyline.edge_starts) {
      if (i != 0) keep_best(best, vertex_seed_candidate(surface, settings, points, i));
    }
    if (best) {
      carried = project_loop_from(surface, points, settings, best->index, best->uv, "edge-seed", chord_tolerance,
                                  known, &closed);
    }
  }
  if (!carried && n >= 2) {
    std::optional<SeedCandidate> best;
    for (std::size_t i = 1; i < n; ++i) keep_best(best, point_seed_candidate(surface, settings, i, points[i]));
    if (best) {
      carried = project_loop_from(surface, points, settings, best->index, best->uv, "brute-seed", chord_tolerance,
                                  known, &closed);
    }
  }
  trace_boundary_projection_outcome(carried.has_value());
  if (!carried) return std::nullopt;
  start_at_pole_step(surface, *carried);
  post_process(surface, closed, *carried);
  return carried;
}

// face_key: the face's share of the memo's key, none when the diagnostics are
// on (they are written as the wire is carried).
std::optional<ParameterPolyline> carry_wire(const geometry::Surface& surface, const std::vector<MeshedEdge>& wire,
                                            double chord_tolerance, const SearchSettings& settings,
                                            const std::optional<geometry::WideDigest>& face_key,
                                            const SharedClosedDirections& closed) {
  const WirePolyline polyline = wire_polyline(wire);
  if (!face_key || polyline.points.empty()) return carry_polyline(surface, polyline, chord_tolerance, settings, closed);
  const geometry::WideDigest key = carried_wire_key(*face_key, polyline);
  if (auto known = carried_wire_memo().find(key)) return std::move(*known);
  auto carried = carry_polyline(surface, polyline, chord_tolerance, settings, closed);
  carried_wire_memo().store(key, carried, carried_bytes(carried));
  return carried;
}

// A wire's outcome from a pool job: its polyline, or the exception that ended
// it, kept for the caller to meet in wire order.
struct CarriedWire {
  std::optional<ParameterPolyline> polyline;
  std::exception_ptr failure;
};

}  // namespace

std::optional<std::vector<ParameterPolyline>> project_face_wires(const geometry::Surface& surface,
                                                                 const std::vector<std::vector<MeshedEdge>>& wires,
                                                                 double chord_tolerance,
                                                                 const SearchSettings& settings) {
  std::vector<ParameterPolyline> result;
  result.reserve(wires.size());
  const bool debug = debug_enabled();
  const std::optional<geometry::WideDigest> face_key =
      debug ? std::nullopt : std::optional(face_wires_key(surface, chord_tolerance, settings));
  const SharedClosedDirections closed(surface);
  // The diagnostics name the face through the calling thread and are written
  // in wire order, up to the first wire that fails: with them on, the wires
  // are carried one after another.
  if (wires.size() < kLeastPooledWires || debug) {
    for (const auto& wire : wires) {
      auto carried = carry_wire(surface, wire, chord_tolerance, settings, face_key, closed);
      if (!carried) return std::nullopt;
      result.push_back(std::move(*carried));
    }
    return result;
  }
  // The wires are independent: each is carried by its own pool job, and the
  // outcomes are read in wire order, so that the first wire that fails or
  // throws decides, as it would one after another.
  auto carried = pool::parallel_map_index(wires.size(), [&](std::size_t i) {
    CarriedWire out;
    try {
      out.polyline = carry_wire(surface, wires[i], chord_tolerance, settings, face_key, closed);
    } catch (...) {
      out.failure = std::current_exception();
    }
    return out;
  });
  for (auto& wire : carried) {
    if (wire.failure) std::rethrow_exception(wire.failure);
    if (!wire.polyline) return std::nullopt;
    result.push_back(std::move(*wire.polyline));
  }
  return result;
}

std::string describe_newton_from(const geometry::Surface& surface, const SurfaceRanges& ranges,
                                 const core::Point3& point, std::optional<core::Point2> start) {
  const core::Point2 middle{ranges.u ? (ranges.u->lo + ranges.u->hi) / 2.0 : 0.0,
                            ranges.v ? (ranges.v->lo + ranges.v->hi) / 2.0 : 0.0};
  const auto foot = newton_foot_point(surface, point, start.value_or(middle), kDiagnosticNewtonSteps);
  if (!foot) return "diverged";
  const core::Point2 uv{foot->u, foot->v};
  return fmt::format("uv=({},{}) dist={}", fixed9(uv.x), fixed9(uv.y), fixed9(point_distance(surface, uv, point)));
}

std::string projection_failure_line(const geometry::Surface& surface, std::string_view face, std::string_view label,
                                    std::size_t start, std::size_t k, std::size_t n, std::string_view stage,
                                    const core::Point3& point, std::optional<core::Point2> previous,
                                    std::optional<core::Point2> raw) {
  const SurfaceRanges ranges = surface_bounded_ranges(surface);
  const AngleDirections angles = surface_angle_directions(surface);
  const auto range_text = [](const std::optional<BoundedRange>& r) {
    return r ? fmt::format("[{},{}]", fixed9(r->lo), fixed9(r->hi)) : std::string("none");
  };
  const auto period_text = [](bool angle) { return angle ? fixed9(kAngleParameterPeriod) : std::string("none"); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double residual = nan;
  double du = nan;
  double dv = nan;
  std::string ends = "prev=none";
  if (previous) {
    const core::Point2 q = *previous;
    residual = core::magnitude(point - geometry::surface_subs(surface, q.x, q.y));
    du = core::magnitude(geometry::surface_uder(surface, q.x, q.y));
    dv = core::magnitude(geometry::surface_vder(surface, q.x, q.y));
    const auto end_pair = [](const std::optional<BoundedRange>& r, double c) {
      if (!r) return std::pair<std::string, std::string>{"none", "none"};
      return std::pair{fixed9(std::fabs(c - r->lo)), fixed9(std::fabs(c - r->hi))};
    };
    const auto [u_lo, u_hi] = end_pair(ranges.u, q.x);
    const auto [v_lo, v_hi] = end_pair(ranges.v, q.y);
    ends = fmt::format("d_u_lo={} d_u_hi={} d_v_lo={} d_v_hi={}", u_lo, u_hi, v_lo, v_hi);
  }
  std::string near = "near=unbounded-domain";
  if (ranges.u && ranges.v) {
    const BoundedRange ru = *ranges.u;
    const BoundedRange rv = *ranges.v;
    const GridSample n1 = grid_presearch(surface, point, kDiagnosticDivisions, ru.lo, ru.hi, rv.lo, rv.hi);
    const GridSample w = grid_presearch(surface, point, kDiagnosticDivisions, 2 * ru.lo - ru.hi, 2 * ru.hi - ru.lo,
                                        2 * rv.lo - rv.hi, 2 * rv.hi - rv.lo);
    const bool u_edge = std::fabs(n1.u - ru.lo) < kEdgeDistance || std::fabs(n1.u - ru.hi) < kEdgeDistance;
    const bool v_edge = std::fabs(n1.v - rv.lo) < kEdgeDistance || std::fabs(n1.v - rv.hi) < kEdgeDistance;
    near = fmt::format(
        "near_uv=({},{}) near_dist={} near_at_u_edge={} near_at_v_edge={} wide_uv=({},{}) wide_dist={}",
        fixed9(n1.u), fixed9(n1.v), fixed9(n1.distance), u_edge, v_edge, fixed9(w.u), fixed9(w.v), fixed9(w.distance));
  }
  const std::string hinted = describe_newton_from(surface, ranges, point, previous);
  const std::string middle = describe_newton_from(surface, ranges, point, std::nullopt);
  const std::size_t vertex = n == 0 ? 0 : (start + k) % n;
  return fmt::format(
      "BPROJ_FAIL face={} attempt={} start={} vertex={}/{} stage={} point=({},{},{}) prev_uv={} raw_uv={} "
      "urange={} vrange={} period_u={} period_v={} residual={} |du|={} |dv|={} |point|={} {} {} "
      "snp_hint[{}] snp_mid[{}] surface={}\n",
      face, label, start, vertex, n, stage, fixed9(point.x), fixed9(point.y), fixed9(point.z), uv_text(previous),
      uv_text(raw), range_text(ranges.u), range_text(ranges.v), period_text(angles.u), period_text(angles.v),
      fixed9(residual), fixed9(du), fixed9(dv), fixed(core::magnitude(point - core::Point3{}), 6), ends, near, hinted,
      middle, kModelingSurfaceTypeName);
}

void report_projection_failure(const geometry::Surface& surface, std::string_view label, std::size_t start,
                               std::size_t k, std::size_t n, std::string_view stage, const core::Point3& point,
                               std::optional<core::Point2> previous, std::optional<core::Point2> raw) {
  if (!debug_enabled()) return;
  write_line(
      projection_failure_line(surface, current_face_label(), label, start, k, n, stage, point, previous, raw));
}

}  // namespace lv::meshing
