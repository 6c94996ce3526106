/*
 * Traces the curve along which changed surfaces meet: it solves for points at stations t in [0,
 * 1], fits a B-spline through them and adds stations where the fit strays. The two factories at
 * the end turn the old edge curve into the tracer's inputs, a start point and surface hints per
 * station. Samples stay in station order and hold one hint slot per surface, so a solved neighbour
 * gives the next search a close start.
 */
#include "kernel/adapter/meeting_curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "kernel/adapter/face_meeting.hpp"
#include "kernel/adapter/face_samples.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/sample_interpolation.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using geometry::SurfaceHint;

// Slot i of a hint list belongs to surface i, so the order is kept. The pointers refer to the
// caller's own objects, because the grid registry of trace_meeting_curve is keyed by those
// addresses.
std::vector<const geometry::Surface*> pointers(std::span<const geometry::Surface> surfaces) {
  std::vector<const geometry::Surface*> out;
  out.reserve(surfaces.size());
  for (const geometry::Surface& s : surfaces) out.push_back(&s);
  return out;
}

// The hint of a span: the mean of both samples' hints when both hold one,
// else the first one that does.
std::vector<SurfaceHint> span_hints(const TraceSample& a, const TraceSample& b, std::size_t n) {
  // Works surface by surface: (0.2, 1.0) and (0.4, 3.0) give (0.3, 2.0). A slot that a sample
  // lacks counts as no hint.
  std::vector<SurfaceHint> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SurfaceHint ha = i < a.hints.size() ? a.hints[i] : std::nullopt;
    const SurfaceHint hb = i < b.hints.size() ? b.hints[i] : std::nullopt;
    if (ha && hb) {
      out[i] = geometry::SurfaceParameter{(ha->first + hb->first) / 2.0, (ha->second + hb->second) / 2.0};
    } else {
      out[i] = ha ? ha : hb;
    }
  }
  return out;
}

// The search of p on the surface from the hint, then without one.
SurfaceHint hinted_parameter(const geometry::Surface& surface, const Point3& p, const SurfaceHint& hint) {
  SurfaceHint found;
  if (hint) found = geometry::surface_search_nearest_parameter(surface, p, hint, kTraceSearchTrials);
  // Reached without a hint and also after a hinted search that found nothing, so a poor hint alone
  // does not lose the point.
  if (!found) found = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, kTraceSearchTrials);
  return found;
}

}  // namespace

std::expected<TraceSample, std::string> trace_sample(const StartPointFunction& start,
                                                     std::span<const geometry::Surface> surfaces, double size,
                                                     double tolerance, std::vector<SurfaceHint> hints, double t) {
  const std::vector<const geometry::Surface*> ptrs = pointers(surfaces);
  // The solver refines the hints in place, one slot per surface, so absent slots are added empty
  // first. The refined list then moves into the sample for its neighbours to use.
  hints.resize(surfaces.size());
  auto met = meet_moved_faces(start(t), ptrs, hints, size, tolerance);
  if (!met) return std::unexpected(std::move(met.error()));
  return TraceSample{t, *met, std::move(hints)};
}

std::expected<geometry::BsplineCurve<Point3>, std::string> trace_meeting_curve(
    const Point3& from, const Point3& to, const StartPointFunction& start, const HintFunction& hint_fn, double size,
    double tolerance, std::span<const geometry::Surface> surfaces) {
  // With size 100 and tolerance 1e-9 the floor wins: 1e-8 x 100 = 1e-6.
  const double tol = std::max(tolerance, kTraceToleranceFloor * std::max(size, 1.0));
  const std::size_t n = surfaces.size();

  // The free-form surfaces keep their search grids for the run (by the
  // address of the caller's surface, which the solver hands on).
  std::vector<GridRegistryEntry> entries;
  for (const geometry::Surface& s : surfaces) {
    if (std::holds_alternative<geometry::BsplineSurface<Point3>>(s) || std::holds_alternative<geometry::NurbsSurface>(s)) {
      entries.push_back({&s, nullptr});
    }
  }
  const ScopedGridRegistry registry(std::move(entries));

  const std::vector<SurfaceHint> empty(n);
  std::vector<TraceSample> samples;
  samples.reserve(kFirstStations + 1);
  // Both ends are the caller's points, taken without solving. Stations 1 to 15 are solved in
  // order, each from the hints of the one before.
  samples.push_back({0.0, from, hint_fn(empty, 0.0)});
  for (std::size_t k = 1; k < kFirstStations; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(kFirstStations);
    auto sample = trace_sample(start, surfaces, size, tol, samples.back().hints, t);
    if (!sample) return std::unexpected(std::move(sample.error()));
    samples.push_back(std::move(*sample));
  }
  samples.push_back({1.0, to, hint_fn(empty, 1.0)});

  const double eps = size * kTraceChordFloor;
  for (bool first_pass = true;; first_pass = false) {
    cancel::check_cancelled();
    const std::size_t m = samples.size();
    std::vector<double> params(m, 0.0);
    for (std::size_t i = 0; i + 1 < m; ++i) {
      const double chord = core::distance(samples[i].point, samples[i + 1].point);
      // Only the first pass rejects coinciding neighbours. Later passes lift a short chord to eps,
      // so with a positive size the parameters still increase.
      if (first_pass && !(chord > eps)) return std::unexpected(std::string());
      params[i + 1] = params[i] + std::max(chord, eps);
    }
    const double total = params.back();
    for (double& p : params) p /= total;
    std::vector<Point3> points;
    points.reserve(m);
    for (const TraceSample& s : samples) points.push_back(s.point);
    auto fit = geometry::interpolate_curve(params, points);
    if (!fit) return std::unexpected("curve fit failed: " + fit.error());
    // This fit is returned without its deviation being measured. 1024 samples are still checked
    // and can grow to 2047, one per span.
    if (m > kMaxTraceSamples) return fit;

    std::vector<bool> marked(m - 1, false);
    bool any = false;
    for (std::size_t i = 0; i + 1 < m; ++i) {
      const Point3 mid = geometry::bspline_curve_subs(*fit, (params[i] + params[i + 1]) / 2.0);
      std::vector<SurfaceHint> hints = span_hints(samples[i], samples[i + 1], n);
      double deviation = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        const auto d = surface_distance(surfaces[j], mid, hints[j]);
        deviation = d ? std::max(deviation, std::abs(d->first)) : std::numeric_limits<double>::infinity();
        if (std::isnan(deviation)) deviation = std::numeric_limits<double>::infinity();
      }
      // The two gap limits make the loop end: a span that strays but is too short stays undivided.
      // Stations start 1/16 apart, so 16 halvings bring them to 9.5e-7, below the limit.
      if (deviation > tol && core::distance(samples[i].point, samples[i + 1].point) > size * kTraceSampleGap &&
          std::abs(samples[i + 1].t - samples[i].t) > kTraceStationGap) {
        marked[i] = true;
        any = true;
      }
    }
    if (!any) return fit;

    std::vector<TraceSample> next;
    next.reserve(2 * m);
    for (std::size_t i = 0; i < m; ++i) {
      next.push_back(samples[i]);
      if (i + 1 < m && marked[i]) {
        auto sample = trace_sample(start, surfaces, size, tol, span_hints(samples[i], samples[i + 1], n),
                                   (samples[i].t + samples[i + 1].t) / 2.0);
        if (!sample) return std::unexpected(std::move(sample.error()));
        next.push_back(std::move(*sample));
      }
    }
    samples = std::move(next);
  }
}

StartPointFunction displaced_edge_point(geometry::Curve curve, const core::Vector3& q, const core::Vector3& r) {
  // The range is read before the curve moves into the closure, which then owns it. For a range of
  // [2, 6], t = 0.25 gives C(3) + 0.75 q + 0.25 r.
  const auto [x0, x1] = geometry::curve_range_tuple(curve);
  return [curve = std::move(curve), x0, x1, q, r](double t) {
    return geometry::curve_subs(curve, x0 + t * (x1 - x0)) + q * (1.0 - t) + r * t;
  };
}

HintFunction edge_point_hints(geometry::Curve curve, std::vector<geometry::Surface> surfaces) {
  const auto [x0, x1] = geometry::curve_range_tuple(curve);
  return [curve = std::move(curve), surfaces = std::move(surfaces), x0, x1](const std::vector<SurfaceHint>& h,
                                                                          double t) {
    const Point3 p = geometry::curve_subs(curve, x0 + t * (x1 - x0));
    std::vector<SurfaceHint> out(h.size());
    for (std::size_t i = 0; i < h.size() && i < surfaces.size(); ++i) out[i] = hinted_parameter(surfaces[i], p, h[i]);
    return out;
  };
}

}  // namespace lv::adapter
