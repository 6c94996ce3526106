/*
 * Builds the records of threads, sweeps the groove solid for a modeled thread, and later fills in
 * lengths that can only be read from the finished body. Records are appended to the state's cached
 * threads, so a caller can note the count before a feature adds its own and pass it as the first
 * index to measure. Measuring finds the cylinder faces that match a record's wall radius and axis,
 * then takes their far end along that axis. The measurement has to run after the feature's tools
 * have been applied, since it reads the bodies as they stand in the state.
 */
#include "core/part/regen/thread_records.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/part/regen/regen_values.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/sweep_sections.hpp"

namespace lv::part {

namespace {

// For r = 4 the allowed difference is 0.0004; for r = 0.5 the floor of 1 applies and it is 0.0001.
constexpr double kWallRadiusTolerance = 0.0001;  // relative, at least this many mm
// Lower bound on the absolute cosine between two unit axes, about 0.08 degrees apart at most.
constexpr double kRecordAxisParallel = 0.999999;
constexpr double kAxisOffset = 0.001;
constexpr double kMinMeasuredLength = 0.000001;

// One body's classification and edges, fetched once per call.
struct MeasuredBody {
  adapter::FaceClassification faces;
  std::vector<adapter::EdgeDescription> edges;
};

}  // namespace

// The minor diameter is the one size value that depends on the side: it is worked out from
// `internal`, while major and pitch are copied from the size. Any standard other than UnifiedInch
// is recorded as "iso".
CachedThread make_thread_record(std::string_view feature, std::string_view body, const ThreadSize& size,
                                double length, std::string_view thread_class, bool internal,
                                const core::Point3& origin, const core::Vector3& axis, bool modeled,
                                bool left_hand) {
  CachedThread t;
  t.feature = std::string(feature);
  t.body = std::string(body);
  t.internal = internal;
  t.standard = size.standard == ThreadStandard::UnifiedInch ? "ansi" : "iso";
  t.designation = size.designation;
  t.thread_class = std::string(thread_class);
  t.major = size.major;
  t.minor = thread_minor_diameter(size, internal);
  t.pitch = size.pitch;
  t.origin = origin;
  t.axis = axis;
  t.length = length;
  t.modeled = modeled;
  t.left_hand = left_hand;
  t.through = false;
  t.wall = 0.0;
  return t;
}

// Appending at the end matters: measure_through_threads treats every index from `first` on as new.
void push_thread_record(RegenState& state, CachedThread record) {
  state.cached_threads.borrow()->push_back(std::move(record));
}

std::expected<api::BodyHandle, std::string> sweep_thread_groove(const interface::Modeler& modeler,
                                                                const ThreadSize& size, bool internal,
                                                                const core::Point3& origin,
                                                                const core::Vector3& axis, double r, double length,
                                                                bool run_out_at_start, bool left_hand) {
  // A plan that fails its checks returns its own text; only sweep failures get the "modeled
  // thread" prefix.
  auto plan = plan_thread_groove(size, internal, origin, axis, r, length, run_out_at_start);
  if (!plan) return std::unexpected(plan.error());

  sections::PlanarProfile profile;
  // Profile coordinates are radial along the plan's reference direction first, then axial, with
  // the origin at the plan's start.
  profile.plane = {plan->start, plan->reference, axis, core::cross(plan->reference, axis)};
  sections::profile::Segments outline;
  // The outline is a four-sided section centred on axial zero, and its last segment returns to
  // this point to close it. An inner width of 1 runs from -0.5 to 0.5 at the inner radius.
  outline.start = {plan->inner_radius, -plan->inner_width / 2.0};
  outline.segments = {
      sections::profile::Line{{plan->outer_radius, -plan->outer_width / 2.0}},
      sections::profile::Line{{plan->outer_radius, plan->outer_width / 2.0}},
      sections::profile::Line{{plan->inner_radius, plan->inner_width / 2.0}},
      sections::profile::Line{{plan->inner_radius, -plan->inner_width / 2.0}},
  };
  profile.outer = std::move(outline);

  const sections::path::Helix helix{plan->start,        axis,       plan->reference, plan->helix_radius,
                                    plan->pitch,        plan->turns, left_hand};
  auto body = modeler.sweep(profile, helix, /*fixed=*/false);
  if (!body) return std::unexpected("modeled thread: " + kernel_error_text(body.error()));
  return *body;
}

void measure_through_threads(RegenState& state, std::size_t first) {
  std::vector<std::size_t> pending;
  {
    // Indices are collected rather than references, and this borrow ends before the kernel is
    // asked anything. They stay valid because nothing below adds or removes records.
    const auto threads = state.cached_threads.borrow();
    for (std::size_t i = first; i < threads->size(); ++i) {
      if ((*threads)[i].through) pending.push_back(i);
    }
  }
  if (pending.empty()) return;

  const interface::ModelerExt& ext = state.modeler.extensions();
  std::map<std::string, std::optional<MeasuredBody>> bodies;
  for (const std::size_t index : pending) {
    std::string body_id;
    core::Point3 origin;
    core::Vector3 axis;
    double r = 0.0;
    {
      // The fields are copied out so that no borrow is held during the kernel calls that follow.
      const auto threads = state.cached_threads.borrow();
      const CachedThread& t = (*threads)[index];
      body_id = t.body;
      origin = t.origin;
      axis = t.axis;
      r = t.wall;
    }
    auto entry = bodies.find(body_id);
    if (entry == bodies.end()) {
      std::optional<MeasuredBody> measured;
      const auto body = std::find_if(state.bodies.begin(), state.bodies.end(),
                                     [&](const RegenBody& b) { return b.id == body_id; });
      if (body != state.bodies.end()) {
        auto faces = ext.check_thickness(body->handle);
        if (faces) {
          auto edges = state.modeler.list_edges(body->handle);
          if (edges) measured = MeasuredBody{std::move(*faces), std::move(*edges)};
        }
      }
      // A body that is missing or could not be read is stored as empty too, so its other threads
      // skip it without asking the kernel again.
      entry = bodies.emplace(body_id, std::move(measured)).first;
    }
    if (!entry->second) continue;

    std::vector<FaceEdgeLoops> walls;
    const double radius_tolerance = std::max(r, 1.0) * kWallRadiusTolerance;
    for (const adapter::FaceClass& f : entry->second->faces.faces) {
      if (f.kind != adapter::FaceKind::Cylinder || !f.radius || !f.axis || !f.origin) continue;
      // The negated comparisons here and below also reject a NaN, which a plain "greater or equal"
      // test would let through.
      if (!(std::fabs(*f.radius - r) < radius_tolerance)) continue;
      if (!(std::fabs(core::dot(*f.axis, axis)) > kRecordAxisParallel)) continue;
      // With a unit axis this cross product's length is the distance of the face's origin from the
      // thread's axis; a shift along the axis adds nothing. For axis z and an offset of (0.0005,
      // 0, 7) it is 0.0005, which passes.
      const core::Vector3 off = core::cross(axis, *f.origin - origin);
      if (!(std::sqrt(core::dot(off, off)) < kAxisOffset)) continue;
      // A wall may be split into several faces, so all matches are gathered and measured together.
      walls.push_back({f.face, f.loops});
    }
    if (walls.empty()) continue;
    const auto extent = extent_along_direction(walls, entry->second->edges, origin, axis);
    if (!extent || !(extent->second >= extent->first)) continue;
    auto threads = state.cached_threads.borrow();
    CachedThread& t = (*threads)[index];
    // The far end is taken, not the span: an extent from 2 to 20 gives a length of 20, not 18. A
    // far end at or below the minimum keeps the earlier length, though the thread still counts as
    // measured.
    if (extent->second > kMinMeasuredLength) t.length = extent->second;
    t.through = false;
  }
}

}  // namespace lv::part
