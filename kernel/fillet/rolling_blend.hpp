#pragma once
// The rolling-ball blend surface of one edge: a ball whose radius follows a
// radius law rolls along the spine (the edge's curve, as the edge is used)
// touching both faces; its cross-sections are sampled at evenly spaced spine
// parameters (piece by piece between the spine's knots where its curvature
// jumps, a section on each) and a surface is built through them (span-wise,
// its long boundaries on the faces, else interpolated). How far the
// surface's two long boundaries stray from the faces between the sections
// (in distance or in normal) is measured, and for a span-wise surface also
// how far its middle strays from the rolling ball and how far they stray
// across the contacts' paths from the contacts sampled halfway between its
// sections (the next pass's);
// the sampling is doubled while that pays: at most three passes (N0, 2 N0,
// 4 N0), none after a pass whose count exceeds 191.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/radius_law.hpp"
#include "kernel/fillet/sections.hpp"

namespace lv::fillet {

// A fixed cross-section at one end of an edge's blend and the spine parameter
// where it lies (the chains' seam junctions set them); none when the
// section builder chooses the end itself.
using SectionEnd = std::optional<StationSection>;
// The fixed sections of both ends.
using EndSections = BoundarySections;

// The chain's law seen from one of its edges: law(clamp(offset + t scale, 0,
// 1)), a NaN argument passing unclamped. The chain's law must outlive it.
struct SubrangeRadiusLaw {
  const RadiusFunction* law = nullptr;
  double offset = 0.0;
  double scale = 1.0;
  [[nodiscard]] double operator()(double t) const;
};

// Where a sampling's stations lie: the stations' range cut at some of the
// spine's inner knots where it is only once continuously differentiable or
// less (a profile's segments joined tangentially), each piece with its own
// share of the intervals, evenly spaced in it. The contacts' paths bend
// unevenly at those knots; a section on each lets the span-wise surfaces
// take the paths piece by piece there (a knot between two sections left a
// span's contacts the jump in the path's second derivative times h^2 off).
// The plan of a doubled sampling doubles each piece's intervals, so that its
// stations are the first's and one halfway between each two.
struct StationPlan {
  // The pieces' bounds as fractions of the way, 0 first and 1 last.
  std::vector<double> bounds{0.0, 1.0};
  // The intervals of each piece at the plan's first count.
  std::vector<std::uint64_t> intervals;
  // Whether the stations are the even sampling's (every bound on one of
  // them, within 1e-6 of a spacing).
  bool even = true;
};


// The plan for `count` intervals over the stations' range [t0, t1] of the
// spine (t1 below t0 for stations that run back along it): one piece for a
// spine that is no B-spline, a range of no length or no interval; else the
// pieces between the spine's inner knots where it is only once continuously
// differentiable or less, as the sampling takes them, each piece spaced no
// wider than the even sampling: the plan's intervals sum to `count` or more.
[[nodiscard]] StationPlan station_plan(const FilletCurve& spine, std::pair<double, double> stations,
                                       std::uint64_t count);

// The cross-section at station index i of a collection (the per-index rule of
// the section sampler): a used fixed section at index 0 or n as it is;
// otherwise the ball at parameter (1 - s) t0 + s t1, s = i / n (or the
// context's fraction for i, an extension sample one end interval beyond its
// end), of radius law((param - rs) / (re - rs)), retried a quarter and a
// half of the spacing before and after it (s - 1/(4n), s + 1/(4n),
// s - 1/(2n), s + 1/(2n) evenly spaced; the neighbouring interval's on
// each side otherwise); all five failing marks the collection failed.
[[nodiscard]] std::optional<FilletSection> sample_section(std::int64_t index, SectionContext& context);

// The sections at indices -e .. n + e (e = 1 with `extend`) over the spine's
// range narrowed to the fixed sections' parameters, all or nothing. A count of
// 0 counts as 1. The contacts start from the surfaces' presearch grids, kept
// in the presearch cache (opened here when no caller has opened it).
// `fractions`, when given, place the stations (count + 1 fractions of the
// way from 0 to 1, as the section collection takes them; an extension
// sample one end interval beyond each end).
[[nodiscard]] std::optional<std::vector<FilletSection>> sample_fillet_sections(
    const NurbsSurface& surface0, const NurbsSurface& surface1, const FilletCurve& spine, std::uint64_t count,
    const RadiusFunction& radius_law, bool extend, bool flip, const EndSections& fixed,
    std::span<const double> fractions = {});

// The blend surface of one edge, or none when a sampling fails (a surface of
// an earlier pass is dropped then too; the halfway sampling that only
// measures a span-wise surface within tolerance leaves it standing) or no
// surface can be built. With `extend` the surface reaches one section
// spacing past each end that is not kept; a kept end honours its fixed
// section. Checks for cancellation before every sampling.
[[nodiscard]] std::optional<NurbsSurface> rolling_blend_surface(const NurbsSurface& surface0,
                                                                const NurbsSurface& surface1,
                                                                const FilletCurve& spine, std::uint64_t section_count,
                                                                const RadiusFunction& radius_law, bool extend,
                                                                bool flip_side, bool keep_start, bool keep_end,
                                                                const EndSections& end_sections);

// The blend surface of one edge for a profile other than the round (none
// for the round): its sections sampled as sample_fillet_sections does, the
// extension sample dropped at a kept end (`keep_start`, `keep_end`, read with
// `extend`), and a chain's seam junction sections (`end_sections`) fixed at
// a kept or unextended end, as the round's. A chamfer about an axis or along
// a line is exact at once, on its own sections;
// otherwise the span-wise surface of the profile is built, and the sampling
// is doubled while the surface's long boundaries stray from the sections
// halfway between its own by more than 1e-5 of the radius and the doubling
// pays (the stray halves at least; else the better surface stays): at most
// three passes (N0, 2 N0, 4 N0), none after a pass whose count exceeds 191.
// None when the first sampling or surface fails; a later failure keeps the
// surface before it. Checks for cancellation at the start of every pass.
[[nodiscard]] std::optional<NurbsSurface> spanwise_blend_surface(const NurbsSurface& surface0,
                                                                 const NurbsSurface& surface1,
                                                                 const FilletCurve& spine, std::uint64_t section_count,
                                                                 const RadiusFunction& radius_law, bool extend,
                                                                 bool flip_side, const FilletProfile& profile,
                                                                 bool keep_start, bool keep_end,
                                                                 const EndSections& end_sections = {});

}  // namespace lv::fillet
