#pragma once
// The cross-sections of a rolling fillet along its spine: the stations are
// fixed here and handed one by one to the engine's section function, which
// solves the ball at each; the sections are gathered all or nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/fillet/radius_law.hpp"

namespace lv::fillet {

// A fixed section and the spine parameter at which it lies.
struct StationSection {
  FilletSection section;
  double param = 0.0;
};

// Optional fixed sections at the two ends of the sampled stretch.
struct BoundarySections {
  std::optional<StationSection> start;
  std::optional<StationSection> end;
};

// What the section function sees of one collection. Station i lies at
// s t_end + (1 - s) t_start, s = i / n, or s = fractions[i] where the
// collection is given its stations' fractions of the way (n + 1 of them,
// from 0 to 1); positions along the spine are normalised to `curve_range`
// for the radius law.
struct SectionContext {
  const NurbsSurface& surface0;
  const NurbsSurface& surface1;
  const FilletCurve& spine;
  const RadiusFunction& radius_law;
  std::pair<double, double> curve_range;
  std::pair<double, double> station_range;
  std::size_t intervals = 1;
  bool flip = false;
  const BoundarySections& boundary;
  // Set by the section function when it gives up on a station.
  bool failed = false;
  // The stations' fractions of the way; empty for evenly spaced stations.
  std::span<const double> fractions{};
};

// Called once per station index, in increasing order; returns the section or
// sets the context's failure flag.
using SectionFunction = std::function<std::optional<FilletSection>(std::int64_t index, SectionContext& context)>;

// The sections at the station indices -extend .. n + extend over the spine's
// range (its knot range for a NURBS spine, [0, 1] otherwise), narrowed to
// the fixed sections' parameters where they are given; the section function
// returns those unchanged at indices 0 and n. None as soon as one station
// fails. n (at least 1) is the number of intervals between the first and
// last regular station. None too when, between two consecutive sections,
// the ball's two contacts run opposite ways (the blend would fold over
// itself: the size is too large for a face's curvature). `fractions`, when
// given, are the stations' fractions of the way the context hands on (a
// fault unless there are n + 1 of them).
[[nodiscard]] std::optional<std::vector<FilletSection>> fillet_sections_collect(
    const NurbsSurface& surface0, const NurbsSurface& surface1, const FilletCurve& spine, std::size_t intervals,
    const RadiusFunction& radius_law, bool flip, bool extend, const BoundarySections& boundary,
    const SectionFunction& section_at, std::span<const double> fractions = {});

}  // namespace lv::fillet
