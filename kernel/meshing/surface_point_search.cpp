#include "kernel/meshing/surface_point_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/periodic.hpp"

namespace lv::meshing {
namespace {

constexpr double kSearchParamTolerance = 1e-6;
constexpr int kPresearchRounds = 60;
// A knot-started answer this near the point is the point's own parameters.
constexpr double kSearchOnSurface = 1e-9;

std::optional<BoundedRange> bounded_range(const geometry::ParameterRange& range) {
  if (range.first.kind == geometry::ParameterBound::Kind::Unbounded ||
      range.second.kind == geometry::ParameterBound::Kind::Unbounded) {
    return std::nullopt;
  }
  return BoundedRange{range.first.value, range.second.value};
}

bool finite_nonempty(const std::optional<BoundedRange>& r) {
  return r && std::isfinite(r->lo) && std::isfinite(r->hi) && r->lo < r->hi;
}

double point_distance(const geometry::Surface& surface, double u, double v, const core::Point3& p) {
  return core::magnitude(geometry::surface_subs(surface, u, v) - p);
}

// Clamp that also takes a reversed or not-a-number box without undefined
// behaviour (std::clamp requires lo <= hi).
double clamp_to(double x, double a, double b) {
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  return x < lo ? lo : (x > hi ? hi : x);
}

std::optional<ParamRange> param_range(const std::optional<BoundedRange>& r) {
  if (!r) return std::nullopt;
  return ParamRange{r->lo, r->hi};
}

// Moves a non-angle coordinate sitting on (or just past) a range end where
// the surface meets itself: to the other end when that lies nearer the hint
// and gives the same point, else onto the end when it lay outside.
double snap_to_seam(double c, const std::optional<BoundedRange>& range, std::optional<double> hint,
                    const auto& target, const auto& point_at) {
  if (!range || !std::isfinite(range->lo) || !std::isfinite(range->hi) || !(range->lo < range->hi)) return c;
  const double s = range->lo;
  const double e = range->hi;
  double k = 0.0;
  double other = 0.0;
  bool outside = false;
  if (c < s || std::fabs(c - s) <= kSearchParamTolerance) {
    k = s;
    other = e;
    outside = c < s - kSearchParamTolerance;
  } else if (c > e || std::fabs(c - e) <= kSearchParamTolerance) {
    k = e;
    other = s;
    outside = c > e + kSearchParamTolerance;
  } else {
    return c;
  }
  const bool other_nearer = hint && std::fabs(k - *hint) > std::fabs(other - *hint);
  // A coordinate within the tolerance of its end, with the hint no nearer
  // the other end, stays as it is whatever the points there: most points on
  // a range end ask for no evaluation.
  if (!outside && !other_nearer) return c;
  const core::Point3 q = target();
  if (!same_point_within(point_at(k), q)) return c;
  if (other_nearer && same_point_within(point_at(other), q)) return other;
  return outside ? k : c;
}

// The surface's domain, taken from the caller when it has it, else read on
// first use.
class DomainOnce {
 public:
  DomainOnce(const geometry::Surface& surface, const SurfaceDomain* given) : surface_(surface), given_(given) {}
  const SurfaceDomain& get() {
    if (given_ != nullptr) return *given_;
    if (!own_) own_ = surface_domain(surface_);
    return *own_;
  }
  const SurfaceDomain* given() const { return given_; }

 private:
  const geometry::Surface& surface_;
  const SurfaceDomain* given_;
  std::optional<SurfaceDomain> own_;
};

// Whether a non-angle coordinate lies beyond its bounded range by more than
// the parameter tolerance. Such parameters may still give the point: a
// rational quarter circle continued past its ends runs round the rest of
// the circle, so the far end of a quarter cylinder is met again near
// u = -2.414. A boundary carried with them does not close in the face's
// domain.
bool beyond_range(const SurfaceDomain& domain, core::Point2 uv) {
  const auto beyond = [](bool angle, const std::optional<BoundedRange>& r, double c) {
    return !angle && r && (c < r->lo - kSearchParamTolerance || c > r->hi + kSearchParamTolerance);
  };
  return beyond(domain.angles.u, domain.ranges.u, uv.x) || beyond(domain.angles.v, domain.ranges.v, uv.y);
}

// The hinted search's answer, or, when that lies beyond the surface's range,
// the unhinted search's (which starts from a presearch inside the range)
// when it lies inside and meets the point as closely.
std::optional<core::Point2> within_range_first(const geometry::Surface& surface, DomainOnce& domain,
                                               const core::Point3& point, std::optional<core::Point2> found,
                                               bool hinted, const auto& unhinted) {
  if (!found || !hinted || !beyond_range(domain.get(), *found)) return found;
  const std::optional<core::Point2> again = unhinted();
  if (again && !beyond_range(domain.get(), *again) &&
      point_distance(surface, again->x, again->y, point) <=
          point_distance(surface, found->x, found->y, point) + kSearchParamTolerance) {
    return again;
  }
  return found;
}

bool on_closed_form_kind(const geometry::Surface& surface) {
  const auto& kind = static_cast<const geometry::Surface::variant&>(surface);
  return std::holds_alternative<geometry::SphericalSurface>(kind) ||
         std::holds_alternative<geometry::ToroidalSurface>(kind);
}

}  // namespace

bool same_point_within(const core::Point3& a, const core::Point3& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

SurfaceRanges surface_bounded_ranges(const geometry::Surface& surface) {
  const auto [u, v] = geometry::surface_parameter_range_in_geometry(surface);
  return {bounded_range(u), bounded_range(v)};
}

namespace {

std::optional<core::Point2> robust_search(const geometry::Surface& surface, DomainOnce& domain,
                                          const core::Point3& point, std::optional<core::Point2> hint,
                                          std::uint64_t trials) {
  const auto n = static_cast<std::size_t>(trials);
  // The searches are pure: without a hint, the unhinted attempts would only
  // repeat the hinted ones.
  const geometry::SurfaceHint start = to_hint(hint);
  const auto unhinted = [&] { return to_uv(geometry::surface_search_nearest_parameter(surface, point, std::nullopt, n)); };
  if (auto uv = within_range_first(surface, domain, point,
                                   to_uv(geometry::surface_search_nearest_parameter(surface, point, start, n)),
                                   hint.has_value(), unhinted)) {
    return uv;
  }
  if (hint) {
    if (auto uv = to_uv(geometry::surface_search_nearest_parameter(surface, point, std::nullopt, n))) return uv;
  }
  if (auto uv = to_uv(geometry::surface_search_parameter(surface, point, start, n))) return uv;
  if (!hint) return std::nullopt;
  return to_uv(geometry::surface_search_parameter(surface, point, std::nullopt, n));
}

std::optional<core::Point2> search_once(const SearchSettings& settings, const geometry::Surface& surface,
                                        DomainOnce& domain, const core::Point3& point, std::optional<core::Point2> hint,
                                        const geometry::KnownSecondDerivatives* known) {
  // On a plane either search answers with the point's coordinates whatever
  // the hint (beyond a range end too: the search without the hint gives the
  // same): here from the frame the caller took once. Without coordinates the
  // searches run and fail as they would.
  if (const SurfaceDomain* given = domain.given(); given != nullptr && given->plane) {
    if (const auto c = geometry::plane_coordinates(*given->plane, point)) return core::Point2{c->u, c->v};
  }
  if (settings.search == PointSearch::Robust) {
    return robust_search(surface, domain, point, hint, settings.search_iterations);
  }
  const auto trials = static_cast<std::size_t>(settings.search_iterations);
  const geometry::SurfaceHint kernel_start = to_hint(hint);
  // On a sphere or ring torus the nearest point's parameters are in closed
  // form, where the search would only confirm them: taken where the surface
  // lifts them onto the point within the model tolerance, the tolerance the
  // first pass accepts a foot point of its own within. The closed form's
  // own distance and slack answer whether they lift (the evaluation would
  // give the same answer), save where the distance lies within the slack of
  // the tolerance: only there is the surface evaluated.
  if (settings.model_tolerance > 0.0) {
    if (const auto c = geometry::closed_form_nearest_foot(surface, point, kernel_start)) {
      const double tolerance = settings.model_tolerance;
      const auto [u, v] = c->parameters;
      const bool lifts = c->distance + c->slack <= tolerance ||
                         (!(c->distance - c->slack > tolerance) && point_distance(surface, u, v, point) <= tolerance);
      if (lifts) return core::Point2{u, v};
    }
  }
  // Without a hint, a spline net's search starts at its nearest knot pair
  // first; its answer stands when it lies in the range and on the point
  // itself (where the presearch's start would have led as well), else the
  // search starts from the presearch as before.
  if (!hint) {
    if (const auto knot = geometry::spline_knot_start(surface, point)) {
      const auto uv = to_uv(geometry::surface_search_nearest_parameter(surface, point, knot, trials));
      if (uv && !beyond_range(domain.get(), *uv) && point_distance(surface, uv->x, uv->y, point) <= kSearchOnSurface) {
        return uv;
      }
    }
  }
  const auto unhinted = [&] { return to_uv(geometry::surface_search_nearest_parameter(surface, point, std::nullopt, trials)); };
  if (auto uv = within_range_first(
          surface, domain, point,
          to_uv(geometry::surface_search_nearest_parameter(surface, point, kernel_start, trials, known)),
          hint.has_value(),
          unhinted)) {
    return uv;
  }
  // Without a hint the first search already was this one.
  if (hint) {
    if (auto uv = to_uv(geometry::surface_search_nearest_parameter(surface, point, std::nullopt, trials))) return uv;
  }
  // A point on a sphere or torus where the nearest-point step is singular (a
  // pole, where the angle along it has no derivative) has closed-form
  // parameters: the same the sampled rescue settled on, without sampling
  // the whole surface twice.
  if (on_closed_form_kind(surface)) {
    if (auto uv = to_uv(geometry::surface_search_parameter(surface, point, kernel_start, trials))) return uv;
  }
  if (!(settings.model_tolerance > 0.0)) return std::nullopt;
  core::Point2 start;
  if (hint) {
    start = *hint;
  } else {
    const SurfaceRanges& ranges = domain.get().ranges;
    if (!ranges.u || !ranges.v) return std::nullopt;
    const GridSample g = grid_presearch(surface, point, kSearchPresearchDivisions, ranges.u->lo, ranges.u->hi,
                                        ranges.v->lo, ranges.v->hi);
    start = {g.u, g.v};
  }
  const auto foot = newton_foot_point(surface, point, start, trials);
  if (!foot || !std::isfinite(foot->u) || !std::isfinite(foot->v)) return std::nullopt;
  if (!(point_distance(surface, foot->u, foot->v, point) <= settings.model_tolerance)) return std::nullopt;
  return core::Point2{foot->u, foot->v};
}

// The direction (0 for u, 1 for v), not an angle, whose range end the
// parameters sit on, with the other end; none where they sit on no such end.
std::optional<std::pair<int, double>> on_range_end(DomainOnce& domain, core::Point2 uv) {
  const SurfaceDomain& d = domain.get();
  std::optional<std::pair<int, double>> out;
  const auto end_of = [&](int axis, bool angle, const std::optional<BoundedRange>& r, double c) {
    if (out || angle || !r || !(r->lo < r->hi)) return;
    if (std::fabs(c - r->lo) <= kSearchParamTolerance) {
      out = {axis, r->hi};
    } else if (std::fabs(c - r->hi) <= kSearchParamTolerance) {
      out = {axis, r->lo};
    }
  };
  end_of(0, d.angles.u, d.ranges.u, uv.x);
  end_of(1, d.angles.v, d.ranges.v, uv.y);
  return out;
}

// The search, and where it stops on the end of a range along which the
// surface closes without being an angle (a spline tube) short of the point,
// the search again from the other end: the surface goes on across the seam
// there, and a search started near the seam (the hint of a boundary walked
// across it) stops at the end of its own range, where the distance grows
// inward, with parameters whose point lies off the one it was asked for.
std::optional<core::Point2> first_pass_search(const SearchSettings& settings, const geometry::Surface& surface,
                                              DomainOnce& domain, const core::Point3& point,
                                              std::optional<core::Point2> hint,
                                              const geometry::KnownSecondDerivatives* known = nullptr) {
  const std::optional<core::Point2> found = search_once(settings, surface, domain, point, hint, known);
  if (!found) return found;
  // Most answers lie inside the range: nothing is evaluated for them.
  const auto seam = on_range_end(domain, *found);
  if (!seam) return found;
  const double distance = point_distance(surface, found->x, found->y, point);
  if (!(distance > kSearchOnSurface)) return found;
  const ClosedDirections closed = closed_directions(surface);
  if (!(seam->first == 0 ? closed.u.closed : closed.v.closed)) return found;
  core::Point2 across = *found;
  (seam->first == 0 ? across.x : across.y) = seam->second;
  const std::optional<core::Point2> again = search_once(settings, surface, domain, point, across, nullptr);
  if (again && !beyond_range(domain.get(), *again) && point_distance(surface, again->x, again->y, point) < distance) {
    return again;
  }
  return found;
}

}  // namespace

std::optional<core::Point2> search_point_uv(const SearchSettings& settings, const geometry::Surface& surface,
                                            const core::Point3& point, std::optional<core::Point2> hint) {
  DomainOnce domain(surface, nullptr);
  return first_pass_search(settings, surface, domain, point, hint);
}

std::optional<core::Point2> search_point_uv(const SearchSettings& settings, const geometry::Surface& surface,
                                            const SurfaceDomain& domain, const core::Point3& point,
                                            std::optional<core::Point2> hint) {
  return search_point_uv(settings, surface, domain, point, hint, nullptr);
}

std::optional<core::Point2> search_point_uv(const SearchSettings& settings, const geometry::Surface& surface,
                                            const SurfaceDomain& domain, const core::Point3& point,
                                            std::optional<core::Point2> hint,
                                            const geometry::KnownSecondDerivatives* known) {
  DomainOnce given(surface, &domain);
  return first_pass_search(settings, surface, given, point, hint, known);
}

std::optional<core::Point2> boundary_point_parameter_robust(const geometry::Surface& surface, const core::Point3& point,
                                                            std::optional<core::Point2> hint, std::uint64_t trials) {
  DomainOnce domain(surface, nullptr);
  return robust_search(surface, domain, point, hint, trials);
}

GridSample grid_presearch(const geometry::Surface& surface, const core::Point3& point, std::size_t n, double u_lo,
                          double u_hi, double v_lo, double v_hi) {
  const std::size_t divisions = std::max<std::size_t>(n, 1);
  const double count = static_cast<double>(divisions);
  double best = std::numeric_limits<double>::infinity();
  double bu = u_lo;
  double bv = v_lo;
  const auto consider = [&](double u, double v) {
    const double d = core::distance2(geometry::surface_subs(surface, u, v), point);
    if (d < best) {
      best = d;
      bu = u;
      bv = v;
    }
  };
  for (std::size_t i = 0; i <= divisions; ++i) {
    const double u = u_lo + static_cast<double>(i) * (u_hi - u_lo) / count;
    for (std::size_t j = 0; j <= divisions; ++j) consider(u, v_lo + static_cast<double>(j) * (v_hi - v_lo) / count);
  }
  double du = (u_hi - u_lo) / count;
  double dv = (v_hi - v_lo) / count;
  for (int round = 0; round < kPresearchRounds; ++round) {
    const double cu = bu;
    const double cv = bv;
    for (int a = -2; a <= 2; ++a) {
      const double u = clamp_to(cu + a * du, u_lo, u_hi);
      for (int b = -2; b <= 2; ++b) consider(u, clamp_to(cv + b * dv, v_lo, v_hi));
    }
    du *= 0.5;
    dv *= 0.5;
  }
  return {bu, bv, std::sqrt(best)};
}

std::optional<geometry::FootPoint> newton_foot_point(const geometry::Surface& surface, const core::Point3& point,
                                                     core::Point2 start, std::size_t n) {
  const auto eval = [&surface](double u, double v) { return geometry::surface_second_ders(surface, u, v); };
  const auto foot = geometry::foot_point_newton(eval, point, {start.x, start.y}, n);
  if (!foot) return std::nullopt;
  return *foot;
}

std::optional<core::Point2> rescue_from_previous(const geometry::Surface& surface, const core::Point3& point,
                                                 core::Point2 previous, double chord_tolerance,
                                                 bool verified_footpoint) {
  if (!verified_footpoint) return std::nullopt;
  const auto foot = newton_foot_point(surface, point, previous, kRescueNewtonSteps);
  if (!foot || !std::isfinite(foot->u) || !std::isfinite(foot->v)) return std::nullopt;
  if (!(point_distance(surface, foot->u, foot->v, point) <= chord_tolerance)) return std::nullopt;
  return core::Point2{foot->u, foot->v};
}

std::optional<core::Point2> rescue_sampled(const geometry::Surface& surface, const core::Point3& point,
                                           double chord_tolerance) {
  const SurfaceRanges ranges = surface_bounded_ranges(surface);
  if (!ranges.u || !ranges.v || !(ranges.u->lo < ranges.u->hi) || !(ranges.v->lo < ranges.v->hi)) {
    return std::nullopt;
  }
  const GridSample g = grid_presearch(surface, point, kRescuePresearchDivisions, ranges.u->lo, ranges.u->hi,
                                      ranges.v->lo, ranges.v->hi);
  if (!std::isfinite(g.distance)) return std::nullopt;
  core::Point2 uv{g.u, g.v};
  double distance = g.distance;
  if (const auto foot = newton_foot_point(surface, point, uv, kRescueNewtonSteps);
      foot && std::isfinite(foot->u) && std::isfinite(foot->v)) {
    const double dn = point_distance(surface, foot->u, foot->v, point);
    if (dn < distance) {
      uv = {foot->u, foot->v};
      distance = dn;
    }
  }
  if (!(distance <= chord_tolerance)) return std::nullopt;
  return uv;
}

SurfaceDomain surface_domain(const geometry::Surface& surface) {
  SurfaceDomain domain{surface_angle_directions(surface), surface_bounded_ranges(surface)};
  if (const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface))) {
    domain.plane = geometry::plane_frame(*plane);
  }
  return domain;
}

std::optional<core::Point2> normalize_uv(const geometry::Surface& surface, std::optional<core::Point2> hint, double u,
                                         double v) {
  return normalize_uv(surface, surface_domain(surface), hint, u, v);
}

std::optional<core::Point2> normalize_uv(const geometry::Surface& surface, const SurfaceDomain& domain,
                                         std::optional<core::Point2> hint, double u, double v) {
  const AngleDirections& angles = domain.angles;
  const SurfaceRanges& ranges = domain.ranges;
  const auto hu = hint ? std::optional<double>(hint->x) : std::nullopt;
  const auto hv = hint ? std::optional<double>(hint->y) : std::nullopt;
  // An angle beside a finite hint takes the representative nearest it, as
  // fit_parameter_to_domain would give it: the case of every boundary point
  // after the first, taken here without the general rule's steps.
  const auto fit = [](std::optional<double> h, bool angle, const std::optional<BoundedRange>& r, double x) {
    if (angle && h && std::isfinite(x) && std::isfinite(*h)) {
      return std::optional<double>(nearest_representative(x, *h, kAngleParameterPeriod));
    }
    return fit_parameter_to_domain(h, angle, param_range(r), x, kAngleParameterPeriod);
  };
  const auto u1 = fit(hu, angles.u, ranges.u, u);
  const auto v1 = fit(hv, angles.v, ranges.v, v);
  if (!u1 || !v1) return std::nullopt;
  // The point at the fitted parameters, evaluated only when a coordinate
  // sits at a range end (most points never need it).
  std::optional<core::Point3> fitted;
  const auto q = [&]() -> const core::Point3& {
    if (!fitted) fitted = geometry::surface_subs(surface, *u1, *v1);
    return *fitted;
  };
  double u2 = *u1;
  if (!angles.u) {
    u2 = snap_to_seam(u2, ranges.u, hu, q, [&](double k) { return geometry::surface_subs(surface, k, *v1); });
  }
  double v2 = *v1;
  if (!angles.v) {
    v2 = snap_to_seam(v2, ranges.v, hv, q, [&](double k) { return geometry::surface_subs(surface, u2, k); });
  }
  return core::Point2{u2, v2};
}

ClosedDirections closed_directions(const geometry::Surface& surface) {
  ClosedDirections result;
  const SurfaceRanges ranges = surface_bounded_ranges(surface);
  if (ranges.u) result.u = {false, ranges.u->lo, ranges.u->hi};
  if (ranges.v) result.v = {false, ranges.v->lo, ranges.v->hi};
  if (!finite_nonempty(ranges.u) || !finite_nonempty(ranges.v)) return result;
  const AngleDirections angles = surface_angle_directions(surface);
  const BoundedRange ru = *ranges.u;
  const BoundedRange rv = *ranges.v;
  const auto closes = [](const BoundedRange& across, const auto& ends_meet) {
    for (const double t : {across.lo, across.lo + 0.5 * (across.hi - across.lo), across.hi}) {
      if (!ends_meet(t)) return false;
    }
    return true;
  };
  result.u.closed = !angles.u && closes(rv, [&](double v) {
                      return same_point_within(geometry::surface_subs(surface, ru.lo, v),
                                               geometry::surface_subs(surface, ru.hi, v));
                    });
  result.v.closed = !angles.v && closes(ru, [&](double u) {
                      return same_point_within(geometry::surface_subs(surface, u, rv.lo),
                                               geometry::surface_subs(surface, u, rv.hi));
                    });
  return result;
}

void unwrap_closed_directions(const geometry::Surface& surface, ParameterPolyline& points) {
  if (points.size() < 2) return;
  unwrap_closed_directions(closed_directions(surface), points);
}

void unwrap_closed_directions(const ClosedDirections& closed, ParameterPolyline& points) {
  if (points.size() < 2) return;
  const auto unwrap = [&points](const ClosedDirection& dir, double ParameterPoint::*coordinate) {
    if (!dir.closed) return;
    const double period = dir.end - dir.start;
    double offset = 0.0;
    bool changed = false;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const double c = points[i].*coordinate;
      const double d = (c + offset) - points[i - 1].*coordinate;
      if (std::fabs(d) > period / 2.0) offset -= std::round(d / period) * period;
      if (offset != 0.0) {
        points[i].*coordinate = c + offset;
        changed = true;
      }
    }
    if (!changed) return;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    for (const auto& p : points) {
      const double c = p.*coordinate;
      if (std::isnan(c)) continue;
      smallest = std::min(smallest, c);
      largest = std::max(largest, c);
    }
    const double shift = std::round(((dir.start + dir.end) - (smallest + largest)) / 2.0 / period) * period;
    if (!std::isfinite(shift)) return;
    for (auto& p : points) p.*coordinate += shift;
  };
  unwrap(closed.u, &ParameterPoint::u);
  unwrap(closed.v, &ParameterPoint::v);
}

}  // namespace lv::meshing
