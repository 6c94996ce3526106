/*
 * Computes everything shown for a drawing from its document and its source. regenerate_drawing
 * reads the source, projects the views, composes the sheets, and then carries the measured results
 * back into its copy of the document. The open drawing's history is not written here; the caller
 * passes the document, revision and dirty flag that belong together. get_drawing_state does so
 * from one history snapshot.
 */
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/open_drawing.hpp"
#include "core/drawing/history.hpp"

#include <fmt/format.h>

namespace lv::document {

namespace sheet = drawing::sheet;

std::expected<sheet::DrawingState, CommandError> regenerate_drawing(LumovessaState& state, OpenDrawing& drawing,
                                                                   drawing::DrawingDocument document,
                                                                   std::uint64_t revision, bool dirty,
                                                                   const Projector& projector) {
  auto read = read_drawing_source(state, drawing);
  if (!read) return std::unexpected(read.error());
  // A reference into `read`, which must stay alive to the end. Further down just its warnings are
  // moved out, so the snapshot remains usable for the bill of materials and the revision.
  DrawingSourceSnapshot& snapshot = *read->snapshot;
  auto projections = compute_views_parallel(document, snapshot, projector);
  if (!projections) return std::unexpected(projections.error());

  drawing::layout::SheetContext context{
      .holes = snapshot.holes,
      .threads = snapshot.threads,
      .bom = snapshot.bom,
      .balloons = {.spacing = kBalloonSpacing, .margin = kBalloonMargin, .side = drawing::layout::BalloonSide::Around}};
  sheet::DrawingState out;
  out.sheets = compose_sheet_items(document, *projections, context);

  std::vector<std::string> dimension_warnings;
  for (auto& dimension : document.dimensions) {
    const sheet::DimensionResult* found = nullptr;
    for (const auto& layout : out.sheets) {
      for (const auto& measured : layout.dimensions) {
        if (measured.id == dimension.id) {
          found = &measured;
          break;
        }
      }
      // The inner break leaves just one layout's list; this one ends the search at the first match
      // over all sheets.
      if (found != nullptr) break;
    }
    // A dimension that no sheet measured loses its old value without a warning; one measured with
    // an error gets a warning as well.
    dimension.value = found != nullptr ? found->value : std::nullopt;
    if (found != nullptr && found->error) {
      dimension_warnings.push_back(fmt::format("dimension {}: {}", dimension.id, *found->error));
    }
  }
  out.warnings = std::move(read->warnings);
  for (auto& w : dimension_warnings) out.warnings.push_back(std::move(w));
  for (const auto& layout : out.sheets) {
    out.warnings.insert(out.warnings.end(), layout.warnings.begin(), layout.warnings.end());
  }
  out.views = collect_view_geometry(document, *projections);

  out.source_model_id = drawing_source_model_id(drawing);
  out.source_kind = drawing.source_kind;
  // Without a bill of materials in the snapshot, the list stays empty. Just the top rows are
  // copied.
  if (snapshot.bom) {
    for (const auto& row : snapshot.bom->top) {
      out.bom.push_back({.item = row.number, .name = row.name, .quantity = row.quantity, .components = row.components});
    }
  }
  // The revision is given only if the snapshot belongs to the model the drawing is linked to now;
  // otherwise it would describe another model.
  if (out.source_model_id && *out.source_model_id == snapshot.model_id) out.source_revision = snapshot.revision;
  out.model_id = drawing.model_id;
  out.revision = revision;
  out.dirty = dirty;
  // Moved last, because the steps above still read the document and the loop has just written the
  // measured values into it.
  out.document = std::move(document);
  return out;
}

std::expected<sheet::DrawingState, CommandError> get_drawing_state(LumovessaState& state, std::string_view model_id) {
  auto drawing = drawing_document_by_id(state.registry, model_id);
  if (!drawing) return std::unexpected(drawing.error());
  // The snapshot is a copy and no edit lock is taken, so an edit committed during the regeneration
  // does not mix into this state.
  drawing::HistorySnapshot copy = (*drawing)->history.snapshot();
  const bool dirty = drawing::is_dirty(copy.revision, copy.saved_revision);
  return regenerate_drawing(state, **drawing, std::move(copy.document), copy.revision, dirty);
}

}  // namespace lv::document
