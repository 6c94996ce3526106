#include "kernel/io/step_edge_form.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <unordered_map>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/plane_sections.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/io/step_writer_geometry.hpp"

namespace lv::io {

struct StepFitExtent {
  core::Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  core::Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  void add(const core::Point3& p) {
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  [[nodiscard]] double size() const { return core::distance(lo, hi); }
  [[nodiscard]] double tolerance() const { return step_fit_tolerance(size(), model_size); }
  double model_size = kStepFitFloor;
};

namespace {

using core::kPi;
using core::kTwoPi;
using core::Point3;
using core::Vector3;
using geometry::detail::as_variant;

// The degree of the fitted curves. The error of an interpolation falls as
// the (degree + 1)-th power of its spans' length where its parameters are
// good to that order (see fitted_through): at degree 7 the files of
// Boolean results with free-form edges came a tenth smaller than at 5 for
// the same bound.
constexpr std::size_t kDegree = 7;
// Samples a conic is recognised from, over the curve's range.
constexpr std::size_t kConicSamples = 32;
// From this sample on, every kPlanarCheckStep-th, the conic test asks
// whether the samples so far can lie in one plane.
constexpr std::size_t kPlanarFirstCheck = 12;
constexpr std::size_t kPlanarCheckStep = 4;
// Points that may be asked in any order are first taken at every
// kSpreadStep-th sample (the first points a fit through the curve asks for
// as well): a curve none of whose conics comes within kConicMissFactor
// times the tolerance of them is told without the other samples. Of the
// Boolean results' edges the writer took as conics, these points lay within
// a fifth of the tolerance of the conic through them alone (of an ellipse,
// within 2e-6 of the tolerance); the plane sections of a torus and the
// other curves it refused stood from 1.4 to 4e7 times the tolerance off.
// The factor leaves room for the ellipse fitted in the plane's coordinates
// (which weighs its points by the conic's gradient, uneven along an
// eccentric ellipse) standing farther off them than the best one.
constexpr std::size_t kSpreadStep = 4;
constexpr double kConicMissFactor = 1e3;

// The parameter of the conic test's k-th sample over [t0, t1].
double conic_sample_parameter(double t0, double t1, std::size_t k) {
  return k == kConicSamples ? t1 : t0 + (t1 - t0) * static_cast<double>(k) / kConicSamples;
}
// The parameter half-way between the conic test's k-th and next sample, where
// a fit is checked again.
double conic_midway_parameter(double t0, double t1, std::size_t k) {
  return t0 + (t1 - t0) * (static_cast<double>(k) + 0.5) / kConicSamples;
}
// Samples along an edge that decide whether its parameter-space curve is a
// straight line.
constexpr std::size_t kLineSamples = 8;
// The points of an edge its parameter-space curves' fits ask for, as a
// rule fewer than this (its fitted points, their middles, the line test's
// samples), as are the points of its own curve and where its surfaces meet
// that its tests and its fit in space ask for.
constexpr std::size_t kKnownPointsReserved = 128;
// Trials of a net's point search.
constexpr std::size_t kSearchTrials = 100;
// A unit direction in the parameters within this of length 1 is taken as
// one: the line follows the curve's parameter.
constexpr double kUnitSpeed = 1e-9;
// A parameter-space line is refused from its curve's ends alone only where
// every whole number of turns puts its speed farther than this from the
// test's (a thousand times the test's own tolerance), trying at most this
// many turns, and where the ends' angles' rounding, this share of their
// size over the curve's range, stays a tenth of that margin.
constexpr double kLineSpeedMargin = 1e-6;
constexpr double kMostLineTurns = 64.0;
constexpr double kLineRounding = 1e-13;
// A reader takes a conic's end this close to a whole turn's angle (in
// radians) at angle 0.
constexpr double kConicSeamRounding = 1e-9;

double wrap_towards(double a, double hint) {
  return a + kTwoPi * std::round((hint - a) / kTwoPi);
}

// An analytic chart's parameters found without a hint, as the search gives
// them with one: the angles the whole turns nearest the hint's.
[[gnu::always_inline]] inline std::pair<double, double> unwrapped_towards(const StepChart& chart,
                                                                          std::pair<double, double> uv,
                                                                          const std::pair<double, double>& hint) {
  if (chart.periodic_u()) uv.first = wrap_towards(uv.first, hint.first);
  if (chart.periodic_v()) uv.second = wrap_towards(uv.second, hint.second);
  return uv;
}

// Angle of a vector in the frame (ref, axis x ref).
double frame_angle(const Vector3& w, const Vector3& axis, const Vector3& ref) {
  return std::atan2(core::dot(w, core::cross(axis, ref)), core::dot(w, ref));
}


// A span found farther than the bound is cut into at most this many pieces.
constexpr double kMostSplit = 16.0;
// The power of its spans' length the midpoints' distance of a fit falls by,
// as measured over the first rounds' lengths: (degree + 3). Asymptotically
// an interpolation's error falls as the (degree + 1)-th power, but from 8
// pieces to 32 the fits of circles on a sphere and of intersections fell
// faster, and cut by the asymptotic power their spans took a third more
// points than they needed.
constexpr double kSplitPower = static_cast<double>(kDegree + 3);

// The pieces a span whose middle stands `d` off, more than `tol`, is cut
// into: (d / tol)^(1 / kSplitPower) rounded up, which brings the span within
// the bound as its distance falls by that power (where every span was
// halved, a round of its own, a fit through every point again, for each
// factor of 2^(degree + 1)); a span that still stands too far is cut again.
// At least two, at most kMostSplit, and two where the distance is no finite
// number.
std::size_t split_pieces(double d, double tol, double power = kSplitPower) {
  if (!std::isfinite(d) || !(tol > 0.0)) return 2;
  const double m = std::ceil(std::pow(d / tol, 1.0 / power));
  return static_cast<std::size_t>(std::clamp(m, 2.0, kMostSplit));
}

// The first round of a fit through points found along a curve cuts its
// two end spans by this power instead: at an end the distance fell more
// slowly. Of the edges where two crossed cylinders meet, the end span at
// one end of each, 1.8e4 times the bound off, cut in three stood 121 times
// off at the end (about the fifth power, where the spans inside fell by the
// tenth), and every such edge took a third round for the five spans nearest
// that end, a fit through all its points again; cut by the sixth power
// (six pieces) they fit in two rounds, and the spans beside the end come
// within the bound with it. The ends that converge faster take a piece or
// two more than they need.
constexpr double kEndSplitPower = 6.0;

// The parameter j / pieces along [a, b], as the middle is for two pieces.
double split_at(double a, double b, std::size_t j, std::size_t pieces) {
  if (pieces == 2) return 0.5 * (a + b);
  return a + (b - a) * static_cast<double>(j) / static_cast<double>(pieces);
}

// The basis values of one knot vector at the parameters asked, each found
// once: those of an intersection edge's fitted curve, whose
// parameter-space curves are fitted over the same knots where they start
// from its points' parameters, and each fit is checked at the same middles
// as the others. Points of a curve over these knots come from them bit for
// bit as its own evaluation gives them.
class SharedRows {
 public:
  SharedRows(const geometry::KnotVec& knots, std::size_t degree) : knots_(knots), degree_(degree) {}

  // The rows an interpolation over these knots kept at its parameters
  // (increasing), which must outlive these.
  void keep(const geometry::InterpolationRows& rows) {
    if (same_bits(rows.knots) && rows.parameters.size() == rows.rows.size() &&
        std::ranges::is_sorted(rows.parameters)) {
      kept_ = &rows;
    }
  }
  // The rows of a curve over these knots at parameters other than those
  // kept (`middles.rows[i]` at `middles.points[i].first`).
  void add(const StepFitMiddles& middles) {
    if (middles.rows.size() != middles.points.size()) return;
    for (std::size_t i = 0; i < middles.rows.size(); ++i) {
      rows_.try_emplace(std::bit_cast<std::uint64_t>(middles.points[i].first), middles.rows[i]);
    }
  }
  // Whether the curve stands on these knots, bit for bit.
  [[nodiscard]] bool serves(const geometry::BsplineCurve<Point3>& curve) const {
    return same_bits(curve.knot_vec.knots);
  }
  // The point at t of a curve these rows serve, from a row kept or added
  // only; none at other parameters.
  [[nodiscard]] std::optional<Point3> kept_point(const geometry::BsplineCurve<Point3>& curve, double t) const {
    if (kept_ != nullptr) {
      const auto at = std::ranges::lower_bound(kept_->parameters, t);
      if (at != kept_->parameters.end() && std::bit_cast<std::uint64_t>(*at) == std::bit_cast<std::uint64_t>(t)) {
        return geometry::bspline_curve_subs_with_row(curve, t, kept_->rows[at - kept_->parameters.begin()]);
      }
    }
    const auto it = rows_.find(std::bit_cast<std::uint64_t>(t));
    if (it == rows_.end()) return std::nullopt;
    return geometry::bspline_curve_subs_with_row(curve, t, it->second);
  }
  // The point at t of a curve these rows serve.
  [[nodiscard]] Point3 point(const geometry::BsplineCurve<Point3>& curve, double t) {
    if (kept_ != nullptr) {
      const auto at = std::ranges::lower_bound(kept_->parameters, t);
      if (at != kept_->parameters.end() && std::bit_cast<std::uint64_t>(*at) == std::bit_cast<std::uint64_t>(t)) {
        return geometry::bspline_curve_subs_with_row(curve, t, kept_->rows[at - kept_->parameters.begin()]);
      }
    }
    const auto [it, fresh] = rows_.try_emplace(std::bit_cast<std::uint64_t>(t));
    if (fresh) it->second = geometry::bspline_basis_functions_or_panic(knots_, degree_, 0, t);
    return geometry::bspline_curve_subs_with_row(curve, t, it->second);
  }

 private:
  [[nodiscard]] bool same_bits(const std::vector<double>& knots) const {
    if (knots.size() != knots_.knots.size()) return false;
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < knots.size(); ++i) {
      differ |= std::bit_cast<std::uint64_t>(knots[i]) ^ std::bit_cast<std::uint64_t>(knots_.knots[i]);
    }
    return differ == 0;
  }
  const geometry::KnotVec& knots_;
  std::size_t degree_;
  const geometry::InterpolationRows* kept_ = nullptr;
  // Looked up by the parameter's bits only, never walked in order.
  std::unordered_map<std::uint64_t, geometry::BasisValues> rows_;
};

// The systems of one fit's rounds (each round's knots, parameters, basis
// rows and elimination), kept while `keeping` for the fits of the same
// edge's other faces: those start from the same parameters and, where their
// spans are cut alike (a symmetric edge's faces), refine to the same ones,
// over the same knots.
struct StepFitRounds {
  std::vector<geometry::InterpolationRows> kept;
  bool keeping = false;

  // The kept system on exactly these parameters, if any.
  [[nodiscard]] const geometry::InterpolationRows* on(std::span<const std::pair<double, Point3>> pairs) const {
    for (const geometry::InterpolationRows& rows : kept) {
      if (geometry::same_parameters(rows.parameters, pairs)) return &rows;
    }
    return nullptr;
  }
};

// The spline through f at parameters of [a, b] over the same parameters,
// checked half-way between the samples by `deviation` (the distance the
// caller measures for a parameter and the spline's point): from the
// parameters `starts` (from a to b, more than kDegree of them) or else
// kStepFitFirstPieces even steps, every span found farther than `tol` is
// cut (split_pieces), until all are within it; none past kStepFitMostPieces.
// A spline over the knots of `shared` takes its points there from it. The
// first round's system is solved from `known` where it stands on the same
// knots and parameters; without one, every round's is kept in `rounds`
// while it keeps them, or solved from the one kept there on the same
// parameters.
std::optional<geometry::BsplineCurve<Point3>> fitted_spline(const std::function<std::optional<Point3>(double)>& f,
                                                            double a, double b, double tol,
                                                            const std::function<double(double, const Point3&)>& deviation,
                                                            std::span<const double> starts = {},
                                                            const geometry::InterpolationRows* known = nullptr,
                                                            SharedRows* shared = nullptr,
                                                            StepFitRounds* rounds = nullptr) {
  if (!(b > a) || !std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  std::vector<std::pair<double, Point3>> pairs;
  const bool started = starts.size() > kDegree && starts.front() == a && starts.back() == b;
  const std::size_t first = started ? starts.size() - 1 : kStepFitFirstPieces;
  for (std::size_t k = 0; k <= first; ++k) {
    const double t = started ? starts[k] : k == first ? b : a + (b - a) * static_cast<double>(k) / first;
    const auto p = f(t);
    if (!p) return std::nullopt;
    pairs.emplace_back(t, *p);
  }
  bool first_round = true;
  while (pairs.size() <= kStepFitMostPieces + 1) {
    std::vector<double> params;
    params.reserve(pairs.size());
    for (const auto& [t, p] : pairs) params.push_back(t);
    std::vector<double> knots(kDegree + 1, a);
    for (const double k : geometry::averaged_inner_knots(params, kDegree)) knots.push_back(k);
    knots.insert(knots.end(), kDegree + 1, b);
    // The first system at the starts is the one the starts were fitted by.
    geometry::InterpolationRows* keep = nullptr;
    if (known == nullptr && rounds != nullptr) {
      if (rounds->keeping) {
        keep = &rounds->kept.emplace_back();
      } else {
        known = rounds->on(pairs);
      }
    }
    auto spline = geometry::bspline_curve_interpolate(geometry::KnotVec{std::move(knots)}, pairs, known, keep);
    known = nullptr;
    if (!spline) return std::nullopt;
    SharedRows* const rows = shared != nullptr && shared->serves(*spline) ? shared : nullptr;
    std::vector<std::pair<double, Point3>> refined;
    refined.reserve(2 * pairs.size());
    bool within = true;
    for (std::size_t k = 0; k + 1 < pairs.size(); ++k) {
      refined.push_back(pairs[k]);
      const double t = 0.5 * (pairs[k].first + pairs[k + 1].first);
      const double d =
          deviation(t, rows != nullptr ? rows->point(*spline, t) : geometry::bspline_curve_subs(*spline, t));
      if (d <= tol) continue;  // a NaN distance splits
      within = false;
      // The first round's end spans as a fit through a curve's points cuts
      // them (kEndSplitPower): a parameter-space curve's distance falls as
      // slowly there. Of the 24 fits of a union of two balls' file, 20 took
      // a third round for one span, nearly always an end one, a fit through
      // all the points again; cut so, 17 fit in two.
      const bool at_end = first_round && (k == 0 || k + 2 == pairs.size());
      const std::size_t pieces = split_pieces(d, tol, at_end ? kEndSplitPower : kSplitPower);
      for (std::size_t j = 1; j < pieces; ++j) {
        const double tj = split_at(pairs[k].first, pairs[k + 1].first, j, pieces);
        const auto p = f(tj);
        if (!p) return std::nullopt;
        refined.emplace_back(tj, *p);
      }
    }
    if (within) return std::move(*spline);
    first_round = false;
    refined.push_back(pairs.back());
    pairs = std::move(refined);
  }
  return std::nullopt;
}

// Whether the curve's points over [t0, t1] lie on the chord of its ends.
// The middle point is tried first, as the line fit measures it: a curved
// edge is told from three points instead of all the samples.
bool straight(const std::function<Point3(double)>& at, double t0, double t1, double tol) {
  std::array<Point3, kConicSamples + 1> points;
  const auto t_of = [&](std::size_t k) {
    return k == kConicSamples ? t1 : t0 + (t1 - t0) * static_cast<double>(k) / kConicSamples;
  };
  constexpr std::size_t kMiddle = kConicSamples / 2;
  points.front() = at(t_of(0));
  points.back() = at(t_of(kConicSamples));
  points[kMiddle] = at(t_of(kMiddle));
  const Vector3 chord = points.back() - points.front();
  const double w = core::magnitude(chord);
  if (std::isfinite(w) && w > 0.0) {
    const Vector3 d = chord / w;
    const Vector3 e = points[kMiddle] - points.front();
    if (core::magnitude(e - d * core::dot(e, d)) > tol) return false;
  }
  for (std::size_t k = 1; k < kConicSamples; ++k) {
    if (k != kMiddle) points[k] = at(t_of(k));
  }
  return std::holds_alternative<geometry::CurveFitLine>(geometry::fit_curve(points, tol));
}

// Whether four points cannot all lie within `tol` of one plane: the volume
// they span is more than such points can span (each edge from the first
// leaves the plane by at most 2 tol), with room for rounding.
bool off_every_plane(const Point3& o, const Point3& p, const Point3& q, const Point3& r, double tol) {
  const Vector3 a = p - o;
  const Vector3 b = q - o;
  const Vector3 c = r - o;
  const double la = core::magnitude(a);
  const double lb = core::magnitude(b);
  const double lc = core::magnitude(c);
  const double bound = 2.0 * tol * (lb * lc + la * lc + la * lb) * (1.0 + 1e-9) + 1e-13 * la * lb * lc;
  return std::fabs(core::dot(a, core::cross(b, c))) > bound;
}

// The even steps the first round of a fit through a curve's points takes.
// Over 8 of them the middles of an edge where two crossed cylinders meet
// stood off least near its middle, where it turns most: cut as those
// middles asked, the four spans beside it stood just off again, and every
// such edge took a third round, a fit through all its 61 points again.
// From 12 steps the middles see that turning: the edge fits in two rounds
// and 53 points.
constexpr std::size_t kThroughFirstPieces = 12;

// The spline through a curve's points f(t) over [a, b], over their lengths
// along the curve (arc_length_parameters): points found afresh from a
// leader follow no smooth parameter of their own (the leader turns at its
// vertices). At chord lengths the fit converged as the fourth power of its
// spans whatever its degree, and an edge where two cylinders cross took
// four times the points it takes at these lengths. Every
// span whose middle lies farther than `tol` from the curve, as `off`
// measures a point's distance from it, is cut along t (split_pieces, the
// first round's two end spans by kEndSplitPower);
// none past kStepFitMostPieces. `parameters` gets the fitted points'
// parameters on the spline, `middles` its points half-way between them
// and their basis rows (as its last check found them: from the second
// round on, where a fit is as a rule in its last, the points from rows
// that its parameter-space curves' fits over the same knots, checked at
// the same middles, take again).
std::optional<geometry::BsplineCurve<Point3>> fitted_through(const std::function<std::optional<Point3>(double)>& f,
                                                             double a, double b, double tol,
                                                             const std::function<double(const Point3&)>& off,
                                                             std::vector<double>& parameters,
                                                             geometry::InterpolationRows& rows,
                                                             StepFitMiddles& middles) {
  if (!(b > a) || !std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  std::vector<std::pair<double, Point3>> samples;  // (t, point)
  for (std::size_t k = 0; k <= kThroughFirstPieces; ++k) {
    const double t = k == kThroughFirstPieces ? b : a + (b - a) * static_cast<double>(k) / kThroughFirstPieces;
    const auto p = f(t);
    if (!p) return std::nullopt;
    samples.emplace_back(t, *p);
  }
  // The round before's lengths: a round inserts points between the ones
  // it had, and the steps away from them keep their lengths.
  geometry::ArcLengthMemo memo;
  bool first_round = true;
  while (samples.size() <= kStepFitMostPieces + 1) {
    std::vector<Point3> points;
    points.reserve(samples.size());
    for (const auto& [t, p] : samples) points.push_back(p);
    const auto lengths = geometry::arc_length_parameters(points, memo);
    if (!lengths) return std::nullopt;  // repeated points
    const std::vector<double>& params = *lengths;
    const double s = params.back();
    std::vector<std::pair<double, Point3>> pairs;
    pairs.reserve(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) pairs.emplace_back(params[k], samples[k].second);
    std::vector<double> knots(kDegree + 1, 0.0);
    for (const double k : geometry::averaged_inner_knots(params, kDegree)) knots.push_back(k);
    knots.insert(knots.end(), kDegree + 1, s);
    auto spline = geometry::bspline_curve_interpolate(geometry::KnotVec{std::move(knots)}, pairs, nullptr, &rows);
    if (!spline) return std::nullopt;
    std::vector<std::pair<double, Point3>> refined;
    middles = {};
    bool within = true;
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
      refined.push_back(samples[k]);
      const double tm = 0.5 * (params[k] + params[k + 1]);
      Point3 q;
      if (first_round) {
        q = geometry::bspline_curve_subs(*spline, tm);
      } else {
        middles.rows.push_back(geometry::bspline_basis_functions_or_panic(spline->knot_vec, kDegree, 0, tm));
        q = geometry::bspline_curve_subs_with_row(*spline, tm, middles.rows.back());
      }
      middles.points.emplace_back(tm, q);
      // The middle of a span must lie on the curve and between its ends.
      const double reach = core::distance(q, samples[k].second) + core::distance(q, samples[k + 1].second);
      const double d = reach > 1.5 * (params[k + 1] - params[k]) ? std::numeric_limits<double>::infinity() : off(q);
      if (d <= tol) continue;  // NaN splits
      within = false;
      const bool at_end = first_round && (k == 0 || k + 2 == samples.size());
      const std::size_t pieces = split_pieces(d, tol, at_end ? kEndSplitPower : kSplitPower);
      for (std::size_t j = 1; j < pieces; ++j) {
        const double t = split_at(samples[k].first, samples[k + 1].first, j, pieces);
        const auto p = f(t);
        if (!p) return std::nullopt;
        refined.emplace_back(t, *p);
      }
    }
    if (within) {
      parameters = params;
      return std::move(*spline);
    }
    refined.push_back(samples.back());
    samples = std::move(refined);
    first_round = false;
  }
  return std::nullopt;
}

// ---- Conics ------------------------------------------------------------------------

// The circle or line fit_curve finds through the points, found at the size
// of a millimetre where the points span less: they and the tolerance are
// multiplied by the power of two that brings their extent to at least one,
// and the circle found is divided by it again. fit_curve takes three
// samples for collinear below a fixed floor of their cross product, so a
// circle's arc 1.5e-5 long (a circle edge of a model a ten-thousandth the
// size) was refused as no circle and written as the ellipse fitted to its
// points, its radii 2.8e-6 and 5.6e-6 of the circle's off; a power of two
// multiplies every coordinate and every step of the fit to the bit, so the
// arc is told as it is at its model's own size.
geometry::CurveFit fit_curve_at_unit_size(std::span<const Point3> points, double tolerance) {
  double extent = 0.0;
  if (!points.empty()) {
    Point3 lo = points.front();
    Point3 hi = lo;
    for (const Point3& p : points) {
      lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    extent = core::distance(lo, hi);
  }
  if (!(extent > 0.0) || !(extent < 1.0) || !std::isfinite(extent)) return geometry::fit_curve(points, tolerance);
  int exponent = 0;
  (void)std::frexp(extent, &exponent);  // extent = m 2^exponent, 0.5 <= m < 1
  const double up = std::ldexp(1.0, 1 - exponent);
  std::vector<Point3> magnified;
  magnified.reserve(points.size());
  for (const Point3& p : points) magnified.push_back({p.x * up, p.y * up, p.z * up});
  geometry::CurveFit fit = geometry::fit_curve(magnified, tolerance * up);
  if (auto* circle = std::get_if<geometry::CurveFitCircle>(&fit)) {
    const double down = 1.0 / up;
    circle->center = {circle->center.x * down, circle->center.y * down, circle->center.z * down};
    circle->radius *= down;
  }
  return fit;
}

// The ellipse through coplanar points, fitted as a general conic in the
// plane's coordinates; none where the points are not coplanar within tol or
// the conic is no ellipse.
std::optional<StepConic> ellipse_through(std::span<const Point3> points, double tol) {
  const std::size_t n = points.size();
  const Point3 o = points[0];
  // The plane: the normal of the two widest chords from the first point.
  // The widest one's length is kept beside it, not found again at every pair.
  Vector3 best{};
  double best_length = 0.0;
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; j += 3) {
      const Vector3 c = core::cross(points[i] - o, points[j] - o);
      const double length = core::magnitude(c);
      if (length > best_length) {
        best = c;
        best_length = length;
      }
    }
  }
  if (!(best_length > 0.0)) return std::nullopt;
  const Vector3 normal = core::normalize(best);
  for (const Point3& p : points) {
    if (!(std::fabs(core::dot(p - o, normal)) <= tol)) return std::nullopt;
  }
  const Vector3 ex = geometry::perpendicular_unit_vector(normal);
  const Vector3 ey = core::cross(normal, ex);
  // A x^2 + B xy + C y^2 + D x + E y = 1 about the points' mean, least squares.
  Vector3 sum{};
  for (const Point3& p : points) sum += p - o;
  const Point3 g = o + sum / static_cast<double>(n);
  std::array<std::array<double, 6>, 5> m{};
  for (const Point3& p : points) {
    const double x = core::dot(p - g, ex);
    const double y = core::dot(p - g, ey);
    const std::array<double, 5> row{x * x, x * y, y * y, x, y};
    for (std::size_t i = 0; i < 5; ++i) {
      for (std::size_t k = 0; k < 5; ++k) m[i][k] += row[i] * row[k];
      m[i][5] += row[i];
    }
  }
  for (std::size_t c = 0; c < 5; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < 5; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
    if (!(std::fabs(m[pivot][c]) > 1e-300)) return std::nullopt;
    std::swap(m[c], m[pivot]);
    for (std::size_t r = c + 1; r < 5; ++r) {
      const double f = m[r][c] / m[c][c];
      for (std::size_t k = c; k < 6; ++k) m[r][k] -= f * m[c][k];
    }
  }
  std::array<double, 5> x{};
  for (std::size_t i = 5; i-- > 0;) {
    double s = m[i][5];
    for (std::size_t k = i + 1; k < 5; ++k) s -= m[i][k] * x[k];
    x[i] = s / m[i][i];
  }
  const double A = x[0], B = x[1], C = x[2], D = x[3], E = x[4];
  const double disc = 4 * A * C - B * B;
  if (!(disc > 0.0)) return std::nullopt;
  const double cx = (B * E - 2 * C * D) / disc;
  const double cy = (B * D - 2 * A * E) / disc;
  const double k = 1.0 + A * cx * cx + B * cx * cy + C * cy * cy;
  // Principal axes of [[A, B/2], [B/2, C]].
  const double theta = 0.5 * std::atan2(B, A - C);
  const double l1 = A * std::cos(theta) * std::cos(theta) + B * std::cos(theta) * std::sin(theta) +
                    C * std::sin(theta) * std::sin(theta);
  const double l2 = A + C - l1;
  if (!(l1 > 0.0) || !(l2 > 0.0) || !(k > 0.0)) return std::nullopt;
  double r1 = std::sqrt(k / l1);
  double r2 = std::sqrt(k / l2);
  Vector3 major = ex * std::cos(theta) + ey * std::sin(theta);
  if (r2 > r1) {
    std::swap(r1, r2);
    major = core::cross(normal, major);
  }
  StepConic conic{g + ex * cx + ey * cy, normal, core::normalize(major), r1, r2};
  for (const Point3& p : points) {
    if (!(core::distance(conic.point(conic.angle_of(p)), p) <= tol)) return std::nullopt;
  }
  return conic;
}

// ---- Charts of the parameter-space curves --------------------------------------------

// The parameter-space curve of one face use, or none where it cannot be
// made within the tolerance.
using PointAt = std::function<Point3(double)>;

std::optional<std::pair<double, double>> uv_towards(const StepChart& chart, const Point3& p,
                                                    const std::optional<std::pair<double, double>>& hint) {
  return chart.parameters(p, hint);
}

// Parameters at the samples, each angle unwrapped towards the one before.
std::optional<std::vector<std::pair<double, double>>> unwrapped_samples(
    const StepChart& chart, const PointAt& at, std::span<const double> ts,
    const std::optional<std::pair<double, double>>& face) {
  std::vector<std::pair<double, double>> out;
  std::optional<std::pair<double, double>> hint = face;
  for (const double t : ts) {
    auto uv = uv_towards(chart, at(t), hint);
    if (!uv) return std::nullopt;
    out.push_back(*uv);
    if (std::isfinite(uv->first)) hint = *uv;
  }
  // A pole takes the angle of the curve's way into it or out of it: of the
  // sample after it at the start, of the one before it elsewhere.
  for (std::size_t i = out.size(); i-- > 0;) {
    if (!std::isfinite(out[i].first) && i + 1 < out.size()) out[i].first = out[i + 1].first;
  }
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (!std::isfinite(out[i].first)) out[i].first = out[i - 1].first;
  }
  for (const auto& uv : out) {
    if (!std::isfinite(uv.first)) return std::nullopt;
  }
  return out;
}

// Whether the parameter-space line of a curve on the chart must run at a
// speed its test refuses: its speed is the parameters' change between the
// curve's ends over its range, and the samples between them set only the
// whole turns of its angles; where no number of turns gives a speed within
// kLineSpeedMargin of the test's, no unwrapping of the samples does. The
// margin stands far above the rounding of the ends' angles (those the
// samples unwrap are the same angles a whole number of turns along); false
// where the rounding would reach it, for a net (a line at any speed is its
// iso line), an end with no angle, or too many turns to try.
bool refuses_every_turn(const StepChart& chart, const std::pair<double, double>& front,
                        const std::optional<std::pair<double, double>>& back, double t0, double t1) {
  if (chart.searched()) return false;
  if (!back) return true;  // the samples' unwrapping fails at the end too
  const double span = t1 - t0;
  if (!std::isfinite(front.first) || !std::isfinite(back->first) || !std::isfinite(front.second) ||
      !std::isfinite(back->second) || !(span > 0.0) || !std::isfinite(span)) {
    return false;
  }
  // The whole turns m that keep the change within the speed allowed.
  const auto turns = [&](double change, bool periodic) -> std::optional<std::pair<double, double>> {
    if (!periodic) return std::pair{0.0, 0.0};
    const double reach = (1.0 + kLineSpeedMargin) * span;
    const double lo = std::floor((-reach - change) / kTwoPi);
    const double hi = std::ceil((reach - change) / kTwoPi);
    if (!(hi - lo <= kMostLineTurns)) return std::nullopt;
    return std::pair{lo, hi};
  };
  const double cu = back->first - front.first;
  const double cv = back->second - front.second;
  const auto mu = turns(cu, chart.periodic_u());
  const auto mv = turns(cv, chart.periodic_v());
  if (!mu || !mv) return false;
  const double largest = std::max({std::fabs(mu->first), std::fabs(mu->second), std::fabs(mv->first),
                                   std::fabs(mv->second)}) * kTwoPi;
  const double rounding = kLineRounding *
                          (std::fabs(front.first) + std::fabs(back->first) + std::fabs(front.second) +
                           std::fabs(back->second) + largest + 1.0) / span;
  if (!(rounding <= 0.1 * kLineSpeedMargin)) return false;
  const double cone_speed = chart.kind == StepChart::Kind::Cone ? std::cos(chart.semi_angle) : 0.0;
  for (double m = mu->first; m <= mu->second; m += 1.0) {
    for (double n = mv->first; n <= mv->second; n += 1.0) {
      const double du = (cu + kTwoPi * m) / span;
      const double dv = (cv + kTwoPi * n) / span;
      if (std::fabs(std::hypot(du, dv) - 1.0) <= kLineSpeedMargin) return false;
      if (chart.kind == StepChart::Kind::Cone && std::fabs(du) <= kLineSpeedMargin &&
          std::fabs(std::fabs(dv) - cone_speed) <= kLineSpeedMargin) {
        return false;
      }
    }
  }
  return true;
}

// A circle along one of the chart's iso-lines, told in closed form: the
// chart's point at P(t) = (u0 + du t, v0 + dv t) runs along a circle within
// `slack` of the circle's point at its angle t. `lip_u` and `lip_v` bound
// the chart's speed along u and v, `reach` is the least distance the
// chart's angles are taken about (from the axis, from a torus's tube
// centre) of the points on that circle, `scale` the size of the numbers met.
struct IsoCircle {
  double u0 = 0.0;
  double du = 0.0;
  double v0 = 0.0;
  double dv = 0.0;
  double slack = 0.0;
  double lip_u = 0.0;
  double lip_v = 0.0;
  double reach = 0.0;
  double scale = 0.0;
};

// The iso-line a circle runs along on a cylinder, a sphere or a torus: a
// circle about the chart's axis (u turns at the circle's speed, v stays) or
// a torus's meridian (u stays, v turns); none for other charts and curves.
// The slack bounds C(t) - I(t) = (c - c') + (r e - r' e') cos t +
// (r f - r' f') sin t, the circles' centres, radii and directions at angle
// 0 and a quarter turn on, by Cauchy-Schwarz. None, before any angle is
// found, where the slack must exceed `tol`: it is at least the centre's
// distance from the iso-line's centre line (the axis, a torus's tube
// centres' plane and circle), and the radius times the sine between the
// circles' axes (the parts of r e and r f along the iso-circle's axis).
std::optional<IsoCircle> iso_circle(const StepChart& chart, const StepConic& conic, double tol) {
  if (!conic.circle() || !(conic.radius > 0.0)) return std::nullopt;
  if (chart.kind != StepChart::Kind::Cylinder && chart.kind != StepChart::Kind::Sphere &&
      chart.kind != StepChart::Kind::Torus) {
    return std::nullopt;
  }
  const Vector3 z = chart.axis;
  const double along = core::dot(conic.axis, z);
  // Only a torus has iso-circles across its axis.
  if (!(std::fabs(along) >= 0.5) && chart.kind != StepChart::Kind::Torus) return std::nullopt;
  const double rho = conic.radius;
  const Vector3 w = conic.center - chart.location;
  const double h = core::dot(w, z);
  const double big = chart.radius;
  const double tube = chart.minor;
  const Vector3 off_axis = w - z * h;
  if (std::fabs(along) >= 0.5) {
    if (!(core::magnitude(off_axis) <= tol) || !(core::magnitude(core::cross(conic.axis, z)) * rho <= tol)) {
      return std::nullopt;
    }
  } else if (!(std::fabs(h) <= tol) || !(std::fabs(core::magnitude(off_axis) - big) <= tol) ||
             !(std::fabs(along) * rho <= tol)) {
    return std::nullopt;
  }
  const Vector3 x = chart.ref;
  const Vector3 y = core::cross(z, x);
  const Vector3 quarter = core::cross(conic.axis, conic.ref);
  const auto slack_of = [&](const Point3& c_iso, double r_iso, const Vector3& e_iso, const Vector3& f_iso) {
    const Vector3 a = conic.ref * rho - e_iso * r_iso;
    const Vector3 b = quarter * rho - f_iso * r_iso;
    return core::distance(conic.center, c_iso) + std::sqrt(core::dot(a, a) + core::dot(b, b));
  };
  IsoCircle out;
  if (std::fabs(along) >= 0.5) {
    // I(t) = c' + r' (e' cos t + s (z x e') sin t), e' at the angle of the
    // circle's reference direction, u = that angle + s t.
    const double s = along > 0.0 ? 1.0 : -1.0;
    const double theta = frame_angle(conic.ref, z, x);
    const Vector3 e_iso = x * std::cos(theta) + y * std::sin(theta);
    const Vector3 f_iso = core::cross(z, e_iso) * s;
    double v0 = 0.0;
    double r_iso = 0.0;
    double h_iso = 0.0;
    switch (chart.kind) {
      case StepChart::Kind::Cylinder:
        v0 = h;
        r_iso = big;
        h_iso = h;
        out.lip_u = std::fabs(big);
        out.lip_v = 1.0;
        out.reach = r_iso;
        break;
      case StepChart::Kind::Sphere:
        v0 = std::atan2(h, rho);
        r_iso = big * std::cos(v0);
        h_iso = big * std::sin(v0);
        out.lip_u = std::fabs(big);
        out.lip_v = std::fabs(big);
        out.reach = r_iso;
        break;
      default:
        v0 = std::atan2(h, rho - big);
        r_iso = big + tube * std::cos(v0);
        h_iso = tube * std::sin(v0);
        out.lip_u = std::fabs(big) + std::fabs(tube);
        out.lip_v = std::fabs(tube);
        out.reach = std::min(r_iso, tube);
        break;
    }
    out.u0 = theta;
    out.du = s;
    out.v0 = v0;
    out.dv = 0.0;
    out.slack = slack_of(chart.location + z * h_iso, r_iso, e_iso, f_iso);
  } else if (chart.kind == StepChart::Kind::Torus) {
    // A meridian in the plane of the axis and the centre's way out from
    // it (xm): I(t) = c' + r (e' cos t + s e'' sin t), e' at the angle phi
    // from xm towards the axis, e'' a quarter turn on, v = phi + s t.
    const double u0 = frame_angle(off_axis, z, x);
    const Vector3 xm = x * std::cos(u0) + y * std::sin(u0);
    const Vector3 ym = core::cross(z, xm);
    const double s = core::dot(conic.axis, ym) < 0.0 ? 1.0 : -1.0;
    const double phi = std::atan2(core::dot(conic.ref, z), core::dot(conic.ref, xm));
    const Vector3 e_iso = xm * std::cos(phi) + z * std::sin(phi);
    const Vector3 f_iso = (z * std::cos(phi) - xm * std::sin(phi)) * s;
    out.u0 = u0;
    out.du = 0.0;
    out.v0 = phi;
    out.dv = s;
    out.slack = slack_of(chart.location + xm * big, tube, e_iso, f_iso);
    out.lip_u = std::fabs(big) + std::fabs(tube);
    out.lip_v = std::fabs(tube);
    out.reach = std::min(big - std::fabs(tube), tube);
  } else {
    return std::nullopt;
  }
  out.scale = core::magnitude(core::to_vector(chart.location)) + core::magnitude(core::to_vector(conic.center)) +
              std::fabs(big) + std::fabs(tube) + rho + 1.0;
  if (!std::isfinite(out.slack) || !std::isfinite(out.scale) || !(out.reach > 0.0)) return std::nullopt;
  return out;
}

// The iso-line's slack may be this share of its reach for the samples'
// angles to unwrap as the iso-line's own do (each within a few millionths
// of a radian of the iso-line's, where the samples stand at most an eighth
// of a turn apart).
constexpr double kIsoReachShare = 1e-6;
// The rounding of the chart's and the curve's points and of the line's
// parameters, as a share of the sizes met, that the bound of an iso-line
// leaves room for (some hundreds of units in the last place).
constexpr double kIsoRounding = 1e-13;

std::optional<geometry::Curve2D> straight_pcurve(const StepChart& chart, const PointAt& at, double t0, double t1,
                                                 double tol, const std::optional<std::pair<double, double>>& face,
                                                 const IsoCircle* iso = nullptr) {
  std::array<double, kLineSamples + 1> ts;
  for (std::size_t k = 0; k <= kLineSamples; ++k) {
    ts[k] = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kLineSamples);
  }
  // A curve no line at the test's speed fits is told from its ends (its
  // first sample's parameters found as the samples' are).
  const auto front = uv_towards(chart, at(ts.front()), face);
  if (!front) return std::nullopt;
  // A net's end is found by the samples' walk alone: its test refuses no
  // speed and no iso-line runs along it.
  std::optional<std::pair<double, double>> back;
  if (chart.kind != StepChart::Kind::Net) back = chart.parameters(at(ts.back()), std::nullopt);
  if (refuses_every_turn(chart, *front, back, t0, t1)) return std::nullopt;
  // Along an iso-line whose slack is far inside its reach, every sample's
  // angles stand within a few millionths of a radian of the iso-line's, and
  // the samples (at most an eighth of a turn apart) unwrap along it: the
  // last one's angles, unwrapped towards the iso-line's there instead of
  // the sample before's, take the same whole turns.
  const bool along_iso = iso != nullptr && iso->slack <= kIsoReachShare * iso->reach &&
                         t1 - t0 <= kTwoPi * (1.0 + 1e-9) && std::isfinite(front->first);
  std::pair<double, double> p0{};
  if (along_iso) {
    p0 = {iso->u0, iso->v0};
    if (chart.periodic_u()) p0.first += kTwoPi * std::round((front->first - (p0.first + iso->du * t0)) / kTwoPi);
    if (chart.periodic_v()) p0.second += kTwoPi * std::round((front->second - (p0.second + iso->dv * t0)) / kTwoPi);
  }
  const auto on_iso = [&](double t) { return std::pair{p0.first + iso->du * t, p0.second + iso->dv * t}; };
  std::pair<double, double> first = *front;
  std::pair<double, double> last{};
  if (along_iso && back && std::isfinite(back->first)) {
    last = unwrapped_towards(chart, *back, on_iso(ts.back()));
  } else {
    const auto uvs = unwrapped_samples(chart, at, ts, face);
    if (!uvs) return std::nullopt;
    first = uvs->front();
    last = uvs->back();
  }
  const double du = (last.first - first.first) / (t1 - t0);
  const double dv = (last.second - first.second) / (t1 - t0);
  // A line in the parameters at another speed than the curve's (a net's iso
  // line) is the segment of degree one over the curve's range.
  // A cone's ruling runs through its height at the cosine of the
  // half-angle: a line in the parameters at that speed, as the format's
  // line carries it in its vector's length.
  const bool cone_ruling = chart.kind == StepChart::Kind::Cone && std::fabs(du) <= kUnitSpeed &&
                           std::fabs(std::fabs(dv) - std::cos(chart.semi_angle)) <= kUnitSpeed;
  const bool unit = cone_ruling || std::fabs(std::hypot(du, dv) - 1.0) <= kUnitSpeed;
  if (!unit && !chart.searched()) return std::nullopt;
  const core::Point2 q0{first.first - t0 * du, first.second - t0 * dv};
  // Along an iso-line the line and the iso-line's parameters differ by an
  // affine function of t, at most where the samples end; the chart's points
  // there differ by at most its speeds times that, and the iso-line's
  // points stand within its slack of the curve's. Where that bounds every
  // sample within the tolerance, they are not evaluated one by one.
  bool bounded = false;
  if (along_iso) {
    double off_u = 0.0;
    double off_v = 0.0;
    double size = iso->scale;
    for (const double t : {ts.front(), ts.back()}) {
      const double lu = q0.x + t * du;
      const double lv = q0.y + t * dv;
      const auto [pu, pv] = on_iso(t);
      off_u = std::fmax(off_u, std::fabs(lu - pu));
      off_v = std::fmax(off_v, std::fabs(lv - pv));
      size += iso->lip_u * (std::fabs(lu) + std::fabs(pu)) + iso->lip_v * (std::fabs(lv) + std::fabs(pv));
    }
    const double bound = iso->lip_u * off_u + iso->lip_v * off_v + iso->slack + kIsoRounding * size;
    bounded = bound <= tol;  // a NaN is no bound
  }
  for (std::size_t k = 0; k <= kLineSamples && !bounded; ++k) {
    const double t = ts[k];
    const Point3 p = chart.point(q0.x + t * du, q0.y + t * dv);
    if (!(core::distance(p, at(t)) <= tol)) return std::nullopt;
    if (k == kLineSamples) break;
    const double tm = 0.5 * (t + ts[k + 1]);
    if (!(core::distance(chart.point(q0.x + tm * du, q0.y + tm * dv), at(tm)) <= tol)) return std::nullopt;
  }
  if (!unit) {
    return geometry::BsplineCurve<core::Point2>{geometry::KnotVec{{t0, t0, t1, t1}},
                                                {{q0.x + t0 * du, q0.y + t0 * dv}, {q0.x + t1 * du, q0.y + t1 * dv}}};
  }
  return geometry::Line2D{q0, {q0.x + du, q0.y + dv}};
}

std::optional<geometry::Curve2D> fitted_pcurve(const StepChart& chart, const PointAt& at, double t0, double t1,
                                               double tol, const std::optional<std::pair<double, double>>& face,
                                               std::span<const double> starts,
                                               const geometry::InterpolationRows* rows, SharedRows* shared,
                                               StepFitRounds* rounds = nullptr) {
  // The samples' parameters unwrap along the curve: each search starts from
  // the parameters of the sample before, the first from the curve's start.
  std::optional<std::pair<double, double>> start = uv_towards(chart, at(t0), face);
  if (!start) return std::nullopt;
  if (!std::isfinite(start->first)) {
    // A curve from a pole leaves it at the angle it has just after.
    const auto after = uv_towards(chart, at(t0 + 1e-6 * (t1 - t0)), face);
    if (!after || !std::isfinite(after->first)) return std::nullopt;
    start->first = after->first;
  }
  std::pair<double, double> last = *start;
  double last_t = t0;
  // The parameters found so far by curve parameter: a net's search for a
  // point between two starts half-way between their parameters, a step of
  // Newton's away where the sample before is a whole span away.
  std::map<double, std::pair<double, double>> found;
  const bool net = chart.kind == StepChart::Kind::Net;
  const auto uv_at = [&](double t) -> std::optional<Point3> {
    // The angles unwrap towards the sample before (or the start where that
    // is farther), so that they stay continuous.
    const bool after_last = std::fabs(t - last_t) < std::fabs(t - t0);
    const std::pair<double, double> hint = after_last ? last : *start;
    // The point at the parameter as a walk from that sample reaches it (to
    // the last bit, as the files have been written).
    const double from_t = after_last ? last_t : t0;
    const double ts = from_t + (t - from_t);
    std::pair<double, double> from = hint;
    if (net && !found.empty()) {
      const auto above = found.lower_bound(t);
      if (above != found.end() && above != found.begin()) {
        const auto below = std::prev(above);
        from = {0.5 * (below->second.first + above->second.first), 0.5 * (below->second.second + above->second.second)};
      } else {
        from = above != found.end() ? above->second : std::prev(above)->second;
      }
    }
    const Point3 p = at(ts);
    auto uv = uv_towards(chart, p, from);
    if (!uv) return std::nullopt;
    if (!std::isfinite(uv->first)) uv->first = hint.first;  // into a pole
    // A curve standing farther off the surface than the bound at a point
    // the spline goes through fits within it nowhere near that point: each
    // middle's distance is at least the curve's own there, and the spans
    // about it would be cut until the most pieces. The attempt ends here,
    // for the caller's looser one (a straight edge 1.1e-8 off two crossed
    // cylinders was refined to the most pieces before).
    if (!(core::distance(chart.point(uv->first, uv->second), p) <= tol)) return std::nullopt;
    last = *uv;
    last_t = t;
    if (net) found.insert_or_assign(t, *uv);
    return Point3{uv->first, uv->second, 0.0};
  };
  auto spline = fitted_spline(
      uv_at, t0, t1, tol, [&](double t, const Point3& q) { return core::distance(chart.point(q.x, q.y), at(t)); },
      starts, rows, shared, rounds);
  if (!spline) return std::nullopt;
  geometry::BsplineCurve<core::Point2> out;
  out.knot_vec = spline->knot_vec;
  out.control_points.reserve(spline->control_points.size());
  for (const Point3& p : spline->control_points) out.control_points.push_back({p.x, p.y});
  return out;
}

// The interior knot values of a net's two directions across which the net
// is at most once continuously differentiable (a knot repeated at least
// the degree less one times), each once; none for a net held in another
// form. Across smoother knot lines a curve's parameters turn smoothly
// enough for one fit (a loft of degree 14, twice differentiable across its
// knots, took longer fitted piece by piece).
std::array<std::vector<double>, 2> net_knot_lines(const StepChart& chart) {
  std::array<std::vector<double>, 2> lines;
  if (chart.kind != StepChart::Kind::Net || !chart.net) return lines;
  const auto take = [&](const geometry::KnotVec& knots, std::size_t controls, std::vector<double>& out) {
    if (knots.size() <= controls + 1) return;
    const std::size_t degree = knots.size() - controls - 1;
    const std::size_t least = degree > 1 ? degree - 1 : 1;
    const geometry::SingleMulti runs = geometry::knot_vector_to_single_multi(knots);
    for (std::size_t i = 1; i + 1 < runs.values.size(); ++i) {
      if (runs.multiplicities[i] >= least) out.push_back(runs.values[i]);
    }
  };
  const auto take_net = [&](const auto& b) {
    if (b.control_points.empty()) return;
    take(b.knot_vecs.first, b.control_points.size(), lines[0]);
    take(b.knot_vecs.second, b.control_points.front().size(), lines[1]);
  };
  std::visit(geometry::Overloaded{
                 [&](const geometry::BsplineSurface<Point3>& b) { take_net(b); },
                 [&](const geometry::NurbsSurface& b) { take_net(b); },
                 [](const auto&) {},
             },
             as_variant(*chart.net));
  return lines;
}

// Samples along a curve where its crossings of a net's knot lines are looked for.
constexpr std::size_t kKnotCrossingSamples = kStepFitFirstPieces;
// Steps of the search for one crossing, and how near the knot line (in the
// net's parameter) it ends: a jump in the curvature of the curve's
// parameters a distance d from a piece's end leaves that piece off by
// about the jump times d^2, far below the bound at this distance.
constexpr int kKnotCrossingSteps = 8;
constexpr double kKnotCrossingRounding = 1e-10;

// The curve's parameters in (t0, t1) where its points on a net cross the
// net's interior knot lines. Across such a line a circle's parameters on
// the net (a revolved net's quarter arcs, whose parameter runs along each
// by the tangent of the half angle) turn with a jump in their curvature: a
// spline of one piece through them came within the bound there only after
// ten rounds, near 200 points for a rim circle, where each piece between
// crossings fits in one or two. None where a point is not found on the net.
std::vector<double> net_knot_crossings(const StepChart& chart, const PointAt& at, double t0, double t1,
                                       const std::optional<std::pair<double, double>>& face) {
  const std::array<std::vector<double>, 2> lines = net_knot_lines(chart);
  if (lines[0].empty() && lines[1].empty()) return {};
  std::array<double, kKnotCrossingSamples + 1> ts{};
  std::array<std::pair<double, double>, kKnotCrossingSamples + 1> uvs{};
  std::optional<std::pair<double, double>> hint = face;
  for (std::size_t k = 0; k <= kKnotCrossingSamples; ++k) {
    ts[k] = k == kKnotCrossingSamples ? t1 : t0 + (t1 - t0) * static_cast<double>(k) / kKnotCrossingSamples;
    const auto uv = uv_towards(chart, at(ts[k]), hint);
    if (!uv || !std::isfinite(uv->first) || !std::isfinite(uv->second)) return {};
    uvs[k] = *uv;
    hint = uv;
  }
  std::vector<double> crossings;
  for (std::size_t k = 0; k < kKnotCrossingSamples; ++k) {
    for (std::size_t dir = 0; dir < 2; ++dir) {
      const auto coord = [dir](const std::pair<double, double>& uv) { return dir == 0 ? uv.first : uv.second; };
      for (const double c : lines[dir]) {
        double ta = ts[k];
        double tb = ts[k + 1];
        double fa = coord(uvs[k]) - c;
        double fb = coord(uvs[k + 1]) - c;
        const double near = kKnotCrossingRounding * (1.0 + std::fabs(c));
        // A sample on the line is the crossing (the next span's start, once).
        if (k > 0 && std::fabs(fa) <= near) {
          crossings.push_back(ts[k]);
          continue;
        }
        if (!(fa * fb < 0.0) || std::fabs(fb) <= near) continue;
        // Regula falsi, the end that stays halved (Illinois).
        double t = ta;
        for (int step = 0; step < kKnotCrossingSteps; ++step) {
          t = ta - fa * (tb - ta) / (fb - fa);
          const double w = (t - ts[k]) / (ts[k + 1] - ts[k]);
          const std::pair<double, double> from{uvs[k].first + w * (uvs[k + 1].first - uvs[k].first),
                                               uvs[k].second + w * (uvs[k + 1].second - uvs[k].second)};
          const auto uv = uv_towards(chart, at(t), from);
          if (!uv) return {};
          const double f = coord(*uv) - c;
          if (!(std::fabs(f) > near)) break;
          if (f * fb < 0.0) {
            ta = tb;
            fa = fb;
          } else {
            fa *= 0.5;
          }
          tb = t;
          fb = f;
        }
        if (t > t0 && t < t1) crossings.push_back(t);
      }
    }
  }
  std::ranges::sort(crossings);
  // Crossings nearer than a millionth of the curve's range stand for one.
  std::vector<double> out;
  for (const double t : crossings) {
    const double gap = 1e-6 * (t1 - t0);
    if ((out.empty() ? t - t0 : t - out.back()) > gap && t1 - t > gap) out.push_back(t);
  }
  return out;
}

// The parameter-space curve of a curve on a net fitted piece by piece
// between the parameters `breaks` (increasing, inside (t0, t1)), joined
// into one spline with a knot of the degree's multiplicity at each break:
// each piece starts its search where the one before ended.
std::optional<geometry::Curve2D> fitted_pcurve_in_pieces(const StepChart& chart, const PointAt& at, double t0,
                                                         double t1, double tol,
                                                         const std::optional<std::pair<double, double>>& face,
                                                         std::span<const double> breaks) {
  std::vector<double> knots;
  std::vector<core::Point2> control;
  std::optional<std::pair<double, double>> hint = face;
  for (std::size_t i = 0; i <= breaks.size(); ++i) {
    const double a = i == 0 ? t0 : breaks[i - 1];
    const double b = i == breaks.size() ? t1 : breaks[i];
    const auto piece = fitted_pcurve(chart, at, a, b, tol, hint, {}, nullptr, nullptr);
    if (!piece) return std::nullopt;
    const auto* spline =
        std::get_if<geometry::BsplineCurve<core::Point2>>(&static_cast<const geometry::Curve2D::variant&>(*piece));
    if (spline == nullptr || spline->control_points.empty()) return std::nullopt;
    const std::vector<double>& k = spline->knot_vec.knots;
    if (k.size() < 2 * (kDegree + 1) || k.size() != spline->control_points.size() + kDegree + 1) return std::nullopt;
    if (i == 0) {
      knots.assign(k.begin(), k.end() - 1);  // the last end's copies stay one short of the ends'
      control = spline->control_points;
    } else {
      knots.insert(knots.end(), k.begin() + kDegree + 1, k.end() - (i == breaks.size() ? 0 : 1));
      control.insert(control.end(), spline->control_points.begin() + 1, spline->control_points.end());
    }
    hint = std::pair{spline->control_points.back().x, spline->control_points.back().y};
  }
  return geometry::BsplineCurve<core::Point2>{geometry::KnotVec{std::move(knots)}, std::move(control)};
}

// A plane's coordinates of a point and of a vector.
core::Point2 plane_uv(const StepChart& c, const Point3& p) {
  const Vector3 w = p - c.location;
  return {core::dot(w, c.ref), core::dot(w, core::cross(c.axis, c.ref))};
}
core::Vector2 plane_uv(const StepChart& c, const Vector3& w) {
  return {core::dot(w, c.ref), core::dot(w, core::cross(c.axis, c.ref))};
}

}  // namespace

// ---- StepChart ---------------------------------------------------------------------------

namespace {

// Whether the parameters lie within the net's range, to the knot tolerance.
bool within_net_range(const geometry::Surface& net, const std::pair<double, double>& uv) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(net);
  const auto inside = [](const geometry::ParameterRange& r, double t) {
    const bool above = r.first.kind == geometry::ParameterBound::Kind::Unbounded ||
                       t >= geometry::bound_value(r.first) - geometry::kKnotTolerance;
    const bool below = r.second.kind == geometry::ParameterBound::Kind::Unbounded ||
                       t <= geometry::bound_value(r.second) + geometry::kKnotTolerance;
    return above && below;
  };
  return inside(ur, uv.first) && inside(vr, uv.second);
}

// The key a chart remembers a searched point's parameters under: the
// point's and the hint's exact bits.
std::array<std::uint64_t, 6> search_key(const Point3& p, const std::optional<std::pair<double, double>>& hint) {
  return {std::bit_cast<std::uint64_t>(p.x),
          std::bit_cast<std::uint64_t>(p.y),
          std::bit_cast<std::uint64_t>(p.z),
          hint ? 1U : 0U,
          hint ? std::bit_cast<std::uint64_t>(hint->first) : 0U,
          hint ? std::bit_cast<std::uint64_t>(hint->second) : 0U};
}

// A surface of revolution's parameters of a point, from the kernel's search
// of its surface (the profile's parameter first) started at the hint's, the
// angle taken within half a turn of the hint's; on the axis (`off_axis`
// false) the angle is not a number. Each point and hint is searched once.
std::optional<std::pair<double, double>> revolution_chart_parameters(
    const StepChart& chart, const Point3& p, const std::optional<std::pair<double, double>>& hint, bool off_axis) {
  const auto key = search_key(p, hint);
  if (const auto known = chart.net_searches.find(key); known != chart.net_searches.end()) return known->second;
  geometry::SurfaceHint start;
  if (hint && std::isfinite(hint->first) && std::isfinite(hint->second)) {
    start = geometry::SurfaceParameter{hint->second / chart.profile_scale, hint->first};
  }
  // A face's hint (the mean of its corners') can start the profile's search
  // far from a rim's point, towards another stretch of the profile: the
  // search from the whole profile follows.
  auto found = geometry::surface_search_parameter(*chart.net, p, start, kSearchTrials);
  if (!found && start) found = geometry::surface_search_parameter(*chart.net, p, std::nullopt, kSearchTrials);
  if (!found) found = geometry::surface_search_nearest_parameter(*chart.net, p, std::nullopt, kSearchTrials);
  std::optional<std::pair<double, double>> uv;
  if (found) {
    uv = std::pair{off_axis ? found->second : std::numeric_limits<double>::quiet_NaN(),
                   found->first * chart.profile_scale};
    if (start && off_axis) uv->first = wrap_towards(uv->first, hint->first);
  }
  chart.net_searches.emplace(key, uv);
  return uv;
}

}  // namespace

Point3 StepChart::point(double u, double v) const {
  // A net has no frame: its point is the net's own.
  if (kind == Kind::Net) return geometry::surface_subs(*net, u, v);
  // The profile's point at its kernel parameter (the scale a power of two:
  // the same bits) turned through u.
  if (kind == Kind::Revolution) return geometry::surface_subs(*net, v / profile_scale, u);
  const Vector3 y = core::cross(axis, ref);
  const Vector3 around = ref * std::cos(u) + y * std::sin(u);
  switch (kind) {
    case Kind::Plane:
      return location + ref * u + y * v;
    case Kind::Cylinder:
      return location + around * radius + axis * v;
    case Kind::Cone:
      return location + around * (radius + v * std::tan(semi_angle)) + axis * v;
    case Kind::Sphere:
      return location + around * (radius * std::cos(v)) + axis * (radius * std::sin(v));
    case Kind::Torus:
      return location + around * (radius + minor * std::cos(v)) + axis * (minor * std::sin(v));
    case Kind::Net:
    case Kind::Revolution:
      break;
  }
  return location;
}

std::optional<std::pair<double, double>> StepChart::parameters(
    const Point3& p, const std::optional<std::pair<double, double>>& hint) const {
  const Vector3 w = p - location;
  const double h = core::dot(w, axis);
  const Vector3 radial = w - axis * h;
  const double rho = core::magnitude(radial);
  switch (kind) {
    case Kind::Plane: {
      const core::Point2 uv = plane_uv(*this, p);
      return std::pair{uv.x, uv.y};
    }
    case Kind::Cylinder:
    case Kind::Cone:
    case Kind::Sphere:
    case Kind::Torus:
      break;
    case Kind::Revolution:
      return revolution_chart_parameters(*this, p, hint, rho > 1e-12 * (core::magnitude(w) + 1.0));
    case Kind::Net: {
      const auto key = search_key(p, hint);
      if (const auto known = net_searches.find(key); known != net_searches.end()) return known->second;
      // Without a hint the search starts from the nearest knot pair (an
      // edge's ends lie on the net's corners and knot lines as a rule)
      // instead of a presearch of the whole net.
      if (!hint && !knot_starts_found) {
        knot_starts_found = true;
        if (auto starts = geometry::spline_knot_starts(*net)) {
          knot_starts = std::make_shared<const geometry::SplineKnotStarts>(std::move(*starts));
        }
      }
      const std::optional<std::pair<double, double>> start =
          hint ? hint : knot_starts ? geometry::nearest_knot_start(*knot_starts, p) : std::nullopt;
      auto uv = geometry::surface_search_parameter(*net, p, start, kSearchTrials);
      if (!uv) uv = geometry::surface_search_nearest_parameter(*net, p, start, kSearchTrials);
      if (!uv && start && !hint) uv = geometry::surface_search_nearest_parameter(*net, p, std::nullopt, kSearchTrials);
      net_searches.emplace(key, uv);
      return uv;
    }
  }
  // The angle about the axis has no value on the axis (a sphere's pole, a
  // cone's apex): there it is not a number, and a curve through the point
  // takes the angle of its way into it or out of it.
  if (!(rho > 1e-12 * (radius + 1.0))) {
    if (kind == Kind::Cone) return std::pair{std::numeric_limits<double>::quiet_NaN(), h};
    if (kind != Kind::Sphere) return std::nullopt;
    return std::pair{std::numeric_limits<double>::quiet_NaN(), h > 0.0 ? kPi / 2 : -kPi / 2};
  }
  const double u = frame_angle(radial, axis, ref);
  std::pair<double, double> uv;
  switch (kind) {
    case Kind::Cylinder:
    case Kind::Cone:
      uv = {u, h};
      break;
    case Kind::Sphere:
      uv = {u, std::atan2(h, rho)};
      break;
    case Kind::Torus:
      uv = {u, std::atan2(h, rho - radius)};
      break;
    default:
      return std::nullopt;
  }
  return hint ? unwrapped_towards(*this, uv, *hint) : uv;
}

std::optional<double> StepChart::first_parameter(const Point3& p) const {
  if (!periodic_u() || kind == Kind::Revolution) {
    const auto uv = parameters(p, std::nullopt);
    if (!uv) return std::nullopt;
    return uv->first;
  }
  const Vector3 w = p - location;
  const Vector3 radial = w - axis * core::dot(w, axis);
  // On the axis as parameters() tells it.
  if (!(core::magnitude(radial) > 1e-12 * (radius + 1.0))) {
    if (kind == Kind::Cone || kind == Kind::Sphere) return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
  }
  return frame_angle(radial, axis, ref);
}

std::optional<std::pair<Point3, Vector3>> StepChart::project(const Point3& p) const {
  const Vector3 w = p - location;
  const double h = core::dot(w, axis);
  const Vector3 radial = w - axis * h;
  const double rho = core::magnitude(radial);
  const auto unit = [](const Vector3& v) -> std::optional<Vector3> {
    const double m = core::magnitude(v);
    if (!(m > 0.0) || !std::isfinite(m)) return std::nullopt;
    return v / m;
  };
  const std::optional<Vector3> out = unit(radial);
  switch (kind) {
    case Kind::Plane:
      return std::pair{p - axis * h, axis};
    case Kind::Cylinder:
      if (!out) return std::nullopt;
      return std::pair{location + axis * h + *out * radius, *out};
    case Kind::Cone: {
      if (!out) return std::nullopt;
      const double sa = std::sin(semi_angle);
      const double ca = std::cos(semi_angle);
      const double v = (rho - radius) * sa + h * ca;
      const Vector3 n = *out * ca - axis * sa;
      return std::pair{location + *out * (radius + v * sa) + axis * (v * ca), n};
    }
    case Kind::Sphere: {
      const auto n = unit(w);
      if (!n) return std::nullopt;
      return std::pair{location + *n * radius, *n};
    }
    case Kind::Torus: {
      if (!out) return std::nullopt;
      const Point3 tube = location + *out * radius;
      const auto n = unit(p - tube);
      if (!n) return std::nullopt;
      return std::pair{tube + *n * minor, *n};
    }
    case Kind::Net:
    case Kind::Revolution: {
      // Searches along a curve start where the one before ended. A start
      // far off (where the one before lay on another edge of the face) can
      // lead the search along the net's polynomials past the end of its
      // range, to a foot that is none of the net's: searched again from no
      // start.
      auto uv = geometry::surface_search_nearest_parameter(*net, p, last_net_uv, kSearchTrials);
      if (last_net_uv && (!uv || !within_net_range(*net, *uv))) {
        uv = geometry::surface_search_nearest_parameter(*net, p, std::nullopt, kSearchTrials);
      }
      if (!uv) return std::nullopt;
      last_net_uv = *uv;
      const auto n = geometry::surface_normal_in_adapter(*net, uv->first, uv->second);
      if (!n) return std::nullopt;
      return std::pair{geometry::surface_subs(*net, uv->first, uv->second), *n};
    }
  }
  return std::nullopt;
}

namespace {

// The point where both surfaces meet in the plane through `start` across
// the direction `along` (the curve's way at start), iterated from `from`:
// the point moved onto the line where the tangent planes of its feet meet,
// in that plane, until it stays put.
std::optional<Point3> on_both_from(const StepChart& s0, const StepChart& s1, const Point3& from, const Point3& start,
                                   const Vector3& along, double tol) {
  Point3 p = from;
  for (int k = 0; k < 32; ++k) {
    const auto f0 = s0.project(p);
    const auto f1 = s1.project(p);
    if (!f0 || !f1) return std::nullopt;
    // Solve n0.x = n0.q0, n1.x = n1.q1, a.x = a.start for x.
    const Vector3 n0 = f0->second;
    const Vector3 n1 = f1->second;
    const Vector3 a = along;
    const double det = core::dot(n0, core::cross(n1, a));
    if (!(std::fabs(det) > 1e-12)) return std::nullopt;
    const double d0 = core::dot(n0, f0->first - Point3::origin());
    const double d1 = core::dot(n1, f1->first - Point3::origin());
    const double d2 = core::dot(a, start - Point3::origin());
    const Vector3 x = (core::cross(n1, a) * d0 + core::cross(a, n0) * d1 + core::cross(n0, n1) * d2) / det;
    const Point3 next = Point3::origin() + x;
    const double step = core::distance(next, p);
    p = next;
    if (step <= 1e-3 * tol) return p;
  }
  const auto f0 = s0.project(p);
  const auto f1 = s1.project(p);
  if (f0 && f1 && core::distance(f0->first, p) <= tol && core::distance(f1->first, p) <= tol) return p;
  return std::nullopt;
}

// The point where both surfaces meet nearest to p across `along`, iterated
// from p itself.
std::optional<Point3> on_both(const StepChart& s0, const StepChart& s1, const Point3& start, const Vector3& along,
                              double tol) {
  return on_both_from(s0, s1, start, start, along, tol);
}

}  // namespace

std::optional<std::pair<double, double>> step_face_hint(const StepChart& chart, std::span<const Point3> points) {
  if (!chart.periodic_u()) return std::nullopt;
  double cu = 0.0, su = 0.0, cv = 0.0, sv = 0.0, vsum = 0.0;
  std::size_t n = 0;
  for (const Point3& p : points) {
    const auto uv = chart.parameters(p, std::nullopt);
    if (!uv || !std::isfinite(uv->first)) continue;
    cu += std::cos(uv->first);
    su += std::sin(uv->first);
    cv += std::cos(uv->second);
    sv += std::sin(uv->second);
    vsum += uv->second;
    ++n;
  }
  if (n == 0) return std::nullopt;
  double u = std::atan2(su, cu);
  if (u < 0.0) u += kTwoPi;
  const double v = chart.periodic_v() ? std::atan2(sv, cv) : vsum / static_cast<double>(n);
  return std::pair{u, v};
}

namespace {

// The angle a loop turns through about the chart's axis, step by step; a
// point on the axis (a pole the loop passes through) has no angle and is
// passed over. None where a point has no parameters, or none has an angle.
std::optional<double> loop_turned(const StepChart& chart, std::span<const Point3> loop) {
  double turned = 0.0;
  std::optional<double> previous;
  std::optional<double> first;
  for (const Point3& p : loop) {
    const auto u = chart.first_parameter(p);
    if (!u) return std::nullopt;
    if (!std::isfinite(*u)) continue;
    if (previous) turned += std::remainder(*u - *previous, kTwoPi);
    if (!first) first = *u;
    previous = *u;
  }
  if (!first) return std::nullopt;
  turned += std::remainder(*first - *previous, kTwoPi);
  return turned;
}

// Whether a loop plainly winds round the chart's axis, told without an
// angle per point: every point keeps off the axis and every step turns
// through less than a quarter turn about it, so that the steps' angles are
// the ones loop_turned sums, and the loop crosses the half-plane of angle 0
// more often one way than the other. False where that cannot be told so
// (loop_turned then decides).
bool plainly_winds(const StepChart& chart, std::span<const Point3> loop) {
  if (loop.empty()) return false;
  const Vector3 side = core::cross(chart.axis, chart.ref);
  const double on_axis = 1e-12 * (chart.radius + 1.0);
  const auto plane = [&](const Point3& p) -> std::optional<std::pair<double, double>> {
    const Vector3 w = p - chart.location;
    const Vector3 radial = w - chart.axis * core::dot(w, chart.axis);
    if (!(core::magnitude(radial) > on_axis)) return std::nullopt;
    return std::pair{core::dot(radial, chart.ref), core::dot(radial, side)};
  };
  const auto first = plane(loop.front());
  if (!first) return false;
  std::pair<double, double> previous = *first;
  long crossings = 0;
  for (std::size_t k = 1; k <= loop.size(); ++k) {
    const auto at = k < loop.size() ? plane(loop[k]) : first;
    if (!at) return false;
    const auto [x0, y0] = previous;
    const auto [x1, y1] = *at;
    if (!(x0 * x1 + y0 * y1 > 0.0)) return false;
    const double turn = x0 * y1 - x1 * y0;
    if (y0 < 0.0 && y1 >= 0.0 && turn > 0.0) ++crossings;
    if (y0 >= 0.0 && y1 < 0.0 && turn < 0.0) --crossings;
    previous = *at;
  }
  return crossings != 0;
}

}  // namespace

bool step_sphere_loops_charted(const StepChart& chart, std::span<const std::vector<Point3>> loops) {
  for (const std::vector<Point3>& loop : loops) {
    if (plainly_winds(chart, loop)) return false;
    const auto turned = loop_turned(chart, loop);
    if (!turned || !(std::fabs(*turned) < kPi)) return false;
  }
  return true;
}

std::optional<int> step_sphere_loop_turns(const StepChart& chart, std::span<const Point3> loop) {
  const auto turned = loop_turned(chart, loop);
  if (!turned) return std::nullopt;
  return static_cast<int>(std::lround(*turned / kTwoPi));
}

std::optional<int> step_sphere_pole_turn(const StepChart& chart, std::span<const std::vector<Point3>> loops) {
  std::optional<int> sense;
  for (const std::vector<Point3>& loop : loops) {
    const auto turns = step_sphere_loop_turns(chart, loop);
    if (!turns || std::abs(*turns) > 1) return std::nullopt;
    if (*turns == 0) continue;
    if (sense) return std::nullopt;
    sense = *turns;
  }
  return sense;
}

// ---- StepConic ------------------------------------------------------------------------------

Point3 StepConic::point(double angle) const {
  return center + ref * (radius * std::cos(angle)) + core::cross(axis, ref) * (minor * std::sin(angle));
}

double StepConic::angle_of(const Point3& p) const {
  const Vector3 w = p - center;
  return std::atan2(core::dot(w, core::cross(axis, ref)) / minor, core::dot(w, ref) / radius);
}

namespace {

// The conic through a curve's points (which depend on their parameter
// alone, so that they may be asked in any order).
std::optional<StepConic> conic_of_points(const std::function<Point3(double)>& at, double t0, double t1,
                                         double tolerance) {
  bool missing = false;
  return conic_through_telling([&](double t) -> std::optional<Point3> { return at(t); }, t0, t1, tolerance, missing,
                               true);
}

// The circle a rational curve is written on, from its control points, and
// how far its points may stand from it: the spread of its arcs' circles and
// of their weights from a circle's.
struct RationalCircle {
  Point3 center;
  Vector3 axis;  // unit
  double radius = 0.0;
  double slack = 0.0;
};

// The circle a degree-2 rational B-spline runs on, where each of its spans
// is a circular arc of its own three control points (every knot inside it
// doubled, as the kernel's circles are made, or made so): the arc's ends equally far
// from its middle control point, its middle weight over the root of its
// ends' the cosine of the angle between its chord and the way to that point,
// and all arcs on one circle. The slack sums, for the worst arc, its circle's
// distance from the first arc's (centre, radius and tilt) and the radius
// times its departures from an arc's weight and from equal legs (a middle
// point moves by less than the radius times its weight's change). None for
// other curves, or where the arcs are not on one circle within a millionth
// of its radius.
std::optional<RationalCircle> rational_circle(const geometry::NurbsCurve& curve) {
  if (curve.control_points.size() < 3 || curve.knot_vec.size() != curve.control_points.size() + 3) {
    return std::nullopt;
  }
  // A knot inside it once (a circle's span cut where an edge ended) is
  // inserted again, so that the spans on both sides are arcs of their own.
  geometry::NurbsCurve c = curve;
  {
    const std::vector<double> inner(curve.knot_vec.knots.begin() + 3, curve.knot_vec.knots.end() - 3);
    for (std::size_t i = 0; i < inner.size();) {
      std::size_t j = i;
      while (j < inner.size() && inner[j] == inner[i]) ++j;
      if (j - i > 2) return std::nullopt;
      if (j - i == 1) geometry::insert_knot_value(c, inner[i]);
      i = j;
    }
  }
  const std::vector<double>& k = c.knot_vec.knots;
  const std::size_t n = c.control_points.size();
  if (k.size() != n + 3 || n % 2 == 0) return std::nullopt;
  if (!(k[0] == k[2]) || !(k[n] == k[n + 2]) || !(k[2] < k[n])) return std::nullopt;
  for (std::size_t i = 3; i < n; i += 2) {
    if (!(k[i] == k[i + 1]) || !(k[i] > k[i - 1])) return std::nullopt;
  }
  const auto point = [&](std::size_t i) -> std::optional<std::pair<Point3, double>> {
    const core::Vector4& h = c.control_points[i];
    if (!(h.w > 0.0) || !std::isfinite(h.w)) return std::nullopt;
    return std::pair{Point3{h.x / h.w, h.y / h.w, h.z / h.w}, h.w};
  };
  std::optional<RationalCircle> first;
  double slack = 0.0;
  for (std::size_t i = 0; i + 2 < n; i += 2) {
    const auto a = point(i);
    const auto m = point(i + 1);
    const auto b = point(i + 2);
    if (!a || !m || !b) return std::nullopt;
    const Vector3 leg0 = m->first - a->first;
    const Vector3 leg1 = b->first - m->first;
    const double l0 = core::magnitude(leg0);
    const double l1 = core::magnitude(leg1);
    const Point3 mid = core::midpoint(a->first, b->first);
    const Vector3 out = mid - m->first;  // from the middle point towards the centre
    const double half = core::distance(a->first, mid);
    const double depth = core::magnitude(out);
    const Vector3 normal = core::cross(leg0, leg1);
    const double area = core::magnitude(normal);
    if (!(l0 > 0.0) || !(depth > 0.0) || !(half > 0.0) || !(area > 0.0) || !std::isfinite(area)) return std::nullopt;
    // The centre lies past the chord's middle, away from the middle point,
    // where the radii from the ends meet the legs square.
    const double beyond = half * half / depth;
    const Point3 center = mid + out * (beyond / depth);
    const double radius = half * l0 / depth;
    const double weight = m->second / std::sqrt(a->second * b->second);
    double own = radius * (std::fabs(weight - half / l0) + std::fabs(l0 - l1) / l0);
    if (first) {
      own += core::distance(center, first->center) + std::fabs(radius - first->radius) +
             first->radius * core::magnitude(core::cross(normal / area, first->axis));
    } else {
      first = RationalCircle{center, normal / area, radius, 0.0};
    }
    slack = std::fmax(slack, own);
    if (!(slack <= 1e-6 * first->radius)) return std::nullopt;
  }
  first->slack = slack;
  return first;
}

// The circle the fit of a curve's samples finds (conic_through: the one
// through its first sample and those at one and two thirds of them, the
// reference direction towards the first), without the other samples where
// the curve is a rational circle that circle keeps within half the
// tolerance of, its own slack and rounding counted: each of them lies
// within the tolerance of it, and the fit of all of them finds and keeps it
// bit for bit. None where the curve is no rational circle or the samples'
// circle stands farther from it.
std::optional<StepConic> sampled_circle_of_rational(const geometry::Curve& curve,
                                                    const std::function<Point3(double)>& at, double t0, double t1,
                                                    double tolerance) {
  const auto* nurbs = std::get_if<geometry::NurbsCurve>(&as_variant(curve));
  if (nurbs == nullptr || !std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0)) return std::nullopt;
  const auto exact = rational_circle(*nurbs);
  if (!exact) return std::nullopt;
  constexpr std::size_t kSamples = kConicSamples + 1;
  const auto t_of = [&](std::size_t k) {
    return k == kConicSamples ? t1 : t0 + (t1 - t0) * static_cast<double>(k) / kConicSamples;
  };
  const std::array<Point3, 3> three{at(t_of(0)), at(t_of(kSamples / 3)), at(t_of(2 * kSamples / 3))};
  const geometry::CurveFit fit = fit_curve_at_unit_size(three, tolerance);
  const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit);
  if (circle == nullptr) return std::nullopt;
  const double rounding = 1e-13 * (exact->radius + core::magnitude(core::to_vector(exact->center)));
  const double off = exact->slack + rounding + core::distance(circle->center, exact->center) +
                     std::fabs(circle->radius - exact->radius) +
                     exact->radius * core::magnitude(core::cross(circle->normal, exact->axis));
  if (!(off <= 0.5 * tolerance)) return std::nullopt;
  return StepConic{circle->center, circle->normal, core::normalize(three[0] - circle->center), circle->radius,
                   circle->radius};
}

// The conic through a curve's points: a rational circle's from three of
// them, any other's from the samples.
std::optional<StepConic> conic_of_curve(const geometry::Curve& curve, const std::function<Point3(double)>& at,
                                        double t0, double t1, double tolerance) {
  if (auto circle = sampled_circle_of_rational(curve, at, t0, t1, tolerance)) return circle;
  return conic_of_points(at, t0, t1, tolerance);
}

}  // namespace

std::optional<StepConic> step_conic_of(const geometry::Curve& curve, double tolerance) {
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  return conic_of_curve(curve, [&](double t) { return geometry::curve_subs(curve, t); }, t0, t1, tolerance);
}

std::optional<StepConic> conic_through(const std::function<std::optional<Point3>(double)>& at, double t0, double t1,
                                       double tolerance) {
  bool missing = false;
  return conic_through_telling(at, t0, t1, tolerance, missing);
}

namespace {

// Whether the points at every kSpreadStep-th sample tell that no conic comes
// within the tolerance of all the samples: five of them spread over the
// range (the first, last and every quarter) leave every plane, or, lying in
// one, none of the conics through all of them (the circle of the first and
// those at one and two thirds, the ellipse fitted to all) comes within
// kConicMissFactor times the tolerance of each. False where the function
// gives none for one of them: the samples in order tell then.
bool spread_misses_every_conic(const std::function<std::optional<Point3>(double)>& at, double t0, double t1,
                               double tolerance) {
  constexpr std::size_t kSpread = kConicSamples / kSpreadStep + 1;
  std::array<Point3, kSpread> spread;
  for (std::size_t i = 0; i < kSpread; ++i) {
    // As the samples in order take their parameters, bit for bit.
    const auto p = at(conic_sample_parameter(t0, t1, i * kSpreadStep));
    if (!p) return false;
    spread[i] = *p;
  }
  constexpr std::size_t kQuarter = (kSpread - 1) / 4;
  const std::array<Point3, 5> five{spread[0], spread[kQuarter], spread[2 * kQuarter], spread[3 * kQuarter],
                                   spread[kSpread - 1]};
  for (std::size_t skip = 0; skip < five.size(); ++skip) {
    std::array<Point3, 4> four;
    for (std::size_t i = 0, j = 0; i < five.size(); ++i) {
      if (i != skip) four[j++] = five[i];
    }
    if (off_every_plane(four[0], four[1], four[2], four[3], tolerance)) return true;
  }
  // A line or a circle through them leaves the answer to all the samples (a
  // flat arc within the loose bound of its chord may be a circle within the
  // tolerance).
  const double loose = kConicMissFactor * tolerance;
  if (!std::holds_alternative<geometry::CurveFitNone>(geometry::fit_curve(spread, loose))) return false;
  return !ellipse_through(spread, loose);
}

// Whether p lies on the conic within the tolerance: near its point at p's
// angle and near its plane.
bool lies_on_conic(const StepConic& conic, const Point3& p, double tolerance) {
  return core::distance(conic.point(conic.angle_of(p)), p) <= tolerance &&
         std::fabs(core::dot(p - conic.center, conic.axis)) <= tolerance;
}

}  // namespace

std::optional<StepConic> conic_through_telling(const std::function<std::optional<Point3>(double)>& at, double t0,
                                               double t1, double tolerance, bool& missing, bool any_order) {
  if (!std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0)) return std::nullopt;
  if (any_order && spread_misses_every_conic(at, t0, t1, tolerance)) return std::nullopt;
  const auto at_or_missing = [&](double t) {
    auto p = at(t);
    if (!p) missing = true;
    return p;
  };
  std::vector<Point3> points;
  points.reserve(kConicSamples + 1);
  for (std::size_t k = 0; k <= kConicSamples; ++k) {
    const auto p = at_or_missing(conic_sample_parameter(t0, t1, k));
    if (!p) return std::nullopt;
    points.push_back(*p);
    // A conic lies in a plane, and every fit below holds each sample within
    // the tolerance of its plane: a curve that leaves every plane is told
    // as its samples come (in their order, which a search warm-started
    // from the sample before depends on).
    if (k >= kPlanarFirstCheck && k % kPlanarCheckStep == 0 &&
        off_every_plane(points[0], points[k / 3], points[2 * k / 3], points[k], tolerance)) {
      return std::nullopt;
    }
  }
  const geometry::CurveFit fit = fit_curve_at_unit_size(points, tolerance);
  std::optional<StepConic> conic;
  if (const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit)) {
    conic = StepConic{circle->center, circle->normal, core::normalize(points.front() - circle->center),
                      circle->radius, circle->radius};
  } else if (std::holds_alternative<geometry::CurveFitNone>(fit)) {
    conic = ellipse_through(points, tolerance);
  }
  if (!conic) return std::nullopt;
  // Checked again half-way between the samples.
  for (std::size_t k = 0; k < kConicSamples; ++k) {
    const auto q = at_or_missing(conic_midway_parameter(t0, t1, k));
    if (!q || !lies_on_conic(*conic, *q, tolerance)) return std::nullopt;
  }
  return conic;
}

std::optional<StepConic> step_chart_section(const StepChart& a, const StepChart& b) {
  const StepChart* plane = a.kind == StepChart::Kind::Plane ? &a : b.kind == StepChart::Kind::Plane ? &b : nullptr;
  if (plane == nullptr) return std::nullopt;
  const StepChart* other = plane == &a ? &b : &a;
  std::optional<geometry::PlaneSection> section;
  if (other->kind == StepChart::Kind::Cylinder) {
    section = geometry::plane_cylinder_section(plane->location, plane->axis, plane->ref, other->location, other->axis,
                                               other->radius);
  } else if (other->kind == StepChart::Kind::Cone) {
    section = geometry::plane_cone_section(plane->location, plane->axis, plane->ref, other->location, other->axis,
                                           other->radius, other->semi_angle);
  }
  if (!section || !(section->major > section->minor)) return std::nullopt;
  return StepConic{section->centre, section->normal, section->major_direction, section->major, section->minor};
}

namespace {

// Whether every point a function gives over [t0, t1], at the conic test's
// samples and half-way between them, passes `on`; false where the function
// gives none for one of them.
template <class On>
bool points_hold(const On& on, const std::function<std::optional<Point3>(double)>& at, double t0, double t1) {
  if (!std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0)) return false;
  const auto on_conic = [&](double t) {
    const auto p = at(t);
    return p && on(*p);
  };
  // The spread samples first (those a fit asks for first as well), so that
  // a curve off the conic is told from a few points.
  for (std::size_t k = 0; k <= kConicSamples; k += kSpreadStep) {
    if (!on_conic(conic_sample_parameter(t0, t1, k))) return false;
  }
  for (std::size_t k = 0; k <= kConicSamples; ++k) {
    if (k % kSpreadStep != 0 && !on_conic(conic_sample_parameter(t0, t1, k))) return false;
  }
  for (std::size_t k = 0; k < kConicSamples; ++k) {
    if (!on_conic(conic_midway_parameter(t0, t1, k))) return false;
  }
  return true;
}

// Whether the points a function gives over [t0, t1] lie on the conic within
// the tolerance, as the conic test holds its fit (at its samples and half-way
// between them); false where the function gives none for one of them, which
// the conic test then tells.
bool conic_holds_points(const StepConic& conic, const std::function<std::optional<Point3>(double)>& at, double t0,
                        double t1, double tolerance) {
  return points_hold([&](const Point3& p) { return lies_on_conic(conic, p, tolerance); }, at, t0, t1);
}

// A parabola or a hyperbola's branch in its plane: the point at s and its
// first two derivatives in s, from its centre (a parabola's vertex) along
// the frame x, y of its plane: centre + fx(s) x + fy(s) y.
struct OpenSectionArc {
  Point3 centre;
  Vector3 normal;
  Vector3 x;
  Vector3 y;
  bool hyperbola = false;
  double ax = 0.0;  // the scale along x (a parabola's focal distance; a signed transverse semi-axis)
  double by = 0.0;  // along y (the focal distance; the other semi-axis)
  [[nodiscard]] std::array<Vector3, 3> derivatives(double s) const {
    // Of the unit parabola (s^2, 2 s) or hyperbola (cosh s, sinh s).
    const std::array<std::array<double, 2>, 3> unit =
        hyperbola ? std::array<std::array<double, 2>, 3>{{{std::cosh(s), std::sinh(s)},
                                                          {std::sinh(s), std::cosh(s)},
                                                          {std::cosh(s), std::sinh(s)}}}
                  : std::array<std::array<double, 2>, 3>{{{s * s, 2.0 * s}, {2.0 * s, 2.0}, {2.0, 0.0}}};
    std::array<Vector3, 3> d;
    for (std::size_t k = 0; k < 3; ++k) d[k] = x * (ax * unit[k][0]) + y * (by * unit[k][1]);
    return d;
  }
  [[nodiscard]] Point3 point(double s) const { return centre + derivatives(s)[0]; }
  // The parameter of the arc's point nearest p: from p's coordinate along
  // y, then Newton's steps on the distance.
  [[nodiscard]] double parameter(const Point3& p) const {
    const double along = core::dot(p - centre, y) / by;
    double s = hyperbola ? std::asinh(along) : 0.5 * along;
    for (int step = 0; step < 4; ++step) {
      const auto d = derivatives(s);
      const Vector3 w = centre + d[0] - p;
      const double slope = core::dot(d[1], d[1]) + core::dot(w, d[2]);
      if (!(slope > 0.0)) break;
      s -= core::dot(w, d[1]) / slope;
    }
    return s;
  }
  [[nodiscard]] double distance(const Point3& p) const {
    return core::distance(point(parameter(p)), p);
  }
};

// The parabola or hyperbola arc in which a planar chart meets a conical
// one, as the file writes them, from `front` to `back` where both lie on
// one branch of it within the tolerance and the conic's size (its focal
// distance, or the larger semi-axis) stays within kStepConicMostRadius
// times `size` (of the edge's points, as for a circle or an ellipse); none
// for other charts or an ellipse's plane.
std::optional<OpenSectionArc> step_chart_open_section(const StepChart& a, const StepChart& b, const Point3& front,
                                                      const Point3& back, double tolerance, double size) {
  const StepChart* plane = a.kind == StepChart::Kind::Plane ? &a : b.kind == StepChart::Kind::Plane ? &b : nullptr;
  if (plane == nullptr) return std::nullopt;
  const StepChart* cone = plane == &a ? &b : &a;
  if (cone->kind != StepChart::Kind::Cone) return std::nullopt;
  OpenSectionArc arc;
  if (const auto parabola = geometry::plane_cone_parabola(plane->location, plane->axis, cone->location, cone->axis,
                                                          cone->radius, cone->semi_angle)) {
    if (!(parabola->focal <= kStepConicMostRadius * size)) return std::nullopt;
    arc = {parabola->vertex, parabola->normal, parabola->opening, core::cross(parabola->normal, parabola->opening),
           false, parabola->focal, parabola->focal};
  } else if (const auto hyperbola = geometry::plane_cone_hyperbola(plane->location, plane->axis, cone->location,
                                                                   cone->axis, cone->radius, cone->semi_angle)) {
    if (!(std::max(hyperbola->major, hyperbola->minor) <= kStepConicMostRadius * size)) return std::nullopt;
    // The branch the edge's front lies on, which its back must lie on too.
    const bool far_branch = core::dot(front - hyperbola->centre, hyperbola->transverse) < 0.0;
    if ((core::dot(back - hyperbola->centre, hyperbola->transverse) < 0.0) != far_branch) return std::nullopt;
    arc = {hyperbola->centre, hyperbola->normal, hyperbola->transverse,
           core::cross(hyperbola->normal, hyperbola->transverse), true,
           far_branch ? -hyperbola->major : hyperbola->major, hyperbola->minor};
  } else {
    return std::nullopt;
  }
  if (!(arc.distance(front) <= tolerance) || !(arc.distance(back) <= tolerance)) return std::nullopt;
  return arc;
}

// The arc from parameter s0 to s1 as its exact degree-2 spline over [0, 1]:
// a parabola's a polynomial Bezier segment, a hyperbola's rational.
geometry::Curve open_section_spline(const OpenSectionArc& arc, double s0, double s1) {
  geometry::NurbsCurve unit =
      geometry::nurbs_open_conic_arc(arc.hyperbola, s0, s1, std::numeric_limits<double>::infinity());
  // The unit conic's points (stored times their weights) placed affinely.
  for (core::Vector4& h : unit.control_points) {
    const Point3 p = arc.centre + arc.x * (arc.ax * (h.x / h.w)) + arc.y * (arc.by * (h.y / h.w));
    h = {p.x * h.w, p.y * h.w, p.z * h.w, h.w};
  }
  if (arc.hyperbola) return geometry::Curve{std::move(unit)};
  std::vector<Point3> points;
  points.reserve(unit.control_points.size());
  for (const core::Vector4& h : unit.control_points) points.push_back({h.x, h.y, h.z});
  return geometry::Curve{geometry::BsplineCurve<Point3>{unit.knot_vec, std::move(points)}};
}

}  // namespace

// ---- StepEdgeForm ---------------------------------------------------------------------------

namespace {

// Whether a conic lies on a plane or a cylinder, told in closed form: in
// the plane (its centre on it, its axis along the plane's), or a circle
// about the cylinder's axis of its radius. False for other charts, which are
// asked at points.
bool conic_on_chart(const StepConic& conic, const StepChart& chart, double tol) {
  if (chart.kind != StepChart::Kind::Plane && chart.kind != StepChart::Kind::Cylinder) return false;
  const double size = std::max(conic.radius, conic.minor);
  const Vector3 w = conic.center - chart.location;
  const double h = core::dot(w, chart.axis);
  // Squared, to spare the roots: the axes' cross product, the centre's
  // distance from the cylinder's axis.
  const Vector3 c = core::cross(conic.axis, chart.axis);
  if (!(core::dot(c, c) * size * size <= tol * tol)) return false;
  if (chart.kind == StepChart::Kind::Plane) return std::fabs(h) <= tol;
  const Vector3 off_axis = w - chart.axis * h;
  return conic.circle() && core::dot(off_axis, off_axis) <= tol * tol && std::fabs(conic.radius - chart.radius) <= tol;
}

// Whether a spline edge stands farther than `tol` off either of its two
// analytic surfaces: its conic (where it is one) told in closed form on a
// plane or a cylinder, otherwise the curve's points at every eighth inside
// [t0, t1] (the extent's samples, already found) projected. Another
// system's intersection curve, fitted through points where its surfaces
// meet, can lie on them at the quarters and stand off them between: one
// where two cylinders cross stood up to 1.2e-8 off them (1.6 times the
// tolerance), and told at the quarters only it was kept as it was, each of
// its parameter-space curves fitted to the most pieces at the tolerance
// and again at the fallback (nine tenths of the file's writing). False
// where either surface is a net (whose curves the kernel keeps on it by
// search) or a point has no foot.
bool leaves_surfaces(const std::function<Point3(double)>& at, const std::optional<StepConic>& conic, double t0,
                     double t1, const StepChart& s0, const StepChart& s1, double tol) {
  if (s0.searched() || s1.searched()) return false;
  for (const StepChart* chart : {&s0, &s1}) {
    if (conic && conic_on_chart(*conic, *chart, tol)) continue;
    for (std::size_t k = 1; k < 8; ++k) {
      // As the extent's samples are taken, bit for bit.
      const Point3 p = at(t0 + (t1 - t0) * k / 8.0);
      const auto foot = chart->project(p);
      if (foot && core::distance(foot->first, p) > tol) return true;
    }
  }
  return false;
}

}  // namespace

StepEdgeForm::StepEdgeForm(const geometry::Curve& curve, const Point3& front, const Point3& back,
                           std::vector<StepEdgeUse> uses, double model_size)
    : model_size_(model_size) {
  const auto [c0, c1] = geometry::curve_range_tuple(curve);
  StepFitExtent extent;
  extent.model_size = model_size;
  extent.add(front);
  extent.add(back);
  const bool spline = std::holds_alternative<geometry::BsplineCurve<Point3>>(as_variant(curve)) ||
                      std::holds_alternative<geometry::NurbsCurve>(as_variant(curve));
  const bool intersection = std::holds_alternative<geometry::IntersectionCurve>(as_variant(curve));
  bool all_planes_line = true;
  for (const StepEdgeUse& use : uses) {
    if (use.chart == nullptr || use.chart->kind != StepChart::Kind::Plane) all_planes_line = false;
  }
  if (const auto* line = std::get_if<geometry::Line>(&as_variant(curve))) {
    const Vector3 d = line->p1 - line->p0;
    const double len = core::magnitude(d);
    form_ = LineForm{line->p0, len > 0.0 ? d / len : d, d};
    t0_ = core::dot(front - line->p0, std::get<LineForm>(form_).direction);
    t1_ = core::dot(back - line->p0, std::get<LineForm>(form_).direction);
    // A straight edge between planes is written as it always was: the
    // reader's projection onto a plane is exact.
    if (all_planes_line) return;
  } else if ((spline || intersection) && std::isfinite(c0) && std::isfinite(c1) && c1 > c0) {
    // The curve's own points, each found once: an intersection curve's
    // point is a search on both surfaces, and the extent, the line and
    // conic tests and the quarter points ask for many of the same
    // parameters. Looked up by the parameter's bits only, never walked in
    // order, with room for the conic test's samples and middles.
    std::unordered_map<std::uint64_t, Point3> known;
    known.reserve(2 * kConicSamples + 1);
    const std::function<Point3(double)> curve_at = [&](double t) {
      const auto [at, fresh] = known.try_emplace(std::bit_cast<std::uint64_t>(t));
      if (fresh) at->second = geometry::curve_subs(curve, t);
      return at->second;
    };
    // The extent of an intersection curve from its leader's points, which
    // lie within the Boolean's tolerance of its own (a far smaller share of
    // the extent than the writer's tolerance is) and cost no search.
    const geometry::Curve* leader =
        intersection ? &*std::get<geometry::IntersectionCurve>(as_variant(curve)).leader : nullptr;
    for (std::size_t k = 0; k <= 8; ++k) {
      const double t = c0 + (c1 - c0) * k / 8.0;
      extent.add(leader != nullptr ? geometry::curve_subs(*leader, t) : curve_at(t));
    }
    const double tol = extent.tolerance();
    // An intersection's points are found again on the two faces' surfaces
    // as the file writes them, so that the written curve lies on both.
    const StepChart* on0 = nullptr;
    const StepChart* on1 = nullptr;
    for (const StepEdgeUse& use : uses) {
      if (use.chart == nullptr) continue;
      if (on0 == nullptr) {
        on0 = use.chart;
      } else if (on1 == nullptr && use.chart != on0) {
        on1 = use.chart;
      }
    }
    std::function<std::optional<Point3>(double)> exact = [&](double t) -> std::optional<Point3> { return curve_at(t); };
    // The points where the two surfaces meet, found again from a leader's
    // point and way, which lie within the Boolean's tolerance of the meeting
    // (cheaper than the kernel's own search); a point found far from the
    // leader's and from the kernel's own point is none (where the surfaces
    // meet at a grazing angle, near a corner of three faces, the search can
    // slide along them).
    std::optional<geometry::IntersectionCurveWalk> walk;
    // The walk's counterpart on the two charts (their closed forms): the
    // point found last along the edge, from its front on.
    std::optional<Point3> chart_walked;
    // The points found again (`found`), and those of them something vouches
    // for, none for the others (`vouched`).
    struct MeetingPoints {
      std::function<std::optional<Point3>(double)> vouched;
      std::function<std::optional<Point3>(double)> found;
    };
    const auto meeting_of = [&, on0, on1](const geometry::Curve* leader) -> MeetingPoints {
      // Each found once: the conic test's samples and the fit's first
      // points and middles share many parameters. A point found is kept
      // with the leader's point it was found from. Both looked up by the
      // parameter's bits only, never walked in order (a point's place in
      // them stays where it is as they grow).
      using Found = std::pair<Point3, std::optional<Point3>>;
      auto found_at = std::make_shared<std::unordered_map<std::uint64_t, Found>>();
      auto met_at = std::make_shared<std::unordered_map<std::uint64_t, std::optional<Point3>>>();
      found_at->reserve(kKnownPointsReserved);
      met_at->reserve(kKnownPointsReserved);
      const auto find = [&, found_at, leader, on0, on1](double t) -> const Found& {
        const auto [at, fresh] = found_at->try_emplace(std::bit_cast<std::uint64_t>(t));
        if (fresh) {
          // The point and its way from one evaluation (a spline leader's
          // basis found once for both), the same bits as curve_subs and
          // curve_der give them.
          const geometry::CurveLowDers ders = geometry::curve_low_ders(*leader, 1, t);
          const Point3 p = ders.point;
          const Vector3& along = ders.d1;
          at->second = {p, core::magnitude(along) > 0.0
                               ? on_both(*on0, *on1, p, core::normalize(along), tol)
                               : std::nullopt};
        }
        return at->second;
      };
      const auto found = [find](double t) -> std::optional<Point3> { return find(t).second; };
      const auto meeting = [&, find, leader](double t) -> std::optional<Point3> {
        const auto& [p, met] = find(t);
        const double bound = kStepMeetingDriftFactor * tol;
        if (!met || core::distance(*met, p) <= bound) return met;
        // A coarse leader stands farther off than that from every meeting
        // point: a point of the walk along the intersection (its search
        // started where the one before ended) near it vouches for it, as
        // the kernel's own point (two searches of both whole surfaces) does
        // where the walk's is not near. A spline found again where its
        // surfaces meet is its own leader, and its points cost no search.
        if (intersection) {
          // The same continuation on the charts first: iterated from the
          // point found last along the edge into the leader's normal plane,
          // it lands where the kernel's walk does, at a few closed-form
          // projections a step where the walk evaluates both nets at each
          // Newton step. It vouches where it lands near the point found;
          // where it does not, the walk tells. Only on two analytic charts:
          // a net's projection starts where the one before ended, and its
          // own points would then depend on these.
          if (!on0->searched() && !on1->searched()) {
            const Vector3 along = core::normalize(geometry::curve_der(*leader, t));
            if (const auto continued = on_both_from(*on0, *on1, chart_walked.value_or(front), p, along, tol)) {
              chart_walked = *continued;
              if (core::distance(*met, *continued) <= bound) return met;
            }
          }
          if (!walk) walk.emplace(std::get<geometry::IntersectionCurve>(as_variant(curve)));
          if (core::distance(*met, walk->point(t)) <= bound) return met;
        }
        if (!(core::distance(*met, curve_at(t)) <= bound)) return std::nullopt;
        return met;
      };
      return MeetingPoints{[met_at, meeting](double t) -> std::optional<Point3> {
                             const auto [at, fresh] = met_at->try_emplace(std::bit_cast<std::uint64_t>(t));
                             if (fresh) at->second = meeting(t);
                             return at->second;
                           },
                           found};
    };
    std::optional<MeetingPoints> meeting;
    if (intersection && on0 != nullptr && on1 != nullptr) {
      meeting = meeting_of(leader);
      exact = meeting->vouched;
    }
    // The points the line and conic tests read: where the surfaces meet (the
    // conic test and the fit find the same ones once), the kernel's own
    // point where that is not found (an intersection's is a search of both
    // whole surfaces).
    const std::function<Point3(double)> met_or_own = [&](double t) {
      if (const auto p = exact(t)) return *p;
      return curve_at(t);
    };
    // A straight edge held in another form (an imported edge on its two
    // faces) is written as the line.
    if (straight(met_or_own, c0, c1, tol)) {
      const Vector3 d = back - front;
      const double len = core::magnitude(d);
      if (len > tol) {
        form_ = LineForm{front, d / len, d};
        t0_ = 0.0;
        t1_ = len;
        if (all_planes_line) return;
        make_pcurves(uses, extent);
        return;
      }
    }
    // Where the surfaces are tangent along the edge (a fillet's) the
    // meeting points are not found again, and the kernel's own points serve.
    // The kernel's own points are tried where the meeting points are not
    // all found: where they are, the kernel's lie within the Boolean's
    // tolerance of them, and so on a conic within the writer's only if the
    // meeting points are.
    std::optional<StepConic> conic;
    bool missing = !intersection;
    // The meeting points on two analytic surfaces depend on their parameter
    // alone (a net's search starts where the one before ended).
    const bool any_order = on0 != nullptr && on1 != nullptr && !on0->searched() && !on1->searched();
    // On two analytic surfaces the walk vouches for the conic test's points
    // at every kSpreadStep-th sample (which the fit asks for first as well,
    // the quarter and three-quarter points among them), the others are
    // taken as found: the kernel's edge runs between them on the
    // surfaces' meeting, which lies on the conic where all the samples do,
    // and the normal plane of a leader along the edge meets the conic again
    // only across it (a sample found there lies on the conic as well, and
    // the conic is the same). A fit through the points asks for each one
    // vouched, where a point on another meeting bends the curve off the
    // edge.
    std::function<std::optional<Point3>(double)> conic_points = exact;
    if (meeting && any_order) {
      std::array<std::uint64_t, kConicSamples / kSpreadStep + 1> spread{};
      for (std::size_t i = 0; i < spread.size(); ++i) {
        spread[i] = std::bit_cast<std::uint64_t>(conic_sample_parameter(c0, c1, i * kSpreadStep));
      }
      conic_points = [spread, vouched = meeting->vouched, found = meeting->found](double t) {
        return std::ranges::find(spread, std::bit_cast<std::uint64_t>(t)) != spread.end() ? vouched(t) : found(t);
      };
    }
    // An edge on a planar face and a cylindrical or conical one is written as
    // the ellipse their surfaces meet in where its points lie on it: a fit
    // through a short arc of a long ellipse finds some conic near it (a
    // circle, or another ellipse), not that one.
    const std::optional<StepConic> section =
        on0 != nullptr && on1 != nullptr ? step_chart_section(*on0, *on1) : std::nullopt;
    const auto recognised = [&](const std::function<std::optional<Point3>(double)>& at,
                                bool& told_missing) -> std::optional<StepConic> {
      if (section && conic_holds_points(*section, at, c0, c1, tol)) return section;
      return conic_through_telling(at, c0, c1, tol, told_missing, any_order);
    };
    const auto recognised_own = [&]() -> std::optional<StepConic> {
      const auto own = [&](double t) -> std::optional<Point3> { return curve_at(t); };
      if (section && conic_holds_points(*section, own, c0, c1, tol)) return section;
      return conic_of_curve(curve, curve_at, c0, c1, tol);
    };
    if (intersection) conic = recognised(conic_points, missing);
    if (!conic && missing) conic = recognised_own();
    // A spline held as the edge (a circle the Boolean made of two analytic
    // surfaces' meeting) can stand off one of them by more than the
    // writer's tolerance (1.3e-5 off a torus): written as it is, a reader's
    // face bounded by its parameter-space curve on that surface is not the
    // face the curve bounds, and the volume drifts. Such an edge is found
    // again where its two surfaces meet, as an intersection's is, the
    // spline its leader.
    bool off_surfaces = false;
    if (!intersection && on0 != nullptr && on1 != nullptr &&
        leaves_surfaces(curve_at, conic, c0, c1, *on0, *on1, kStepCurveFactor * tol)) {
      off_surfaces = true;
      exact = meeting_of(&curve).vouched;
      missing = false;
      conic = recognised(exact, missing);
      if (!conic && missing) conic = recognised_own();
    }
    if (conic && !step_conic_readable(*conic, extent.size())) conic.reset();
    const bool met = intersection || off_surfaces;
    // An edge on a planar face and a conical one where the plane runs
    // along a line of the cone or steeper is the parabola or hyperbola arc
    // they meet in where its points lie on it: written as that arc's exact
    // degree-2 spline (the reader's faces meet in it to the rounding),
    // where a fit would take dozens of points.
    std::optional<geometry::Curve> open_arc;
    if (!conic && on0 != nullptr && on1 != nullptr) {
      const auto arc = step_chart_open_section(*on0, *on1, front, back, tol, extent.size());
      const std::function<std::optional<Point3>(double)> edge_points = [&](double t) -> std::optional<Point3> {
        return met ? met_or_own(t) : curve_at(t);
      };
      if (arc && core::distance(front, back) > tol &&
          points_hold([&](const Point3& p) { return arc->distance(p) <= tol; }, edge_points, c0, c1)) {
        open_arc = open_section_spline(*arc, arc->parameter(front), arc->parameter(back));
      }
    }
    if (conic) {
      // On a planar face the conic turns about the plane's axis, so that
      // its parameter-space curve there is the conic itself.
      const StepChart* plane = nullptr;
      for (const StepEdgeUse& use : uses) {
        if (use.chart != nullptr && use.chart->kind == StepChart::Kind::Plane) plane = use.chart;
      }
      // The edge turns forward about an axis when its points a quarter and
      // three quarters along stand in that order from its front, turning
      // forward: the way between points well inside the edge, not the first
      // step along it (an intersection curve's parameter may start with a
      // hair's step back past its end, and a conic edge was written as the
      // rest of its turn).
      const Point3 quarter = met_or_own(c0 + (c1 - c0) * 0.25);
      const Point3 three_quarters = met_or_own(c0 + (c1 - c0) * 0.75);
      const auto turns_forward = [&](const StepConic& c) {
        const double a = c.angle_of(front);
        const auto from_front = [&](const Point3& p) {
          double d = c.angle_of(p) - a;
          while (d < 0.0) d += kTwoPi;
          while (d >= kTwoPi) d -= kTwoPi;
          return d;
        };
        return from_front(quarter) < from_front(three_quarters);
      };
      if (plane != nullptr ? core::dot(conic->axis, plane->axis) < 0.0 : !turns_forward(*conic)) {
        conic->axis = -conic->axis;
      }
      same_sense_ = turns_forward(*conic);
      const bool closed = core::distance(front, back) <= tol;
      const double a_front = conic->angle_of(front);
      double span = closed ? kTwoPi : conic->angle_of(back) - a_front;
      if (!closed) {
        while (span <= 0.0) span += kTwoPi;
        while (span > kTwoPi) span -= kTwoPi;
      }
      if (same_sense_) {
        t0_ = a_front;
        t1_ = a_front + span;
      } else {
        t0_ = closed ? a_front : conic->angle_of(back);
        t1_ = t0_ + (closed ? kTwoPi : kTwoPi - span);
      }
      // Readers take a conic's angles from 0 to a whole turn, and an end
      // within their angles' rounding of a whole turn at 0: a start a hair
      // below 0 (a circle whose reference direction was taken through its
      // front, the sign of the angle there left to rounding) starts at 0,
      // not a turn on, or its parameter-space lines, written for the angles
      // a turn on, would read a whole turn from the face's other curves.
      if (t0_ < 0.0 && t0_ >= -kConicSeamRounding) {
        t1_ -= t0_;
        t0_ = 0.0;
      } else if (t0_ < 0.0) {
        t0_ += kTwoPi;
        t1_ += kTwoPi;
      }
      form_ = ConicForm{*conic};
    } else if (open_arc) {
      const auto [s0, s1] = geometry::curve_range_tuple(*open_arc);
      t0_ = s0;
      t1_ = s1;
      form_ = SplineForm{std::move(*open_arc), {}, {}, {}};
    } else if (met) {
      // Through the points where the two surfaces meet.
      // Where the surfaces touch the meeting point has no one place, and
      // where they meet at a grazing angle it may not be found: the kernel's
      // own point stands in, and the curve is held to the kernel's tolerance
      // there.
      const auto found = [&](double t) -> std::optional<Point3> {
        if (auto p = exact(t)) return p;
        return curve_at(t);
      };
      std::optional<geometry::BsplineCurve<Point3>> fitted;
      std::vector<double> fitted_at;
      geometry::InterpolationRows fitted_rows;
      StepFitMiddles fitted_middles;
      for (const double within :
           {kStepCurveFactor * tol, kStepFallbackFitFactor * kStepCurveFactor * tol, kStepLooseFitFactor * tol}) {
        if (on0 != nullptr && on1 != nullptr) {
          fitted = fitted_through(found, c0, c1, kStepCurveOnFacesShare * within, [&](const Point3& q) {
            const auto f0 = on0->project(q);
            const auto f1 = on1->project(q);
            if (!f0 || !f1) return std::numeric_limits<double>::quiet_NaN();
            return std::max(core::distance(f0->first, q), core::distance(f1->first, q));
          }, fitted_at, fitted_rows, fitted_middles);
        } else {
          fitted = fitted_spline(found, c0, c1, within, [&](double t, const Point3& q) {
            const auto p = found(t);
            return p ? core::distance(*p, q) : std::numeric_limits<double>::quiet_NaN();
          });
        }
        if (fitted) break;
      }
      if (fitted) {
        const auto [s0, s1] = geometry::curve_range_tuple(geometry::Curve{*fitted});
        t0_ = s0;
        t1_ = s1;
        if (fitted_at.empty()) {
          fitted_rows = {};
          fitted_middles = {};
        }
        form_ = SplineForm{geometry::Curve{std::move(*fitted)}, std::move(fitted_at), std::move(fitted_rows),
                           std::move(fitted_middles)};
      } else {
        form_ = KeptForm{&curve};
        t0_ = c0;
        t1_ = c1;
      }
    } else {
      form_ = KeptForm{&curve};
      t0_ = c0;
      t1_ = c1;
    }
  } else {
    form_ = KeptForm{&curve};
    t0_ = c0;
    t1_ = c1;
  }
  if (!std::isfinite(t0_) || !std::isfinite(t1_) || !(t1_ > t0_)) return;
  // Parameter-space curves are made only for curves written in a form whose
  // parameter the writer knows.
  if (const auto* kept = std::get_if<KeptForm>(&form_)) {
    if (!std::holds_alternative<geometry::BsplineCurve<Point3>>(as_variant(*kept->curve)) &&
        !std::holds_alternative<geometry::NurbsCurve>(as_variant(*kept->curve))) {
      return;
    }
  }
  make_pcurves(uses, extent);
  spread_knots();
}

void StepEdgeForm::spread_knots() {
  geometry::BsplineCurve<Point3>* plain = nullptr;
  geometry::NurbsCurve* rational = nullptr;
  const auto take = [&](geometry::Curve& c) {
    plain = std::get_if<geometry::BsplineCurve<Point3>>(&as_variant(c));
    rational = std::get_if<geometry::NurbsCurve>(&as_variant(c));
  };
  if (auto* fitted = std::get_if<SplineForm>(&form_)) {
    take(fitted->curve);
  } else if (const auto* kept = std::get_if<KeptForm>(&form_)) {
    // A copy is scaled where the kernel's own spline is written.
    geometry::Curve copy = *kept->curve;
    take(copy);
    if (plain == nullptr && rational == nullptr) return;
    if (step_knot_spread_scale(plain != nullptr ? plain->knot_vec : rational->knot_vec) == 1.0 &&
        std::ranges::none_of(pcurves_,
                             [](const Pcurve& p) { return step_curve2d_knot_spread_scale(p.curve) != 1.0; })) {
      return;
    }
    form_ = SplineForm{std::move(copy), {}, {}, {}};
    take(std::get<SplineForm>(form_).curve);
  }
  if (plain == nullptr && rational == nullptr) return;
  geometry::KnotVec& knots = plain != nullptr ? plain->knot_vec : rational->knot_vec;
  double scale = step_knot_spread_scale(knots);
  for (const Pcurve& p : pcurves_) scale = std::max(scale, step_curve2d_knot_spread_scale(p.curve));
  if (scale == 1.0) return;
  for (double& k : knots.knots) k *= scale;
  // What the fit kept for the parameter-space fits is done with.
  auto& spline_form = std::get<SplineForm>(form_);
  spline_form.parameters.clear();
  spline_form.rows = {};
  spline_form.middles = {};
  const double s0 = t0_ * scale;
  const double s1 = t1_ * scale;
  for (Pcurve& p : pcurves_) {
    std::visit(geometry::Overloaded{
                   [&](geometry::BsplineCurve<core::Point2>& b) {
                     for (double& k : b.knot_vec.knots) k *= scale;
                   },
                   [&](geometry::NurbsCurve2D& b) {
                     for (double& k : b.knot_vec.knots) k *= scale;
                   },
                   [&](geometry::Line2D& l) {
                     // A line in the parameters runs at unit speed, as
                     // readers take it: at the scaled parameter it is the
                     // segment of degree one over the scaled range.
                     const core::Vector2 d = l.p1 - l.p0;
                     const core::Point2 q0{l.p0.x + t0_ * d.x, l.p0.y + t0_ * d.y};
                     const core::Point2 q1{l.p0.x + t1_ * d.x, l.p0.y + t1_ * d.y};
                     p.curve = geometry::BsplineCurve<core::Point2>{geometry::KnotVec{{s0, s0, s1, s1}}, {q0, q1}};
                   },
                   [](auto&) {},
               },
               static_cast<geometry::Curve2D::variant&>(p.curve));
  }
  t0_ = s0;
  t1_ = s1;
}

void StepEdgeForm::make_pcurves(const std::vector<StepEdgeUse>& uses, StepFitExtent& extent) {
  for (const Point3& p : {point(t0_), point(t1_)}) extent.add(p);
  const double tol = extent.tolerance() * kStepPcurveFactor;
  // The written curve's points, each evaluated once for all the fits of
  // its parameter-space curves (each face's fit asks the same parameters,
  // its refinements the same middles again).
  // A fitted spline's come from basis rows its parameter-space curves'
  // fits share: its own fit's rows at its points, the rest found once.
  const auto* fitted_form = std::get_if<SplineForm>(&form_);
  const auto* fitted_spline_curve =
      fitted_form != nullptr ? std::get_if<geometry::BsplineCurve<Point3>>(&as_variant(fitted_form->curve)) : nullptr;
  std::optional<SharedRows> shared;
  if (fitted_spline_curve != nullptr) {
    shared.emplace(fitted_spline_curve->knot_vec, geometry::bspline_curve_degree(*fitted_spline_curve));
    shared->keep(fitted_form->rows);
    shared->add(fitted_form->middles);
  }
  // Looked up by the parameter's bits only, never walked in order.
  std::unordered_map<std::uint64_t, Point3> known;
  known.reserve(kKnownPointsReserved);
  // The fit's last check found the curve's points half-way between its
  // fitted points, where every parameter-space fit is checked first.
  if (fitted_spline_curve != nullptr) {
    for (const auto& [t, p] : fitted_form->middles.points) known.try_emplace(std::bit_cast<std::uint64_t>(t), p);
  }
  // Elsewhere a fitted spline's point comes from the rows the fits share
  // (its fitted points' and its middles'), any other the curve's own
  // evaluation (the same bits): a row there serves no fit.
  const PointAt at = [this, &known, &shared, fitted_spline_curve](double t) {
    const auto [it, fresh] = known.try_emplace(std::bit_cast<std::uint64_t>(t));
    if (!fresh) return it->second;
    const std::optional<Point3> kept = shared ? shared->kept_point(*fitted_spline_curve, t) : std::nullopt;
    it->second = kept ? *kept : point(t);
    return it->second;
  };
  SharedRows* const shared_rows = shared ? &*shared : nullptr;
  // The rounds' systems of the first fit from even steps, as it solved
  // them: every face's fit of the edge starts from the same parameters, over
  // the same knots. Kept only where another face may fit one.
  StepFitRounds even_rounds;
  const auto may_fit = [](const StepEdgeUse& use) {
    return use.chart != nullptr && use.pcurve && use.chart->kind != StepChart::Kind::Plane;
  };
  std::size_t fitting_surfaces = 0;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    if (!may_fit(uses[i])) continue;
    bool again = false;
    for (std::size_t j = 0; j < i && !again; ++j) again = may_fit(uses[j]) && uses[j].surface_id == uses[i].surface_id;
    if (!again) ++fitting_surfaces;
  }
  const bool keep_even_rounds = fitting_surfaces > 1;
  std::vector<std::pair<StepId, std::size_t>> seen;  // surface, position in pcurves_
  for (const StepEdgeUse& use : uses) {
    if (use.chart == nullptr || !use.pcurve) continue;
    const StepChart& chart = *use.chart;
    std::optional<geometry::Curve2D> pc;
    const auto again = std::ranges::find_if(seen, [&](const auto& s) { return s.first == use.surface_id; });
    if (again != seen.end() && !chart.periodic_u()) continue;  // one curve serves both uses
    if (again != seen.end()) {
      // A seam: the face's other use of the edge, a whole turn along: to the
      // side of this use's hint where the two uses are given hints a turn
      // apart (a seam from a sphere's pole), else back towards angle 0.
      seam_ = true;
      const geometry::Curve2D first = pcurves_[again->second].curve;
      const auto first_use =
          std::ranges::find_if(uses, [&](const StepEdgeUse& u) { return u.surface_id == use.surface_id; });
      const auto q = uv_towards(chart, at(0.5 * (t0_ + t1_)), std::nullopt);
      double shift = q && q->first > 0.0 ? -kTwoPi : kTwoPi;
      if (use.face_hint && first_use->face_hint && use.face_hint->first != first_use->face_hint->first) {
        shift = use.face_hint->first > first_use->face_hint->first ? kTwoPi : -kTwoPi;
      }
      std::visit(geometry::Overloaded{
                     [&](const geometry::Line2D& l) {
                       pc = geometry::Line2D{{l.p0.x + shift, l.p0.y}, {l.p1.x + shift, l.p1.y}};
                     },
                     [&](const geometry::BsplineCurve<core::Point2>& b) {
                       auto moved = b;
                       for (auto& p : moved.control_points) p.x += shift;
                       pc = moved;
                     },
                     [](const auto&) {},
                 },
                 static_cast<const geometry::Curve2D::variant&>(first));
      if (!use.forward && pc) {
        // The face runs along the edge first at the shifted copy.
        pcurves_.push_back({use.surface_id, std::move(*pc)});
      } else if (pc) {
        pcurves_.insert(pcurves_.begin() + static_cast<std::ptrdiff_t>(again->second), {use.surface_id, std::move(*pc)});
      }
      continue;
    }
    if (chart.kind == StepChart::Kind::Plane) {
      // The projection onto the plane is the curve itself in the plane's
      // coordinates: a spline's control points (a rational one's divided
      // by their weights and multiplied again) in the plane's u and v.
      const auto in_plane = [&](const auto& curve) {
        std::visit(geometry::Overloaded{
                       [&](const geometry::BsplineCurve<Point3>& b) {
                         geometry::BsplineCurve<core::Point2> out{b.knot_vec, {}};
                         for (const Point3& p : b.control_points) out.control_points.push_back(plane_uv(chart, p));
                         pc = out;
                       },
                       [&](const geometry::NurbsCurve& b) {
                         geometry::NurbsCurve2D out{b.knot_vec, {}};
                         for (const core::Vector4& h : b.control_points) {
                           const core::Point2 q = plane_uv(chart, Point3{h.x / h.w, h.y / h.w, h.z / h.w});
                           out.control_points.push_back({q.x * h.w, q.y * h.w, h.w});
                         }
                         pc = out;
                       },
                       [](const auto&) {},
                   },
                   curve);
      };
      std::visit(geometry::Overloaded{
                     [&](const LineForm& l) {
                       const core::Point2 q0 = plane_uv(chart, l.origin);
                       const core::Vector2 d = plane_uv(chart, l.direction);
                       pc = geometry::Line2D{q0, {q0.x + d.x, q0.y + d.y}};
                     },
                     [&](const ConicForm& c) {
                       if (!(core::dot(c.conic.axis, chart.axis) > 0.0)) return;
                       const core::Vector2 x = plane_uv(chart, c.conic.ref * c.conic.radius);
                       const core::Vector2 y = plane_uv(chart, core::cross(c.conic.axis, c.conic.ref) * c.conic.minor);
                       const core::Point2 o = plane_uv(chart, c.conic.center);
                       geometry::Conic2D conic;
                       conic.entity = {geometry::UnitConic::Ellipse, {t0_, t1_}};
                       conic.transform = core::Matrix3{{x.x, x.y, 0.0}, {y.x, y.y, 0.0}, {o.x, o.y, 1.0}};
                       pc = conic;
                     },
                     [&](const SplineForm& s) { in_plane(as_variant(s.curve)); },
                     [&](const KeptForm& k) { in_plane(as_variant(*k.curve)); },
                 },
                 form_);
    }
    std::optional<std::pair<double, double>> hint = use.face_hint;
    if (use.turn_from) {
      // Near the angle of the point a sixteenth along, within the face's turn.
      const auto early = uv_towards(chart, at(t0_ + (t1_ - t0_) / 16.0), std::nullopt);
      if (early && std::isfinite(early->first)) {
        const double from = *use.turn_from;
        hint = std::pair{from + std::fmod(std::fmod(early->first - from, kTwoPi) + kTwoPi, kTwoPi), early->second};
      }
    }
    if (!pc && chart.kind != StepChart::Kind::Plane) {
      // A circle's line on a chart it runs along as an iso-line is told in
      // closed form.
      std::optional<IsoCircle> iso;
      if (const auto* conic = std::get_if<ConicForm>(&form_)) iso = iso_circle(chart, conic->conic, tol);
      pc = straight_pcurve(chart, at, t0_, t1_, tol, hint, iso ? &*iso : nullptr);
    }
    // A fitted curve's parameter-space curves start from its own fitted
    // points' parameters, as many as their fits come to as a rule (from
    // even steps they were refined twice or three times over).
    const auto* fitted = std::get_if<SplineForm>(&form_);
    const std::span<const double> starts = fitted != nullptr ? std::span<const double>(fitted->parameters) : std::span<const double>{};
    const geometry::InterpolationRows* fitted_rows = fitted != nullptr ? &fitted->rows : nullptr;
    // A conic on a net is fitted between its crossings of the net's knot lines.
    std::vector<double> breaks;
    if (!pc && chart.kind == StepChart::Kind::Net && std::holds_alternative<ConicForm>(form_)) {
      breaks = net_knot_crossings(chart, at, t0_, t1_, hint);
    }
    const auto fit = [&](double within) {
      if (!breaks.empty()) return fitted_pcurve_in_pieces(chart, at, t0_, t1_, within, hint, breaks);
      // Without a fitted curve's rows, the first fit's systems (from the
      // even steps every face's fit starts from) serve the others.
      if (fitted_rows != nullptr || !keep_even_rounds) {
        return fitted_pcurve(chart, at, t0_, t1_, within, hint, starts, fitted_rows, shared_rows);
      }
      even_rounds.keeping = even_rounds.kept.empty();
      return fitted_pcurve(chart, at, t0_, t1_, within, hint, starts, nullptr, shared_rows, &even_rounds);
    };
    if (!pc) pc = fit(tol);
    if (!pc) pc = fit(kStepFallbackFitFactor * tol);
    // Where the surfaces touch along the edge, held to the looser bound.
    if (!pc) pc = fit(kStepLooseFitFactor * tol);
    if (!pc) continue;
    seen.emplace_back(use.surface_id, pcurves_.size());
    pcurves_.push_back({use.surface_id, std::move(*pc)});
  }
}

Point3 StepEdgeForm::point(double t) const {
  return std::visit(geometry::Overloaded{
                        [&](const LineForm& l) { return l.origin + l.direction * t; },
                        [&](const ConicForm& c) { return c.conic.point(t); },
                        [&](const SplineForm& s) { return geometry::curve_subs(s.curve, t); },
                        [&](const KeptForm& k) { return geometry::curve_subs(*k.curve, t); },
                    },
                    form_);
}

std::optional<geometry::Curve> StepEdgeForm::curve_in_space() const {
  return std::visit(geometry::Overloaded{
                        [&](const LineForm&) -> std::optional<geometry::Curve> {
                          return geometry::Line{point(t0_), point(t1_)};
                        },
                        [&](const ConicForm& c) -> std::optional<geometry::Curve> {
                          // [t0, t1] runs from the back where the conic turns
                          // against the edge.
                          const auto [alpha, beta] = same_sense_ ? std::pair{t0_, t1_} : std::pair{t1_, t0_};
                          return geometry::conic_arc_nurbs(c.conic.center, c.conic.ref * c.conic.radius,
                                                           core::cross(c.conic.axis, c.conic.ref) * c.conic.minor,
                                                           alpha, beta);
                        },
                        [](const SplineForm& s) -> std::optional<geometry::Curve> { return s.curve; },
                        [](const KeptForm&) -> std::optional<geometry::Curve> { return std::nullopt; },
                    },
                    form_);
}

std::uint64_t StepEdgeForm::curve_count() const {
  return std::visit(geometry::Overloaded{
                        [](const LineForm&) -> std::uint64_t { return 4; },
                        [](const ConicForm&) -> std::uint64_t { return 5; },
                        [&](const SplineForm& s) { return step_curve_entity_count(s.curve, model_size_); },
                        [&](const KeptForm& k) { return step_curve_entity_count(*k.curve, model_size_); },
                    },
                    form_);
}

std::uint64_t StepEdgeForm::entity_count() const {
  if (pcurves_.empty()) return curve_count();
  std::uint64_t n = 1 + curve_count();
  for (const Pcurve& p : pcurves_) n += 2 + step_curve2d_entity_count(p.curve);
  return n;
}

void write_step_pcurve_context(StepId id, StepSink& sink) {
  sink.begin(id);
  sink.put(
      "(\n    GEOMETRIC_REPRESENTATION_CONTEXT(2)\n    PARAMETRIC_REPRESENTATION_CONTEXT()\n"
      "    REPRESENTATION_CONTEXT('2D SPACE', '')\n);\n");
}

bool StepEdgeForm::write_curve(StepId a, StepSink& sink) const {
  return std::visit(
      geometry::Overloaded{
          [&](const LineForm& l) {
            sink.begin(a);
            sink.put("LINE('', ");
            sink.put_id(a + 1);
            sink.put(", ");
            sink.put_id(a + 2);
            sink.put(");\n");
            return step_write_point3(sink, {l.origin, a + 1}) && step_write_vector3(sink, {l.vector, a + 2});
          },
          [&](const ConicForm& c) {
            sink.begin(a);
            sink.put(c.conic.circle() ? "CIRCLE('', " : "ELLIPSE('', ");
            sink.put_id(a + 1);
            sink.put(", ");
            if (!sink.put_real(c.conic.radius)) return false;
            if (!c.conic.circle()) {
              sink.put(", ");
              if (!sink.put_real(c.conic.minor)) return false;
            }
            sink.put(");\n");
            sink.begin(a + 1);
            sink.put("AXIS2_PLACEMENT_3D('', ");
            sink.put_id(a + 2);
            sink.put(", ");
            sink.put_id(a + 3);
            sink.put(", ");
            sink.put_id(a + 4);
            sink.put(");\n");
            return step_write_point3(sink, {c.conic.center, a + 2}) &&
                   step_write_direction3(sink, {c.conic.axis, a + 3}) &&
                   step_write_direction3(sink, {c.conic.ref, a + 4});
          },
          // The spline's parameter is the edge's, spread for its
          // parameter-space curves too (spread_knots); a kept curve, whose
          // parameter nothing else reads along, is written at its own. The
          // surfaces a kept curve carries are fitted to the edge's model.
          [&](const SplineForm& s) { return step_write_curve(s.curve, a, sink, 1.0, model_size_); },
          [&](const KeptForm& k) {
            return step_write_curve(*k.curve, a, sink, step_curve_knot_spread_scale(*k.curve), model_size_);
          },
      },
      form_);
}

bool StepEdgeForm::write(StepId a, StepId context, StepSink& sink) const {
  if (pcurves_.empty()) return write_curve(a, sink);
  const std::uint64_t c = curve_count();
  std::vector<StepId> firsts;
  StepId next = a + 1 + c;
  for (const Pcurve& p : pcurves_) {
    firsts.push_back(next);
    next += 2 + step_curve2d_entity_count(p.curve);
  }
  sink.begin(a);
  sink.put(seam_ ? "SEAM_CURVE('', " : "SURFACE_CURVE('', ");
  sink.put_id(a + 1);
  sink.put(", (");
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    if (i > 0) sink.put(", ");
    sink.put_id(firsts[i]);
  }
  sink.put("), .CURVE_3D.);\n");
  if (!write_curve(a + 1, sink)) return false;
  for (std::size_t i = 0; i < pcurves_.size(); ++i) {
    const StepId p = firsts[i];
    sink.begin(p);
    sink.put("PCURVE('', ");
    sink.put_id(pcurves_[i].surface_id);
    sink.put(", ");
    sink.put_id(p + 1);
    sink.put(");\n");
    sink.begin(p + 1);
    sink.put("DEFINITIONAL_REPRESENTATION('', (");
    sink.put_id(p + 2);
    sink.put("), ");
    sink.put_id(context);
    sink.put(");\n");
    if (!step_write_curve2d(pcurves_[i].curve, p + 2, sink)) return false;
  }
  return sink.ok();
}

}  // namespace lv::io
