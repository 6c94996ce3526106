/*
 * Turns each guide into a cubic column over the section parameters, then spreads its distance from
 * the plain surface round the first loop. fit_guide_column samples the guide through GuidePath and
 * refines until the cubic follows it. Once the caller has brought the columns to common knots,
 * guide_corrections subtracts the vertex columns and vertex_corrections blends the results for the
 * vertices between guides. add_rows and the Greville values then apply those rows to seams and
 * patches.
 */
#include "kernel/modeling/boundary_guides.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/modeling/sections/loop_distance.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;

// Points where the reparametrisation's slope must stay positive.
constexpr std::size_t kMonotonyPoints = 400;
// A guide may stay this many tolerances off after the last pass.
constexpr double kLastPassSlack = 100.0;
// A knot repeated three times in a cubic separates two Bézier pieces that share only their joint
// point, so each sample interval can be written down as its own piece.
constexpr std::size_t kCubicMultiplicity = 3;

// The guide as a function of the section parameter.
struct GuidePath {
  // Held by reference, so a GuidePath must not outlive the guide it was made from.
  const sections::BoundaryGuide& guide;
  sections::ChainEvaluator chain;
  geometry::CubicSpline phi;

  // Goes from section parameter to length along the guide through phi, then from length to a point
  // on the chain.
  Point3 point(double s) const {
    const double total = chain.lengths().total;
    // The preparation refuses non-finite guides, so the total is a finite
    // length; anything else is a broken invariant.
    if (!(total >= 0.0)) {
      throw core::KernelFault(fmt::format("min > max, or either was NaN. min = 0, max = {}", core::format_debug(total)));
    }
    // The spline can land slightly outside the chain at its ends, so the length is clamped. The
    // test above has to come first, because std::clamp is undefined when the upper bound is below
    // the lower one.
    const double t = std::clamp(geometry::hermite_spline_value(phi, s).first, 0.0, total);
    return chain.point_at_distance(t);
  }
  // Chain rule: the tangent at length t times the slope of phi gives the derivative by section
  // parameter, the unit that the end slopes of the column splines need.
  Vector3 derivative(double s) const {
    const auto [t, dt] = geometry::hermite_spline_value(phi, s);
    return sections::loop_tangent_at_distance(guide.segments, chain.lengths().table, t) * dt;
  }
};

Point3 bezier(Point3 a, Point3 b, Point3 c, Point3 d, double t) {
  const double u = 1.0 - t;
  return core::to_point(core::to_vector(a) * (u * u * u) + core::to_vector(b) * (3 * u * u * t) +
                        core::to_vector(c) * (3 * u * t * t) + core::to_vector(d) * (t * t * t));
}

}  // namespace

// Works in two stages: a spline maps section parameters to guide lengths, then passes of 4, 8, 16
// and so on up to 512 sub-steps per span fit a cubic to the guide until it is close enough.
std::expected<geometry::NurbsCurve, api::KernelError> fit_guide_column(const sections::BoundarySkin& prepared,
                                                                      std::size_t index,
                                                                      const sections::BoundaryGuide& guide,
                                                                      double tolerance, std::size_t* steps_out) {
  const std::vector<double>& s = prepared.params;
  const std::size_t n = s.size();
  if (n < 2 || guide.params.size() != n) throw core::KernelFault("assertion failed: n >= 2 && y.len() == n");
  const geometry::SplineSolution solution = geometry::natural_cubic_spline(s, guide.params, false, 0.0, 0.0, false);
  GuidePath path{guide, sections::ChainEvaluator(guide.segments), geometry::CubicSpline{s, guide.params, solution.slopes}};

  // Samples 401 parameters, both ends included. A slope of zero or less would make the column stop
  // or run backwards along the guide; the negated comparison also rejects NaN.
  for (std::size_t q = 0; q <= kMonotonyPoints; ++q) {
    const double x = s[0] + static_cast<double>(q) * (s[n - 1] - s[0]) / static_cast<double>(kMonotonyPoints);
    if (!(geometry::hermite_spline_value(path.phi, x).second > 0.0)) {
      return std::unexpected(api::KernelError::invalid(fmt::format(
          "guide {} cannot be matched smoothly to the sections (its spacing between sections is too uneven)", index)));
    }
  }

  // At the sections the column takes the loop's own vertex, not the point measured along the
  // guide, so it meets the section corner there.
  const auto vertex_point = [&](std::size_t k) {
    return sections::segment_start(prepared.loops.at(k).front().at(guide.vertex));
  };
  // Has no end condition of its own: the pass with 512 sub-steps can't continue, so it returns
  // either a curve or an error.
  for (std::size_t r = kGuideFirstSteps;; r *= 2) {
    cancel::check_cancelled();
    std::vector<double> at;
    std::vector<Point3> points;
    // Each span adds its start and r - 1 inner samples, and its end is left to the next span, so
    // no parameter occurs twice and no interval has zero width. Three sections with r = 4 give 2 *
    // 4 + 1 = 9 samples.
    for (std::size_t i = 0; i + 1 < n; ++i) {
      at.push_back(s[i]);
      points.push_back(vertex_point(i));
      for (std::size_t q = 1; q < r; ++q) {
        const double x = s[i] + static_cast<double>(q) * (s[i + 1] - s[i]) / static_cast<double>(r);
        at.push_back(x);
        points.push_back(path.point(x));
      }
    }
    at.push_back(s[n - 1]);
    points.push_back(vertex_point(n - 1));
    const Vector3 d0 = path.derivative(s[0]);
    const Vector3 d1 = path.derivative(s[n - 1]);
    std::vector<Vector3> d(points.size());
    // The three coordinates are splined separately over the same parameters, with the guide's own
    // derivative imposed at both ends. d collects the slopes as vectors.
    for (std::size_t c = 0; c < 3; ++c) {
      std::vector<double> y(points.size());
      for (std::size_t i = 0; i < points.size(); ++i) y[i] = points[i][c];
      const auto spline = geometry::natural_cubic_spline(at, y, true, d0[c], d1[c], true);
      for (std::size_t i = 0; i < points.size(); ++i) d[i][c] = spline.slopes.at(i);
    }
    double deviation = 0.0;
    for (std::size_t q = 0; q + 1 < points.size(); ++q) {
      const double h = at[q + 1] - at[q];
      // The end derivative of a Bézier cubic over width h is 3 (b1 - b0) / h, so the inner points
      // lie h / 3 times the slope away from the samples.
      const Point3 b1 = points[q] + d[q] * (h / 3.0);
      const Point3 b2 = points[q + 1] - d[q + 1] * (h / 3.0);
      // The cubic passes through its samples by construction, so the error is measured between
      // them, at the quarter points of each interval.
      for (const double tau : {0.25, 0.5, 0.75}) {
        const double dist = core::distance(bezier(points[q], b1, b2, points[q + 1], tau), path.point(at[q] + tau * h));
        if (!std::isnan(dist)) deviation = std::max(deviation, dist);
      }
    }
    // Earlier passes must meet the tolerance itself. The last one is kept up to 100 times that:
    // with a tolerance of 1e-7 it may be off by 1e-5.
    if (!(deviation <= tolerance) && r < kGuideLastSteps) continue;
    if (deviation > kLastPassSlack * tolerance) {
      return std::unexpected(api::KernelError::invalid(fmt::format(
          "guide {} could not be followed within tolerance ({} mm)", index, core::format_fixed(deviation, 2))));
    }
    if (steps_out != nullptr) *steps_out = r;
    std::vector<Vector4> control{core::to_homogeneous(points[0])};
    // The end knots are fourfold and the inner ones triple. Samples at 0, 1 and 2 give 4 + 3 + 4 =
    // 11 knots for 7 control points, which is count + degree + 1.
    std::vector<double> knots(kCubicMultiplicity + 1, at.front());
    for (std::size_t q = 0; q + 1 < points.size(); ++q) {
      const double h = at[q + 1] - at[q];
      control.push_back(core::to_homogeneous(points[q] + d[q] * (h / 3.0)));
      control.push_back(core::to_homogeneous(points[q + 1] - d[q + 1] * (h / 3.0)));
      control.push_back(core::to_homogeneous(points[q + 1]));
      // The last sample is skipped here because its knots are added after the loop with the higher
      // end multiplicity.
      if (q + 2 < points.size()) knots.insert(knots.end(), kCubicMultiplicity, at[q + 1]);
    }
    knots.insert(knots.end(), kCubicMultiplicity + 1, at.back());
    std::stable_sort(knots.begin(), knots.end(), core::total_order_less);
    auto curve = geometry::bspline_curve_new(geometry::KnotVec{std::move(knots)}, std::move(control));
    if (!curve) {
      return std::unexpected(api::KernelError::invalid(fmt::format("guide curve: {}", geometry::to_string(curve.error()))));
    }
    return std::move(*curve);
  }
}

// Subtracting control points equals subtracting curves only if both columns have the same knots
// and degree, so the columns must be matched before this call. The length test catches only a
// differing point count.
std::vector<CorrectionRow> guide_corrections(std::span<const geometry::NurbsCurve> guide_columns,
                                             std::span<const geometry::NurbsCurve> vertex_columns,
                                             std::span<const sections::BoundaryGuide> guides) {
  std::vector<CorrectionRow> out;
  for (std::size_t g = 0; g < guides.size(); ++g) {
    const auto& a = guide_columns[g].control_points;
    const auto& b = vertex_columns[guides[g].vertex].control_points;
    if (a.size() != b.size()) throw core::KernelFault("a guide column and its vertex column differ in length");
    CorrectionRow row(a.size());
    for (std::size_t j = 0; j < a.size(); ++j) row[j] = a[j] - b[j];
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::size_t> sort_guides_by_vertex(std::span<const sections::BoundaryGuide> guides) {
  std::vector<std::size_t> order(guides.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return guides[a].vertex < guides[b].vertex; });
  return order;
}

CorrectionRow blend_corrections(const CorrectionRow& a, const CorrectionRow& b, double t) {
  CorrectionRow out(std::min(a.size(), b.size()));
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = a[j] * (1.0 - t) + b[j] * t;
  return out;
}

// Control values equal to these abscissae reproduce the parameter itself, so weights 1 - g and g
// make a correction run linearly across a segment. For degree 3 and knots 0 0 0 0 1 2 2 2 2, the
// second value is ((0 + 0 + 1) / 3) / 2 = 1/6. An undefined quotient from an empty knot range
// becomes 0.
std::vector<double> normalised_greville(const geometry::KnotVec& knots, std::size_t degree, std::size_t count) {
  std::vector<double> out(count, 0.0);
  const double t0 = knots.front();
  const double range = knots.back() - t0;
  for (std::size_t j = 0; j < count; ++j) {
    double sum = 0.0;
    for (std::size_t i = 1; i <= degree; ++i) sum += knots.knots.at(j + i);
    const double g = degree == 0 ? 0.0 : (sum / static_cast<double>(degree) - t0) / range;
    out[j] = std::isnan(g) ? 0.0 : std::clamp(g, 0.0, 1.0);
  }
  return out;
}

std::vector<CorrectionRow> vertex_corrections(const sections::SectionLoop& first_loop,
                                              std::span<const sections::BoundaryGuide> guides,
                                              const std::vector<CorrectionRow>& guide_rows, std::size_t points) {
  const std::size_t m = first_loop.size();
  std::vector<CorrectionRow> out(m, CorrectionRow(points, Vector4::zero()));
  if (guides.empty()) return out;
  // lambda[v] is the loop length from vertex 0 to vertex v; the extra last entry is the whole
  // circumference.
  std::vector<double> lambda(m + 1, 0.0);
  for (std::size_t v = 0; v < m; ++v) lambda[v + 1] = lambda[v] + sections::segment_length(first_loop[v]);
  const double total = lambda[m];
  const std::vector<std::size_t> sorted = sort_guides_by_vertex(guides);
  for (std::size_t v = 0; v < m; ++v) {
    std::optional<std::size_t> a;
    for (const std::size_t g : sorted) {
      if (guides[g].vertex <= v) a = g;
    }
    // No guide at or before this vertex: the previous one is then the last guide of the loop,
    // reached by going back past vertex 0.
    if (!a) a = sorted.back();
    std::optional<std::size_t> b;
    for (const std::size_t g : sorted) {
      if (guides[g].vertex > v) {
        b = g;
        break;
      }
    }
    if (!b) b = sorted.front();
    // With a single guide both neighbours are the same one, and t stays 0, so every vertex takes
    // that guide's row unchanged.
    double t = 0.0;
    if (*a != *b) {
      const double la = lambda.at(guides[*a].vertex);
      const double lb = lambda.at(guides[*b].vertex);
      const double lv = lambda[v];
      // Lengths that wrap past vertex 0 get the circumference added. On a square of side 10 with
      // guides at vertices 1 and 3, vertex 0 lies between 3 and 1: t = (40 + 0 - 30) / (40 + 10 -
      // 30) = 0.5. A guide's own vertex gives t = 0 and keeps its row in full.
      const double numerator = (la <= lv ? lv : total + lv) - la;
      const double denominator = (la < lb ? lb : total + lb) - la;
      t = numerator / denominator;
    }
    out[v] = blend_corrections(guide_rows.at(*a), guide_rows.at(*b), t);
  }
  return out;
}

// The column sets the length; points beyond the end of the row pass through unchanged.
std::vector<Vector4> add_rows(const std::vector<Vector4>& column, const CorrectionRow& row) {
  std::vector<Vector4> out(column.size());
  for (std::size_t j = 0; j < column.size(); ++j) out[j] = column[j] + (j < row.size() ? row[j] : Vector4::zero());
  return out;
}

}  // namespace lv::modeling
