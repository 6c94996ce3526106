#include "kernel/fillet/rolling_blend.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/fillet/revolved_blend.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

namespace {

using core::Point3;

// The pass limit is this many times the first count, and no pass follows one
// whose count exceeds the cap.
constexpr std::uint64_t kPassGrowth = 4;
constexpr std::uint64_t kPassCountCap = 191;
// Distance tolerance per unit radius, and its smallest radius scale.
constexpr double kDistanceTolerance = 1e-5;
constexpr double kMinRadiusScale = 1e-9;
// 0.01 degree in radians: a normal deviation of one unit.
constexpr double kAngleUnit = 0.00017453292519943296;
// Newton steps of the boundary measurement.
constexpr std::size_t kMeasureNewtonCap = 50;

// The fractions of a station spacing tried after the station itself fails.
constexpr double kRetryShifts[] = {-0.25, 0.25, -0.5, 0.5};
// A spine knot within this share of a station spacing of a station lies at
// it.
constexpr double kKnotAtStation = 1e-6;

// The sections of a sampling of `count` intervals over the stations
// [t0, t1] that lie at the spine's inner knots where it is only once
// continuously differentiable or less (a profile's segments joined
// tangentially), ascending, as indices into the sections (`offset` 1 when
// they begin with an extension sample): the contacts' paths bend unevenly
// there, the span-wise surfaces' breaks. None for a spine that is no
// B-spline.
std::vector<std::size_t> spine_breaks(const FilletCurve& spine, std::pair<double, double> stations,
                                      std::uint64_t count, std::size_t offset) {
  std::vector<std::size_t> out;
  const auto* curve = std::get_if<NurbsCurve>(&spine);
  if (curve == nullptr) return out;
  const std::vector<double>& knots = curve->knot_vec.knots;
  if (knots.size() < curve->control_points.size() + 2) return out;
  const std::size_t degree = knots.size() - curve->control_points.size() - 1;
  const double spacing = (stations.second - stations.first) / static_cast<double>(count);
  if (!(std::abs(spacing) > 0.0)) return out;
  for (std::size_t i = 0; i < knots.size();) {
    std::size_t j = i + 1;
    while (j < knots.size() && knots[j] - knots[i] <= geometry::kKnotTolerance) ++j;
    const double s = (knots[i] - stations.first) / spacing;
    const double station = std::round(s);
    if (j - i + 1 >= degree && std::abs(s - station) <= kKnotAtStation && station > 0.0 &&
        station < static_cast<double>(count)) {
      out.push_back(static_cast<std::size_t>(station) + offset);
    }
    i = j;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The stations' range of a sampling with the fixed sections: theirs where
// they are, else the spine's ends (as the section collection takes it).
std::pair<double, double> station_range(const FilletCurve& spine, const EndSections& fixed) {
  const auto [a, b] = fillet_curve_range(spine);
  return {fixed.start ? fixed.start->param : a, fixed.end ? fixed.end->param : b};
}

geometry::SurfaceParameter mean_uv(core::Point2 a, core::Point2 b) {
  return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

// max(err, term), a NaN term leaving err unchanged.
double raise(double err, double term) { return term > err ? term : err; }

// How far one long boundary of the surface strays from its face at the
// midpoint v: the distance over the tolerance, or the normal deviation in
// 0.01 degree, whichever is larger; infinity when no foot point is found.
double boundary_error(const NurbsSurface& blend, double u, double v, const NurbsSurface& face,
                      geometry::SurfaceParameter hint, double tolerance) {
  const Point3 p = geometry::nurbs_surface_subs(blend, u, v);
  const auto foot = geometry::nurbs_surface_foot_point_newton(face, p, hint, kMeasureNewtonCap);
  if (!foot) return std::numeric_limits<double>::infinity();
  const Point3 q = geometry::nurbs_surface_subs(face, foot->u, foot->v);
  const double d = core::distance(p, q);
  const double c = std::abs(core::dot(geometry::nurbs_surface_normal(blend, u, v),
                                      geometry::nurbs_surface_normal(face, foot->u, foot->v)));
  const double a = std::acos(std::min(c, 1.0)) / kAngleUnit;
  return raise(raise(0.0, d / tolerance), a);
}

// The distance tolerance of a blend with the law: kDistanceTolerance of the
// larger radius at the middle and at the start (at least kMinRadiusScale).
double distance_tolerance(const RadiusFunction& radius_law) {
  double scale = kMinRadiusScale;
  for (const double r : {radius_law(0.5), radius_law(0.0)}) scale = raise(scale, std::abs(r));
  return kDistanceTolerance * scale;
}

}  // namespace

double SubrangeRadiusLaw::operator()(double t) const {
  // std::max and std::min keep a NaN first argument.
  return (*law)(std::min(std::max(offset + t * scale, 0.0), 1.0));
}

namespace {

// The per-index rule with the contacts solved by `solve` (P, D, radius).
template <class Solve>
std::optional<FilletSection> sample_section_by(std::int64_t index, SectionContext& context, const Solve& solve) {
  const std::int64_t n = static_cast<std::int64_t>(context.intervals);
  if (index == 0 && context.boundary.start) return context.boundary.start->section;
  if (context.boundary.end && index == n) return context.boundary.end->section;
  const double nd = static_cast<double>(n);
  const double s0 = static_cast<double>(index) / nd;
  const auto [t0, t1] = context.station_range;
  const auto [rs, re] = context.curve_range;
  const auto attempt = [&](double s) -> BallContact {
    const double param = (1.0 - s) * t0 + s * t1;
    const Point3 p = fillet_curve_subs(context.spine, param);
    const core::Vector3 d = fillet_curve_der(context.spine, param);
    const double l = re != rs ? (param - rs) / (re - rs) : 0.0;
    return solve(p, d, context.radius_law(l));
  };
  if (auto section = attempt(s0)) return section;
  for (const double shift : kRetryShifts) {
    if (auto section = attempt(s0 + shift / nd)) return section;
  }
  context.failed = true;
  return std::nullopt;
}

}  // namespace

std::optional<FilletSection> sample_section(std::int64_t index, SectionContext& context) {
  return sample_section_by(index, context, [&context](Point3 p, core::Vector3 d, double r) {
    return rolling_ball_contact(p, d, context.surface0, context.surface1, context.flip, r);
  });
}

std::optional<std::vector<FilletSection>> sample_fillet_sections(const NurbsSurface& surface0,
                                                                 const NurbsSurface& surface1,
                                                                 const FilletCurve& spine, std::uint64_t count,
                                                                 const RadiusFunction& radius_law, bool extend,
                                                                 bool flip, const EndSections& fixed) {
  // Every station starts from the same two faces' starts: a cylinder side
  // read once, a grid taken once and only for a face that needs one.
  const geometry::PresearchCacheScope presearch_cache;
  geometry::NetSearchStarts starts0(surface0);
  geometry::NetSearchStarts starts1(surface1);
  const SectionFunction section_at = [&](std::int64_t index, SectionContext& context) {
    return sample_section_by(index, context, [&](Point3 p, core::Vector3 d, double r) {
      return rolling_ball_contact(p, d, context.surface0, starts0, context.surface1, starts1, context.flip, r);
    });
  };
  return fillet_sections_collect(surface0, surface1, spine, std::max<std::uint64_t>(count, 1), radius_law, flip,
                                 extend, fixed, section_at);
}

std::optional<NurbsSurface> rolling_blend_surface(const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                  const FilletCurve& spine, std::uint64_t section_count,
                                                  const RadiusFunction& radius_law, bool extend, bool flip_side,
                                                  bool keep_start, bool keep_end, const EndSections& end_sections) {
  const geometry::PresearchCacheScope presearch_cache;
  const std::uint64_t first = std::max<std::uint64_t>(section_count, 1);
  const std::uint64_t limit =
      first > std::numeric_limits<std::uint64_t>::max() / kPassGrowth ? std::numeric_limits<std::uint64_t>::max()
                                                                      : first * kPassGrowth;
  EndSections used;
  if (end_sections.start && (keep_start || !extend)) used.start = end_sections.start;
  if (end_sections.end && (keep_end || !extend)) used.end = end_sections.end;
  const bool extend_start = extend && !keep_start;
  const bool extend_end = extend && !keep_end;

  const double tolerance = distance_tolerance(radius_law);
  const auto sample = [&](std::uint64_t c) {
    auto s = sample_fillet_sections(surface0, surface1, spine, c, radius_law, extend, flip_side, used);
    if (s && extend && keep_end && !s->empty()) s->pop_back();
    if (s && extend && keep_start && !s->empty()) s->erase(s->begin());
    return s;
  };

  const auto breaks = [&](std::uint64_t c) {
    return spine_breaks(spine, station_range(spine, used), c, extend_start ? 1 : 0);
  };

  std::optional<NurbsSurface> kept;
  double kept_error = 0.0;
  std::uint64_t count = first;
  cancel::check_cancelled();
  auto sections = sample(count);
  for (;;) {
    if (!sections) return std::nullopt;

    // About an axis both faces turn about, or along a line both keep their
    // section along, the blend is exact at once.
    if (auto exact = exact_blend_surface(*sections, surface0, surface1, RevolvedProfile::Round)) return exact;
    // Otherwise the span-wise surface, whose long boundaries are the faces'
    // own curves, so that the faces it trims meet it without a gap. The
    // surface interpolated through the arcs strays from the faces between
    // the sections (up to the distance tolerance): the shell would have
    // slits along the blend, and what it measures would follow where they
    // lie from the part's reference point. It stays for sections the
    // span-wise build refuses.
    const std::vector<std::size_t> at_knots = breaks(count);
    auto surface = spanwise_arc_surface(*sections, surface0, surface1, at_knots);
    const bool spanwise = surface.has_value();
    if (!surface) surface = blend_surface_from_sections(*sections, extend_start, extend_end);
    if (!surface) return std::nullopt;

    double error = 0.0;
    const std::size_t n = sections->size();
    if (n >= 2) {
      const auto [ur, vr] = geometry::bspline_surface_parameter_range(*surface);
      const std::size_t last = n - 1 - (extend_end ? 1 : 0);
      for (std::size_t i = extend_start ? 1 : 0; i < last; ++i) {
        const double v = vr.first + (static_cast<double>(i) + 0.5) * (vr.second - vr.first) / static_cast<double>(n - 1);
        const FilletSection& a = (*sections)[i];
        const FilletSection& b = (*sections)[i + 1];
        error = raise(error, boundary_error(*surface, ur.first, v, surface0, mean_uv(a.uv0, b.uv0), tolerance));
        if (!std::isfinite(error)) break;
        error = raise(error, boundary_error(*surface, ur.second, v, surface1, mean_uv(a.uv1, b.uv1), tolerance));
        if (!std::isfinite(error)) break;
      }
    }

    const bool last_pass = count >= limit || count > kPassCountCap;
    // A span-wise surface's long boundaries lie on the faces, so the
    // measure above reads only its normals there; how far its contacts run
    // from the true ones between the sections is measured, as a chamfer's,
    // against the next pass's sections (its own and one halfway between
    // each two). Those sections failing leave the measure as it is.
    std::optional<std::vector<FilletSection>> finer;
    if (!last_pass && (spanwise || !(error <= 1.0))) {
      cancel::check_cancelled();
      finer = sample(2 * count);
      if (finer && spanwise) {
        const std::size_t shift = extend_start ? 0 : 1;
        error = raise(error,
                      spanwise_halfway_error(*sections, *finer, shift, surface0, surface1, at_knots) / tolerance);
      }
    }
    if (!kept) {
      if (error <= 1.0 || last_pass) return surface;
      kept = std::move(surface);
      kept_error = error;
    } else {
      if (error <= 1.0 || error > kept_error / 2.0 || last_pass) {
        return error <= kept_error ? std::move(surface) : std::move(kept);
      }
      if (kept_error > error) {
        kept = std::move(surface);
        kept_error = error;
      }
    }
    count *= 2;
    sections = std::move(finer);
  }
}

std::optional<NurbsSurface> spanwise_blend_surface(const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                   const FilletCurve& spine, std::uint64_t section_count,
                                                   const RadiusFunction& radius_law, bool extend, bool flip_side,
                                                   const FilletProfile& profile, bool keep_start, bool keep_end,
                                                   const EndSections& end_sections) {
  if (std::holds_alternative<profile::Round>(profile)) return std::nullopt;
  const geometry::PresearchCacheScope presearch_cache;
  const std::uint64_t first = std::max<std::uint64_t>(section_count, 1);
  const std::uint64_t limit =
      first > std::numeric_limits<std::uint64_t>::max() / kPassGrowth ? std::numeric_limits<std::uint64_t>::max()
                                                                      : first * kPassGrowth;
  const bool drop_start = extend && keep_start;
  const bool drop_end = extend && keep_end;
  // The seam junctions' sections where the chain gives them (an end kept, or
  // not extended), as the round's: each edge's own section at a vertex whose
  // faces change there left the column the neighbours share off the faces'
  // pieces, and the shell slit along the blend's ends.
  EndSections used;
  if (end_sections.start && (keep_start || !extend)) used.start = end_sections.start;
  if (end_sections.end && (keep_end || !extend)) used.end = end_sections.end;
  const auto sample = [&](std::uint64_t count, const EndSections& fixed) {
    auto sections =
        sample_fillet_sections(surface0, surface1, spine, count, radius_law, extend, flip_side, fixed);
    if (sections && drop_end && !sections->empty()) sections->pop_back();
    if (sections && drop_start && !sections->empty()) sections->erase(sections->begin());
    if (sections && sections->empty()) sections.reset();
    return sections;
  };
  const auto breaks = [&](std::uint64_t count) {
    return spine_breaks(spine, station_range(spine, used), count, extend && !keep_start ? 1 : 0);
  };
  const auto build = [&](std::span<const FilletSection> sections,
                         std::span<const std::size_t> at_knots) -> std::optional<NurbsSurface> {
    if (std::holds_alternative<profile::Chamfer>(profile)) {
      return spanwise_chamfer_surface(sections, surface0, surface1, at_knots);
    }
    if (std::holds_alternative<profile::Vee>(profile)) return spanwise_vee_surface(sections, surface0, surface1, at_knots);
    return spanwise_profile_surface(sections, surface0, surface1, std::get<profile::Curve>(profile), at_knots);
  };

  cancel::check_cancelled();
  std::uint64_t count = first;
  auto sections = sample(count, EndSections{});
  if (!sections) return std::nullopt;
  // About an axis both faces turn about, or along a line both keep their
  // section along, the chamfer is exact at once, on its own sections.
  if (std::holds_alternative<profile::Chamfer>(profile)) {
    if (auto exact = exact_blend_surface(*sections, surface0, surface1, RevolvedProfile::Chamfer)) return exact;
  }
  if (used.start || used.end) {
    sections = sample(count, used);
    if (!sections) return std::nullopt;
  }
  std::vector<std::size_t> at_knots = breaks(count);
  auto surface = build(*sections, at_knots);
  if (!surface) return std::nullopt;

  // Each pass's surface is measured against the next pass's sections, which
  // are its own and one halfway between each two: the sampling is doubled
  // while the error is above the tolerance and halves at least.
  const double tolerance = distance_tolerance(radius_law);
  const std::size_t shift = extend && !drop_start ? 0 : 1;
  std::optional<NurbsSurface> kept;
  double kept_error = std::numeric_limits<double>::infinity();
  for (;;) {
    if (count >= limit || count > kPassCountCap) return surface;
    cancel::check_cancelled();
    auto finer = sample(2 * count, used);
    if (!finer) return surface;
    const double error = spanwise_halfway_error(*sections, *finer, shift, surface0, surface1, at_knots);
    if (kept && !(error < kept_error)) return kept;
    if (error <= tolerance || error > kept_error / 2.0) return surface;
    std::vector<std::size_t> finer_knots = breaks(2 * count);
    auto next = build(*finer, finer_knots);
    if (!next) return surface;
    kept = std::move(surface);
    kept_error = error;
    surface = std::move(next);
    sections = std::move(finer);
    at_knots = std::move(finer_knots);
    count *= 2;
  }
}

}  // namespace lv::fillet
