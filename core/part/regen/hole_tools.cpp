#include "core/part/regen/hole_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace lv::part {

namespace {

std::string num(double v) { return format_trimmed_number(v); }

}  // namespace

std::vector<std::string> callout_lines(const ResolvedHole& hole, bool through, bool blind, double depth) {
  const std::string bore = "Ø" + num(hole.diameter);
  const std::string depth_part = through ? std::string(" THRU") : blind ? " ↧" + num(depth) : std::string();
  std::vector<std::string> lines;
  if (!hole.thread) {
    lines.push_back(bore + depth_part);
  } else {
    const std::string thread = fmt::format("{} - {}", hole.thread->size.designation, hole.thread->thread_class);
    const auto& length = hole.thread->depth;
    if (through && !length) {
      lines.push_back(thread + " THRU");
    } else {
      lines.push_back(bore + depth_part);
      lines.push_back(length ? thread + " ↧" + num(*length) : thread + " THRU");
    }
  }
  if (hole.counterbore) {
    lines.push_back(fmt::format("⌴Ø{} ↧{}", num(hole.counterbore->diameter), num(hole.counterbore->depth)));
  }
  if (hole.countersink) {
    lines.push_back(fmt::format("⌵Ø{} X {}°", num(hole.countersink->diameter), num(hole.countersink->angle)));
  }
  if (hole.counterdrill) {
    lines.push_back(fmt::format("Ø{} ↧{} X {}°", num(hole.counterdrill->diameter), num(hole.counterdrill->depth),
                                num(hole.counterdrill->angle)));
  }
  return lines;
}

std::array<core::Point3, 8> box_corners(const api::BoundingBox& box) {
  std::array<core::Point3, 8> corners;
  for (std::size_t i = 0; i < 8; ++i) {
    corners[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
  }
  return corners;
}

double body_reach_along(RegenState& state, std::size_t body, const core::Point3& point,
                        const core::Vector3& direction) {
  if (body >= state.bodies.size()) return 0.0;
  const auto box = state.modeler.bounding_box(state.bodies[body].handle);
  if (!box) return 0.0;
  double reach = 0.0;
  for (const core::Point3& c : box_corners(*box)) reach = std::max(reach, core::dot(c - point, direction));
  return reach;
}

}  // namespace lv::part
