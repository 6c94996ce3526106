#pragma once
// Curves where changed faces meet. When a draft tilts faces or a shell
// offsets them, the edge between two changed faces leaves its old curve; the
// tracer walks along the old edge, puts the meeting point of the changed
// surfaces at each station (the meeting solver of face_meeting.hpp) and fits
// a cubic B-spline through them, adding stations where the fit strays from a
// surface.
//
// The caller supplies where each station starts (a first guess of the
// meeting point) and the (u, v) hints on the surfaces near a station; the two
// functions the surface replacement uses are here as well.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::adapter {

// Stations of the first pass: t = k / 16.
inline constexpr std::size_t kFirstStations = 16;
// Beyond this many samples the fit is the result.
inline constexpr std::size_t kMaxTraceSamples = 1024;
// The tolerance is at least max(size, 1) x this.
inline constexpr double kTraceToleranceFloor = 1e-8;
// Chords are at least size x this; a first-pass chord at or below it ends
// the run.
inline constexpr double kTraceChordFloor = 1e-12;
// A span is divided only while its samples are more than size x this apart
// and their stations more than kTraceStationGap apart.
inline constexpr double kTraceSampleGap = 1e-6;
inline constexpr double kTraceStationGap = 1e-6;
// Trials of the searches behind the hint functions.
inline constexpr std::size_t kTraceSearchTrials = 100;

// One station: its parameter along the old edge, the meeting point, and one
// hint per surface (in surface order).
struct TraceSample {
  double t = 0.0;
  core::Point3 point;
  std::vector<geometry::SurfaceHint> hints;
};

// t -> a first guess of the meeting point at station t.
using StartPointFunction = std::function<core::Point3(double)>;
// (hints, t) -> the (u, v) on each surface near station t.
using HintFunction =
    std::function<std::vector<geometry::SurfaceHint>(const std::vector<geometry::SurfaceHint>&, double)>;

// One station: the meeting point of the surfaces from start(t) with the
// hints (refined by the solver), or the solver's message.
[[nodiscard]] std::expected<TraceSample, std::string> trace_sample(const StartPointFunction& start,
                                                                   std::span<const geometry::Surface> surfaces,
                                                                   double size, double tolerance,
                                                                   std::vector<geometry::SurfaceHint> hints, double t);

// The cubic B-spline from `from` to `to` (parameter over [0, 1] by
// normalised chord length) along which the surfaces meet, within
// max(tolerance, 1e-8 max(size, 1)) of each of them. Failures: the meeting
// solver's message, an empty message when two first-pass samples coincide,
// "curve fit failed: {}". B-spline and NURBS surfaces keep their search grids
// in the calling thread's registry for the run; the registry that was there
// before is back afterwards on every path. Cancellation unwinds at the start
// of each pass.
[[nodiscard]] std::expected<geometry::BsplineCurve<core::Point3>, std::string> trace_meeting_curve(
    const core::Point3& from, const core::Point3& to, const StartPointFunction& start, const HintFunction& hints,
    double size, double tolerance, std::span<const geometry::Surface> surfaces);

// t -> C(x0 + t (x1 - x0)) + (1 - t) q + t r: the old edge curve over its
// range [x0, x1], shifted by the displacements q of its start and r of its
// end blended linearly.
[[nodiscard]] StartPointFunction displaced_edge_point(geometry::Curve curve, const core::Vector3& q,
                                                      const core::Vector3& r);

// (h, t) -> for each surface (at most as many as h has slots) the (u, v) of
// C(x0 + t (x1 - x0)) on it: a search from the slot's hint when it holds one,
// falling back to a search without hint, each at most 100 trials; none when
// both fail.
[[nodiscard]] HintFunction edge_point_hints(geometry::Curve curve, std::vector<geometry::Surface> surfaces);

}  // namespace lv::adapter
