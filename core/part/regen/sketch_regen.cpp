/*
 * Turns a sketch into regions in 3D: it resolves the plane, projects model edges, solves the
 * constraints and builds regions from the solved entities and the explicit profiles. Each stage
 * feeds the next, so their order is fixed. Results go into two places in the state: the profiles
 * under the sketch's id, for later features, and a report that is also written when a stage after
 * the plane and profile checks fails.
 */
#include "core/part/regen/sketch_regen.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/part/regen/edge_projection.hpp"
#include "core/part/regen/plane_resolution.hpp"
#include "core/part/sketch/profile_build.hpp"
#include "core/part/sketch/sketch_regions.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"

namespace lv::part {

namespace {

// There is no default case, so a compiler can warn when the solver gains a status. Failed, and a
// value outside the enumeration, end at the last return.
SolveStatus report_status(solver::SolveStatus status) {
  switch (status) {
    case solver::SolveStatus::FullyConstrained: return SolveStatus::FullyConstrained;
    case solver::SolveStatus::UnderConstrained: return SolveStatus::UnderConstrained;
    case solver::SolveStatus::OverConstrained: return SolveStatus::OverConstrained;
    case solver::SolveStatus::Failed: break;
  }
  return SolveStatus::Failed;
}

}  // namespace

SketchSolve sketch_solve_record(const solver::SketchSolveReport& r) {
  SketchSolve s;
  s.status = report_status(r.status);
  s.solved = r.solved;
  s.dof = r.dof;
  s.redundant = r.redundant;
  s.conflicting = r.conflicting;
  s.under_constrained = r.under_constrained;
  s.iterations = r.iterations;
  s.max_residual = r.max_residual;
  s.message = r.message;
  return s;
}

bool has_projected_entity(const std::vector<SketchEntity>& entities) {
  return std::any_of(entities.begin(), entities.end(), [](const SketchEntity& e) {
    return std::visit(
        [](const auto& x) {
          // Tested at compile time for each entity type: a type without a `projected` member takes
          // the other branch and counts as not projected.
          if constexpr (requires { x.projected; }) {
            return x.projected.has_value();
          } else {
            return false;
          }
        },
        e);
  });
}

FrameReport frame_report(const PlaneFrame& f) {
  return FrameReport{{f.origin.x, f.origin.y, f.origin.z},
                     {f.u.x, f.u.y, f.u.z},
                     {f.v.x, f.v.y, f.v.z},
                     {f.normal.x, f.normal.y, f.normal.z}};
}

// The inverse of frame_report. It takes the numbers as they are and does not check that the axes
// are unit length or perpendicular.
PlaneFrame plane_frame_of(const FrameReport& r) {
  const auto vec = [](const ReportVector& a) { return core::Vector3{a[0], a[1], a[2]}; };
  return PlaneFrame{core::Point3{r.origin[0], r.origin[1], r.origin[2]}, vec(r.u_axis), vec(r.v_axis),
                    vec(r.normal)};
}

// Failures up to the profile check return without a report; later ones store exactly one, as does
// success.
FeatureOutcome regen_sketch_feature(RegenState& state, const std::string& id, const Sketch& sketch) {
  auto frame = regen_plane_feature(state, sketch.plane);
  if (!frame) return feature_failed(std::move(frame.error()));

  // Explicit profiles do not count as content: a sketch with profiles alone skips projection and
  // solve, so its report has no solve part.
  const bool has_content = !sketch.entities.empty() || !sketch.constraints.empty() || !sketch.dimensions.empty();
  if (!has_content && sketch.profiles.empty()) return feature_failed(std::string(kEmptySketch));

  // Runs ahead of projection and solve, so a bad explicit profile fails the sketch before that
  // work starts.
  auto profiles = collect_sketch_profiles(sketch.profiles, state.parameters);
  if (!profiles) return feature_failed(std::move(profiles.error()));

  SketchReport report{id, frame_report(*frame), 0, std::nullopt};
  // Captures the report by reference, so the stored copy holds what is known at the moment of
  // failure, including the solver's verdict once there is one.
  const auto fail_with_report = [&](std::string text) {
    state.sketch_reports.push_back(report);
    return feature_failed(std::move(text));
  };

  std::vector<SketchEntity> solved;
  std::vector<std::string> notes;
  if (has_content) {
    // A working copy, because projection replaces the entities while the sketch itself is const
    // and its own entities are needed again below.
    std::vector<SketchEntity> entities = sketch.entities;
    if (has_projected_entity(entities)) {
      std::vector<ProjectionBody> bodies;
      bodies.reserve(state.bodies.size());
      for (const RegenBody& b : state.bodies) bodies.push_back({b.id, b.handle});
      ProjectionNaming naming;
      naming.names = [&](const api::BodyHandle& body, std::span<const adapter::EdgeDescription> edges) {
        return edge_pick_names(state, body, edges);
      };
      naming.owner = feature_display_name(state.document, state.feature_index);
      auto projected = project_edges_into_sketch(state.modeler, bodies, *frame, entities, &naming);
      if (!projected) return fail_with_report(std::move(projected.error()));
      entities = std::move(*projected);
      // Has to follow the projection, which is handed `naming` by address. It takes the sketch's
      // own entities, not the projected ones that have just replaced the working copy.
      note_projected_picks(state, id, sketch.entities, naming);
    }
    auto result = solver::solve_sketch_in_solver(entities, sketch.constraints, sketch.dimensions, state.parameters);
    if (!result) return fail_with_report(std::move(result.error()));
    // Stored before the verdict is tested, so the report of an unsatisfied sketch still carries
    // its conflicting and redundant lists.
    report.solve = sketch_solve_record(result->report);
    if (!result->report.solved) {
      return fail_with_report(result->report.message.value_or(std::string(kUnsatisfiedSketch)));
    }
    solved = std::move(result->entities);
    const auto& r = result->report;
    // "fully defined" needs zero degrees of freedom and no redundant entries; a sketch with none
    // free but a redundant constraint reads "0 DOF".
    notes.push_back(r.dof != 0 || !r.redundant.empty() ? fmt::format("{} DOF", r.dof) : "fully defined");
    if (r.message) notes.push_back(*r.message);
  }

  // For a sketch with profiles only, `solved` is empty here and the regions come from the profiles
  // alone.
  auto regions = sketch_profile_regions(sketch.profiles, solved, state.parameters);
  if (!regions) return fail_with_report(std::move(regions.error()));
  if (regions->warning) notes.push_back(*regions->warning);
  // Counted before the regions are moved into the result, which leaves no dependable count behind.
  report.regions = regions->regions.size();

  auto result = std::make_shared<SketchProfiles>();
  result->regions = std::move(regions->regions);
  result->exact_regions = std::move(regions->exact_regions);
  result->frame = *frame;
  result->entities = std::move(solved);
  result->loops = std::move(regions->loops);
  // Written after the last step that can fail, so later features find only finished results. A new
  // object replaces the entry, and holders of an earlier pointer keep theirs.
  state.sketch_profiles[id] = std::move(result);
  state.sketch_reports.push_back(std::move(report));

  // The local report has been moved from, so the count is read from the stored one. It goes in
  // front of the other notes, as in "2 region(s); 3 DOF".
  notes.insert(notes.begin(), fmt::format("{} region(s)", state.sketch_reports.back().regions));
  return FeatureDone{fmt::format("{}", fmt::join(notes, "; "))};
}

}  // namespace lv::part
