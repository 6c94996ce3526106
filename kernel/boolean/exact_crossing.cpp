#include "kernel/boolean/exact_crossing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

// The floor of a derivative's length in the cosine.
// The sample step is (t1 - t0) times this (1/64).
constexpr double kSampleStep = 0.015625;

double cosine_at(const BooleanCurve& curve, const geometry::Surface& surface, double t, double u, double v) {
  return crossing_cosine(boolean_curve_der(curve, t), geometry::surface_normal(surface, u, v));
}

// The sign of a distance by its sign bit (+0 positive, -0 negative), NaN
// for NaN; two signs are equal only when neither is NaN.
bool same_sign(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  return std::signbit(a) == std::signbit(b);
}

struct Sample {
  double t = 0.0;
  double d = 0.0;
  double u = 0.0;
  double v = 0.0;
};

}  // namespace

double crossing_cosine(core::Vector3 derivative, core::Vector3 normal) {
  return std::abs(core::dot(normal, derivative)) / std::max(core::magnitude(derivative), kMinLength);
}

std::optional<ExactCrossing> exact_crossing(const BooleanCurve& edge_curve, const geometry::Surface& surface,
                                            core::Point3 reference) {
  if (const auto c = refine_curve_surface_intersection(edge_curve, std::nullopt, surface, std::nullopt, reference,
                                                       kCrossingSteps)) {
    return ExactCrossing{c->point, c->t, cosine_at(edge_curve, surface, c->t, c->u, c->v)};
  }
  return sampled_crossing(edge_curve, surface, reference);
}

std::optional<ExactCrossing> sampled_crossing(const BooleanCurve& edge_curve, const geometry::Surface& surface,
                                              core::Point3 reference) {
  const auto [t0, t1] = boolean_curve_range(edge_curve);
  geometry::SurfaceHint hint = geometry::surface_search_parameter(surface, reference, std::nullopt, kSearchTrials);
  std::vector<Sample> samples;
  samples.reserve(kCrossingSamples);
  for (int i = 0; i < kCrossingSamples; ++i) {
    const double t = static_cast<double>(i) * (t1 - t0) * kSampleStep + t0;
    const auto s = signed_distance_to_surface(edge_curve, surface, hint, t);
    if (!s) return std::nullopt;
    samples.push_back({t, s->distance, s->u, s->v});
    hint = geometry::SurfaceParameter{s->u, s->v};
  }

  const auto brackets = [&](std::size_t k) {
    return samples[k].d == 0.0 || !same_sign(samples[k].d, samples[k + 1].d);
  };
  const auto midpoint_distance2 = [&](std::size_t k) {
    const double m = (samples[k].t + samples[k + 1].t) / 2.0;
    return core::distance2(boolean_curve_point(edge_curve, m), reference);
  };
  std::optional<std::size_t> chosen;
  for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
    if (!brackets(k)) continue;
    if (!chosen) {
      chosen = k;
    } else if (midpoint_distance2(k) < midpoint_distance2(*chosen)) {
      chosen = k;
    }
  }
  if (!chosen) return std::nullopt;

  double lo = samples[*chosen].t;
  double hi = samples[*chosen + 1].t;
  double dlo = samples[*chosen].d;
  hint = geometry::SurfaceParameter{samples[*chosen].u, samples[*chosen].v};
  for (int i = 0; i < kCrossingHalvings; ++i) {
    const double m = (lo + hi) / 2.0;
    const auto s = signed_distance_to_surface(edge_curve, surface, hint, m);
    if (!s) return std::nullopt;
    hint = geometry::SurfaceParameter{s->u, s->v};
    if (s->distance == 0.0) {
      lo = m;
      hi = m;
      break;
    }
    if (same_sign(s->distance, dlo)) {
      lo = m;
      dlo = s->distance;
    } else {
      hi = m;
    }
  }
  const double t = (lo + hi) / 2.0;
  const core::Point3 c = boolean_curve_point(edge_curve, t);
  const auto uv = geometry::surface_search_parameter(surface, c, hint, kSearchTrials);
  if (!uv) return std::nullopt;
  if (!core::near(geometry::surface_subs(surface, uv->first, uv->second), c)) return std::nullopt;
  if (!(core::distance(c, reference) < kCrossingReach)) return std::nullopt;
  return ExactCrossing{c, t, cosine_at(edge_curve, surface, t, uv->first, uv->second)};
}

std::optional<ExactCrossing> nearest_crossing_along(const BooleanCurve& edge_curve, const geometry::Surface& surface,
                                                    core::Point3 reference, double step, double reach) {
  const auto [r0, r1] = boolean_curve_range(edge_curve);
  const auto t0 = boolean_curve_search_parameter(edge_curve, reference, std::nullopt, kSearchTrials);
  if (!t0) return std::nullopt;
  const double speed = core::magnitude(boolean_curve_der(edge_curve, *t0));
  if (!(speed > kMinLength) || !(step > 0.0) || !(reach >= step)) return std::nullopt;
  const double h = step / speed;
  const auto steps = static_cast<std::size_t>(std::ceil(reach / step));
  const geometry::SurfaceHint start =
      geometry::surface_search_parameter(surface, boolean_curve_point(edge_curve, *t0), std::nullopt, kSearchTrials);
  const auto at_start = signed_distance_to_surface(edge_curve, surface, start, *t0);
  if (!at_start || std::isnan(at_start->distance)) return std::nullopt;
  // Each way: the last sample and its hint.
  struct Way {
    double sign;
    Sample last;
    bool open = true;
  };
  std::array<Way, 2> ways{Way{-1.0, {*t0, at_start->distance, at_start->u, at_start->v}},
                          Way{1.0, {*t0, at_start->distance, at_start->u, at_start->v}}};
  std::optional<ExactCrossing> best;
  for (std::size_t k = 1; k <= steps && !best; ++k) {
    for (Way& way : ways) {
      if (!way.open) continue;
      const double t = std::clamp(*t0 + way.sign * h * static_cast<double>(k), r0, r1);
      if (t == way.last.t) {
        way.open = false;
        continue;
      }
      const auto s = signed_distance_to_surface(edge_curve, surface, geometry::SurfaceParameter{way.last.u, way.last.v},
                                                t);
      if (!s || std::isnan(s->distance)) {
        way.open = false;
        continue;
      }
      const Sample next{t, s->distance, s->u, s->v};
      if (way.last.d != 0.0 && same_sign(way.last.d, next.d)) {
        way.last = next;
        continue;
      }
      way.open = false;
      // Bisect between the last two samples.
      double lo = way.last.t;
      double hi = next.t;
      double dlo = way.last.d;
      geometry::SurfaceHint hint = geometry::SurfaceParameter{way.last.u, way.last.v};
      bool failed = false;
      for (int i = 0; i < kCrossingHalvings && dlo != 0.0; ++i) {
        const double m = (lo + hi) / 2.0;
        // The bracket is as narrow as the numbers go: halving it more
        // changes nothing.
        if (!(std::min(lo, hi) < m && m < std::max(lo, hi))) break;
        const auto sm = signed_distance_to_surface(edge_curve, surface, hint, m);
        if (!sm || std::isnan(sm->distance)) {
          failed = true;
          break;
        }
        hint = geometry::SurfaceParameter{sm->u, sm->v};
        if (sm->distance == 0.0) {
          lo = m;
          hi = m;
          break;
        }
        if (same_sign(sm->distance, dlo)) {
          lo = m;
          dlo = sm->distance;
        } else {
          hi = m;
        }
      }
      if (failed) continue;
      const double t_root = dlo == 0.0 ? lo : (lo + hi) / 2.0;
      const core::Point3 c = boolean_curve_point(edge_curve, t_root);
      const auto uv = geometry::surface_search_parameter(surface, c, hint, kSearchTrials);
      if (!uv || !core::near(geometry::surface_subs(surface, uv->first, uv->second), c)) continue;
      const ExactCrossing found{c, t_root, cosine_at(edge_curve, surface, t_root, uv->first, uv->second)};
      if (!best || std::abs(found.t - *t0) < std::abs(best->t - *t0)) best = found;
    }
  }
  return best;
}

bool beside_uncrossed_boundary(core::Point3 p, std::span<const GeometricWire> boundary,
                               const geometry::Surface& other_surface, double tau) {
  bool beside = false;
  for (const GeometricWire& wire : boundary) {
    for (const GeometricEdge& edge : wire.edges) {
      const BooleanCurve curve = edge.curve();
      const auto t = boolean_curve_search_parameter(curve, p, std::nullopt, kSearchTrials);
      if (!t) continue;
      const core::Point3 c = boolean_curve_point(curve, *t);
      if (!(core::distance(c, p) <= tau)) continue;
      const auto crossing = exact_crossing(curve, other_surface, p);
      if (crossing && core::distance(crossing->point, p) <= kUncrossedReachTaus * tau) return false;
      const auto off = distance_off_surface(other_surface, c);
      if (!off || !(*off > on_surface_distance(1.0))) return false;
      beside = true;
    }
  }
  return beside;
}

}  // namespace lv::boolean
