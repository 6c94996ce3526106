// Builds boundary sections and guide curves from the fuzz input and runs the
// boundary preparation on them. Every outcome must be a failure text or a
// prepared boundary whose sections have equal loop structures and whose
// guides pass through their vertices (the preparation's own final check);
// a kernel fault escaping it is a finding.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/modeling/sections/boundary_sections.hpp"
#include "kernel/modeling/sections/loop_distance.hpp"

namespace {

using lv::core::Point2;
using lv::core::Point3;
using lv::geometry::fuzz::FuzzBytes;
namespace sections = lv::sections;

constexpr std::size_t kMaxSegments = 8;
constexpr std::size_t kMaxSections = 4;
constexpr std::size_t kMaxGuides = 3;
constexpr std::size_t kMaxGuideSegments = 4;

// Mostly small values on a quarter grid; one byte in sixteen takes the next
// eight raw.
double value(FuzzBytes& in) {
  // A byte such as 82 gives 82 / 16 = 5, so 5 * 2 - 8 = 2, plus 82 % 4 = 2 quarters: 2.5. The grid
  // runs from -8 to 22.75, so radii and coordinates may be zero or negative.
  const std::uint8_t b = in.byte();
  if (b % 16 == 15) return in.raw_double();
  return static_cast<double>(b / 16) * 2.0 - 8.0 + static_cast<double>(b % 4) * 0.25;
}

// Braced initialisers are evaluated left to right, so the same bytes give the same point with
// every compiler.
Point2 point2(FuzzBytes& in) { return {value(in), value(in)}; }
// The z value is stretched by 4 just as the section heights are, so guides and planes share one
// range of heights.
Point3 point3(FuzzBytes& in) { return {value(in), value(in), value(in) * 4.0}; }

sections::ProfilePath path(FuzzBytes& in) {
  if (in.byte() % 3 == 0) return sections::profile::Circle{point2(in), value(in)};
  sections::profile::Segments s{point2(in), {}};
  // The remainder is taken by the limit plus one, so zero is drawn too and paths without segments
  // reach the preparation.
  const std::size_t n = in.byte() % (kMaxSegments + 1);
  for (std::size_t i = 0; i < n; ++i) {
    switch (in.byte() % 3) {
      case 0: s.segments.push_back(sections::profile::Line{point2(in)}); break;
      case 1: s.segments.push_back(sections::profile::Arc{point2(in), point2(in)}); break;
      default: s.segments.push_back(sections::profile::Cubic{point2(in), point2(in), point2(in)}); break;
    }
  }
  return s;
}

// The segment starts exactly at `from`; only its other points are drawn.
sections::Segment3 segment(FuzzBytes& in, Point3 from) {
  switch (in.byte() % 3) {
    case 0: return sections::segment::Line{from, point3(in)};
    case 1: return sections::segment::Arc{from, point3(in), point3(in)};
    default: return sections::segment::Cubic{from, point3(in), point3(in), point3(in)};
  }
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  std::vector<sections::PlanarProfile> list;
  const std::size_t n = in.byte() % (kMaxSections + 1);
  for (std::size_t k = 0; k < n; ++k) {
    sections::PlanarProfile p{{}, path(in), {{0, 0, value(in) * 4.0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // About one section in five gets a tilted plane. Its last two axes come from separate draws:
    // equal values make them perpendicular, different values give a skewed frame, and they have
    // unit length only for a zero draw.
    if (in.byte() % 5 == 0) p.plane = {point3(in), {1, 0, 0}, {0, value(in), 1}, {0, -1, value(in)}};
    if (in.byte() % 6 == 0) p.holes.push_back(path(in));
    list.push_back(std::move(p));
  }
  std::vector<sections::GuideCurve> guides;
  const std::size_t g = in.byte() % (kMaxGuides + 1);
  for (std::size_t i = 0; i < g; ++i) {
    sections::GuideCurve curve;
    // Each segment starts where the previous one ended, so the chain is connected by construction.
    // A count of zero leaves an empty guide.
    Point3 at = point3(in);
    const std::size_t m = in.byte() % (kMaxGuideSegments + 1);
    for (std::size_t j = 0; j < m; ++j) {
      curve.push_back(segment(in, at));
      at = sections::segment_end(curve.back());
    }
    guides.push_back(std::move(curve));
  }

  const auto r = sections::build_boundary_surface(list, guides);
  if (!r) {
    if (r.error().empty()) fail("empty failure text");
    return 0;
  }
  // These sizes are settled first because the loops below index the results by section.
  if (r->loops.size() != list.size() || r->params.size() != list.size() || r->normals.size() != list.size()) {
    fail("section counts differ");
  }
  for (const auto& section : r->loops) {
    if (section.size() != r->loops[0].size()) fail("loop counts differ");
    for (std::size_t l = 0; l < section.size(); ++l) {
      if (section[l].size() != r->loops[0][l].size()) fail("segment counts differ");
    }
  }
  // The tolerance grows with the model but not below 2e-4: size 50 allows 0.01, size 0.1 still
  // allows 2e-4.
  const double check = 2e-4 * std::max(r->size, 1.0);
  for (const auto& guide : r->guides) {
    if (guide.params.size() != list.size()) fail("guide parameters missing");
    for (std::size_t k = 1; k < guide.params.size(); ++k) {
      // The negated comparison also fails on NaN, which a plain `<=` would let through; the
      // distance test below is written the same way.
      if (!(guide.params[k] > guide.params[k - 1])) fail("guide parameters do not increase");
    }
    const auto table = sections::cumulative_lengths(guide.segments);
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (guide.vertex >= r->loops[k][0].size()) fail("guide vertex outside the loop");
      // The guide's point at its recorded distance for section k must coincide with the start of
      // segment `vertex` in that section's first loop.
      const Point3 on = sections::loop_point_at_distance(guide.segments, table.table, guide.params[k]);
      const Point3 v = sections::segment_start(r->loops[k][0][guide.vertex]);
      if (!(lv::core::distance(on, v) <= check)) fail("guide vertex off the guide");
    }
  }
  return 0;
}
