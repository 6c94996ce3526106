#pragma once
// Rebuilding a sketch feature: its plane frame, explicit profiles, edges
// projected from the part's current bodies, the constraint solve, and the
// regions later features extrude or revolve. The sketch adds no body: its
// result goes into the state's sketch table and its report into the sketch
// reports; the note tells the region count and the constraint state.

#include <string>

#include "core/part/regen/regen_feature.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/sketch/sketch.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"

namespace lv::part {

inline constexpr std::string_view kEmptySketch = "sketch has no profiles or entities";
inline constexpr std::string_view kUnsatisfiedSketch = "the sketch constraints cannot be satisfied";

FeatureOutcome regen_sketch_feature(RegenState& state, const std::string& id, const Sketch& sketch);

// The report form of a plane frame, and the frame of its report.
FrameReport frame_report(const PlaneFrame& frame);
PlaneFrame plane_frame_of(const FrameReport& report);

// The report form of the solver's verdict.
SketchSolve sketch_solve_record(const solver::SketchSolveReport& report);

// Whether an entity carries a `projected` reference to a model edge.
bool has_projected_entity(const std::vector<SketchEntity>& entities);

}  // namespace lv::part
