#pragma once
// Measurement picks resolved in the open documents: a point in space, or a
// face, an edge or a whole body of some open model. A pick may name its own
// model, so the two picks of one measurement may lie in different
// documents. Parts are resolved on their exact kernel geometry, imported
// models on their display tessellation, assembly bodies ("{component}/{body}")
// on their component source's geometry carried by the component placement.

#include <expected>
#include <optional>
#include <string_view>

#include "core/assembly/solver/rigid_transform.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/measure/measure_between.hpp"
#include "core/measure/measure_target.hpp"

namespace lv::document {

// The target of one pick. A point pick needs no model; every other pick is
// looked up in its own `modelId`, else in `default_model_id`. The target is
// a self-contained copy: it holds no lock and no reference into a document.
[[nodiscard]] std::expected<measure::MeasureTarget, CommandError> resolve_pick(LumovessaState& state,
                                                                              std::string_view default_model_id,
                                                                              const measure::EntityRef& pick);

// A target carried from a component's frame into its assembly: points p to
// R p + t, directions d to R d, the box to the box of its eight carried
// corners (non-finite corners left out); lengths, areas, volumes, radii,
// sweeps and the tolerance unchanged.
void place_target(measure::MeasureTarget& target, const assembly::solver::RigidTransform& placement);

// Measures pick a (and b) in the open documents through resolve_pick.
[[nodiscard]] std::expected<measure::MeasureResult, CommandError> measure_picks(
    LumovessaState& state, std::string_view model_id, const measure::EntityRef& a,
    const std::optional<measure::EntityRef>& b);

}  // namespace lv::document
