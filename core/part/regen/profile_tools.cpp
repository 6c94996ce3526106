/*
 * Converts sketch loops and plane frames into the kernel's profile types and has the modeler turn
 * them into tool solids. Extrude and revolve follow one path: a region becomes a planar face, the
 * face becomes a solid, and the first kernel error ends the call with its text. The exact_first
 * template wraps both to choose between two region sets. Half-sections get a plane built around
 * the hole axis instead of a sketch frame.
 */
#include "core/part/regen/profile_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/part/regen/regen_values.hpp"

namespace lv::part {
namespace {

// Half-section points nearer than this to the last kept one are skipped.
constexpr double kHalfSectionGap = 1e-9;
// Beyond this |n.x| the world x axis is too close to the hole axis to seed
// the section plane.
constexpr double kNearXAxis = 0.9;
constexpr double kMaxRevolveDegrees = 360.0;

core::Point2 p2(Vec2 v) { return {v.x, v.y}; }

// A segment holds no start point, since it begins where the one before it ended, so segment order
// is part of the shape. The last branch takes whatever is neither LineTo nor ArcThrough and needs
// c1, c2 and to.
sections::ProfileSegment kernel_segment(const PathSegment& s) {
  return std::visit(
      [](const auto& step) -> sections::ProfileSegment {
        using T = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<T, LineTo>) {
          return sections::profile::Line{p2(step.to)};
        } else if constexpr (std::is_same_v<T, ArcThrough>) {
          return sections::profile::Arc{p2(step.through), p2(step.to)};
        } else {
          return sections::profile::Cubic{p2(step.c1), p2(step.c2), p2(step.to)};
        }
      },
      s);
}

std::vector<sections::ProfilePath> kernel_holes(const ProfileRegion& region) {
  std::vector<sections::ProfilePath> holes;
  holes.reserve(region.holes.size());
  for (const auto& h : region.holes) holes.push_back(kernel_profile_path(h));
  return holes;
}

}  // namespace

sections::PlaneFrame kernel_plane_frame(const PlaneFrame& frame) {
  return sections::PlaneFrame{frame.origin, frame.u, frame.v, frame.normal};
}

sections::ProfilePath kernel_profile_path(const ProfileLoop& loop) {
  if (const auto* circle = std::get_if<CircleLoop>(&loop)) {
    return sections::profile::Circle{p2(circle->center), circle->radius};
  }
  const auto& path = std::get<PathLoop>(loop);
  sections::profile::Segments out{p2(path.start), {}};
  out.segments.reserve(path.segments.size());
  for (const auto& s : path.segments) out.segments.push_back(kernel_segment(s));
  return out;
}

SectionProfile section_profile(const ProfileRegion& region, const PlaneFrame& frame) {
  return SectionProfile{kernel_holes(region), kernel_profile_path(region.outer), kernel_plane_frame(frame)};
}

// An empty region list gives an empty tool list, not an error. When a later region fails, the
// solids already made are dropped with the local list, so a caller gets all tools or none.
std::expected<std::vector<api::BodyHandle>, std::string> extrude_regions(const interface::Modeler& modeler,
                                                                          const PlaneFrame& frame,
                                                                          const std::vector<ProfileRegion>& regions,
                                                                          core::Vector3 direction, double distance,
                                                                          double offset) {
  std::vector<api::BodyHandle> tools;
  const sections::PlaneFrame plane = kernel_plane_frame(frame);
  for (const auto& region : regions) {
    auto face = modeler.face_from_profile(plane, kernel_profile_path(region.outer), kernel_holes(region));
    if (!face) return std::unexpected(kernel_error_text(face.error()));
    // The face is moved before it is extruded, so the offset shifts the start and leaves the
    // length alone: with a unit direction, offset 2 and distance 10, the solid spans 2 to 12 from
    // the sketch plane.
    if (offset != 0.0) {  // NaN counts as not zero
      auto moved = modeler.transform_body(*face, core::Matrix4::from_translation(direction * offset));
      if (!moved) return std::unexpected(kernel_error_text(moved.error()));
      face = std::move(moved);
    }
    auto solid = modeler.extrude(*face, direction * distance);
    if (!solid) return std::unexpected(kernel_error_text(solid.error()));
    tools.push_back(std::move(*solid));
  }
  return tools;
}

std::expected<std::vector<api::BodyHandle>, std::string> revolve_regions(const interface::Modeler& modeler,
                                                                          const PlaneFrame& frame,
                                                                          const std::vector<ProfileRegion>& regions,
                                                                          core::Point3 axis_point,
                                                                          core::Vector3 axis_direction,
                                                                          double angle_degrees) {
  std::vector<api::BodyHandle> tools;
  const sections::PlaneFrame plane = kernel_plane_frame(frame);
  // An angle of 400 becomes 360 and -400 becomes -360, so the sense of rotation is kept.
  const double angle = std::clamp(angle_degrees, -kMaxRevolveDegrees, kMaxRevolveDegrees);
  for (const auto& region : regions) {
    auto face = modeler.face_from_profile(plane, kernel_profile_path(region.outer), kernel_holes(region));
    if (!face) return std::unexpected(kernel_error_text(face.error()));
    auto solid = modeler.revolve(*face, axis_point, axis_direction, angle);
    if (!solid) return std::unexpected(kernel_error_text(solid.error()));
    tools.push_back(std::move(*solid));
  }
  return tools;
}

std::expected<api::BodyHandle, std::string> revolve_half_section(const interface::Modeler& modeler,
                                                                 const std::vector<core::Point2>& points,
                                                                 core::Point3 axis_origin,
                                                                 core::Vector3 axis_direction) {
  const core::Vector3 n = axis_direction;
  // Picks a world axis that is not nearly parallel to n, because the part left after the
  // projection would otherwise be close to zero and could not be scaled to unit length. For n =
  // (0, 0, 1) the seed is x, for n = (1, 0, 0) it is y. The projection leaves a vector square to n
  // only if axis_direction has unit length.
  const core::Vector3 seed = std::fabs(n.x) < kNearXAxis ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
  const core::Vector3 across = seed - n * core::dot(seed, n);
  const core::Vector3 u = across / core::magnitude(across);
  // The first coordinate runs along u and the second along the axis, so a point (r, h) lies r from
  // the axis at height h. With n = (0, 0, 1), u is (1, 0, 0) and the plane normal is (0, -1, 0).
  const sections::PlaneFrame plane{axis_origin, u, n, core::cross(u, n)};
  sections::profile::Segments loop{};
  if (!points.empty()) {
    loop.start = points.front();
    core::Point2 last = points.front();
    const auto append = [&](core::Point2 p) {
      // Measured from the last kept point, not the previous one in the list, so a run of tiny
      // steps still yields a line once it has moved far enough.
      if (std::hypot(p.x - last.x, p.y - last.y) > kHalfSectionGap) {
        loop.segments.push_back(sections::profile::Line{p});
        last = p;
      }
    };
    for (std::size_t i = 1; i < points.size(); ++i) append(points[i]);
    // Closes the loop. If the list already ends on its first point, the gap test drops this line:
    // a rectangle given as four points, or as five with the first repeated, comes out as four
    // lines either way.
    append(points.front());
  }
  auto face = modeler.face_from_profile(plane, loop, {});
  if (!face) return std::unexpected(fmt::format("hole profile: {}", face.error().message));
  auto solid = modeler.revolve(*face, axis_origin, n, kMaxRevolveDegrees);
  if (!solid) return std::unexpected(fmt::format("hole tool: {}", solid.error().message));
  return std::move(*solid);
}

namespace {

// Runs the same build over one whole region set or the other, never a mix of exact and
// approximated tools. If both fail, the approximation's error is returned.
template <class Build>
std::expected<std::vector<api::BodyHandle>, std::string> exact_first(RegenState& state, const SketchProfiles& sketch,
                                                                     const Build& build) {
  if (!sketch.exact_regions) return build(sketch.regions);
  auto exact = build(*sketch.exact_regions);
  if (exact) return exact;
  auto approximated = build(sketch.regions);
  if (!approximated) return approximated;
  // Written only once the fallback has succeeded, so the note describes tools that were really
  // built.
  state.feature_notes.borrow()->push_back(fmt::format(
      "warning: exact spline profile failed ({}); splines approximated by lines and arcs", exact.error()));
  return approximated;
}

}  // namespace

std::expected<std::vector<api::BodyHandle>, std::string> extrude_regions_exact_first(
    RegenState& state, const SketchProfiles& sketch, double start, core::Vector3 direction, double distance) {
  return exact_first(state, sketch, [&](const std::vector<ProfileRegion>& regions) {
    return extrude_regions(state.modeler, sketch.frame, regions, direction, distance, start);
  });
}

std::expected<std::vector<api::BodyHandle>, std::string> revolve_regions_exact_first(
    RegenState& state, const SketchProfiles& sketch, core::Point3 axis_point, core::Vector3 axis_direction,
    double angle_degrees) {
  return exact_first(state, sketch, [&](const std::vector<ProfileRegion>& regions) {
    return revolve_regions(state.modeler, sketch.frame, regions, axis_point, axis_direction, angle_degrees);
  });
}

std::expected<SectionProfile, std::string> section_region(const SketchProfiles& sketch,
                                                          const std::vector<ProfileRegion>& regions,
                                                          std::string_view label) {
  // Holes do not count here: one outer profile with three holes is one region and passes, while an
  // empty list or two separate outlines fail.
  if (regions.size() != 1) {
    return std::unexpected(fmt::format("{} must contain exactly one region (one outer profile), it has {}", label,
                                       regions.size()));
  }
  return section_profile(regions.front(), sketch.frame);
}

}  // namespace lv::part
