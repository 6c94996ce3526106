/*
 * Creates a drawing of an open model: it builds the document, reads the source, projects the
 * views, lays them out on paper, then adds dimensions and balloons. new_drawing_document drives
 * these steps and the helpers above it supply the title block's material, the space for the parts
 * table and the layout. All steps work on one source snapshot, so scenes and projections cached
 * early serve the later ones. The record is registered only once the document is complete, and is
 * then regenerated as revision 1.
 */
#include "core/document/drawings/new_drawing.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/document/drawings/auto_content.hpp"
#include "core/document/drawings/drawing_open.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_views.hpp"
#include "core/document/drawings/source_snapshot.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/summaries.hpp"
#include "core/drawing/new_document.hpp"
#include "core/drawing/layout/auto_layout.hpp"
#include "core/drawing/layout/title_cells.hpp"

namespace lv::document {
namespace {

using drawing::DrawingDocument;
using drawing::PaperSize;
using drawing::SourceKind;
using drawing::View;
using drawing::ViewOrientation;

// The paper is accepted when its views fit at this scale or larger.
constexpr double kFullSize = 0.999999999;
// Sheet mm kept beside the bill-of-materials table.
constexpr double kTableMargin = 6.0;
// The title block's material when the source's parts are of different ones.
constexpr std::string_view kMixedMaterials = "mixed";

// The one material of the list, "mixed" when they differ (a part without a
// material differs from one with), empty when none has one.
std::string common_material(const std::vector<std::optional<std::string>>& materials) {
  // Entries are compared as optionals, so a missing material counts as a value: {"Steel", none}
  // gives "mixed", {"Steel", "Steel"} gives "Steel", and {none, none} or an empty list gives an
  // empty string.
  std::optional<std::string> first;
  bool any = false;
  bool same = true;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    if (materials[i]) any = true;
    if (i == 0) {
      first = materials[i];
    } else if (materials[i] != first) {
      same = false;
    }
  }
  if (!any) return {};
  // Dereferencing is valid here: some entry has a material and all entries are equal, so the first
  // has one too.
  return same ? *first : std::string(kMixedMaterials);
}

// The material a new drawing's title block names: the part's bodies' or the
// assembly's parts' (its flat bill of materials); none for an imported model.
std::string source_material(const LumovessaState& state, const std::string& model_id, SourceKind kind) {
  std::vector<std::optional<std::string>> materials;
  if (kind == SourceKind::Part) {
    auto part = part_document_by_id(state.registry, model_id);
    if (!part) return {};
    // Held while the body styles are read; the names are copied out, so the result does not depend
    // on the part afterwards.
    const std::shared_lock lock((*part)->state_mutex);
    if (const auto& outcome = (*part)->state.outcome) {
      for (const auto& style : outcome->body_styles) {
        materials.push_back(style.material ? std::optional<std::string>(style.material->name) : std::nullopt);
      }
    }
  } else if (kind == SourceKind::Assembly) {
    auto copy = assembly_snapshot_by_id(state.registry, model_id);
    // An assembly that is not found or has no regeneration result yields an empty material, not an
    // error, so the drawing can still be made.
    if (!copy || !copy->regen) return {};
    for (const auto& row : drawing_bom_rows(copy->document, *copy->regen, assembly::BomStructure::Flat)) {
      materials.push_back(row.material);
    }
  }
  return common_material(materials);
}

// The reserve of the first bill-of-materials table: its width plus a margin.
double bom_reserve(const DrawingDocument& doc, const DrawingSourceSnapshot& snapshot) {
  const auto table = std::find_if(doc.annotations.begin(), doc.annotations.end(),
                                  [](const drawing::Annotation& a) { return a.type == drawing::AnnotationKind::BomTable; });
  // No table, or a source without a bill of materials, reserves nothing, not even the margin.
  if (table == doc.annotations.end() || !snapshot.bom) return 0.0;
  const auto built = drawing::layout::build_bom_table(*snapshot.bom, drawing::BomStructure::Top, *table);
  // Starts at the margin and adds each column: widths of 10, 40 and 20 reserve 76 mm.
  double width = kTableMargin;
  for (const double w : drawing::layout::table_column_widths(built.headers, built.rows)) width += w;
  return width;
}

void lay_out(DrawingDocument& doc, DrawingSourceSnapshot& snapshot, double reserve) {
  auto scenes = prepare_exploded_scenes(doc.views, snapshot);
  // If the exploded scenes cannot be built, layout goes on with the base scene alone, and
  // scene_lookup then returns it for exploded views too. `prepared` has to be a named local
  // because the lookup keeps a reference to it.
  PreparedScenes prepared = scenes ? std::move(*scenes) : PreparedScenes{.base = snapshot.scene};
  drawing::layout::auto_layout_views(doc, scene_lookup(doc.views, prepared), reserve);
}

}  // namespace

std::string today_utc_date() {
  const auto now = std::chrono::system_clock::now();
  // A clock set before 1970 gives the epoch date instead of a negative day count.
  if (now < std::chrono::system_clock::time_point{}) return "1970-01-01";
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::optional<std::string> open_assembly_path(const LumovessaState& state, std::string_view model_id) {
  auto found = assembly_document_by_id(state.registry, model_id);
  if (!found) return std::nullopt;
  // Held until the path has been copied into the returned string.
  const std::shared_lock lock((*found)->state_mutex);
  if (!(*found)->state.source_path) return std::nullopt;
  return (*found)->state.source_path->string();
}

std::expected<drawing::sheet::DrawingState, CommandError> new_drawing_document(LumovessaState& state,
                                                                              const NewDrawingRequest& request) {
  auto resolved = resolve_drawing_source(state, request.source, std::nullopt);
  if (!resolved) return std::unexpected(resolved.error());
  auto model = model_by_id(state.registry, resolved->model_id);
  if (!model) return std::unexpected(model.error());
  if (resolved->kind == SourceKind::Part) {
    // Looked up only to report a missing part before any work is done; the handle itself is not
    // kept.
    if (auto part = part_document_by_id(state.registry, resolved->model_id); !part) {
      return std::unexpected(part.error());
    }
  }
  std::string source_path = model->source_path;
  // An assembly's path comes from its own state. When it has none the string is empty, and the
  // reference below falls back to the model id.
  if (resolved->kind == SourceKind::Assembly) source_path = open_assembly_path(state, resolved->model_id).value_or("");
  const bool assembly = resolved->kind == SourceKind::Assembly;

  auto built = drawing::build_new_drawing(
      request,
      {.name = model->name,
       .reference = source_path.empty() ? resolved->model_id : source_path,
       .kind = resolved->kind,
       .material = source_material(state, resolved->model_id, resolved->kind)},
      today_utc_date());
  if (!built) return std::unexpected(bad_request(std::move(built.error())));
  DrawingDocument doc = std::move(built->document);
  const bool sized = built->sized;

  const std::string id = state.registry.next_model_id();
  // A private record that exists so the source can be read before the document is final. It holds
  // a copy of `doc`, which keeps changing below; the source kind and model id are set before the
  // read.
  auto record = std::make_shared<OpenDrawing>(id, doc, std::nullopt);
  record->source_kind = resolved->kind;
  record->source_model_id = resolved->model_id;
  auto source = read_drawing_source(state, *record);
  if (!source) return std::unexpected(source.error());
  DrawingSourceSnapshot& snapshot = *source->snapshot;
  const std::vector<std::string> source_warnings = source->warnings;
  // The returned map is not needed: the call fills the snapshot's projection cache and brings out
  // a projection failure before anything is registered.
  if (auto projections = compute_views_parallel(doc, snapshot); !projections) {
    return std::unexpected(projections.error());
  }

  const double reserve = bom_reserve(doc, snapshot);
  if (sized) {
    lay_out(doc, snapshot, reserve);
  } else {
    // Without a fixed size a part tries A4 and then A3, while an assembly goes straight to A3.
    const std::vector<PaperSize> papers =
        assembly ? std::vector<PaperSize>{PaperSize::A3} : std::vector<PaperSize>{PaperSize::A4, PaperSize::A3};
    for (const PaperSize paper : papers) {
      // Each paper starts from the unsized document, so a rejected A4 layout leaves no trace in
      // the A3 one.
      DrawingDocument candidate = doc;
      candidate.sheet.size = paper;
      lay_out(candidate, snapshot, reserve);
      // A4 is taken only at full size, with a little room for rounding: a scale of 1 passes, 0.5
      // moves on to A3. A3 is accepted at any scale, so one candidate is always chosen.
      if (paper == PaperSize::A3 || (candidate.sheet.scale && *candidate.sheet.scale >= kFullSize)) {
        doc = std::move(candidate);
        break;
      }
    }
  }
  // On unless the request turns it off. A failure here ends the creation, unlike one in the
  // balloons below.
  if (request.auto_dimension.value_or(true)) {
    auto added = auto_dimension_view(doc, snapshot, std::nullopt, false, assembly);
    if (!added) return std::unexpected(added.error());
  }
  if (assembly && request.balloons.value_or(true)) {
    const auto iso = std::find_if(doc.views.begin(), doc.views.end(),
                                  [](const View& v) { return v.orientation == ViewOrientation::Iso; });
    // Balloons go on the first isometric view, else on the first view; a drawing without views
    // gets none.
    const View* target = iso != doc.views.end() ? &*iso : (doc.views.empty() ? nullptr : &doc.views.front());
    if (target != nullptr) {
      // Work happens on a copy so that a failed attempt leaves no half-made balloons. `target`
      // points into `doc`, so `doc` may be replaced only after the call that reads target->id.
      DrawingDocument ballooned = doc;
      // A drawing whose balloons cannot be made is created without them.
      if (auto_balloon_view(ballooned, snapshot, target->id, false, std::nullopt, std::nullopt)) {
        doc = std::move(ballooned);
      }
    }
  }

  // The record holds the final document from the start: it is still private.
  auto final_record = std::make_shared<OpenDrawing>(id, doc, std::nullopt);
  final_record->source_kind = record->source_kind;
  final_record->source_model_id = record->source_model_id;
  {
    const std::lock_guard lock(record->snapshot_mutex);
    // Sharing the pointer carries the cached scenes and projections over to the record that is
    // kept.
    final_record->snapshot = record->snapshot;
  }
  // Comes after every step that can refuse the request, so the error returns above leave no entry
  // in the registry.
  state.registry.add(final_record);
  auto regenerated = regenerate_drawing(state, *final_record, std::move(doc), 1, true);
  // The regeneration reuses the snapshot read above, so the warnings of that
  // read (a mesh fallback, a part without bodies) come first here, once.
  if (regenerated) regenerated->warnings.insert(regenerated->warnings.begin(), source_warnings.begin(), source_warnings.end());
  return regenerated;
}

}  // namespace lv::document
