// Builds planar profiles, sweep paths and loft section lists from the fuzz
// input and runs the section preparation on them: the 2D offset, the loft,
// the sweep and the tapered extrusion. Every outcome must be a failure text
// or a skin input that passes its own check; a kernel fault escaping the
// preparation is a finding (the operations would report it as a crash).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/sections/offset2d.hpp"
#include "kernel/modeling/sections/sweep_sections.hpp"
#include "kernel/modeling/sections/taper_sections.hpp"

namespace {

using lv::core::Point2;
using lv::core::Point3;
using lv::core::Vector3;
using lv::geometry::fuzz::FuzzBytes;
namespace sections = lv::sections;

constexpr std::size_t kMaxSegments = 10;
constexpr std::size_t kMaxHoles = 2;
constexpr std::size_t kMaxSections = 4;
constexpr std::size_t kMaxPathSteps = 4;

// Mostly small values on a quarter grid; one byte in eight takes the next
// eight raw (NaN, infinities, huge and tiny values).
double value(FuzzBytes& in) {
  const std::uint8_t b = in.byte();
  if (b % 8 == 7) return in.raw_double();
  return static_cast<double>(b / 8) * 0.25 - 4.0;
}

Point2 point2(FuzzBytes& in) { return {value(in), value(in)}; }
Point3 point3(FuzzBytes& in) { return {value(in), value(in), value(in)}; }
Vector3 vector3(FuzzBytes& in) { return {value(in), value(in), value(in)}; }

sections::ProfilePath path(FuzzBytes& in) {
  if (in.byte() % 4 == 0) return sections::profile::Circle{point2(in), value(in)};
  sections::profile::Segments s{point2(in), {}};
  const std::size_t n = in.byte() % (kMaxSegments + 1);
  for (std::size_t i = 0; i < n; ++i) {
    switch (in.byte() % 4) {
      case 0:
      case 1: s.segments.push_back(sections::profile::Line{point2(in)}); break;
      case 2: s.segments.push_back(sections::profile::Arc{point2(in), point2(in)}); break;
      default: s.segments.push_back(sections::profile::Cubic{point2(in), point2(in), point2(in)}); break;
    }
  }
  return s;
}

sections::PlaneFrame frame(FuzzBytes& in) {
  if (in.byte() % 2 == 0) {
    return sections::PlaneFrame{{0, 0, value(in)}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  }
  return sections::PlaneFrame{point3(in), vector3(in), vector3(in), vector3(in)};
}

sections::PlanarProfile profile(FuzzBytes& in) {
  sections::PlanarProfile p{{}, path(in), frame(in)};
  const std::size_t h = in.byte() % (kMaxHoles + 1);
  for (std::size_t i = 0; i < h; ++i) p.holes.push_back(path(in));
  return p;
}

void check(const std::expected<sections::SkinInput, std::string>& r) {
  if (!r) {
    if (r.error().empty()) {
      std::fprintf(stderr, "empty failure text\n");
      std::abort();
    }
    return;
  }
  if (auto problem = sections::check_skin_input(*r)) {
    std::fprintf(stderr, "skin input fails its check: %s\n", problem->c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  switch (in.byte() % 4) {
    case 0: {
      const auto r = sections::offset_wire_2d(path(in), value(in));
      if (!r && r.error().empty()) std::abort();
      break;
    }
    case 1: {
      std::vector<sections::PlanarProfile> list;
      const std::size_t n = in.byte() % (kMaxSections + 1);
      for (std::size_t i = 0; i < n; ++i) list.push_back(profile(in));
      check(sections::build_loft(list, in.byte() % 2 == 0));
      break;
    }
    case 2: {
      const sections::PlanarProfile p = profile(in);
      if (in.byte() % 3 == 0) {
        sections::path::Helix h{point3(in), vector3(in), vector3(in), value(in), value(in), value(in), in.byte() % 2 == 0};
        // Keep the turn count small enough for quick runs; the limit itself
        // is tested.
        if (std::isfinite(h.turns)) h.turns = std::fmod(h.turns, 8.0);
        check(sections::build_sweep(p, h, in.byte() % 2 == 0));
      } else {
        sections::path::Segments s{{}, point3(in)};
        const std::size_t n = in.byte() % (kMaxPathSteps + 1);
        for (std::size_t i = 0; i < n; ++i) {
          if (in.byte() % 2 == 0) {
            s.segments.push_back(sections::path::Line{point3(in)});
          } else {
            s.segments.push_back(sections::path::Arc{point3(in), point3(in)});
          }
        }
        check(sections::build_sweep(p, s, in.byte() % 2 == 0));
      }
      break;
    }
    default: {
      const sections::PlanarProfile p = profile(in);
      check(sections::build_tapered_extrusion(p, value(in), value(in), value(in) * 10.0));
      break;
    }
  }
  return 0;
}
