#include "kernel/geometry/curve_division.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

namespace {

// The event word of the kernel curves' division trace.
constexpr std::string_view kModelEvent = "model_curve_division";
// Knots this close to the requested ends make a degree-1 curve its own polyline.
constexpr double kPolylineEndTolerance = 1e-6;

double fract(double x) noexcept { return x - std::floor(x); }

// The hash steps are not inlined: each is then one instruction sequence
// wherever a point is hashed, so that a NaN coordinate gives its NaN the
// same sign bit on every path (an inlined copy may add its operands the
// other way round, and the sum keeps the first operand's NaN).
[[gnu::noinline]] double coordinate_hash(double m) noexcept {
  return fract(220.6786200836378 * std::sin(61.909685033545934 * m + 8.436303256302796));
}

[[gnu::noinline]] double pair_hash(double u, double v) noexcept {
  return fract(81.49907289737997 * std::sin(68.94807014710901 * u + 9.784225605373198 * v));
}

const char* kind_name(const Curve& curve) {
  switch (curve.index()) {
    case 0: return "Line";
    case 1: return "BsplineCurve";
    case 2: return "NurbsCurve";
    case 3: return "ParameterCurve";
    default: return "IntersectionCurve";
  }
}

// The degree-1 B-spline whose knots 1 and n lie at the requested ends.
bool is_own_polyline(const BsplineCurve<core::Point3>& c, double t0, double t1) {
  const std::size_t n = c.control_points.size();
  const std::size_t m = c.knot_vec.size();
  if (n == 0 || m != n + 2) return false;  // degree 1: knots = points + 2
  return std::abs(c.knot_vec[1] - t0) <= kPolylineEndTolerance &&
         std::abs(c.knot_vec[n] - t1) <= kPolylineEndTolerance;
}

Division<core::Point3> divide_direct(const Curve& curve, double t0, double t1, double tol) {
  return std::visit(
      Overloaded{
          [&](const Line&) {
            return Division<core::Point3>{{t0, t1}, {curve_subs(curve, t0), curve_subs(curve, t1)}};
          },
          [&](const BsplineCurve<core::Point3>& c) {
            if (is_own_polyline(c, t0, t1)) {
              const std::size_t n = c.control_points.size();
              Division<core::Point3> out;
              out.parameters.assign(c.knot_vec.begin() + 1, c.knot_vec.begin() + 1 + static_cast<std::ptrdiff_t>(n));
              out.points = c.control_points;
              return out;
            }
            require_division_tolerance(tol, ToleranceText::Decimal);
            return bspline_parameter_division(c, {t0, t1}, tol);
          },
          [&](const NurbsCurve& c) {
            require_division_tolerance(tol, ToleranceText::Decimal);
            return nurbs_parameter_division(c, {t0, t1}, tol);
          },
          [&](const ParameterCurve& c) {
            require_division_tolerance(tol, ToleranceText::Decimal);
            return parameter_division<core::Point3>([&](double t) { return parameter_curve_subs(c, t); }, {t0, t1},
                                                    tol);
          },
          [&](const IntersectionCurve&) -> Division<core::Point3> {
            throw core::KernelFault("intersection curve reached the direct division");
          },
      },
      static_cast<const Curve::variant&>(curve));
}

// Divisions of B-spline, NURBS and parameter curves, remembered by the
// curve's content, the range and the tolerance: the division is a function
// of these alone, so an edge divided again (the untouched edges of a body
// cut one tool after another, meshed and divided by every cut; a seam the
// healing cut a closed face along, divided by the healing and again by the
// meshing of the healed faces) takes the points made the first time, bit for
// bit. A parameter curve's key hashes its surface too, which costs less than
// the surface evaluations of one division. Lines and a degree-1 curve's own
// polygon cost less than the key. A division made with its tangents keeps
// them: the seam the healing divides is refined by the meshing, which reads
// the tangents at its points instead of evaluating them again.
constexpr std::size_t kDivisionMemoBytes = std::size_t{32} << 20;
constexpr std::size_t kDivisionEntryBytes = 96;

DigestMemo<CurveDivisionWithTangents>& division_memo() {
  static DigestMemo<CurveDivisionWithTangents> memo(kDivisionMemoBytes);
  return memo;
}

bool remembered_kind(const Curve& curve, double t0, double t1) {
  const Curve::variant& v = curve;
  if (std::holds_alternative<NurbsCurve>(v) || std::holds_alternative<ParameterCurve>(v)) return true;
  const auto* b = std::get_if<BsplineCurve<core::Point3>>(&v);
  return b != nullptr && !is_own_polyline(*b, t0, t1);
}

WideDigest division_key(const Curve& curve, double t0, double t1, double tol) {
  ContentHasher h(true);
  for (const double d : {t0, t1, tol}) h.write(&d, sizeof d);
  hash_curve(h, curve);
  return h.wide_digest();
}

std::size_t division_bytes(const CurveDivisionWithTangents& d) {
  return kDivisionEntryBytes + d.division.parameters.size() * sizeof(double) +
         d.division.points.size() * sizeof(core::Point3) + d.tangents.size() * sizeof(core::Vector3);
}

// A remembered division without tangents.
void remember_division(const WideDigest& key, const Division<core::Point3>& division) {
  CurveDivisionWithTangents entry{division, {}};
  const std::size_t bytes = division_bytes(entry);
  division_memo().store(key, entry, bytes);
}

}  // namespace

void forget_curve_divisions() { division_memo().clear(); }

bool curve_division_trace_on() {
  return core::env_switch_utf8(kCurveDivisionTraceSwitch);
}

void write_curve_division_trace(std::string_view event, std::string_view kind, std::size_t points, double tol,
                                std::chrono::steady_clock::time_point start) {
  const double ms =
      std::fmax(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), 0.0);
  std::string line = "trace bool ";
  line.append(event).append(" kind=").append(kind);
  line += " points=" + std::to_string(points) + " tol=" + core::format_display(tol) +
          " elapsed_ms=" + core::format_fixed(ms, 3) + "\n";
  std::fputs(line.c_str(), stderr);
}

void require_division_tolerance(double tol, ToleranceText text) {
  if (tol < kMinDivisionTolerance || std::isnan(tol)) {
    const std::string bound = text == ToleranceText::Exponent ? core::format_debug(kMinDivisionTolerance)
                                                              : core::format_display(kMinDivisionTolerance);
    throw core::KernelFault("tolerance must be no less than " + bound);
  }
}

void require_scaled_division_tolerance(double tol, double entity_tol, ToleranceText text) {
  if (tol >= kMinDivisionTolerance) return;
  require_division_tolerance(entity_tol, text);
}

double division_hash(core::Point2 m) noexcept {
  const double ax = coordinate_hash(m.x);
  const double ay = coordinate_hash(m.y);
  return pair_hash(ay, ax);
}

namespace {

// The three pair hashes both ratios of a point are mixed from, from its
// coordinates' hashes.
std::array<double, 3> pair_hashes(double ax, double ay, double az) noexcept {
  return {pair_hash(az, ay), pair_hash(ax, az), pair_hash(ay, ax)};
}
std::array<double, 3> point_pair_hashes(core::Point3 m) noexcept {
  return pair_hashes(coordinate_hash(m.x), coordinate_hash(m.y), coordinate_hash(m.z));
}

[[gnu::noinline]] double first_ratio_hash(const std::array<double, 3>& b) noexcept {
  return fract(280.4659654793662 *
               std::sin((98.54090184430027 * b[0] + 67.78141684128485 * b[1]) + 2.0948068876946224 * b[2]));
}

// The coordinate hashes and pair hashes this thread made last, each in the
// slot its argument's bits pick: the divisions of a cut come back to the
// same coordinates again and again (an arc at the foot of a hole has the
// midpoints of the arc at its top, holes in one row or column share
// coordinates), and a remembered hash is the value its sine gave the first
// time. A slot answers only for the exact bits it holds, so what a thread
// divided before never changes a hash, only how soon it is known.
constexpr unsigned kRecentHashBits = 12;
constexpr std::size_t kRecentHashSlots = std::size_t{1} << kRecentHashBits;

struct RecentHashes {
  struct Coordinate {
    std::uint64_t bits;
    double hash;
  };
  struct Pair {
    std::uint64_t u;
    std::uint64_t v;
    double hash;
  };
  // Until filled, every slot holds zero bits: the slots then hold zero
  // arguments with their true hashes.
  bool filled;
  Coordinate coordinates[kRecentHashSlots];
  Pair pairs[kRecentHashSlots];

  void fill() noexcept {
    const Coordinate zero{std::bit_cast<std::uint64_t>(0.0), coordinate_hash(0.0)};
    for (Coordinate& c : coordinates) c = zero;
    const Pair zeros{std::bit_cast<std::uint64_t>(0.0), std::bit_cast<std::uint64_t>(0.0), pair_hash(0.0, 0.0)};
    for (Pair& p : pairs) p = zeros;
    filled = true;
  }

  static std::size_t slot(std::uint64_t key) noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentHashBits));
  }

  // Inlined, as are the two helpers below, so that a hash read from a slot
  // costs no call; the hash steps they call are not.
  [[gnu::always_inline]] double coordinate(double m, std::uint64_t bits) noexcept {
    Coordinate& c = coordinates[slot(bits)];
    if (c.bits != bits) c = {bits, coordinate_hash(m)};
    return c.hash;
  }

  [[gnu::always_inline]] double pair(double u, double v) noexcept {
    const auto ub = std::bit_cast<std::uint64_t>(u);
    const auto vb = std::bit_cast<std::uint64_t>(v);
    Pair& p = pairs[slot(ub ^ (vb * 0xC2B2AE3D27D4EB4FULL))];
    if (p.u != ub || p.v != vb) p = {ub, vb, pair_hash(u, v)};
    return p.hash;
  }
};

// Zero-initialised with the thread (no constructor runs), filled on its
// first hash.
thread_local RecentHashes recent_hashes;

[[gnu::always_inline]] inline RecentHashes& filled_recent_hashes() noexcept {
  RecentHashes& recent = recent_hashes;
  if (!recent.filled) recent.fill();
  return recent;
}

// The three pair hashes of a point from the remembered hashes, in the order
// of pair_hashes.
[[gnu::always_inline]] inline std::array<double, 3> recent_pair_hashes(RecentHashes& recent,
                                                                      const double (&a)[3]) noexcept {
  return {recent.pair(a[2], a[1]), recent.pair(a[0], a[2]), recent.pair(a[1], a[0])};
}

}  // namespace

std::pair<double, double> division_hash_pair(core::Point3 m) noexcept {
  RecentHashes& recent = filled_recent_hashes();
  const double a[3] = {recent.coordinate(m.x, std::bit_cast<std::uint64_t>(m.x)),
                       recent.coordinate(m.y, std::bit_cast<std::uint64_t>(m.y)),
                       recent.coordinate(m.z, std::bit_cast<std::uint64_t>(m.z))};
  const std::array<double, 3> b = recent_pair_hashes(recent, a);
  const double h2 = fract(65.41804793662531 *
                          std::sin((31.298218789251166 * b[0] + 20.629869323489913 * b[1]) + 49.45405453340679 * b[2]));
  return {first_ratio_hash(b), h2};
}

// A curve's division reads the first ratio alone: the second's sine is not
// taken.
double division_hash(core::Point3 m) noexcept { return first_ratio_hash(point_pair_hashes(m)); }

double division_hash(core::Point3 m, DivisionHashMemo& memo) noexcept {
  RecentHashes& recent = filled_recent_hashes();
  const double coordinates[3] = {m.x, m.y, m.z};
  double a[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(coordinates[i]);
    if (!memo.known[i] || memo.bits[i] != bits) {
      memo.bits[i] = bits;
      memo.hashes[i] = recent.coordinate(coordinates[i], bits);
      memo.known[i] = true;
    }
    a[i] = memo.hashes[i];
  }
  return first_ratio_hash(recent_pair_hashes(recent, a));
}

Division<core::Point3> curve_division(const Curve& curve, double t0, double t1, double tol) {
  // An intersection curve divides as its leader; leaders may nest, so they
  // are unwrapped in a loop and the trace names each level by its leader.
  std::vector<const Curve*> chain{&curve};
  while (const auto* ic = std::get_if<IntersectionCurve>(chain.back())) chain.push_back(&*ic->leader);
  const bool trace = curve_division_trace_on();
  const auto start = std::chrono::steady_clock::now();
  const Curve& innermost = *chain.back();
  if (!trace && remembered_kind(innermost, t0, t1)) {
    const WideDigest key = division_key(innermost, t0, t1, tol);
    if (auto known = division_memo().find(key)) return std::move(known->division);
    Division<core::Point3> result = divide_direct(innermost, t0, t1, tol);
    remember_division(key, result);
    return result;
  }
  Division<core::Point3> result = divide_direct(innermost, t0, t1, tol);
  if (trace) {
    write_curve_division_trace(kModelEvent, kind_name(innermost), result.parameters.size(), tol, start);
    for (std::size_t level = chain.size() - 1; level > 0; --level) {
      write_curve_division_trace(kModelEvent, std::string("IntersectionCurve(") + kind_name(*chain[level]) + ")",
                                 result.parameters.size(), tol, start);
    }
  }
  return result;
}

namespace {

// A curve whose division keeps the derivative at each split point: the test
// points are `point` alone, the split points one curve_low_ders pass (its
// point is `point`'s bit for bit), the derivatives in `kept` in the order
// the splits are made.
template <class PointAt>
struct DerivativeKeepingCurve {
  const PointAt& point;
  const Curve& curve;
  std::vector<std::pair<double, core::Vector3>>& kept;

  core::Point3 operator()(double t) const { return point(t); }
  core::Point3 split_point(double t) const {
    const CurveLowDers d = curve_low_ders(curve, 1, t);
    kept.emplace_back(t, d.d1);
    return d.point;
  }
};

// divide_direct of a B-spline, NURBS or parameter curve (not a degree-1
// curve's own polygon) with the derivatives at its parameters.
template <class PointAt>
CurveDivisionWithTangents divide_keeping_tangents(const Curve& curve, const PointAt& point, double t0, double t1,
                                                  double tol) {
  require_division_tolerance(tol, ToleranceText::Decimal);
  std::vector<std::pair<double, core::Vector3>> kept;
  const DerivativeKeepingCurve<PointAt> keeping{point, curve, kept};
  const CurveLowDers first = curve_low_ders(curve, 1, t0);
  const CurveLowDers last = curve_low_ders(curve, 1, t1);
  std::uint64_t budget = kCurveSplitBudget;
  CurveDivisionWithTangents out{sub_parameter_division<core::Point3>(keeping, std::pair{first.point, last.point},
                                                                     kCurveDivisionDepth, budget, {t0, t1}, tol),
                                {}};
  // Every split parameter is one inner parameter of the division and every
  // inner parameter was a split's; ordered by parameter they pair up.
  const std::size_t n = out.division.parameters.size();
  if (kept.size() + 2 != n) return out;
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.tangents.reserve(n);
  out.tangents.push_back(first.d1);
  for (const auto& [t, d] : kept) out.tangents.push_back(d);
  out.tangents.push_back(last.d1);
  return out;
}

std::optional<CurveDivisionWithTangents> divide_with_tangents(const Curve& curve, double t0, double t1, double tol) {
  const Curve::variant& v = curve;
  if (const auto* b = std::get_if<BsplineCurve<core::Point3>>(&v)) {
    const auto point = [b](double t) { return bspline_curve_subs(*b, t); };
    return divide_keeping_tangents(curve, point, t0, t1, tol);
  }
  if (const auto* c = std::get_if<NurbsCurve>(&v)) {
    const auto point = [c](double t) { return nurbs_curve_subs(*c, t); };
    return divide_keeping_tangents(curve, point, t0, t1, tol);
  }
  if (const auto* c = std::get_if<ParameterCurve>(&v)) {
    const auto point = [c](double t) { return parameter_curve_subs(*c, t); };
    return divide_keeping_tangents(curve, point, t0, t1, tol);
  }
  return std::nullopt;
}

}  // namespace

CurveDivisionWithTangents curve_division_with_tangents(const Curve& curve, double t0, double t1, double tol) {
  // The kinds curve_division remembers are the ones divided adaptively here;
  // its trace and its memory are kept as it keeps them.
  if (curve_division_trace_on() || !remembered_kind(curve, t0, t1)) return {curve_division(curve, t0, t1, tol), {}};
  const WideDigest key = division_key(curve, t0, t1, tol);
  if (auto known = division_memo().find(key)) return std::move(*known);
  auto result = divide_with_tangents(curve, t0, t1, tol);
  if (!result) return {curve_division(curve, t0, t1, tol), {}};
  division_memo().store(key, *result, division_bytes(*result));
  return std::move(*result);
}

Division<core::Point3> spline_parameter_division(const Curve& curve, double t0, double t1, double tol) {
  require_division_tolerance(tol, ToleranceText::Exponent);
  const auto divide = [&] {
    const Curve::variant& v = curve;
    if (const auto* b = std::get_if<BsplineCurve<core::Point3>>(&v)) return bspline_parameter_division(*b, {t0, t1}, tol);
    if (const auto* n = std::get_if<NurbsCurve>(&v)) return nurbs_parameter_division(*n, {t0, t1}, tol);
    throw core::KernelFault("a spline division needs a B-spline or NURBS curve");
  };
  // The spline kinds and ranges curve_division remembers are exactly those
  // it divides adaptively, as here; any other kind is refused above.
  if (curve_division_trace_on() || std::holds_alternative<ParameterCurve>(static_cast<const Curve::variant&>(curve)) ||
      !remembered_kind(curve, t0, t1)) {
    return divide();
  }
  const WideDigest key = division_key(curve, t0, t1, tol);
  if (auto known = division_memo().find(key)) return std::move(known->division);
  Division<core::Point3> result = divide();
  remember_division(key, result);
  return result;
}

}  // namespace lv::geometry
