// The sweep feature: the single region of a profile sketch carried along a
// chain of lines and arcs drawn in a plane, or along a helix.

#include <fmt/format.h>

#include "core/part/regen/feature_lookups.hpp"
#include "core/part/regen/plane_resolution.hpp"
#include "core/part/regen/profile_tools.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/regen/solid_feature_builders.hpp"
#include "kernel/modeling/sections/sweep_sections.hpp"

namespace lv::part::solid {
namespace {

// Requires path.helix to be set; sweep_tools checks that before calling.
std::expected<sections::SweepPath3, std::string> helix_path(const RegenState& state, const SweepPath& path) {
  const Helix& h = *path.helix;
  // Refused instead of ignored, because a helix is placed by its own origin and axis and the two
  // fields would have no effect.
  if (path.plane || path.start) {
    return std::unexpected(std::string("path: plane and start belong to segment paths, not to a helix"));
  }
  auto radius = eval_length_expr(state.parameters, h.radius, "helix.radius");
  if (!radius) return std::unexpected(std::move(radius.error()));
  auto pitch = eval_length_expr(state.parameters, h.pitch, "helix.pitch");
  if (!pitch) return std::unexpected(std::move(pitch.error()));
  // The number of turns is not a length, so it is evaluated as a plain number and gets no length
  // check here.
  auto turns = eval_feature_expr(state.parameters, h.turns, "helix.turns");
  if (!turns) return std::unexpected(std::move(turns.error()));
  core::Point3 origin{0, 0, 0};
  if (h.origin) {
    auto o = eval_point3_in_range(state.parameters, *h.origin, "helix.origin");
    if (!o) return std::unexpected(std::move(o.error()));
    origin = *o;
  }
  // The start direction has to be square to the axis. Each pair takes the next axis in the cycle
  // X, Y, Z: axis X starts along Y, Y along Z, and Z along X.
  core::Vector3 axis{0, 0, 1};
  core::Vector3 start{1, 0, 0};
  if (h.axis == AxisName::X) {
    axis = {1, 0, 0};
    start = {0, 1, 0};
  } else if (h.axis == AxisName::Y) {
    axis = {0, 1, 0};
    start = {0, 0, 1};
  }
  // A helix that does not say otherwise is right-handed.
  return sections::path::Helix{origin, axis, start, *radius, *pitch, *turns, h.left_handed.value_or(false)};
}

// Requires path.segments to be set. The points are positions in the path's plane and not steps
// from the previous point: start (0, 0), a line to (10, 0) and a line to (10, 5) make an L with
// sides of 10 and 5.
std::expected<sections::SweepPath3, std::string> segment_path(const RegenState& state, const SweepPath& path) {
  const auto& segments = *path.segments;
  if (segments.empty()) return std::unexpected(std::string("path.segments is empty"));
  // Without a plane the path is drawn in XY.
  PlaneFrame frame = base_plane_frame(BasePlane::XY);
  if (path.plane) {
    auto f = regen_plane_feature(state, *path.plane);
    if (!f) return std::unexpected(fmt::format("path.plane: {}", f.error()));
    frame = *f;
  }
  const auto to3 = [&](std::pair<double, double> p) { return frame.origin + frame.u * p.first + frame.v * p.second; };
  std::pair<double, double> start{0.0, 0.0};
  if (path.start) {
    auto s = eval_point2(path.start->u, path.start->v, state.parameters, "path.start");
    if (!s) return std::unexpected(std::move(s.error()));
    start = *s;
  }
  // The chain stores one start point and then only where each segment goes, so a segment begins
  // where the one before it ended and gaps cannot be expressed.
  sections::path::Segments chain{{}, to3(start)};
  // The index goes into the error texts and counts from 0, so "path.segments[1]" is the second
  // segment.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (const auto* line = std::get_if<ProfileLine>(&segments[i])) {
      auto p = eval_point2(line->to.u, line->to.v, state.parameters, fmt::format("path.segments[{}].line", i));
      if (!p) return std::unexpected(std::move(p.error()));
      chain.segments.push_back(sections::path::Line{to3(*p)});
    } else {
      // Whatever is not a line is taken for an arc; a third segment kind added to the variant
      // would make std::get throw here.
      const auto& arc = std::get<ArcSegment>(segments[i]);
      auto through = eval_point2(arc.through.u, arc.through.v, state.parameters,
                                 fmt::format("path.segments[{}].arc.through", i));
      if (!through) return std::unexpected(std::move(through.error()));
      auto to = eval_point2(arc.to.u, arc.to.v, state.parameters, fmt::format("path.segments[{}].arc.to", i));
      if (!to) return std::unexpected(std::move(to.error()));
      chain.segments.push_back(sections::path::Arc{to3(*through), to3(*to)});
    }
  }
  return chain;
}

}  // namespace

// Resolves the profile first and then the path, so a bad sketch is reported before a bad path.
// Profile and path are both used untransformed; the instance transform goes to the sink alone. No
// face naming rule is set here.
Tools sweep_tools(RegenState& state, const Sweep& s, const InstanceTransform& transform) {
  auto sketch = find_sketch_result(state, s.sketch);
  if (!sketch) return std::unexpected(std::move(sketch.error()));
  auto profile = section_region(**sketch, (*sketch)->regions, fmt::format("profile sketch '{}'", s.sketch));
  if (!profile) return std::unexpected(std::move(profile.error()));
  const SweepPath& path = s.path;
  // Together with the next check this leaves exactly one of the two set, which helix_path and
  // segment_path rely on when they dereference it.
  if (!path.segments && !path.helix) {
    return std::unexpected(std::string("path needs segments (a chain of lines/arcs) or a helix"));
  }
  if (path.segments && path.helix) return std::unexpected(std::string("path: give either segments or helix, not both"));
  auto route = path.helix ? helix_path(state, path) : segment_path(state, path);
  if (!route) return std::unexpected(std::move(route.error()));
  // Any orientation other than Fixed, a missing one included, asks the kernel for the sweep that
  // is not fixed.
  const bool fixed = s.orientation == SweepOrientation::Fixed;
  auto body = state.modeler.sweep(*profile, *route, fixed);
  if (!body) return std::unexpected(kernel_error_text(body.error()));
  ToolSink sink(state, transform, s.operation, s.target);
  if (auto added = sink.add(std::move(*body)); !added) return std::unexpected(std::move(added.error()));
  return std::move(sink.tools);
}

}  // namespace lv::part::solid
