/*
 * Turns one hole record into the cut tools for its points and writes the matching notes, thread
 * records and hole records into the regen state. The start plane, target body, checked spec and
 * up-to face are settled once; the loop then takes each point from expression to plane
 * coordinates, to a placed point, a depth, tools and records. Geometry is built in the feature's
 * own frame and moved by the instance transform afterwards, except thread grooves, which are swept
 * at the moved position. Nothing is cut here: the caller applies the returned tools, and the state
 * keeps the fallback batches for drilled bores.
 */
#include "core/part/regen/hole_regen.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <ranges>

#include <fmt/format.h>

#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/feature_lookups.hpp"
#include "core/part/regen/hole_spec.hpp"
#include "core/part/regen/hole_tools.hpp"
#include "core/part/regen/plane_resolution.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/regen/thread_records.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/model_range.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

// Compared with the dot product of drilling direction and face normal, which is the divisor of the
// up-to depth; nearer to zero than this, the depth would run off to a huge value.
constexpr double kParallelAxis = 1e-9;
constexpr double kMinDepth = 1e-6;
// A start plane less than this above the target's box counts as touching it and gives no
// free-space note.
constexpr double kMinGap = 1e-6;
constexpr double kMinAxisLength = 1e-12;
// Hole points no farther apart in the plane than the smallest length the
// model represents are one location: a second tool there would only make the
// cut crawl and then fail on the sliver between the two.
constexpr double kSameHolePoint = core::kMinModelLength;

using Fail = std::unexpected<std::string>;

// Serves the note texts alone; the geometry keeps the unrounded values.
double round4(double v) { return std::round(v * 1e4) / 1e4; }

std::string_view standard_word(const ThreadSize& size) {
  return size.standard == ThreadStandard::UnifiedInch ? "ansi" : "iso";
}

}  // namespace

// The first failure ends the call with its text and no tools, but notes and records already pushed
// for earlier points stay in the state.
std::expected<std::vector<ToolBody>, std::string> regen_hole_feature(RegenState& state, std::string_view feature_id,
                                                                     const Hole& hole,
                                                                     const InstanceTransform& transform) {
  auto frame = regen_plane_feature(state, hole.plane);
  if (!frame) return Fail(frame.error());
  if (hole.points.empty()) return Fail("hole needs at least one point");
  auto index = resolve_target_body(state, hole.target, "hole");
  if (!index) return Fail(index.error());
  // The records name the body by id, while the index is used for its handle during this call.
  const std::string body_id = state.bodies[*index].id;
  auto resolved = validate_hole_spec(hole, state.parameters);
  if (!resolved) return Fail(resolved.error());
  const ResolvedHole& spec = *resolved;

  // Found once before the loop, on the target body itself, since every point drills to the same
  // face.
  std::optional<PlaneFrame> face;
  if (spec.end_condition == HoleEndCondition::UpToFace) {
    Plane up_to;
    up_to.face = hole.up_to;
    up_to.body = hole.target;
    auto f = regen_plane_feature(state, up_to);
    if (!f) return Fail("upTo: " + f.error());
    face = *f;
  }

  const core::Vector3 n = frame->normal;
  const core::Vector3 down = n * -1.0;
  // The transform may change the direction's length, so it is scaled back to one; depths measured
  // along it would otherwise be off by that factor. A zero or non-finite length falls back to the
  // unmoved direction.
  core::Vector3 axis = transform_direction(transform, down);
  const double axis_length = std::sqrt(core::dot(axis, axis));
  axis = (axis_length > kMinAxisLength && std::isfinite(axis_length)) ? axis * (1.0 / axis_length) : down;

  std::vector<ToolBody> tools;
  // Takes a tool built in the feature's frame, moves it and queues it as a cut on the target. The
  // placed handle is returned because the drilled-bore batch below is keyed by it.
  const auto add_tool = [&](api::BodyHandle body) -> std::expected<api::BodyHandle, std::string> {
    auto placed = transform_tool(state, std::move(body), transform);
    if (!placed) return Fail(placed.error());
    tools.push_back({hole.target, *placed, SolidOperation::Cut});
    return *placed;
  };

  // The target's box does not change while the points are processed.
  const auto target_box = state.modeler.bounding_box(state.bodies[*index].handle);
  // Locations already made, by u then v, for merging repeated points.
  std::multimap<double, double> made_points;
  std::size_t repeated = 0;
  std::size_t near = 0;
  for (std::size_t i = 0; i < hole.points.size(); ++i) {
    cancel::check_cancelled();
    auto uv = eval_point2(hole.points[i].u, hole.points[i].v, state.parameters, fmt::format("points[{}]", i));
    if (!uv) return Fail(uv.error());
    const std::string name = fmt::format("points[{}]", i);
    if (auto error = core::coordinate_range_error(name, uv->first)) return Fail(std::move(*error));
    if (auto error = core::coordinate_range_error(name, uv->second)) return Fail(std::move(*error));
    // The map is sorted by u alone, so this window only narrows the candidates; points with the
    // same u can lie far apart in v, and the distance test below decides. It is a multimap for the
    // same reason.
    const auto close = std::ranges::subrange(made_points.lower_bound(uv->first - kSameHolePoint),
                                             made_points.upper_bound(uv->first + kSameHolePoint));
    const auto same = std::ranges::find_if(close, [&](const auto& m) {
      return std::hypot(m.first - uv->first, m.second - uv->second) <= kSameHolePoint;
    });
    // Merged points are not added to the map, so closeness does not chain: with points at 0, 0.8
    // and 1.6 tolerances, the second merges into the first and the third still gets its own hole.
    // A merged point makes no tools and no records.
    if (same != close.end()) {
      const bool exact = same->first == uv->first && same->second == uv->second;
      ++(exact ? repeated : near);
      continue;
    }
    made_points.emplace(uv->first, uv->second);
    // The unmoved point p feeds the tool builders, whose results are transformed later; the moved
    // point w feeds whatever is measured on the body or recorded.
    const core::Point3 p = frame->origin + frame->u * uv->first + frame->v * uv->second;
    const core::Point3 w = transform_instance_point(transform, p);
    if (auto error = core::point_range_error(name, w)) return Fail(std::move(*error));

    double depth = 0.0;
    bool bottom = true;
    switch (spec.end_condition) {
      // The spec check fills the depth of every blind hole or fails, so the zero is never used.
      case HoleEndCondition::Blind: depth = spec.depth.value_or(0.0); break;
      // Measured from the moved point along the moved axis, so each instance of a pattern gets the
      // reach at its own place.
      case HoleEndCondition::ThroughAll: {
        auto reach = through_all_reach(state, hole.target, "hole", w, axis);
        if (!reach) return Fail(reach.error());
        depth = *reach;
        bottom = false;
        break;
      }
      case HoleEndCondition::UpToFace: {
        // Measured in the feature's own frame: every copy of a patterned hole
        // takes the unmoved location's depth.
        const double k = core::dot(down, face->normal);
        if (std::fabs(k) < kParallelAxis) return Fail("upTo: the face is parallel to the hole axis");
        // Distance along the drilling direction to the face's plane. Drilling down from z = 10 to
        // a face at z = 4 with normal +z gives -6 / -1 = 6; a flipped normal changes both signs
        // and gives 6 again.
        depth = core::dot(face->origin - p, face->normal) / k;
        // Written as a negated comparison so that a NaN depth is refused along with zero and
        // negative ones.
        if (!(depth > kMinDepth)) return Fail(fmt::format("upTo: the face is not below the start plane at points[{}]", i));
        // The spec check could not compare the entry feature with this depth, which is known only
        // now.
        auto entry = check_entry_depth(spec, depth);
        if (!entry) return Fail(entry.error());
        break;
      }
    }

    // Compares the start point with the highest box corner along the reverse of the drilling axis.
    // With the box top at z = 10 and the plane at z = 12, the gap is 2 and a blind depth of 5
    // reaches 3 mm into the material. This only informs the user; the tools stay as they are.
    if (const auto& box = target_box) {
      const core::Vector3 up = axis * -1.0;
      double h = 0.0;
      bool first = true;
      for (const core::Point3& c : box_corners(*box)) {
        const double along = core::dot(c - core::Point3{0, 0, 0}, up);
        // The first corner seeds the maximum, since all the heights may be negative and a start at
        // zero would then win wrongly.
        h = first ? along : std::max(h, along);
        first = false;
      }
      const double gap = core::dot(w - core::Point3{0, 0, 0}, up) - h;
      if (gap > kMinGap) {
        const std::string suffix =
            bottom ? fmt::format("; blind depth counts from the plane, so {} mm reach the material",
                                 got_number(round4(std::max(depth - gap, 0.0))))
                   : std::string();
        state.feature_notes.borrow()->push_back(fmt::format(
            "hole plane is {} mm above the body (free space): the cut starts at the plane and is limited to the "
            "target{}",
            got_number(round4(gap)), suffix));
      }
    }

    // The full model takes its tools from the shared builders. The other branch serves bare
    // records of a plain or counterbored hole and cuts flat cylinders only.
    if (spec.full_model) {
      auto made = build_hole_tools(state.modeler, spec, p, n, depth, bottom);
      if (!made) return Fail(made.error());
      const bool drilled = spec.drill_point && bottom && made->size() >= 2;
      // A blind hole's bore and drill point are cut as one tool; where that
      // cut fails, the bore and the point go one after the other as their
      // batch (and a point that cannot be cut is left flat).
      if (drilled) {
        // Only the merged tool joins the cut list. The separate bore and point are placed without
        // being queued, so that they serve purely as its replacement batch.
        auto whole = build_drilled_bore(state.modeler, spec, p, n, depth);
        if (!whole) return Fail(whole.error());
        auto merged = add_tool(std::move(*whole));
        if (!merged) return Fail(merged.error());
        auto bore = transform_tool(state, std::move((*made)[0]), transform);
        if (!bore) return Fail(bore.error());
        auto point = transform_tool(state, std::move((*made)[1]), transform);
        if (!point) return Fail(point.error());
        // Registers the point by its placed handle, the same one that goes into the batch.
        state.drill_point_tools.borrow()->push_back(*point);
        (*state.combined_tools.borrow())[body_identity(*merged)] = CutBatch{*merged, {*bore, *point}};
      }
      // The first two tools were moved out above when the hole is drilled, so the loop must start
      // after them.
      for (std::size_t t = drilled ? 2 : 0; t < made->size(); ++t) {
        auto placed = add_tool(std::move((*made)[t]));
        if (!placed) return Fail(placed.error());
      }
    } else {
      if (spec.counterbore) {
        auto cb = state.modeler.make_cylinder(p - n * spec.counterbore->depth, n, spec.counterbore->diameter / 2.0,
                                              spec.counterbore->depth);
        if (!cb) return Fail(kernel_error_text(cb.error()));
        if (auto placed = add_tool(std::move(*cb)); !placed) return Fail(placed.error());
      }
      // The cylinder starts at the hole's bottom and grows back along the normal, so its top ends
      // exactly on the start plane.
      auto bore = state.modeler.make_cylinder(p - n * depth, n, spec.diameter / 2.0, depth);
      if (!bore) return Fail(kernel_error_text(bore.error()));
      if (auto placed = add_tool(std::move(*bore)); !placed) return Fail(placed.error());
    }

    if (spec.thread) {
      const TappedThreadSpec& thread = *spec.thread;
      const bool from_reach = !thread.depth;
      double length = 0.0;
      if (thread.depth) {
        // An up-to hole learns its depth only here, so a thread length of 12 in a hole 10 deep is
        // recorded as 10. A through hole has no bottom to cap it.
        length = bottom ? std::min(*thread.depth, depth) : *thread.depth;
      } else {
        length = body_reach_along(state, *index, w, axis);
      }
      if (thread.modeled) {
        // A length taken from the body's reach is swept one pitch further, so the groove runs past
        // the measured end: a reach of 10 with pitch 1 sweeps 11, while the record keeps 10.
        auto groove = sweep_thread_groove(state.modeler, thread.size, true, w, axis, spec.diameter / 2.0,
                                          from_reach ? length + thread.size.pitch : length, true, thread.left_hand);
        if (!groove) return Fail(groove.error());
        // Queued directly because the groove already stands at the moved point; add_tool would
        // apply the transform a second time.
        tools.push_back({hole.target, std::move(*groove), SolidOperation::Cut});
      }
      // Cosmetic threads are recorded as well; the modeled flag tells the two apart.
      CachedThread record = make_thread_record(feature_id, body_id, thread.size, length, thread.thread_class, true, w,
                                               axis, thread.modeled, thread.left_hand);
      record.wall = spec.diameter / 2.0;
      record.through = from_reach;
      push_thread_record(state, std::move(record));
    }

    // Origin and axis are the moved ones, so each instance has a record at its own location.
    CachedHole record;
    record.feature = std::string(feature_id);
    record.body = body_id;
    record.kind = std::string(hole_kind_word(spec.kind));
    if (spec.size) {
      record.standard = std::string(standard_word(*spec.size));
      record.size = spec.size->designation;
    }
    if (spec.fit) record.fit = std::string(kHoleFitWords[static_cast<std::size_t>(*spec.fit)]);
    record.origin = w;
    record.axis = axis;
    record.diameter = spec.diameter;
    // A through hole leaves the depth empty, because its tool length comes from the body's reach
    // and not from the design.
    if (bottom) record.depth = depth;
    record.through = !bottom;
    if (bottom && spec.drill_point) record.drill_point = spec.drill_point;
    if (spec.counterbore) record.counterbore = std::array{spec.counterbore->diameter, spec.counterbore->depth};
    if (spec.countersink) record.countersink = std::array{spec.countersink->diameter, spec.countersink->angle};
    if (spec.counterdrill) {
      record.counterdrill =
          std::array{spec.counterdrill->diameter, spec.counterdrill->depth, spec.counterdrill->angle};
    }
    if (spec.thread) record.thread = fmt::format("{} - {}", spec.thread->size.designation, spec.thread->thread_class);
    record.callout = callout_lines(spec, !bottom, bottom, depth);
    record.wizard = spec.full_model;
    state.cached_holes.borrow()->push_back(std::move(record));
  }
  // The merges are summed up after the loop, giving at most one note of each sort however many
  // points coincide.
  if (repeated > 0) {
    state.feature_notes.borrow()->push_back(
        fmt::format("{} repeated hole {} merged: one hole is made at each location", repeated,
                    repeated == 1 ? "point was" : "points were"));
  }
  if (near > 0) {
    state.feature_notes.borrow()->push_back(
        fmt::format("{} hole {} merged with another within {} mm: one hole is made at each location", near,
                    near == 1 ? "point was" : "points were", core::format_display(kSameHolePoint)));
  }
  return tools;
}

}  // namespace lv::part
