/*
 * Moves a start point onto several surfaces at once by treating their signed distances as
 * equations and solving them by damped least squares. The distance routine runs a chain of
 * foot-point searches, and the solver calls it per surface and pass, with the caller's hints
 * carrying the last foot parameters from one pass to the next. The rebuild checks sit on top: they
 * seed the hints, run the solver, then measure the result again with separate searches. Failures
 * travel up as message texts. The grid searches read this thread's grid registry, so a registry
 * installed beforehand spares repeated sampling.
 */
#include "kernel/adapter/face_meeting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/face_samples.hpp"
#include "kernel/adapter/point_text.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/sample_interpolation.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;
using geometry::SurfaceHint;
using geometry::SurfaceParameter;

bool finite(const SurfaceParameter& uv) { return std::isfinite(uv.first) && std::isfinite(uv.second); }

// Turns a search result with a NaN or infinite parameter into "none", so that callers move on to
// their next fallback instead of evaluating the surface there.
std::optional<SurfaceParameter> finite_search(const geometry::Surface& s, const Point3& x, const SurfaceHint& hint,
                                              std::size_t trials) {
  auto uv = geometry::surface_search_nearest_parameter(s, x, hint, trials);
  if (uv && finite(*uv)) return uv;
  return std::nullopt;
}

// The grid presearch refined by a search from it; the grid parameters when
// the refinement fails. None when there is no grid.
std::optional<SurfaceParameter> grid_foot(const geometry::Surface& s, const Point3& x) {
  // A surface registered by a tracing run keeps its grid (by its address).
  const auto grid = nearest_grid_parameter(s, x, &s);
  if (!grid) return std::nullopt;
  if (auto refined = finite_search(s, x, grid, kSearchTrials)) return refined;
  return grid;
}

struct Bounds {
  double u_lo, u_hi, v_lo, v_hi;
};

// A single unbounded end is enough to give none, and range_guard then leaves the foot alone in
// both directions.
std::optional<Bounds> bounded_range(const geometry::Surface& s) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(s);
  using K = geometry::ParameterBound::Kind;
  if (ur.first.kind == K::Unbounded || ur.second.kind == K::Unbounded || vr.first.kind == K::Unbounded ||
      vr.second.kind == K::Unbounded) {
    return std::nullopt;
  }
  return Bounds{ur.first.value, ur.second.value, vr.first.value, vr.second.value};
}

// How far uv lies outside the box, as a fraction of the range's width, taking the worse of the two
// directions; 0 inside. For a range of 0 to 10, 10.4 gives 0.04 and 11 gives 0.1. The 1e-300 floor
// keeps a range of zero width from dividing 0 by 0.
double excess(const Bounds& b, const SurfaceParameter& uv) {
  const auto one = [](double x, double lo, double hi) {
    return std::max({lo - x, x - hi, 0.0}) / std::max(hi - lo, 1e-300);
  };
  return std::max(one(uv.first, b.u_lo, b.u_hi), one(uv.second, b.v_lo, b.v_hi));
}

// A foot far outside a bounded range is brought back: the clamped
// parameters, or a search result within 5 % of the range, the nearest of the
// two candidates that qualify.
SurfaceParameter range_guard(const geometry::Surface& s, const Point3& x, SurfaceParameter uv) {
  const auto bounds = bounded_range(s);
  if (!bounds || !(excess(*bounds, uv) > kMaxRangeExcess)) return uv;
  // std::clamp requires lo <= hi, so this relies on the surface reporting its ranges in ascending
  // order.
  const SurfaceParameter clamped{std::clamp(uv.first, bounds->u_lo, bounds->u_hi),
                                 std::clamp(uv.second, bounds->v_lo, bounds->v_hi)};
  std::optional<SurfaceParameter> chosen;
  double chosen_distance = 0.0;
  // The comparison is strict, so at equal distances the candidate offered first, the search from
  // the clamped parameters, is kept.
  const auto consider = [&](const std::optional<SurfaceParameter>& candidate) {
    if (!candidate || !(excess(*bounds, *candidate) <= kMaxRangeExcess)) return;
    const double dist = core::distance(geometry::surface_subs(s, candidate->first, candidate->second), x);
    if (!chosen || dist < chosen_distance) {
      chosen = candidate;
      chosen_distance = dist;
    }
  };
  consider(finite_search(s, x, clamped, kSearchTrials));
  consider(grid_foot(s, x));
  return chosen.value_or(clamped);
}

}  // namespace

std::optional<std::pair<double, Vector3>> surface_distance(const geometry::Surface& surface, const Point3& x,
                                                           SurfaceHint& hint) {
  // Three attempts, each made only when the one before gave nothing: a short search from the hint,
  // a longer one without it, then the sample grid. The hint is written only on success, so a
  // failed call leaves the caller's last foot point in place.
  std::optional<SurfaceParameter> uv;
  if (hint) uv = finite_search(surface, x, hint, kHintedSearchTrials);
  if (!uv) uv = finite_search(surface, x, std::nullopt, kSearchTrials);
  if (!uv) uv = grid_foot(surface, x);
  if (!uv) return std::nullopt;
  // A plane's signed distance and normal are the same from every point of
  // it, so its foot needs neither the range guard nor a second try (its
  // parameter box is a convention of the parametrisation, not a bound of the
  // surface): skipping them changes no answer and spares two grid searches.
  const bool plane = std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(surface));
  if (!plane) *uv = range_guard(surface, x, *uv);

  const Point3 foot = geometry::surface_subs(surface, uv->first, uv->second);
  const auto normal = geometry::surface_normal_in_adapter(surface, uv->first, uv->second);
  if (!normal) return std::nullopt;
  // Splits x - foot into its length t along the normal and the length r of what remains. At a true
  // foot point r is zero. With x - foot = (0.3, 0, 4) and normal (0, 0, 1), t is 4 and r is 0.3,
  // far over the limit of 5e-6. The added 1 in that limit keeps it from shrinking to zero when x
  // lies on the surface.
  const double t = core::dot(*normal, x - foot);
  const double r = core::magnitude((x - foot) - *normal * t);
  if (plane || r <= (std::abs(t) + 1.0) * kFootResidual) {
    hint = uv;
    return std::pair{t, *normal};
  }
  // The foot may be a local answer: a second one from the grid replaces it
  // when it is more nearly normal and not farther.
  std::pair<double, Vector3> kept{t, *normal};
  SurfaceParameter kept_uv = *uv;
  if (const auto second = grid_foot(surface, x)) {
    const Point3 foot2 = geometry::surface_subs(surface, second->first, second->second);
    if (const auto normal2 = geometry::surface_normal_in_adapter(surface, second->first, second->second)) {
      const double t2 = core::dot(*normal2, x - foot2);
      const double r2 = core::magnitude((x - foot2) - *normal2 * t2);
      // The second foot must improve the residual without exceeding the full distance to the first
      // foot; otherwise the first is returned although its residual is over the limit. Callers
      // therefore cannot take r as small, only t and the normal as belonging to the foot in the
      // hint.
      if (r2 < r && std::abs(t2) <= core::distance(x, foot)) {
        kept = {t2, *normal2};
        kept_uv = *second;
      }
    }
  }
  hint = kept_uv;
  return kept;
}

// Each pass replaces the surfaces by their tangent planes at the foot points and solves for the
// step that cancels the distances in the least-squares sense. From (1, 2, 3) with the three
// coordinate planes, the first step leaves about (1e-6, 2e-6, 3e-6) because of the damping, the
// second about 1e-12, and the third pass accepts the point.
std::expected<Point3, std::string> meet_moved_faces(const Point3& start,
                                                    std::span<const geometry::Surface* const> surfaces,
                                                    std::span<SurfaceHint> hints, double size, double tolerance) {
  cancel::check_cancelled();
  // Tolerances grow with the model but never fall below those for size 1: size 200 gives eps =
  // 2e-7, size 0.1 still gives 1e-9.
  const double s = std::max(size, 1.0);
  const double eps = kMeetingResidual * s;
  const std::size_t n = std::min(surfaces.size(), hints.size());
  Point3 x = start;
  if (n == 0) return x;
  for (int pass = 0; pass < kMaxMeetingPasses; ++pass) {
    double worst = 0.0;
    // Normal equations, damped so that two surfaces (a line of solutions)
    // still give a solvable system.
    double a[3][3] = {{kMeetingDamping, 0, 0}, {0, kMeetingDamping, 0}, {0, 0, kMeetingDamping}};
    Vector3 b{0.0, 0.0, 0.0};
    for (std::size_t j = 0; j < n; ++j) {
      const auto tn = surface_distance(*surfaces[j], x, hints[j]);
      if (!tn) return std::unexpected(std::string("a surface could not be evaluated"));
      const auto [t, nv] = *tn;
      worst = std::max(worst, std::abs(t));
      const double c[3] = {nv.x, nv.y, nv.z};
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) a[r][k] += c[r] * c[k];
      }
      // A surface asks for N . step = -t, so its normal enters the matrix as an outer product and
      // the right-hand side with a minus sign.
      b -= nv * t;
    }
    // Tested before solving, so a point that already lies on the surfaces comes back unchanged,
    // without a step and without the gap check below.
    if (worst <= eps) return x;
    const auto det3 = [](const double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double det = det3(a);
    // The negated comparison also refuses a NaN determinant. Parallel planes usually pass here
    // because of the damping: for z = 0 and z = 1 the steps settle at z = 0.5, and the final gap
    // of 0.5 is what rejects them.
    if (!(std::abs(det) >= kSingularMeeting)) return std::unexpected(std::string("singular intersection"));
    const double rhs[3] = {b.x, b.y, b.z};
    double delta[3];
    // Cramer's rule: component col of the step is the determinant with that column replaced by the
    // right-hand side, divided by det.
    for (int col = 0; col < 3; ++col) {
      double m[3][3];
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) m[r][k] = k == col ? rhs[r] : a[r][k];
      }
      delta[col] = det3(m) / det;
    }
    const Vector3 step{delta[0], delta[1], delta[2]};
    x += step;
    // A tiny step means no further progress, not success; leaving here or running out of passes
    // leads to the same gap check.
    if (core::magnitude(step) <= kMeetingStep * s) break;
  }
  // An iterate that is not finite meets nothing.
  double gap = core::all_finite(x) ? 0.0 : std::numeric_limits<double>::infinity();
  // The distances from the last pass belong to the point before its final step, so they are
  // measured again. This also moves the hints to the foot points of the point returned. A failed
  // surface makes the gap infinite, yet the loop goes on and updates the remaining hints.
  for (std::size_t j = 0; j < n; ++j) {
    const auto tn = surface_distance(*surfaces[j], x, hints[j]);
    if (!tn) {
      gap = std::numeric_limits<double>::infinity();
      continue;
    }
    // A NaN distance does not raise the gap.
    gap = core::fmax_skip_nan(gap, std::abs(tn->first));
  }
  // The caller's tolerance can only loosen the limit; 0 leaves 1e-6 s.
  if (gap <= std::max(tolerance, kMeetingGap * s)) return x;
  return std::unexpected(fmt::format("the moved faces do not meet near {} (gap {})", point_text(start, 3),
                                     core::format_fixed(gap, 2)));
}

std::expected<Point3, std::string> meet_faces_at_point(const Point3& start,
                                                       std::span<const geometry::Surface* const> surfaces,
                                                       std::span<const std::uint32_t> face_ids, double size) {
  std::vector<SurfaceHint> hints;
  hints.reserve(surfaces.size());
  for (const geometry::Surface* s : surfaces) {
    // The pointers must not be null. A search that finds nothing leaves an empty hint, which
    // surface_distance accepts by searching afresh.
    hints.push_back(geometry::surface_search_nearest_parameter(*s, start, std::nullopt, kSearchTrials));
  }
  auto met = meet_moved_faces(start, surfaces, hints, size, 0.0);
  if (!met) return met;
  const double tol = std::max(size, 1.0) * kMeetingGap;
  // The solver judges only the distance along the normal; here the whole distance to the foot
  // counts. A point 3 beyond the border of a flat patch can have t = 0 and still be 3 away from
  // it, and is refused here.
  for (std::size_t j = 0; j < surfaces.size(); ++j) {
    std::optional<SurfaceParameter> uv;
    if (hints[j]) uv = geometry::surface_search_nearest_parameter(*surfaces[j], *met, hints[j], kHintedSearchTrials);
    if (!uv) uv = geometry::surface_search_nearest_parameter(*surfaces[j], *met, std::nullopt, kSearchTrials);
    const double dist = uv ? core::distance(geometry::surface_subs(*surfaces[j], uv->first, uv->second), *met)
                           : std::numeric_limits<double>::infinity();
    if (!(dist <= tol)) {
      const std::uint32_t id = j < face_ids.size() ? face_ids[j] : 0;
      return std::unexpected(fmt::format(
          "face {} cannot be extended to meet its neighbours near {} (only planes, cylinders and cones can be "
          "extended)",
          id, point_text(start, 2)));
    }
  }
  return met;
}

std::expected<void, std::string> meet_two_faces(const Point3& start, const geometry::Surface& a,
                                                const geometry::Surface& b, std::uint32_t id_a, std::uint32_t id_b,
                                                double size) {
  const geometry::Surface* surfaces[] = {&a, &b};
  const std::uint32_t ids[] = {id_a, id_b};
  const auto met = meet_faces_at_point(start, surfaces, ids, size);
  if (!met) return std::unexpected(met.error());
  // Searches without a hint, since the hints used for the meeting point stay inside
  // meet_faces_at_point.
  const auto normal = [&](const geometry::Surface& s) -> std::optional<Vector3> {
    const auto uv = geometry::surface_search_nearest_parameter(s, *met, std::nullopt, kSearchTrials);
    if (!uv) return std::nullopt;
    return geometry::surface_normal_in_adapter(s, uv->first, uv->second);
  };
  const auto na = normal(a);
  const auto nb = normal(b);
  // The limit 0.999999 corresponds to an angle of about 0.08 degrees. When either normal is
  // missing the test is skipped and the faces count as meeting.
  if (na && nb && std::abs(core::dot(*na, *nb)) > kTangentFaces) {
    return std::unexpected(fmt::format(
        "faces {} and {} are tangent or parallel; they cannot be extended to meet in an edge", id_a, id_b));
  }
  return {};
}

std::expected<geometry::BsplineCurve<Point3>, std::string> fit_edge_curve(std::span<const Point3> points,
                                                                          const Point3& reference, double size) {
  std::vector<double> chords(points.size(), 0.0);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double step = core::distance(points[i], points[i - 1]);
    if (step <= size * kDegenerateEdgeStep) {
      return std::unexpected(fmt::format("an edge near {} degenerates", point_text(reference, 2)));
    }
    chords[i] = chords[i - 1] + step;
  }
  if (!chords.empty() && chords.back() > 0.0) {
    const double total = chords.back();
    for (double& c : chords) c /= total;
  }
  return geometry::interpolate_curve(chords, points);
}

// The tolerance is absolute and does not scale with the entries: near 1e6 neighbouring doubles are
// already about 1e-10 apart, so large translations must match exactly. Equal infinities differ by
// NaN and so count as different.
bool same_matrix(const core::Matrix4& a, const core::Matrix4& b) {
  const core::Vector4 ca[4] = {a.x, a.y, a.z, a.w};
  const core::Vector4 cb[4] = {b.x, b.y, b.z, b.w};
  for (int i = 0; i < 4; ++i) {
    const double d[4] = {ca[i].x - cb[i].x, ca[i].y - cb[i].y, ca[i].z - cb[i].z, ca[i].w - cb[i].w};
    for (const double e : d) {
      // Written so that NaN entries are never the same.
      if (!(std::abs(e) < kSameMatrix)) return false;
    }
  }
  return true;
}

}  // namespace lv::adapter
