#pragma once
// Solving and editing a sketch in the context of an open part, without
// changing the part. The sketch comes with the request (a feature record or
// a bare sketch); the part supplies its context only: the frame of the
// sketch plane, the bodies projected geometry follows and the values of the
// part's parameters. No document, history, revision, cache or event is
// touched: the part is copied under its read lock and everything else runs
// with no lock held.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/regen/report_records.hpp"
#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/sketch.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

inline constexpr std::string_view kEditsShapeMessage = "edits must be an edit object or an array of them";

// What the sketch argument holds: the feature id of a feature record (none
// for a bare sketch) and the sketch body.
struct ResolvedSketch {
  std::optional<std::string> feature_id;
  part::Sketch sketch;
};

// The glyph outlines of one text entity as closed polylines in sketch
// coordinates, every coordinate rounded to 0.001 mm.
struct SketchTextOutline {
  std::string id;
  std::vector<std::vector<part::Vec2>> loops;
};

// A sketch solved in the context of a part.
struct PartSketchSolve {
  // The solved entities, projected geometry filled in, and the verdict.
  std::vector<part::SketchEntity> entities;
  part::SketchSolve verdict;
  std::uint64_t regions = 0;  // 0 when profile_error is present
  std::optional<std::string> profile_error;
  std::vector<std::string> open_segments;
  // Exactly one of the two is present.
  std::optional<part::FrameReport> frame;
  std::optional<std::string> frame_error;
  std::vector<SketchTextOutline> outlines;
};

// An edit list applied to a sketch and the edited sketch solved.
struct PartSketchEdit {
  std::vector<part::SketchConstraint> constraints;
  std::vector<part::SketchDimension> dimensions;
  std::vector<std::string> created;
  std::vector<std::string> notes;
  PartSketchSolve solve;  // of the edited sketch: its entities are the edited ones
};

// A JSON object with a member "type" is a feature record, which must be a
// sketch ("expected a sketch feature, got a {kind}"); anything else is read
// as a bare sketch (object or array form). Failures read "invalid sketch:
// {reason}", all `bad_request`.
std::expected<ResolvedSketch, CommandError> resolve_sketch_arg(const json::JsonValue& value);

// A drag from its JSON value: null is no drag; otherwise an object with
// `entityId` (a string), `point` and an optional `grab` (each an array of
// exactly two numbers, integers accepted; `grab` may be null) and no other
// member, or the array of the three. The reader's reason on failure.
std::expected<std::optional<part::solver::DragSpec>, std::string> read_drag_spec(const json::JsonValue& value);

// An outline coordinate kept to the micrometre, halves away from zero.
double outline_coordinate(double x);

// One outline per text entity whose layout succeeds, in entity order,
// flattened at 0.002 x its height (0.0001 mm at least).
std::vector<SketchTextOutline> collect_text_outlines(const std::vector<part::SketchEntity>& entities);

// The solve both commands end in: the part looked up, copied under its read
// lock, the plane's frame taken from the last regeneration (a stored sketch
// whose plane is unchanged) or evaluated against the part's current bodies,
// projected edges filled in, the sketch solved with the drag, and its
// regions and text outlines found. A plane, profile or region failure is
// reported in the result; an unsolvable sketch is a result with `solved`
// false.
std::expected<PartSketchSolve, CommandError> solve_sketch_in_part(const LumovessaState& state,
                                                                  std::string_view model_id,
                                                                  const std::optional<std::string>& feature_id,
                                                                  const part::Sketch& sketch,
                                                                  const std::optional<part::solver::DragSpec>& drag);

// The sketch argument read, then solved in the part.
std::expected<PartSketchSolve, CommandError> solve_sketch_core(const LumovessaState& state, std::string_view model_id,
                                                               const json::JsonValue& sketch,
                                                               const std::optional<part::solver::DragSpec>& drag);

// The sketch argument and the edits read (one edit object counts as a list
// of one; a missing value is null), the sketch solved, the edits applied to
// the solved geometry (to the given geometry when it did not solve) and the
// edited sketch solved again.
std::expected<PartSketchEdit, CommandError> edit_sketch_core(const LumovessaState& state, std::string_view model_id,
                                                             const json::JsonValue& sketch,
                                                             const json::JsonValue& edits);

}  // namespace lv::document
