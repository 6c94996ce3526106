/*
 * Turns solid-making features into tool bodies. regen_solid_feature puts the name prefix into
 * state.tool_naming, then std::visit picks the builder for the feature's kind. The builders
 * defined here evaluate their expressions against state.parameters, choose the rule that names the
 * faces, have the kernel build in the untransformed frame and hand the bodies to a ToolSink, which
 * was given the instance transform. The naming rule is shared state: it is set before the bodies
 * are built and cleared on the way out. The first step that fails ends the build with its text.
 */
#include "core/part/regen/solid_features.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <memory>

#include "core/part/features/feature_kind.hpp"
#include "core/part/regen/feature_lookups.hpp"
#include "core/part/regen/hole_regen.hpp"
#include "core/part/regen/profile_tools.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/regen/solid_feature_builders.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "kernel/core/model_range.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {
namespace solid {
namespace {

// Compared with >=, so a draft of exactly 89 or -89 degrees is already refused.
constexpr double kMaxDraftDegrees = 89.0;
// An axis.direction has to be longer than this to count as non-zero: (1e-13, 0) is refused,
// (0.001, 0) is accepted, since only the direction matters and not its length.
constexpr double kMinAxisLength = 1e-12;
constexpr double kMinRevolveDegrees = 1e-9;
// The small excess over 360 lets a full turn through when its expression picks up rounding:
// 360.0000000005 passes, 360.00001 does not.
constexpr double kMaxRevolveDegrees = 360.000000001;

core::Point3 plane_point(const PlaneFrame& f, double u, double v) {
  return f.origin + f.u * u + f.v * v;
}

// A point of a tool face lies on a sketch entity within this share of the
// sketch's size.
constexpr double kOnEntityShare = 1e-6;

// The sketch entity a swept side face comes from: of the sketch's drawn
// entities, the one that the most middles of the face's edges lie on (seen
// in the sketch plane; only the middles in the plane when `in_plane_only`),
// with two at least; none when no entity holds two.
FaceSideRule side_entity(const SketchProfiles& profiles, bool in_plane_only) {
  // The id is kept beside the curve because the id is what the rule returns, while the curve
  // serves only to measure distances.
  struct Curve {
    std::string id;
    SketchCurve curve;
  };
  // Held by shared pointer so that the list outlives this call and copies of the returned rule
  // share it instead of copying the curves.
  auto curves = std::make_shared<std::vector<Curve>>();
  for (const SketchEntity& entity : profiles.entities) {
    if (entity_is_construction(entity)) continue;
    auto curve = entity_curve(entity);
    // An entity that yields no curve, or whose curve cannot be evaluated, is left out without an
    // error; a face swept from it then gets no entity from this rule.
    if (curve && *curve) curves->push_back({entity_id(entity), std::move(**curve)});
  }
  // Copied, so that the returned rule holds no reference to `profiles`.
  const PlaneFrame frame = profiles.frame;
  return [curves, frame, in_plane_only](std::span<const core::Point3> points) -> std::optional<std::string> {
    // The tolerance grows with the farthest point from the frame's origin, but the size counts as
    // at least 1. Points up to 200 away give a reach of 2e-4; points all within 1 give 1e-6.
    double size = 1.0;
    for (const auto& p : points) size = std::max(size, core::magnitude(p - frame.origin));
    const double reach = kOnEntityShare * size;
    std::vector<std::size_t> hits(curves->size(), 0);
    for (const auto& p : points) {
      const core::Vector3 d = p - frame.origin;
      // For a revolve, a middle that was swept out of the sketch plane would project to a place
      // its entity does not pass through, so it is not counted. The negated comparison also drops
      // a point whose distance is NaN.
      if (in_plane_only && !(std::fabs(core::dot(d, frame.normal)) <= reach)) continue;
      // Leaving out the part along the normal projects the point into the sketch plane, so a
      // middle at any height of a straight extruded wall lands on the outline.
      const Vec2 q{core::dot(d, frame.u), core::dot(d, frame.v)};
      for (std::size_t c = 0; c < curves->size(); ++c) {
        // One point may count for several entities. A wall extruded from a line has four edges:
        // the middles of the bottom and top edges project to the line's middle, those of the two
        // upright edges to its ends. The line gets 4 hits, and each neighbour that shares an end
        // gets 1, which is why a single hit proves nothing.
        if (curve_closest_param((*curves)[c].curve, q).distance <= reach) ++hits[c];
      }
    }
    // hits.size() is no valid index and stands for "none found yet"; it is also what remains when
    // the sketch has no curves.
    std::size_t best = hits.size();
    for (std::size_t c = 0; c < hits.size(); ++c) {
      // The strict > keeps the earlier entity on a tie, so the answer follows the sketch's entity
      // order and is repeatable.
      if (hits[c] >= 2 && (best == hits.size() || hits[c] > hits[best])) best = c;
    }
    if (best == hits.size()) return std::nullopt;
    return (*curves)[best].id;
  };
}

}  // namespace

// Works out where the sweep starts along the sketch normal and how long it is, then builds the
// regions either with a draft, one at a time through the kernel, or straight, through
// extrude_regions_exact_first. Both ways use the same start and length, measured from the sketch
// plane.
Tools extrude_tools(RegenState& state, const Extrude& e, const InstanceTransform& transform) {
  auto sketch = find_sketch_result(state, e.sketch);
  if (!sketch) return std::unexpected(std::move(sketch.error()));
  const SketchProfiles& profiles = **sketch;
  ToolSink sink(state, transform, e.operation, e.target);
  const ExtrudeDirection direction = e.direction.value_or(ExtrudeDirection::Normal);
  const bool through = e.through.value_or(false);
  double start = 0.0;
  double length = 0.0;
  if (through) {
    // The length of a "through" extrude is measured against a body that is already there, and a
    // New operation has none to measure.
    if (sink.operation == SolidOperation::New) {
      return std::unexpected(std::string("\"through\" needs an existing body (use operation cut/add/intersect)"));
    }
    // The reach is measured from where this instance will stand, so origin and normal are
    // transformed first. The tool itself is still built from the sketch's own frame, and the sink
    // was given the transform.
    const core::Point3 origin = transform_instance_point(transform, profiles.frame.origin);
    const core::Vector3 along = transform_direction(transform, profiles.frame.normal);
    // The direction is scaled to unit length for the measurement; a transformed normal of length
    // zero cannot be divided, so the sketch's own normal takes its place.
    const double along_length = core::magnitude(along);
    auto reach = through_all_reach(state, e.target, "\"through\"", origin,
                                   along_length > 0.0 ? along / along_length : profiles.frame.normal);
    if (!reach) return std::unexpected(std::move(reach.error()));
    const double l = *reach;
    // With a reach of 50, Normal covers 0 to 50, Reverse -50 to 0 and Symmetric -50 to 50.
    // Symmetric doubles the length here because the full reach is needed on both sides.
    switch (direction) {
      case ExtrudeDirection::Normal: start = 0.0; length = l; break;
      case ExtrudeDirection::Reverse: start = -l; length = l; break;
      case ExtrudeDirection::Symmetric: start = -l; length = 2.0 * l; break;
    }
  } else {
    // Checked only without "through"; when both are given, the distance is not even evaluated.
    if (!e.distance) return std::unexpected(std::string("extrude needs a distance (or through: true)"));
    auto d = eval_length_expr(state.parameters, *e.distance, "distance");
    if (!d) return std::unexpected(std::move(d.error()));
    // Here Symmetric splits the distance instead of doubling it: 20 covers -10 to 10. Reverse
    // moves the start back so that the length stays as given.
    switch (direction) {
      case ExtrudeDirection::Normal: start = 0.0; length = *d; break;
      case ExtrudeDirection::Reverse: start = -*d; length = *d; break;
      case ExtrudeDirection::Symmetric: start = -*d / 2.0; length = *d; break;
    }
  }
  if (e.draft_angle) {
    auto a = eval_named_expr(state.parameters, *e.draft_angle, "draftAngle");
    if (!a) return std::unexpected(std::move(a.error()));
    // A draft of exactly 0 falls through to the straight extrude below, and so may stand together
    // with "through".
    if (*a != 0.0) {
      if (through) {
        return std::unexpected(std::string("draftAngle cannot be combined with \"through\"; give a distance"));
      }
      if (std::fabs(*a) >= kMaxDraftDegrees) {
        return std::unexpected(
            fmt::format("draftAngle must be between -89 and 89 degrees (got {})", got_number(*a)));
      }
      // No side_entity rule is passed for drafted walls: a leaning wall does not stand over its
      // sketch entity, so edge middles at other heights need not project onto the curve.
      state.tool_naming.namer = swept_face_namer(profiles.frame.origin, profiles.frame.normal, start, start + length);
      for (const auto& region : profiles.regions) {
        // The regions belong to the sketch result, which is const here, so section_profile works
        // on a copy with cloned holes.
        ProfileRegion copy{clone_profile_list(region.holes), region.outer};
        auto body = state.modeler.extrude_with_draft(section_profile(copy, profiles.frame), start, start + length, *a);
        if (!body) return std::unexpected(kernel_error_text(body.error()));
        if (auto added = sink.add(std::move(*body)); !added) return std::unexpected(std::move(added.error()));
      }
      // sink.tools is a member and not a local variable, so without std::move the returned list
      // would be copied.
      return std::move(sink.tools);
    }
  }
  // Passes false for in_plane_only: a straight wall stands over its entity, so edge middles at
  // every height are evidence for it.
  state.tool_naming.namer = swept_face_namer(profiles.frame.origin, profiles.frame.normal, start, start + length,
                                             side_entity(profiles, false));
  auto bodies = extrude_regions_exact_first(state, profiles, start, profiles.frame.normal, length);
  if (!bodies) return std::unexpected(std::move(bodies.error()));
  for (auto& body : *bodies) {
    if (auto added = sink.add(std::move(body)); !added) return std::unexpected(std::move(added.error()));
  }
  return std::move(sink.tools);
}

// The axis is given in sketch coordinates, so it lies in the sketch plane and turns with the
// sketch when the plane changes. Its origin becomes a model point and its direction a model vector
// before the regions are revolved.
Tools revolve_tools(RegenState& state, const Revolve& r, const InstanceTransform& transform) {
  auto sketch = find_sketch_result(state, r.sketch);
  if (!sketch) return std::unexpected(std::move(sketch.error()));
  const SketchProfiles& profiles = **sketch;
  ToolSink sink(state, transform, r.operation, r.target);
  auto origin = eval_point2(r.axis.origin.u, r.axis.origin.v, state.parameters, "axis.origin");
  if (!origin) return std::unexpected(std::move(origin.error()));
  // Only the origin has a coordinate range to keep; the direction is checked further down for
  // being finite and non-zero.
  for (const double c : {origin->first, origin->second})
    if (auto error = core::coordinate_range_error("axis.origin", c)) return std::unexpected(std::move(*error));
  const core::Point3 axis_point = plane_point(profiles.frame, origin->first, origin->second);
  auto dir = eval_point2(r.axis.direction.u, r.axis.direction.v, state.parameters, "axis.direction");
  if (!dir) return std::unexpected(std::move(dir.error()));
  // The frame's origin is left out because this is a direction and not a point. Its length is kept
  // as entered.
  const core::Vector3 axis = profiles.frame.u * dir->first + profiles.frame.v * dir->second;
  const double axis_length = core::magnitude(axis);
  // Written as a negated "finite and long enough" so that a NaN or infinite direction is refused
  // along with a zero one.
  if (!(std::isfinite(axis_length) && axis_length > kMinAxisLength)) {
    return std::unexpected(std::string("axis.direction must be non-zero"));
  }
  // A revolve without an angle is a full turn.
  double angle = 360.0;
  if (r.angle) {
    auto a = eval_named_expr(state.parameters, *r.angle, "angle");
    if (!a) return std::unexpected(std::move(a.error()));
    angle = *a;
  }
  if (std::fabs(angle) < kMinRevolveDegrees || std::fabs(angle) > kMaxRevolveDegrees) {
    return std::unexpected(fmt::format("angle must be in (0, 360] degrees (got {})", got_number(angle)));
  }
  // The start face lies in the sketch plane, and so does the end face of a
  // half turn: both are named "start" there, as pieces of one name.
  state.tool_naming.namer =
      swept_face_namer(profiles.frame.origin, profiles.frame.normal, 0.0, std::nullopt, side_entity(profiles, true));
  auto bodies = revolve_regions_exact_first(state, profiles, axis_point, axis, angle);
  if (!bodies) return std::unexpected(std::move(bodies.error()));
  for (auto& body : *bodies) {
    if (auto added = sink.add(std::move(body)); !added) return std::unexpected(std::move(added.error()));
  }
  return std::move(sink.tools);
}

Tools box_tools(RegenState& state, const BoxFeature& b, const InstanceTransform& transform) {
  double size[3] = {};
  const Expr* parts[3] = {&b.size.x, &b.size.y, &b.size.z};
  for (int i = 0; i < 3; ++i) {
    auto v = eval_named_expr(state.parameters, *parts[i], "size");
    if (!v) return std::unexpected(std::move(v.error()));
    size[i] = *v;
  }
  // The negated test refuses NaN as well as zero and negative sizes. It comes before the range
  // check, so a size of 0 is reported as not positive, with all three values in the text.
  if (!(size[0] > 0.0 && size[1] > 0.0 && size[2] > 0.0)) {
    return std::unexpected(fmt::format("size must be positive (got {})", core::format_debug_list(size)));
  }
  for (const double s : size) {
    if (auto error = core::length_range_error("size", s)) return std::unexpected(std::move(*error));
  }
  // With neither center nor corner the box is not centred: it spans from the origin to the size
  // along each axis.
  core::Point3 corner{0, 0, 0};
  if (b.center && b.corner) return std::unexpected(std::string("give either center or corner, not both"));
  if (b.center) {
    auto c = eval_point3_in_range(state.parameters, *b.center, "center");
    if (!c) return std::unexpected(std::move(c.error()));
    // The kernel takes two opposite corners. A box of 10 x 20 x 30 centred on the origin goes from
    // (-5, -10, -15) to (5, 10, 15).
    corner = {c->x - size[0] / 2.0, c->y - size[1] / 2.0, c->z - size[2] / 2.0};
  } else if (b.corner) {
    auto c = eval_point3_in_range(state.parameters, *b.corner, "corner");
    if (!c) return std::unexpected(std::move(c.error()));
    corner = *c;
  }
  ToolSink sink(state, transform, b.operation, b.target);
  state.tool_naming.namer = box_face_namer();
  auto body = state.modeler.make_box(corner, {corner.x + size[0], corner.y + size[1], corner.z + size[2]});
  if (!body) return std::unexpected(kernel_error_text(body.error()));
  if (auto added = sink.add(std::move(*body)); !added) return std::unexpected(std::move(added.error()));
  return std::move(sink.tools);
}

Tools cylinder_tools(RegenState& state, const Cylinder& c, const InstanceTransform& transform) {
  auto radius = eval_length_expr(state.parameters, c.radius, "radius");
  if (!radius) return std::unexpected(std::move(radius.error()));
  auto height = eval_length_expr(state.parameters, c.height, "height");
  if (!height) return std::unexpected(std::move(height.error()));
  core::Point3 base{0, 0, 0};
  if (c.base) {
    auto p = eval_point3_in_range(state.parameters, *c.base, "base");
    if (!p) return std::unexpected(std::move(p.error()));
    base = *p;
  }
  // Z stands unless the feature names X or Y. The naming rule and the kernel call both get this
  // vector and have to agree on it.
  core::Vector3 axis{0, 0, 1};
  if (c.axis == AxisName::X) axis = {1, 0, 0};
  if (c.axis == AxisName::Y) axis = {0, 1, 0};
  ToolSink sink(state, transform, c.operation, c.target);
  state.tool_naming.namer = axial_face_namer(axis);
  auto body = state.modeler.make_cylinder(base, axis, *radius, *height);
  if (!body) return std::unexpected(kernel_error_text(body.error()));
  if (auto added = sink.add(std::move(*body)); !added) return std::unexpected(std::move(added.error()));
  return std::move(sink.tools);
}

Tools sphere_tools(RegenState& state, const Sphere& s, const InstanceTransform& transform) {
  auto radius = eval_length_expr(state.parameters, s.radius, "radius");
  if (!radius) return std::unexpected(std::move(radius.error()));
  core::Point3 center{0, 0, 0};
  if (s.center) {
    auto p = eval_point3_in_range(state.parameters, *s.center, "center");
    if (!p) return std::unexpected(std::move(p.error()));
    center = *p;
  }
  ToolSink sink(state, transform, s.operation, s.target);
  // Every face gets the same name, one entry per face, so the result does not depend on how many
  // faces the kernel splits a sphere into.
  state.tool_naming.namer = [](const adapter::ElementNames& names) {
    return std::vector<std::string>(names.faces.size(), "surface");
  };
  auto body = state.modeler.make_sphere(center, *radius);
  if (!body) return std::unexpected(kernel_error_text(body.error()));
  if (auto added = sink.add(std::move(*body)); !added) return std::unexpected(std::move(added.error()));
  return std::move(sink.tools);
}

}  // namespace solid

std::expected<std::vector<ToolBody>, std::string> regen_solid_feature(RegenState& state, const Feature& feature,
                                                                      const InstanceTransform& transform) {
  // The tools are named for this feature (and the copy being made), with
  // the rule each kind sets; the naming ends with the build.
  state.tool_naming = ToolNaming{feature.id + state.instance_tag, {}};
  // Clears the naming from a destructor so that error returns and exceptions clear it too;
  // otherwise the next build in this state could start with this feature's rule.
  struct EndNaming {
    RegenState& state;
    ~EndNaming() { state.tool_naming = {}; }
  } end_naming{state};
  // The branches are settled at compile time for each alternative, so a feature kind without a
  // branch still compiles and is refused at run time by the last one.
  return std::visit(
      [&](const auto& kind) -> std::expected<std::vector<ToolBody>, std::string> {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, Extrude>) {
          return solid::extrude_tools(state, kind, transform);
        } else if constexpr (std::is_same_v<T, Revolve>) {
          return solid::revolve_tools(state, kind, transform);
        } else if constexpr (std::is_same_v<T, BoxFeature>) {
          return solid::box_tools(state, kind, transform);
        } else if constexpr (std::is_same_v<T, Cylinder>) {
          return solid::cylinder_tools(state, kind, transform);
        } else if constexpr (std::is_same_v<T, Sphere>) {
          return solid::sphere_tools(state, kind, transform);
        } else if constexpr (std::is_same_v<T, Hole>) {
          // The hole builder lives outside `solid` and is the one that also takes the feature's
          // id.
          return regen_hole_feature(state, feature.id, kind, transform);
        } else if constexpr (std::is_same_v<T, Loft>) {
          return solid::loft_tools(state, kind, transform);
        } else if constexpr (std::is_same_v<T, Boundary>) {
          return solid::boundary_tools(state, kind, transform);
        } else if constexpr (std::is_same_v<T, Sweep>) {
          return solid::sweep_tools(state, kind, transform);
        } else {
          return std::unexpected(
              fmt::format("{} features cannot be patterned or mirrored", feature_kind_word(feature.kind)));
        }
      },
      feature.kind);
}

}  // namespace lv::part
