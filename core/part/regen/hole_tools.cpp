/*
 * Turns a resolved hole into the solids that cut it, the text that describes it and the reach of a
 * body along the drilling axis. Lengths count from the entry point P down the axis, against the
 * normal N, and profiles are given as (radius, height along N) with P at height 0. The cutting
 * solids may overlap, so each can be a plain cylinder or a turned half section. The first kernel
 * failure ends a build and its text goes to the caller, without the tools made so far.
 */
#include "core/part/regen/hole_tools.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/part/regen/profile_tools.hpp"
#include "core/part/regen/regen_values.hpp"

namespace lv::part {

namespace {

std::string tool_number(double v) { return format_trimmed_number(v); }

// Takes the full included angle and halves it, so a cone's radius changes by this factor per unit
// of depth: 90° gives 1, 118° about 1.664.
double half_angle_tan(double degrees) { return std::tan(degrees * std::numbers::pi / 180.0 / 2.0); }

}  // namespace

std::expected<std::vector<api::BodyHandle>, std::string> build_hole_tools(const interface::Modeler& modeler,
                                                                          const ResolvedHole& hole,
                                                                          const core::Point3& p, const core::Vector3& n,
                                                                          double length, bool blind) {
  const double r = hole.diameter / 2.0;
  std::vector<api::BodyHandle> tools;
  // The cylinder starts at its deep end and grows along N by the same depth, which puts its other
  // end at P.
  const auto cylinder = [&](double depth, double radius) -> std::expected<void, std::string> {
    auto body = modeler.make_cylinder(p - n * depth, n, radius, depth);
    if (!body) return std::unexpected("hole tool: " + kernel_error_text(body.error()));
    tools.push_back(std::move(*body));
    return {};
  };
  const auto revolved = [&](const std::vector<core::Point2>& profile) -> std::expected<void, std::string> {
    auto body = revolve_half_section(modeler, profile, p, n);
    if (!body) return std::unexpected(body.error());
    tools.push_back(std::move(*body));
    return {};
  };

  if (auto bore = cylinder(length, r); !bore) return std::unexpected(bore.error());
  if (blind && hole.drill_point) {
    const double t = half_angle_tan(*hole.drill_point);
    // The cone's base is the bore's end, so the tip adds r / t below the full-diameter length: r =
    // 2.5, 118° and length 15 put it near 16.5.
    if (auto tip = revolved({{0, -length}, {r, -length}, {0, -length - r / t}}); !tip) {
      return std::unexpected(tip.error());
    }
  }
  if (hole.counterbore) {
    if (auto cb = cylinder(hole.counterbore->depth, hole.counterbore->diameter / 2.0); !cb) {
      return std::unexpected(cb.error());
    }
  }
  if (hole.countersink) {
    const double R = hole.countersink->diameter / 2.0;
    const double t = half_angle_tan(hole.countersink->angle);
    // Ends the cone midway between the depth where it meets the bore wall and the bore's end, so
    // its floor lies inside the bore and adds no step. For r = 3.3, R = 6, 90° and length 4 the
    // wall is met at 2.7 and h is 3.35.
    const double narrow = (r + R - length * t) / 2.0;
    // In a long bore the midway radius can fall to zero or below and the profile would cross the
    // axis. Half the bore radius is the floor: with length 20 above, narrow is -5.35, r_min 1.65
    // and h 4.35.
    const double r_min = std::max(narrow, r / 2.0);
    const double h = (R - r_min) / t;
    if (auto cs = revolved({{0, 0}, {R, 0}, {r_min, -h}, {0, -h}}); !cs) return std::unexpected(cs.error());
  }
  if (hole.counterdrill) {
    const double R = hole.counterdrill->diameter / 2.0;
    const double d = hole.counterdrill->depth;
    const double t = half_angle_tan(hole.counterdrill->angle);
    // The countersink's rule again, with the cone starting at the end of the cylindrical part, so
    // only length - d is left for it.
    const double narrow = (r + R - (length - d) * t) / 2.0;
    const double r_min = std::max(narrow, r / 2.0);
    const double h = d + (R - r_min) / t;
    if (auto cd = revolved({{0, 0}, {R, 0}, {R, -d}, {r_min, -h}, {0, -h}}); !cd) return std::unexpected(cd.error());
  }
  return tools;
}

std::expected<api::BodyHandle, std::string> build_drilled_bore(const interface::Modeler& modeler,
                                                               const ResolvedHole& hole, const core::Point3& p,
                                                               const core::Vector3& n, double length) {
  // Checked before the optional is read, as a flat-bottomed hole has no angle to compute the tip
  // from.
  if (!hole.drill_point) return std::unexpected("hole tool: the hole has no drill point");
  const double r = hole.diameter / 2.0;
  const double t = half_angle_tan(*hole.drill_point);
  return revolve_half_section(modeler, {{0, 0}, {r, 0}, {r, -length}, {0, -length - r / t}}, p, n);
}

std::vector<std::string> callout_lines(const ResolvedHole& hole, bool through, bool blind, double depth) {
  const std::string bore = "Ø" + tool_number(hole.diameter);
  // Through wins over blind; a hole that is neither gets its diameter with no depth.
  const std::string depth_part = through ? std::string(" THRU") : blind ? " ↧" + tool_number(depth) : std::string();
  std::vector<std::string> lines;
  if (!hole.thread) {
    lines.push_back(bore + depth_part);
  } else {
    const std::string thread = fmt::format("{} - {}", hole.thread->size.designation, hole.thread->thread_class);
    const auto& length = hole.thread->depth;
    // Only a thread without its own depth in a through hole drops the bore line. Otherwise drill
    // and thread are listed apart, since their depths can differ.
    if (through && !length) {
      lines.push_back(thread + " THRU");
    } else {
      lines.push_back(bore + depth_part);
      lines.push_back(length ? thread + " ↧" + tool_number(*length) : thread + " THRU");
    }
  }
  if (hole.counterbore) {
    lines.push_back(fmt::format("⌴Ø{} ↧{}", tool_number(hole.counterbore->diameter), tool_number(hole.counterbore->depth)));
  }
  if (hole.countersink) {
    lines.push_back(fmt::format("⌵Ø{} X {}°", tool_number(hole.countersink->diameter), tool_number(hole.countersink->angle)));
  }
  if (hole.counterdrill) {
    lines.push_back(fmt::format("Ø{} ↧{} X {}°", tool_number(hole.counterdrill->diameter), tool_number(hole.counterdrill->depth),
                                tool_number(hole.counterdrill->angle)));
  }
  return lines;
}

std::array<core::Point3, 8> box_corners(const api::BoundingBox& box) {
  std::array<core::Point3, 8> corners;
  for (std::size_t i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of the index pick the maximum in x, y and z: corner 5 is max x, min y, max
    // z.
    corners[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
  }
  return corners;
}

double body_reach_along(RegenState& state, std::size_t body, const core::Point3& point,
                        const core::Vector3& direction) {
  if (body >= state.bodies.size()) return 0.0;
  const auto box = state.modeler.bounding_box(state.bodies[body].handle);
  if (!box) return 0.0;
  // Starting at 0 makes a body wholly behind the point reach 0, not a negative length. The box
  // encloses the body, so the result can exceed the body's true reach; it is a length only for a
  // unit direction.
  double reach = 0.0;
  for (const core::Point3& c : box_corners(*box)) reach = std::max(reach, core::dot(c - point, direction));
  return reach;
}

}  // namespace lv::part
