/*
 * Turns an open part, assembly or STEP model into the bodies, records and scene that a drawing is
 * projected from, and keeps the result in the drawing's snapshot slot. read_drawing_source
 * compares the source's revision with the slot and, when they differ, lets one of three builders
 * fill a BuiltBodies, makes the scene from it and moves it all into a new snapshot. Part and
 * assembly state is read under its shared lock; the costly measuring runs after the lock is
 * released. Chamfers and pockets are left for source_features, which finds them on first use from
 * what the builder stored.
 */
#include "core/document/drawings/source_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "core/assembly/analysis/bill_of_materials.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/source/body_features.hpp"
#include "core/drawing/source/source_bodies.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/recognize/imported_solids.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/core/utf8.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace lv::document {
namespace {

namespace project = drawing::project;
namespace source = drawing::source;
using drawing::SourceKind;

// Start value of the running minima and maxima below: the first finite coordinate replaces it, and
// a result that is still infinite means there were no points.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// What each of the three builders hands to read_drawing_source. The revision keeps its 1 when the
// builder sets none, as for STEP; the warnings go out with that one read and are not kept in the
// snapshot.
struct BuiltBodies {
  std::uint64_t revision = 1;
  std::vector<project::SceneBody> bodies;
  std::vector<part::CachedHole> holes;
  std::vector<part::CachedThread> threads;
  std::optional<drawing::layout::BillOfMaterials> bom;
  // May stay empty while bodies is filled: an assembly never fills it, and a part does so only
  // when makes_drawn_features holds.
  std::vector<FeatureBody> feature_bodies;
  std::vector<ExtrudeHint> extrudes;
  std::vector<std::string> shells;
  // Set for parts only. While false, source_features takes a body's chamfers and drops its
  // pockets.
  bool pockets_from_features = false;
  std::vector<std::string> warnings;
};

// An extrude that adds (the default once there are bodies) or cuts.
std::optional<bool> extrude_cuts(const part::Extrude& e) {
  // False is an add and true a cut. Any other operation gives none, and both callers then pass
  // over the extrude.
  if (!e.operation || *e.operation == part::SolidOperation::Add) return false;
  if (*e.operation == part::SolidOperation::Cut) return true;
  return std::nullopt;
}

// Whether the part's features can make chamfers, pockets, cut-outs or
// bosses (an imported body may hold any of them).
bool makes_drawn_features(const part::PartDocument& doc) {
  return std::any_of(doc.features.begin(), doc.features.end(), [](const part::Feature& f) {
    // A part whose only chamfer is suppressed answers false, so part_bodies collects no feature
    // bodies and source_features has nothing to classify.
    if (f.suppressed) return false;
    if (std::holds_alternative<part::Chamfer>(f.kind) || std::holds_alternative<part::ImportFeature>(f.kind) ||
        std::holds_alternative<part::Shell>(f.kind)) {
      return true;
    }
    const auto* e = std::get_if<part::Extrude>(&f.kind);
    // The test is for has_value, not for the bool inside: an adding extrude holds false and still
    // counts, since it can make a boss.
    return e != nullptr && extrude_cuts(*e).has_value();
  });
}

// The extrudes of the part that rebuilt without error, with their sketch
// planes as the regeneration solved them.
std::vector<ExtrudeHint> extrude_hints(const part::PartDocument& doc, const part::RegenOutcome& outcome) {
  std::vector<ExtrudeHint> out;
  // Features and their results are paired by index; the second bound keeps the loop inside an
  // outcome that has fewer entries than the document.
  for (std::size_t i = 0; i < doc.features.size() && i < outcome.features.size(); ++i) {
    const part::Feature& f = doc.features[i];
    const auto* e = std::get_if<part::Extrude>(&f.kind);
    if (e == nullptr || outcome.features[i].status != part::FeatureStatus::Ok) continue;
    const auto cuts = extrude_cuts(*e);
    if (!cuts) continue;
    const auto sketch = std::find_if(outcome.sketches.begin(), outcome.sketches.end(),
                                     [&](const part::SketchReport& r) { return r.id == e->sketch; });
    // Without a solved sketch there is no plane to compare a pocket with, so the extrude gives no
    // hint.
    if (sketch == outcome.sketches.end()) continue;
    ExtrudeHint hint{.feature = f.id,
                     .cut = *cuts,
                     .normal = {sketch->frame.normal[0], sketch->frame.normal[1], sketch->frame.normal[2]},
                     .origin = {sketch->frame.origin[0], sketch->frame.origin[1], sketch->frame.origin[2]},
                     .symmetric = e->direction == part::ExtrudeDirection::Symmetric};
    if (!e->through.value_or(false)) {
      // An extrude whose length is absent or cannot be evaluated is dropped, not kept without a
      // distance: made_by reads an empty distance as a through extrude and would match it to
      // cut-outs of any depth.
      if (!e->distance) continue;
      auto d = part::eval_length_expr(outcome.parameters, *e->distance, "distance");
      if (!d) continue;
      hint.distance = *d;
    }
    out.push_back(std::move(hint));
  }
  return out;
}

// Whether the registry holds a model of that id that is not a drawing.
bool source_is_open(const DocumentRegistry& registry, const std::optional<std::string>& id) {
  if (!id) return false;
  const auto kind = registry.with_entry(*id, [](const OpenDocument& entry) { return kind_of(entry); });
  return kind.has_value() && *kind != part::ModelKind::Drawing;
}

// Lets read_drawing_source see whether its slot is current without measuring anything. A STEP
// model has no counter here and answers 1 each time, so its snapshot stays current as long as the
// drawing points at the same model id.
std::expected<std::uint64_t, CommandError> current_revision(const LumovessaState& state, const std::string& id,
                                                            SourceKind kind) {
  switch (kind) {
    case SourceKind::Part: {
      auto part = part_document_by_id(state.registry, id);
      if (!part) return std::unexpected(part.error());
      const std::shared_lock lock((*part)->state_mutex);
      return (*part)->state.revision;
    }
    case SourceKind::Assembly: {
      auto assembly = assembly_document_by_id(state.registry, id);
      if (!assembly) return std::unexpected(assembly.error());
      const std::shared_lock lock((*assembly)->state_mutex);
      return (*assembly)->state.revision;
    }
    case SourceKind::Step: break;
  }
  return 1;
}

// For bodies that stay where their model has them, as in parts and STEP models. The explode offset
// is zero because only the components of an assembly are moved apart.
project::SceneBody exact_body(LumovessaState& state, std::string label, const api::BodyHandle& body,
                              std::shared_ptr<const project::BodyMeasurements> measurements) {
  return {.name = std::move(label),
          .smooth_flags = source::edge_smooth_flags(*state.kernel, body),
          .measurements = std::move(measurements),
          .explode_offset = {0, 0, 0}};
}

// Reads the part in two locked steps with the measuring between them, so edits to the part need
// not wait for the kernel. One body that cannot be measured fails the whole read, unlike in
// step_bodies, which leaves such a solid out.
std::expected<BuiltBodies, CommandError> part_bodies(LumovessaState& state, const std::string& id) {
  auto part = part_document_by_id(state.registry, id);
  if (!part) return std::unexpected(part.error());
  part::SharedRegenOutcome outcome;
  BuiltBodies built;
  bool features = false;
  {
    const std::shared_lock lock((*part)->state_mutex);
    // Outcome and revision are taken under one lock so that they belong together. The shared
    // outcome is held past the lock, because the loop below still needs its body handles.
    outcome = (*part)->state.outcome;
    built.revision = (*part)->state.revision;
    features = makes_drawn_features((*part)->state.document);
    if (features && outcome) {
      const auto& doc = (*part)->state.document;
      built.extrudes = extrude_hints(doc, *outcome);
      for (std::size_t i = 0; i < doc.features.size() && i < outcome->features.size(); ++i) {
        if (std::holds_alternative<part::Shell>(doc.features[i].kind) &&
            outcome->features[i].status == part::FeatureStatus::Ok) {
          built.shells.push_back(doc.features[i].id);
        }
      }
    }
  }
  built.pockets_from_features = true;
  // A part without bodies is no error: the drawing is built with an empty scene and the caller
  // gets a warning.
  if (!outcome || outcome->bodies.empty()) built.warnings.emplace_back(kPartNoBodiesWarning);
  if (outcome) {
    for (const auto& body : outcome->bodies) {
      auto measured = source::measure_body_with_kernel(state.measurement_cache, *state.kernel, body.handle);
      if (!measured) return std::unexpected(measured.error());
      // Must come before the next line, which moves the shared measurements away. In the other
      // order this entry would hold a null pointer and source_features would skip the body.
      if (features) built.feature_bodies.push_back({body.id, body.handle, *measured});
      built.bodies.push_back(exact_body(state, body.id, body.handle, std::move(*measured)));
    }
  }
  // The hole and thread records are read from the part as it is now.
  auto again = part_document_by_id(state.registry, id);
  // A part that has left the registry while its bodies were measured fails the read here, and the
  // drawing's slot keeps what it had.
  if (!again) return std::unexpected(again.error());
  {
    // The revision stays the one from the first lock. If the part has moved on since, the next
    // read finds a newer revision and builds again.
    const std::shared_lock lock((*again)->state_mutex);
    if (const auto& now = (*again)->state.outcome) {
      built.holes = now->holes;
      built.threads = now->threads;
    }
  }
  return built;
}

// Tries the exact solids first and turns to the display meshes only when not a single solid could
// be measured, so one snapshot never mixes the two. The mesh path leaves feature_bodies empty, and
// with it the chamfers.
std::expected<BuiltBodies, CommandError> step_bodies(LumovessaState& state, const std::string& id) {
  BuiltBodies built;
  if (auto solids = part::recognize::load_imported_solids(state, id)) {
    for (const auto& solid : *solids) {
      auto measured = source::measure_body_with_kernel(state.measurement_cache, *state.kernel, solid.body);
      if (!measured) continue;  // a solid the kernel cannot measure is left out
      built.feature_bodies.push_back({solid.body_id, solid.body, *measured});
      built.bodies.push_back(exact_body(state, solid.body_id, solid.body, std::move(*measured)));
    }
  }
  if (!built.bodies.empty()) return built;
  // Copies only the list of shared buffers out of the registry entry; the decoding happens after
  // the call has returned. An entry that is no imported model gives an empty list.
  const auto meshes = state.registry.with_entry(id, [](const OpenDocument& entry) {
    const auto* imported = std::get_if<ImportedModel>(&entry);
    return imported != nullptr ? imported->meshes : std::vector<part::SharedBytes>{};
  });
  if (meshes) {
    for (std::size_t i = 0; i < meshes->size(); ++i) {
      const auto& bytes = (*meshes)[i];
      if (!bytes) continue;
      auto mesh = api::decode_kdm_mesh(*bytes);
      if (!mesh) continue;
      // The name carries the mesh's index in the model, not its place among the bodies: if mesh 1
      // of three cannot be decoded, the bodies are b0 and b2.
      built.bodies.push_back({.name = fmt::format("b{}", i),
                              .smooth_flags = {},
                              .measurements = std::make_shared<const project::BodyMeasurements>(
                                  source::measure_display_mesh(*mesh)),
                              .explode_offset = {0, 0, 0}});
    }
  }
  // Unlike an empty part or assembly, a STEP model with nothing to show is an error, so no
  // snapshot is made from it.
  if (built.bodies.empty()) return std::unexpected(command_error(ErrorKind::Geometry, std::string(kStepNoBodiesMessage)));
  built.warnings.emplace_back(kStepMeshFallbackWarning);
  return built;
}

// None for an empty box, whose corners have no meaningful middle; each caller brings its own
// fallback.
std::optional<core::Point3> box_centre(const api::BoundingBox& box) {
  if (box.is_empty()) return std::nullopt;
  return core::Point3{(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
}

// Works on a copy of the assembly, so no assembly lock is held here. It needs two passes over the
// components: an explode offset is measured from the centre of them all, which is known only when
// the first pass has joined every box.
std::expected<BuiltBodies, CommandError> assembly_bodies(LumovessaState& state, const std::string& id) {
  auto source = assembly_snapshot_by_id(state.registry, id);
  if (!source) return std::unexpected(source.error());
  BuiltBodies built;
  built.revision = source->revision;
  // An assembly without a regeneration reads as one with no components and ends in a warning, not
  // an error. The object is declared outside the conditional so that the reference below stays
  // valid.
  const assembly::AssemblyRegenState empty_regen;
  const assembly::AssemblyRegenState& regen = source->regen ? *source->regen : empty_regen;
  std::vector<const assembly::ComponentResult*> taking_part;
  api::BoundingBox all = api::BoundingBox::empty();
  for (const auto& component : regen.components) {
    if (component.status != assembly::ComponentStatus::Ok || !component.model) continue;
    taking_part.push_back(&component);
    // A component with an empty box still takes part and has its bodies drawn; it just adds
    // nothing to the common box.
    if (component.bounds.is_empty()) continue;
    all.min = {std::min(all.min.x, component.bounds.min.x), std::min(all.min.y, component.bounds.min.y),
               std::min(all.min.z, component.bounds.min.z)};
    all.max = {std::max(all.max.x, component.bounds.max.x), std::max(all.max.y, component.bounds.max.y),
               std::max(all.max.z, component.bounds.max.z)};
  }
  const core::Point3 centre = box_centre(all).value_or(core::Point3{0, 0, 0});
  std::vector<std::string> mesh_only;
  for (const auto* component : taking_part) {
    // With components spanning 0 to 20 and 60 to 100 on one axis, the common centre is 50 and the
    // offsets are 10 - 50 = -40 and 80 - 50 = 30. A component with an empty box takes the common
    // centre and so gets a zero offset.
    const core::Point3 own = box_centre(component->bounds).value_or(centre);
    const project::BodyTransform placement = component->placement.m;
    for (const auto& body : component->model->bodies) {
      // Stays empty both when the body has no kernel body and when the kernel gives no
      // measurements for it; either way the display mesh is used below.
      std::optional<project::BodyMeasurements> exact;
      if (body.has_kernel_body()) exact = body.cells->measurements(*state.kernel, body.handle);
      project::SceneBody scene_body{.name = fmt::format("{}/{}", component->id, body.id),
                                    .smooth_flags = {},
                                    .measurements = nullptr,
                                    .explode_offset = own - centre};
      if (exact) {
        // The measurements are in the component model's own coordinates and get their place in the
        // assembly here. The smooth flags need no such step, since moving a body does not change
        // which edges are smooth.
        scene_body.measurements =
            std::make_shared<const project::BodyMeasurements>(project::transform_body_measurements(*exact, placement));
        scene_body.smooth_flags = source::edge_smooth_flags(*state.kernel, body.handle);
      } else {
        // A component with several mesh bodies is named once in the warning, in component order.
        if (std::find(mesh_only.begin(), mesh_only.end(), component->id) == mesh_only.end()) {
          mesh_only.push_back(component->id);
        }
        scene_body.measurements = std::make_shared<const project::BodyMeasurements>(
            project::transform_body_measurements(source::measure_display_mesh(body.mesh), placement));
      }
      built.bodies.push_back(std::move(scene_body));
    }
  }
  if (!mesh_only.empty()) {
    built.warnings.push_back(fmt::format(
        "components {} have no exact geometry (STEP); they are projected from their display meshes",
        fmt::join(mesh_only, ", ")));
  }
  if (built.bodies.empty()) built.warnings.emplace_back(kAssemblyNoComponentsWarning);
  // Filled even when there are no bodies. All three structures are worked out now because the
  // snapshot can outlive the open assembly, and a table must still be drawn from it then.
  built.bom = drawing::layout::BillOfMaterials{
      .top = drawing_bom_rows(source->document, regen, assembly::BomStructure::Top),
      .indented = drawing_bom_rows(source->document, regen, assembly::BomStructure::Indented),
      .flat = drawing_bom_rows(source->document, regen, assembly::BomStructure::Flat)};
  return built;
}

}  // namespace

std::expected<AssemblySourceCopy, CommandError> assembly_snapshot_by_id(const DocumentRegistry& registry,
                                                                       std::string_view model_id) {
  auto found = assembly_document_by_id(registry, model_id);
  if (!found) return std::unexpected(found.error());
  const std::shared_lock lock((*found)->state_mutex);
  return AssemblySourceCopy{(*found)->state.document, (*found)->state.revision, (*found)->state.regen};
}

std::vector<assembly::BomRow> drawing_bom_rows(const assembly::AssemblyDocument& document,
                                               const assembly::AssemblyRegenState& regen,
                                               assembly::BomStructure structure) {
  auto rows = assembly::build_bom(document, regen, std::nullopt, structure).items;
  for (auto& row : rows) {
    // An embedded component has no path and keeps none. Otherwise "parts/plate.lvcad" becomes
    // "plate.lvcad", while "parts/" has no file name and stays whole.
    if (!row.path) continue;
    const std::filesystem::path name = std::filesystem::path(*row.path).filename();
    // A root, "." or ".." is no file name: the path stays as it is.
    if (!name.empty() && name != "." && name != "..") row.path = core::lossy_utf8(name.string());
  }
  return rows;
}

namespace {

// A pocket's plane and depth against an extrude's sketch plane and length:
// the sketch lies at the opening or at the floor (a cut may start at
// either), and the extrude runs the depth (half its length when it runs
// both ways); a cut-out needs a through cut or one at least as long.
bool made_by(const drawing::dims::SourcePocket& pocket, const ExtrudeHint& hint) {
  using drawing::dims::PocketKind;
  // The cosine of about 0.8 degrees, the largest tilt at which two normals still count as
  // parallel.
  constexpr double kParallel = 0.9999;
  constexpr double kLengthTolerance = 1e-3;
  // A boss needs an adding extrude; a pocket or a cut-out needs a cutting one.
  if (hint.cut != (pocket.kind != PocketKind::Boss)) return false;
  // The absolute value lets the sketch face either way. Written as a negated "greater than", the
  // test also turns away a normal that is not a number.
  if (!(std::fabs(core::dot(hint.normal, pocket.normal)) > kParallel)) return false;
  // The sketch plane's offset along the pocket's normal. For a pocket with its rim at 10 and a
  // depth of 4, a sketch at 10 or at 6 matches, and one at 8 does not.
  const double plane = core::dot(core::to_vector(hint.origin), pocket.normal);
  const bool at_rim = std::fabs(plane - pocket.rim_offset) <= kLengthTolerance;
  const bool at_floor = std::fabs(plane - (pocket.rim_offset - pocket.depth)) <= kLengthTolerance;
  if (!at_rim && !at_floor) return false;
  if (!hint.distance) return pocket.kind == PocketKind::Cutout;
  // A symmetric extrude of 20 reaches 10 to each side of its sketch, so it can match a pocket 10
  // deep, not 20.
  const double reach = hint.symmetric ? *hint.distance / 2.0 : *hint.distance;
  // A cut may run out beyond the body, so a length of 12 matches a cut-out 10 deep. A pocket or
  // boss must match the reach to within the tolerance on the next line.
  if (pocket.kind == PocketKind::Cutout) return reach >= pocket.depth - kLengthTolerance;
  return std::fabs(reach - pocket.depth) <= kLengthTolerance;
}

// Whether a pocket opens on the body's outermost plane along its normal:
// the cavity a shell opened there.
bool opens_outermost(const drawing::dims::SourcePocket& pocket, const project::BodyMeasurements& m) {
  constexpr double kPlaneTolerance = 1e-3;
  // A body without face points leaves this infinite; the difference below is then infinite too and
  // the answer is false.
  double outermost = -kInfinity;
  for (const auto& face : m.faces) {
    for (const auto& p : face.positions) outermost = std::max(outermost, core::dot(core::to_vector(p), pocket.normal));
  }
  return pocket.kind == drawing::dims::PocketKind::Pocket &&
         std::fabs(outermost - pocket.rim_offset) <= kPlaneTolerance;
}

double body_diagonal(const project::BodyMeasurements& m) {
  core::Point3 lo{kInfinity, kInfinity, kInfinity};
  core::Point3 hi{-kInfinity, -kInfinity, -kInfinity};
  for (const auto& face : m.faces) {
    for (const auto& p : face.positions) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  // All three axes are updated together, so testing x is enough to tell whether there was a point.
  // A 60 x 40 x 10 box gives the root of 5300, about 72.8; no points give 0.
  return hi.x >= lo.x ? core::distance(lo, hi) : 0.0;
}

}  // namespace

// The lock is not held while recognizing, so two first callers may both do the work. The first
// result stored wins and the other is dropped, which is why the returned reference stays valid as
// long as the snapshot lives.
const drawing::dims::SourceFeatures& source_features(DrawingSourceSnapshot& snapshot) {
  {
    const std::lock_guard lock(snapshot.features_mutex);
    if (snapshot.features) return *snapshot.features;
  }
  drawing::dims::SourceFeatures found;
  const auto& kernel = snapshot.kernel;
  // Without a kernel that offers these extensions an empty result is stored, and it is not tried
  // again for this snapshot.
  if (kernel && kernel->offers_modeler() && kernel->modeler().offers_extensions()) {
    for (const FeatureBody& body : snapshot.feature_bodies) {
      if (!body.measurements) continue;
      // A body the kernel cannot classify has no chamfers or pockets to show.
      auto classes = kernel->modeler().extensions().check_thickness(body.body);
      if (!classes) continue;
      auto features = drawing::source::recognize_drawn_features(body.name, *classes, body.measurements->edges,
                                                                body_diagonal(*body.measurements));
      for (auto& c : features.chamfers) found.chamfers.push_back(std::move(c));
      if (!snapshot.pockets_from_features) continue;
      for (auto& pocket : features.pockets) {
        // The hints are in feature order and the first match wins, so of two extrudes that fit a
        // pocket the earlier one is named.
        const auto hint = std::find_if(snapshot.extrudes.begin(), snapshot.extrudes.end(),
                                       [&](const ExtrudeHint& h) { return made_by(pocket, h); });
        if (hint != snapshot.extrudes.end()) {
          pocket.feature = hint->feature;
        } else if (!snapshot.shells.empty() && opens_outermost(pocket, *body.measurements)) {
          // The shell is asked only after every extrude has failed to match, and the pocket gets
          // the id of the first shell in feature order.
          pocket.feature = snapshot.shells.front();
        } else {
          // A pocket that no extrude or shell accounts for is left out, not listed without a
          // feature.
          continue;
        }
        found.pockets.push_back(std::move(pocket));
      }
    }
  }
  const std::lock_guard lock(snapshot.features_mutex);
  if (!snapshot.features) snapshot.features = std::move(found);
  return *snapshot.features;
}

std::optional<std::string> drawing_source_model_id(const OpenDrawing& drawing) {
  const std::lock_guard lock(drawing.links_mutex);
  return drawing.source_model_id;
}

std::expected<SourceRead, CommandError> read_drawing_source(LumovessaState& state, OpenDrawing& drawing) {
  // Copied once and used for the whole read, so a source id that changes meanwhile cannot mix two
  // models in one snapshot.
  const std::optional<std::string> id = drawing_source_model_id(drawing);
  const SourceKind kind = drawing.source_kind;
  if (!source_is_open(state.registry, id)) {
    const std::lock_guard lock(drawing.snapshot_mutex);
    if (drawing.snapshot) return SourceRead{drawing.snapshot, {std::string(kSourceClosedWarning)}};
    return std::unexpected(
        command_error(ErrorKind::NotFound, std::string(kSourceNeverReadMessage), std::string(kSourceNeverReadHint)));
  }
  auto revision = current_revision(state, *id, kind);
  if (!revision) return std::unexpected(revision.error());
  {
    const std::lock_guard lock(drawing.snapshot_mutex);
    // The id is compared as well because revisions are counted per model: two sources can both be
    // at revision 1.
    if (drawing.snapshot && drawing.snapshot->model_id == *id && drawing.snapshot->revision == *revision) {
      return SourceRead{drawing.snapshot, {}};
    }
  }
  // Built without the snapshot lock, so other readers can still take the old snapshot. Two readers
  // may build at the same time; the one that stores last fills the slot.
  std::expected<BuiltBodies, CommandError> built = kind == SourceKind::Part   ? part_bodies(state, *id)
                                                   : kind == SourceKind::Step ? step_bodies(state, *id)
                                                                              : assembly_bodies(state, *id);
  // This return and the next leave the slot untouched, so a failed read does not lose the last
  // good snapshot.
  if (!built) return std::unexpected(built.error());
  // Has to run before the bodies are moved into the snapshot below.
  auto scene = project::project_view_edges(built->bodies, 0.0);
  if (!scene) return std::unexpected(scene.error());

  auto snapshot = std::make_shared<DrawingSourceSnapshot>();
  snapshot->model_id = *id;
  // Takes the revision the builder read together with the bodies, not the one checked above, since
  // the source may have changed between the two.
  snapshot->revision = kind == SourceKind::Step ? 1 : built->revision;
  snapshot->bodies = std::move(built->bodies);
  snapshot->holes = std::move(built->holes);
  snapshot->threads = std::move(built->threads);
  snapshot->bom = std::move(built->bom);
  snapshot->kernel = state.kernel;
  snapshot->feature_bodies = std::move(built->feature_bodies);
  snapshot->extrudes = std::move(built->extrudes);
  snapshot->shells = std::move(built->shells);
  snapshot->pockets_from_features = built->pockets_from_features;
  const bool empty = scene->triangles.empty() && scene->edges.empty() && scene->faces.empty();
  const auto& lo = scene->min;
  const auto& hi = scene->max;
  const bool finite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
                      std::isfinite(hi.y) && std::isfinite(hi.z);
  // An empty scene or one with a non-finite corner keeps the six zeros, so users of the bounds
  // never meet an infinity.
  if (!empty && finite) snapshot->bounds = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  // Moves the scene away last: lo and hi refer into it, and the emptiness test reads its lists.
  snapshot->scene = std::make_shared<const project::ProjectionScene>(std::move(*scene));
  {
    // Replaces only the slot's pointer. Requests still working on the old snapshot share its
    // ownership and finish with it.
    const std::lock_guard lock(drawing.snapshot_mutex);
    drawing.snapshot = snapshot;
  }
  return SourceRead{std::move(snapshot), std::move(built->warnings)};
}

}  // namespace lv::document
