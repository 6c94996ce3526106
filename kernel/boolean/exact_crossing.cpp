#include "kernel/boolean/exact_crossing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boundary_edges_near.hpp"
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

namespace {

// The crossings nearest_crossing_along finds: the nearer one, and the
// first of each way. With `both_ways` each way goes on to the reach
// whatever the other found; else a way stops where it has gone farther
// than the nearer root found.
struct CrossingsAlong {
  std::optional<ExactCrossing> nearest;
  std::vector<ExactCrossing> found;
};

CrossingsAlong crossings_along(const BooleanCurve& edge_curve, const geometry::Surface& surface,
                               core::Point3 reference, double step, double reach, bool both_ways) {
  const auto [r0, r1] = boolean_curve_range(edge_curve);
  const auto t0 = boolean_curve_search_parameter(edge_curve, reference, std::nullopt, kSearchTrials);
  if (!t0) return {};
  if (!(core::magnitude(boolean_curve_der(edge_curve, *t0)) > kMinLength) || !(step > 0.0) || !(reach >= step)) {
    return {};
  }
  const core::Point3 p0 = boolean_curve_point(edge_curve, *t0);
  const geometry::SurfaceHint start = geometry::surface_search_parameter(surface, p0, std::nullopt, kSearchTrials);
  const auto at_start = signed_distance_to_surface(edge_curve, surface, start, *t0);
  if (!at_start || std::isnan(at_start->distance)) return {};
  // Each way: the last sample and how far along the curve it lies.
  struct Way {
    double sign;
    Sample last;
    core::Point3 point;
    double along = 0.0;
    bool open = true;
  };
  std::array<Way, 2> ways{Way{-1.0, {*t0, at_start->distance, at_start->u, at_start->v}, p0},
                          Way{1.0, {*t0, at_start->distance, at_start->u, at_start->v}, p0}};
  // The root between two samples of opposite signs, by Brent's method
  // (secant and inverse quadratic steps kept inside the bracket, a halving
  // where they would not shrink it fast enough), until the bracket is as
  // narrow as the parameter's rounding: the root halving alone finds, in
  // far fewer searches of the surface.
  const auto root_between = [&](const Sample& from, const Sample& to) -> std::optional<ExactCrossing> {
    geometry::SurfaceHint hint = geometry::SurfaceParameter{from.u, from.v};
    double a = from.t;
    double fa = from.d;
    double b = to.t;
    double fb = to.d;
    if (fa == 0.0) {
      b = a;
      fb = 0.0;
    }
    double c = a;
    double fc = fa;
    double d = b - a;
    double e = d;
    for (int i = 0; i < kCrossingHalvings && fb != 0.0; ++i) {
      if (same_sign(fb, fc)) {
        c = a;
        fc = fa;
        d = b - a;
        e = d;
      }
      if (std::abs(fc) < std::abs(fb)) {
        a = b;
        b = c;
        c = a;
        fa = fb;
        fb = fc;
        fc = fa;
      }
      const double tol = 2.0 * std::numeric_limits<double>::epsilon() * std::max(std::abs(b), r1 - r0);
      const double half = 0.5 * (c - b);
      if (!(std::abs(half) > tol)) break;
      if (std::abs(e) >= tol && std::abs(fa) > std::abs(fb)) {
        const double r3 = fb / fa;
        double p = 0.0;
        double q = 0.0;
        if (a == c) {
          p = 2.0 * half * r3;
          q = 1.0 - r3;
        } else {
          const double r1 = fa / fc;
          const double r2 = fb / fc;
          p = r3 * (2.0 * half * r1 * (r1 - r2) - (b - a) * (r2 - 1.0));
          q = (r1 - 1.0) * (r2 - 1.0) * (r3 - 1.0);
        }
        if (p > 0.0) {
          q = -q;
        } else {
          p = -p;
        }
        if (2.0 * p < std::min(3.0 * half * q - std::abs(tol * q), std::abs(e * q))) {
          e = d;
          d = p / q;
        } else {
          d = half;
          e = d;
        }
      } else {
        d = half;
        e = d;
      }
      a = b;
      fa = fb;
      b += std::abs(d) > tol ? d : std::copysign(tol, half);
      const auto sb = signed_distance_to_surface(edge_curve, surface, hint, b);
      if (!sb || std::isnan(sb->distance)) return std::nullopt;
      hint = geometry::SurfaceParameter{sb->u, sb->v};
      fb = sb->distance;
    }
    const core::Point3 x = boolean_curve_point(edge_curve, b);
    const auto uv = geometry::surface_search_parameter(surface, x, hint, kSearchTrials);
    if (!uv || !core::near(geometry::surface_subs(surface, uv->first, uv->second), x)) return std::nullopt;
    return ExactCrossing{x, b, cosine_at(edge_curve, surface, b, uv->first, uv->second)};
  };
  CrossingsAlong out;
  std::optional<ExactCrossing>& best = out.nearest;
  double best_along = reach;
  for (;;) {
    // The way that has gone the shorter way on, while a nearer root may lie
    // along it.
    Way* way = nullptr;
    for (Way& w : ways) {
      if (w.open && w.along < best_along && (!way || w.along < way->along)) way = &w;
    }
    if (!way) break;
    // The signed distance changes no faster than the point moves: no root
    // lies nearer than the distance itself, so the samples lie a step apart
    // only where the sign is in doubt, and half the distance apart elsewhere
    // (the half for the curve's speed changing along the stride); none goes
    // on past the reach by more than a step.
    const double speed = core::magnitude(boolean_curve_der(edge_curve, way->last.t));
    if (!(speed > kMinLength)) {
      way->open = false;
      continue;
    }
    const double length =
        std::min(std::max(step, 0.5 * std::abs(way->last.d)), std::max(step, best_along - way->along));
    const double t = std::clamp(way->last.t + way->sign * length / speed, r0, r1);
    if (t == way->last.t) {
      way->open = false;
      continue;
    }
    const auto s = signed_distance_to_surface(edge_curve, surface, geometry::SurfaceParameter{way->last.u, way->last.v},
                                              t);
    if (!s || std::isnan(s->distance)) {
      way->open = false;
      continue;
    }
    const Sample next{t, s->distance, s->u, s->v};
    const core::Point3 point = boolean_curve_point(edge_curve, t);
    const double along = way->along + core::distance(way->point, point);
    if (way->last.d != 0.0 && same_sign(way->last.d, next.d)) {
      way->last = next;
      way->point = point;
      way->along = along;
      continue;
    }
    way->open = false;
    const auto found = root_between(way->last, next);
    if (!found) continue;
    out.found.push_back(*found);
    if (!best || std::abs(found->t - *t0) < std::abs(best->t - *t0)) {
      best = found;
      if (!both_ways) best_along = std::min(best_along, along);
    }
  }
  return out;
}

}  // namespace

std::optional<ExactCrossing> nearest_crossing_along(const BooleanCurve& edge_curve, const geometry::Surface& surface,
                                                    core::Point3 reference, double step, double reach) {
  return crossings_along(edge_curve, surface, reference, step, reach, false).nearest;
}

std::vector<ExactCrossing> first_crossings_each_way(const BooleanCurve& edge_curve, const geometry::Surface& surface,
                                                    core::Point3 reference, double step, double reach) {
  std::vector<ExactCrossing> found = crossings_along(edge_curve, surface, reference, step, reach, true).found;
  std::sort(found.begin(), found.end(), [](const ExactCrossing& x, const ExactCrossing& y) { return x.t < y.t; });
  return found;
}

bool crossing_within_edge(const BooleanCurve& edge_curve, const ExactCrossing& crossing, double reach) {
  const auto [t0, t1] = boolean_curve_range(edge_curve);
  if (crossing.t >= t0 && crossing.t <= t1) return true;
  const core::Point3 end = boolean_curve_point(edge_curve, crossing.t < t0 ? t0 : t1);
  return core::distance(crossing.point, end) <= reach;
}

bool curve_within_surface_between(const BooleanCurve& edge_curve, const geometry::Surface& surface, double t0,
                                  double t1, double reach) {
  for (int k = 0; k < kGrazingSamples; ++k) {
    const double s = static_cast<double>(k) / static_cast<double>(kGrazingSamples - 1);
    const auto off = distance_off_surface(surface, boolean_curve_point(edge_curve, t0 + (t1 - t0) * s));
    if (!off || !(*off <= reach)) return false;
  }
  return true;
}

bool beside_uncrossed_boundary(core::Point3 p, std::span<const GeometricWire> boundary,
                               const geometry::Surface& other_surface, double tau,
                               const std::function<bool(core::Point3)>& curve_passes, double surface_reach) {
  // A near edge leaves p beside an uncrossed boundary unless it crosses the
  // surface near p, its foot lies on the surface (and the curve passes
  // there, where asked) or the foot's distance off the surface is unknown.
  // The edge is its curve's range: a crossing or a foot the search finds on
  // the curve run on past an end belongs to the edge beyond that vertex, if
  // to any of this face's (where two tori's curve leaves a face by a
  // meridian 2.7e-4 past the face's corner, the meridian across the tube
  // circle from it, carried on, crossed the other torus there and took the
  // stretch along the circle for the face's own, which the curve never
  // enters), and the edge's own point nearest p is its end. The edges of
  // the face running on from that vertex are asked for their own crossings
  // near p: they may lie farther from p than the edges looked at for lying
  // beside it (an edge ending 0.2 tau off the surface, its line crossing it
  // 53 tau on, the next edge crossing it 5 tau past the vertex).
  const auto crosses_near = [&](const BooleanCurve& curve) {
    const auto crossing = exact_crossing(curve, other_surface, p);
    return crossing && core::distance(crossing->point, p) <= kUncrossedReachTaus * tau &&
           crossing_within_edge(curve, *crossing, surface_reach);
  };
  const auto crossed_beyond = [&](const GeometricEdge& edge, const Vertex& vertex) {
    for (const GeometricWire& wire : boundary) {
      for (const GeometricEdge& next : wire.edges) {
        if (&next == &edge || !(next.vertices[0].same(vertex) || next.vertices[1].same(vertex))) continue;
        if (crosses_near(next.curve())) return true;
      }
    }
    return false;
  };
  const auto uncrossed_edge = [&](const NearBoundaryEdge& near, core::Point3 foot, double foot_t) {
    const auto crossing = exact_crossing(near.curve, other_surface, p);
    if (crossing) {
      const double d = core::distance(crossing->point, p);
      if (d <= kUncrossedReachTaus * tau) {
        if (crossing_within_edge(near.curve, *crossing, surface_reach)) return false;
        const double t0 = boolean_curve_range(near.curve).first;
        if (crossed_beyond(near.edge, near.edge.vertices[crossing->t < t0 ? 0 : 1])) return false;
      } else if (crossing->cosine < kGrazingSine && d * crossing->cosine <= tau &&
                 crossing_within_edge(near.curve, *crossing, surface_reach) &&
                 curve_within_surface_between(near.curve, other_surface, foot_t, crossing->t, tau)) {
        // An edge meeting the surface at a grazing angle stays within the
        // tolerance of it for up to the tolerance over the sine from where
        // it crosses, farther along than the plain reach, and the meshes
        // part anywhere on that stretch: a box face 0.0016 rad off tangent
        // to a cylinder's side, the box's bottom inside the side, had the
        // side's arc with the bottom end 0.015 from the box's corner (a
        // tolerance over that sine is 0.04); taken for an end beside an
        // uncrossed edge, the arc was traced on along the sliver beyond the
        // box's face to the piece at the corner, and the cuts' shells stayed
        // open. Only so far as the edge does stay within the tolerance: one
        // bending away from the surface (an edge or a surface curved across
        // the crossing) stands off it beyond that, where the meshes part
        // from nothing.
        return false;
      }
    }
    const auto off = distance_off_surface(other_surface, foot);
    if (!off) return false;
    return *off > surface_reach || (curve_passes && !curve_passes(foot));
  };
  const double reach = kBesideBoundaryTaus * tau;
  bool beside = false;
  bool uncrossed = true;
  visit_boundary_edges_near(boundary, p, reach, [&](const NearBoundaryEdge& near) {
    core::Point3 foot = near.foot;
    double foot_t = near.t;
    if (const auto [t0, t1] = boolean_curve_range(near.curve); near.t < t0 || near.t > t1) {
      foot_t = near.t < t0 ? t0 : t1;
      foot = boolean_curve_point(near.curve, foot_t);
      if (!(core::distance(foot, p) <= reach)) return true;
    }
    beside = true;
    uncrossed = uncrossed_edge(near, foot, foot_t);
    return uncrossed;
  });
  return beside && uncrossed;
}

}  // namespace lv::boolean
