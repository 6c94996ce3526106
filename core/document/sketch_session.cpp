/*
 * Solves a request's sketch against a copy of an open part, and can edit it between two solves.
 * Both entry points read the sketch with resolve_sketch_arg and pass it to solve_sketch_in_part,
 * which settles the plane frame, replaces projected entities, runs the solver and derives regions
 * and outlines from the solved entities. One PartContext feeds the stages of a solve, so bodies,
 * frames and parameters belong to the same regeneration. Bad JSON, a failed part lookup, a failed
 * projection or a solver error ends the call with a CommandError; plane and profile failures are
 * kept as text in the result.
 */
#include "core/document/sketch_session.hpp"

#include <cmath>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/document/part_edit.hpp"
#include "core/document/registry.hpp"
#include "core/part/document.hpp"
#include "core/part/regen/edge_projection.hpp"
#include "core/part/regen/plane_resolution.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/sketch_regen.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit_json.hpp"
#include "core/part/sketch/nesting.hpp"
#include "core/part/sketch/profile_build.hpp"
#include "core/part/sketch/regions.hpp"
#include "core/part/sketch/sketch_json.hpp"
#include "core/part/sketch/text.hpp"
#include "kernel/json/record.hpp"

namespace lv::document {
namespace {

using part::solver::DragSpec;

// Text outlines are flattened at this fraction of the text height, never
// finer than the floor; their coordinates are kept to the micrometre.
constexpr double kOutlineToleranceRatio = 0.002;
// At a ratio of 0.002 the floor takes over for text less than 0.05 high.
constexpr double kOutlineToleranceFloor = 0.0001;
constexpr double kOutlineGrid = 1000.0;

CommandError invalid_sketch(std::string_view reason) { return bad_request(fmt::format("invalid sketch: {}", reason)); }

constexpr auto read_point_pair = json::read_coordinates<part::Vec2, 2>;

// What the part lends a solve: a copy of its document and its last
// regeneration, shared read-only.
struct PartContext {
  part::PartDocument document;
  part::SharedRegenOutcome outcome;
};

std::expected<PartContext, CommandError> copy_part_context(const LumovessaState& state, std::string_view model_id) {
  auto part = part_document_by_id(state.registry, model_id);
  if (!part) return std::unexpected(std::move(part.error()));
  PartContext context;
  {
    // Document and outcome are read under one lock so that they describe the same state of the
    // part. The scope ends before any solving, which keeps a long solve from holding up writers.
    const std::shared_lock lock((*part)->state_mutex);
    context.document = (*part)->state.document;
    context.outcome = (*part)->state.outcome;
  }
  // A part with no outcome gets an empty one, so later stages can dereference it unchecked. It has
  // no bodies or reports, so the plane is then evaluated and not looked up.
  if (!context.outcome) context.outcome = std::make_shared<const part::RegenOutcome>();
  return context;
}

// The frame the last regeneration gave a stored sketch whose plane the
// request leaves unchanged.
std::optional<part::FrameReport> stored_frame(const PartContext& context, const std::optional<std::string>& feature_id,
                                              const part::PlaneFeature& plane) {
  // A bare sketch carries no id, so there is nothing stored to match it with.
  if (!feature_id) return std::nullopt;
  const part::Feature* feature = nullptr;
  for (const part::Feature& f : context.document.features) {
    if (f.id == *feature_id) {
      feature = &f;
      break;
    }
  }
  if (feature == nullptr) return std::nullopt;
  const auto* stored = std::get_if<part::Sketch>(&feature->kind);
  // The stored frame belongs to the stored plane; with a changed plane it would place the sketch
  // wrongly, so the caller has to evaluate instead.
  if (stored == nullptr || !(stored->plane == plane)) return std::nullopt;
  for (const part::SketchReport& report : context.outcome->sketches) {
    if (report.id == *feature_id) return report.frame;
  }
  return std::nullopt;
}

// The plane evaluated alone against the part's current bodies and plane
// frames; no feature is rebuilt.
std::expected<part::PlaneFrame, std::string> evaluate_plane(const interface::Kernel& kernel,
                                                            const PartContext& context,
                                                            const part::PlaneFeature& plane) {
  if (!kernel.offers_modeler()) return std::unexpected(no_modeler_error(kernel).message);
  const part::RegenEnv env;
  // The state is seeded from the finished outcome: bodies and plane frames must be in place before
  // regen_plane_feature runs, since the plane may refer to them.
  part::RegenState regen(kernel.modeler(), context.document, env, context.outcome->parameters);
  for (const part::FinishedBody& body : context.outcome->bodies) regen.bodies.push_back({body.id, body.name, body.handle});
  for (const part::PlaneReport& report : context.outcome->planes) {
    regen.plane_frames[report.id] = part::plane_frame_of(report.frame);
  }
  return part::regen_plane_feature(regen, plane);
}

// Explicit profile loops and the solved entities' loops nested into
// regions; failures are reported, never raised.
void find_regions(PartSketchSolve& out, const part::Sketch& sketch, const part::ParameterScope& parameters) {
  // Explicit profiles come from the request and take their values from the parameters. The second
  // source is out.entities, so the caller must have stored the solved entities first.
  auto loops = part::collect_sketch_profiles(sketch.profiles, parameters);
  if (!loops) {
    out.profile_error = std::move(loops.error());
    return;
  }
  auto found = part::build_sketch_regions(out.entities, false);
  if (!found) {
    out.profile_error = std::move(found.error());
    return;
  }
  // Set before nesting, so the open segments are still reported when nesting fails.
  out.open_segments = found->open_segments;
  part::append_profile_loops(*loops, std::move(*found));
  // No loops at all is no error: regions stays 0 and profile_error stays empty.
  if (loops->empty()) return;
  auto regions = part::nest_profiles(std::move(*loops));
  if (!regions) {
    out.profile_error = std::move(regions.error());
    return;
  }
  out.regions = regions->size();
}

}  // namespace

// With x = 0.0625 the product is 62.5, which rounds to 63 and gives 0.063; -0.0625 gives -0.063.
double outline_coordinate(double x) { return std::round(x * kOutlineGrid) / kOutlineGrid; }

std::expected<ResolvedSketch, CommandError> resolve_sketch_arg(const json::JsonValue& value) {
  const json::JsonObject* object = value.as_object();
  // The member "type" alone chooses the reading. An array has no object view, so it goes to the
  // bare sketch branch below.
  if (object != nullptr && object->contains("type")) {
    auto feature = part::read_feature_header(value);
    if (!feature) return std::unexpected(invalid_sketch(feature.error()));
    auto* sketch = std::get_if<part::Sketch>(&feature->kind);
    if (sketch == nullptr) {
      // The same article for every kind word.
      return std::unexpected(
          bad_request(fmt::format("expected a sketch feature, got a {}", part::feature_kind_word(feature->kind))));
    }
    return ResolvedSketch{std::move(feature->id), std::move(*sketch)};
  }
  auto sketch = part::read_sketch(value, json::TooLongArray::FewerElementsInArray);
  if (!sketch) return std::unexpected(invalid_sketch(sketch.error().message));
  return ResolvedSketch{std::nullopt, std::move(*sketch)};
}

std::expected<std::optional<DragSpec>, std::string> read_drag_spec(const json::JsonValue& value) {
  if (value.is_null()) return std::optional<DragSpec>();
  // Read by the record rules of every drag argument: a member that is not
  // one of the three is refused, so that a misspelt `grab` is not dropped.
  static const json::RecordSpec spec{.name = "DragSpec", .members = {{"entityId"}, {"point"}, {"grab"}}};
  json::RecordReader r(value, spec);
  DragSpec drag;
  drag.entity_id = r.field<std::string>("entityId");
  drag.point = r.field_with<part::Vec2>("point", read_point_pair);
  drag.grab = r.optional_with<part::Vec2>("grab", read_point_pair);
  // Field problems surface here and not at the field calls, so drag holds nothing usable until
  // finish succeeds.
  auto done = r.finish(std::move(drag));
  if (!done) return std::unexpected(std::move(done.error().message));
  return std::optional<DragSpec>(std::move(*done));
}

std::vector<SketchTextOutline> collect_text_outlines(const std::vector<part::SketchEntity>& entities) {
  std::vector<SketchTextOutline> out;
  for (const part::SketchEntity& entity : entities) {
    const auto* text = std::get_if<part::TextEntity>(&entity);
    if (text == nullptr) continue;
    auto layout = part::text_to_curves(*text);
    if (!layout) continue;  // an outline that cannot be laid out is left out
    double tolerance = kOutlineToleranceRatio * text->height;
    // The negated test also sends a NaN to the floor, which a plain less-than would let through.
    // Height 10 gives 0.02; height 0.01 gives 0.00002 and so 0.0001.
    if (!(tolerance > kOutlineToleranceFloor)) tolerance = kOutlineToleranceFloor;
    SketchTextOutline outline{text->id, {}};
    outline.loops.reserve(layout->curves.size());
    for (const part::SketchCurve& curve : layout->curves) {
      std::vector<part::Vec2> loop;
      for (const part::CurveSample& s : part::curve_flatten(curve, tolerance)) {
        loop.push_back({outline_coordinate(s.p.x), outline_coordinate(s.p.y)});
      }
      outline.loops.push_back(std::move(loop));
    }
    out.push_back(std::move(outline));
  }
  return out;
}

std::expected<PartSketchSolve, CommandError> solve_sketch_in_part(const LumovessaState& state,
                                                                  std::string_view model_id,
                                                                  const std::optional<std::string>& feature_id,
                                                                  const part::Sketch& sketch,
                                                                  const std::optional<DragSpec>& drag) {
  auto context = copy_part_context(state, model_id);
  if (!context) return std::unexpected(std::move(context.error()));
  const interface::Kernel& kernel = *state.kernel;

  PartSketchSolve out;
  std::optional<part::PlaneFrame> frame;
  // The stored frame is tried first: it needs no modeller and matches what the part was last built
  // with. plane_frame_of turns the report back into the frame that projection uses.
  if (auto stored = stored_frame(*context, feature_id, sketch.plane)) {
    out.frame = *stored;
    frame = part::plane_frame_of(*stored);
  } else if (auto evaluated = evaluate_plane(kernel, *context, sketch.plane)) {
    frame = *evaluated;
    out.frame = part::frame_report(*evaluated);
  } else {
    // Not fatal yet: a sketch without projected entities is solved in its own coordinates and
    // needs no frame.
    out.frame_error = std::move(evaluated.error());
  }

  std::vector<part::SketchEntity> entities = sketch.entities;
  if (part::has_projected_entity(entities)) {
    if (!frame) {
      // frame_error can be dereferenced because the branch that leaves frame empty is the one that
      // sets it.
      return std::unexpected(bad_request(fmt::format("projected geometry needs the sketch plane: {}", *out.frame_error)));
    }
    // Checked again because a stored frame gets here without passing through evaluate_plane.
    if (!kernel.offers_modeler()) return std::unexpected(no_modeler_error(kernel));
    std::vector<part::ProjectionBody> bodies;
    bodies.reserve(context->outcome->bodies.size());
    for (const part::FinishedBody& body : context->outcome->bodies) bodies.push_back({body.id, body.handle});
    auto projected = part::project_edges_into_sketch(kernel.modeler(), bodies, *frame, entities);
    if (!projected) return std::unexpected(bad_request(std::move(projected.error())));
    entities = std::move(*projected);
  }

  const part::ParameterScope& parameters = context->outcome->parameters;
  auto solved = part::solver::solve_sketch_in_solver(entities, sketch.constraints, sketch.dimensions, parameters, drag);
  if (!solved) return std::unexpected(bad_request(std::move(solved.error())));
  // Stored before find_regions and collect_text_outlines, which both work on the solved entities.
  out.entities = std::move(solved->entities);
  out.verdict = part::sketch_solve_record(solved->report);

  find_regions(out, sketch, parameters);
  out.outlines = collect_text_outlines(out.entities);
  return out;
}

std::expected<PartSketchSolve, CommandError> solve_sketch_core(const LumovessaState& state, std::string_view model_id,
                                                               const json::JsonValue& sketch,
                                                               const std::optional<DragSpec>& drag) {
  auto resolved = resolve_sketch_arg(sketch);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return solve_sketch_in_part(state, model_id, resolved->feature_id, resolved->sketch, drag);
}

std::expected<PartSketchEdit, CommandError> edit_sketch_core(const LumovessaState& state, std::string_view model_id,
                                                             const json::JsonValue& sketch,
                                                             const json::JsonValue& edits) {
  auto resolved = resolve_sketch_arg(sketch);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  json::JsonValue list;
  // A lone edit object is wrapped so that one parser serves both shapes; null, text or a number is
  // refused with the shape message.
  if (edits.is_array()) {
    list = edits;
  } else if (edits.is_object()) {
    list = json::JsonValue(json::JsonArray{edits});
  } else {
    return std::unexpected(bad_request(std::string(kEditsShapeMessage)));
  }
  // Parsed before the first solve, so a malformed edit is refused without any solver work.
  auto records = part::parse_sketch_edits(list);
  if (!records) return std::unexpected(bad_request(fmt::format("invalid sketch edit: {}", records.error())));

  // An alias into resolved: the edits below change this one sketch, which both solves read. Its
  // plane is left alone, so a stored frame that matched the first time can match again.
  part::Sketch& body = resolved->sketch;
  auto first = solve_sketch_in_part(state, model_id, resolved->feature_id, body, std::nullopt);
  if (!first) return std::unexpected(std::move(first.error()));
  // An unsolvable sketch is edited as given.
  if (first->verdict.solved) body.entities = std::move(first->entities);

  auto edited = part::apply_sketch_edits(body.entities, body.constraints, body.dimensions, *records);
  if (!edited) return std::unexpected(bad_request(std::move(edited.error())));
  // All three lists are replaced together, so the second solve sees constraints and dimensions
  // that match the edited entities.
  body.entities = std::move(edited->entities);
  body.constraints = std::move(edited->constraints);
  body.dimensions = std::move(edited->dimensions);

  auto second = solve_sketch_in_part(state, model_id, resolved->feature_id, body, std::nullopt);
  if (!second) return std::unexpected(std::move(second.error()));
  // The entities are returned through second, as solved; body's own entities are from before that
  // solve.
  return PartSketchEdit{std::move(body.constraints), std::move(body.dimensions), std::move(edited->created),
                        std::move(edited->notes), std::move(*second)};
}

}  // namespace lv::document
