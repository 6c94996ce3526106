/*
 * Pairs a coarse grid search with a Newton refinement to find where two curves cross. The
 * intersection runs the search over both full parameter ranges with a zero offset, starts the
 * refinement from the best grid pair with w at 0, and then measures the distance between the
 * points found. It yields at most one crossing, the one the refinement reaches from that pair.
 */
#include "kernel/fillet/curve_pair.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;

// Newton steps of the refinement.
constexpr std::size_t kRefinementSteps = 101;
// Grid divisions of the intersection's presearch and its acceptance gap.
constexpr std::size_t kIntersectionDivisions = 50;
constexpr double kIntersectionGap = 1.0e-4;

double sample(std::pair<double, double> range, std::size_t i, double n) {
  // Blending both ends this way returns them exactly at i = 0 and i = n. For the range 2 to 6 with
  // n = 4, i = 1 gives 0.25 * 6 + 0.75 * 2 = 3.
  const double f = static_cast<double>(i) / n;
  return f * range.second + (1.0 - f) * range.first;
}

}  // namespace

std::pair<double, double> curve_pair_presearch_in_fillet(const NurbsCurve& c, const FilletCurve& f, Vector3 offset,
                                                         const CurvePairBox& box, std::size_t divisions) {
  // Zero divisions would make the sampling fraction 0 / 0.
  if (divisions == 0) throw core::KernelFault("a curve pair presearch needs at least one division");
  const double n = static_cast<double>(divisions);
  // Both curves are pure functions of the parameter, so F's samples are
  // taken once and C's once per row: the same values as pair by pair.
  std::vector<Point3> f_samples;
  // With 50 divisions, 51 evaluations of each curve serve all 2601 pairs.
  f_samples.reserve(divisions + 1);
  for (std::size_t j = 0; j <= divisions; ++j) f_samples.push_back(fillet_curve_subs(f, sample(box.s_range, j, n)));
  double best = std::numeric_limits<double>::infinity();
  std::pair<double, double> best_pair{0.0, 0.0};
  for (std::size_t i = 0; i <= divisions; ++i) {
    const double t = sample(box.t_range, i, n);
    const Point3 ct = geometry::nurbs_curve_subs(c, t);
    for (std::size_t j = 0; j <= divisions; ++j) {
      // Squared distances rank the pairs as distances would, without a square root.
      const double d = core::magnitude2(offset - (ct - f_samples[j]));
      if (d < best) {
        best = d;
        best_pair = {t, sample(box.s_range, j, n)};
      }
    }
  }
  return best_pair;
}

std::expected<CurvePairIterate, CommonPerpendicularFailure> curve_pair_common_perpendicular_in_fillet(
    const NurbsCurve& c, const FilletCurve& f, Vector3 offset, CurvePairIterate& iterate) {
  CurvePairIterate x = iterate;
  for (std::size_t k = 0; k < kRefinementSteps;) {
    const auto cd = geometry::nurbs_curve_ders2(c, x.t);
    const Point3 fp = fillet_curve_subs(f, x.s);
    const Vector3 f1 = fillet_curve_der(f, x.s);
    const Vector3 f2 = fillet_curve_der2(f, x.s);
    const Vector3 n = core::cross(f1, cd.der);
    const Vector3 g = (cd.point - fp) - offset + n * x.w;
    // The columns of the Jacobian are the derivatives of G by t, s and w; the terms in w come from
    // differentiating N.
    const Vector3 jt = cd.der + core::cross(f1, cd.der2) * x.w;
    const Vector3 js = -f1 + core::cross(f2, cd.der) * x.w;
    const Vector3& jw = n;
    const Vector3 sw = core::cross(js, jw);
    // While w is 0 this equals |N|^2, so perpendicular unit tangents give 1 and parallel tangents
    // give 0.
    const double det = core::dot(jt, sw);
    // Exactly zero only: a NaN determinant takes its step and never settles.
    if (det == 0.0) return std::unexpected(CommonPerpendicularFailure::Singular);
    // Cramer's rule, G in each column in turn.
    const double dt = core::dot(g, sw) / det;
    const double ds = core::dot(jt, core::cross(g, jw)) / det;
    const double dw = core::dot(jt, core::cross(js, g)) / det;
    const CurvePairIterate next{x.t - dt, x.s - ds, x.w - dw};
    // All three changes must be small in the same step; a NaN fails the test and the loop runs to
    // its limit.
    if (std::abs(next.t - x.t) <= core::kTolerance && std::abs(next.s - x.s) <= core::kTolerance &&
        std::abs(next.w - x.w) <= core::kTolerance) {
      return next;
    }
    ++k;
    iterate = next;
    x = next;
  }
  return std::unexpected(CommonPerpendicularFailure::NotConverged);
}

std::optional<std::pair<double, double>> curve_pair_intersection_in_fillet(const NurbsCurve& a, const FilletCurve& b) {
  const CurvePairBox box{geometry::nurbs_curve_parameter_range(a), fillet_curve_range(b)};
  const Vector3 zero{};
  const auto [t, s] = curve_pair_presearch_in_fillet(a, b, zero, box, kIntersectionDivisions);
  CurvePairIterate iterate{t, s, 0.0};
  const auto found = curve_pair_common_perpendicular_in_fillet(a, b, zero, iterate);
  // A singular system and a refinement that did not settle both count as no crossing.
  if (!found) return std::nullopt;
  const double gap = core::distance(geometry::nurbs_curve_subs(a, found->t), fillet_curve_subs(b, found->s));
  // Convergence alone proves no crossing, as curves that pass 0.01 apart also settle at their
  // common perpendicular. The negated test drops a NaN gap as well.
  if (!(gap < kIntersectionGap)) return std::nullopt;
  return std::pair{found->t, found->s};
}

}  // namespace lv::fillet
