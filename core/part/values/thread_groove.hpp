#pragma once
// The plan of a modeled thread's groove: its 60-degree cross-section in the
// plane through the thread axis, the helix turns and where the helix starts,
// with the checks that the thread fits the cylinder it is cut into. The
// regeneration sweeps the section along the helix and removes the groove.

#include <expected>
#include <string>
#include <string_view>

#include "core/part/values/hole_tables.hpp"
#include "kernel/core/vector.hpp"

namespace lv::part {

// Depth factors of the 60-degree profile: an internal thread's minor
// diameter is major - 1.082532 P, an external one's major - 1.226869 P.
inline constexpr double kInternalMinorFactor = 1.082532;
inline constexpr double kExternalMinorFactor = 1.226869;
// Longest modeled thread in turns; longer ones stay cosmetic.
inline constexpr double kMaxModeledThreadTurns = 400.0;

// "6H" / "6g" (ISO metric) or "2B" / "2A" (Unified inch), internal / external.
std::string_view thread_class_code(bool inch, bool internal);

// The minor diameter of a thread of the size on the given side.
double thread_minor_diameter(const ThreadSize& size, bool internal);

// The groove: in (u, v) with u the distance from the axis along `reference`
// and v along the axis, the quadrilateral (inner, -wi/2), (outer, -wo/2),
// (outer, wo/2), (inner, wi/2), centred on v = 0 at `start`.
struct ThreadGroovePlan {
  double inner_radius = 0.0;
  double inner_width = 0.0;
  double outer_radius = 0.0;
  double outer_width = 0.0;
  double check_width = 0.0;   // the wide edge, at least P/8
  double turns = 0.0;
  double start_offset = 0.0;  // how far before the origin the helix starts
  core::Point3 start{};       // origin - start_offset * axis
  core::Vector3 axis{};
  core::Vector3 reference{};  // unit, square to the axis: the helix start direction
  double helix_radius = 0.0;  // (inner + outer) / 2
  double pitch = 0.0;
};

// Checks that a thread of the size fits the cylinder of radius r (a hole
// wall when internal, a shaft otherwise) over the length and plans its
// groove. `run_out_at_start`: the thread begins at a free end of the
// cylinder, so the groove may run out past it. `axis` is unit.
std::expected<ThreadGroovePlan, std::string> plan_thread_groove(const ThreadSize& size, bool internal,
                                                                 const core::Point3& origin,
                                                                 const core::Vector3& axis, double r,
                                                                 double length, bool run_out_at_start);

}  // namespace lv::part
