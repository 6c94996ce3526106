/*
 * Fits a thread's groove to a hole or shaft, or explains in words why it cannot be cut there. The
 * cylinder radius and pitch first fix a trapezoid section, which is refused when its wide edge
 * nearly fills the pitch. The length then gives the number of turns, which is adjusted so that the
 * helix does not stop near a whole turn. The wide edge enters the turn count and the start offset,
 * so the section has to be settled first.
 */
#include "core/part/values/thread_groove.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

// Tangent of the flank angle: how far each flank moves along the axis per unit of depth.
constexpr double kTan30 = 0.5773502691896256;
// The groove opens this share of a pitch beyond the cylinder surface so that
// the cut starts clean.
constexpr double kClearanceShare = 0.05;
// Turns closer than this share of a pitch to each other run into each other.
constexpr double kMaxWidthShare = 0.95;
constexpr double kMinTurns = 0.5;
// Helix fractions kept clear of a whole turn at the groove's end.
constexpr double kLowFraction = 0.15;
constexpr double kHighFraction = 0.85;

// In [0, 1) for t >= 0, so 5.7 gives 0.7; turns below kMinTurns are refused before this is called.
double fraction(double t) { return t - std::trunc(t); }

}  // namespace

std::string_view thread_class_code(bool inch, bool internal) {
  if (inch) return internal ? "2B" : "2A";
  return internal ? "6H" : "6g";
}

// With major 10 and pitch 1.5 this gives about 8.376 internal and 8.160 external.
double thread_minor_diameter(const ThreadSize& size, bool internal) {
  return size.major - (internal ? kInternalMinorFactor : kExternalMinorFactor) * size.pitch;
}

std::expected<ThreadGroovePlan, std::string> plan_thread_groove(const ThreadSize& size, bool internal,
                                                                 const core::Point3& origin,
                                                                 const core::Vector3& axis, double r,
                                                                 double length, bool run_out_at_start) {
  const double D = size.major;
  const double P = size.pitch;
  const double tol = kClearanceShare * P;
  const double eighth = P / 8.0;
  ThreadGroovePlan plan;
  plan.pitch = P;
  plan.axis = axis;

  if (internal) {
    // Past this check the groove is more than two clearances deep, so its widths are positive and
    // the outer radius lies beyond the inner one.
    if (r >= D / 2.0 - tol) {
      return std::unexpected(fmt::format(
          "the hole (Ø{}) is not smaller than the thread's major diameter (Ø{}); use the tap drill Ø{}",
          format_trimmed_number(2.0 * r), format_trimmed_number(D), format_trimmed_number(tap_drill_diameter(size))));
    }
    plan.inner_radius = r - tol;
    plan.outer_radius = D / 2.0;
    // Wide at the hole wall, P/8 at the major diameter; both flanks widen it, hence the factor 2.
    plan.inner_width = 2.0 * kTan30 * (plan.outer_radius - plan.inner_radius) + eighth;
    plan.outer_width = eighth;
  } else {
    const double m = (D - kExternalMinorFactor * P) / 2.0;
    if (m + tol >= r) {
      return std::unexpected(fmt::format("the shaft (Ø{}) is not larger than the thread's minor diameter (Ø{})",
                                         format_trimmed_number(2.0 * r), format_trimmed_number(2.0 * m)));
    }
    // The hole case mirrored: narrow at the minor diameter, wide just beyond the shaft. With D =
    // 10, P = 1.5 and r = 5 the radii are 4.080 and 5.075, and the outer width is 1.149 + 0.1875 =
    // 1.337, under the limit of 1.425.
    plan.inner_radius = m;
    plan.outer_radius = r + tol;
    plan.inner_width = eighth;
    plan.outer_width = 2.0 * kTan30 * (plan.outer_radius - plan.inner_radius) + eighth;
  }

  const double w = std::max({plan.inner_width, plan.outer_width, eighth});
  plan.check_width = w;
  // The width grows with the depth, so this limits the depth to about 0.714 P and catches holes
  // far too small and shafts far too large.
  if (w > kMaxWidthShare * P) {
    if (internal) {
      return std::unexpected(fmt::format("the hole (Ø{}) is too small for {}: drill it to the tap drill Ø{} (minor Ø{})",
                                         format_trimmed_number(2.0 * r), size.designation,
                                         format_trimmed_number(tap_drill_diameter(size)),
                                         format_trimmed_number(thread_minor_diameter(size, true))));
    }
    return std::unexpected(fmt::format("the shaft (Ø{}) is too large for {} (major Ø{})", format_trimmed_number(2.0 * r),
                                       size.designation, format_trimmed_number(D)));
  }

  // Either way the helix ends at `length` from the origin: the lead-in before the origin is
  // counted in the turns here and comes back as the start offset.
  double t = run_out_at_start ? (length + P) / P : (length + w / 2.0) / P;
  // Not-a-number turns (a bad length) are refused as too short.
  if (t > kMaxModeledThreadTurns) {
    return std::unexpected(fmt::format("the thread is too long to model ({} turns > 400); use a cosmetic thread",
                                       core::format_display(std::round(t))));
  }
  if (!(t >= kMinTurns)) return std::unexpected(std::string("the thread is shorter than half a pitch"));

  if (run_out_at_start) {
    // Extra turns that bring the fraction to one half: 5.2 gains 0.3, 5.7 gains 0.8. They also
    // lengthen the start offset, so they go into the free end and the far end stays put.
    double e = std::fmod(1.5 - fraction(t), 1.0);
    if (e < 0.0) e += 1.0;
    if (e >= 1.0) e = 0.0;
    t += e;
    plan.start_offset = P * (1.0 + e);
  } else {
    plan.start_offset = w / 2.0;
    const double f = fraction(t);
    // No free end to absorb extra turns, so the helix is shortened instead: 5.1 becomes 4.7 and
    // 5.9 becomes 5.5. The inner minimum keeps at least kMinTurns.
    if (f < kLowFraction) {
      t -= std::max(0.0, std::min(f + 0.3, t - kMinTurns));
    } else if (f > kHighFraction) {
      t -= std::max(0.0, std::min(f - 0.5, t - kMinTurns));
    }
  }
  plan.turns = t;
  plan.start = {origin.x - plan.start_offset * axis.x, origin.y - plan.start_offset * axis.y,
                origin.z - plan.start_offset * axis.z};

  // Starts from a world axis well away from parallel to the thread axis, so that removing the part
  // along it leaves a vector long enough to normalise. The projection relies on `axis` being unit.
  core::Vector3 ref = std::fabs(axis.x) >= 0.9 ? core::Vector3{0, 1, 0} : core::Vector3{1, 0, 0};
  const double along = core::dot(ref, axis);
  ref = {ref.x - along * axis.x, ref.y - along * axis.y, ref.z - along * axis.z};
  const double n = std::sqrt(core::dot(ref, ref));
  plan.reference = {ref.x / n, ref.y / n, ref.z / n};
  plan.helix_radius = (plan.inner_radius + plan.outer_radius) / 2.0;
  return plan;
}

}  // namespace lv::part
