/*
 * Applies batches of edit ops to a drawing as a whole or not at all, and steps its history back
 * and forth. apply_drawing_transaction runs the ops one after another on a copy of the document,
 * validates and regenerates the result, and commits the copy at the very end, so an error at any
 * op leaves the history as it was. A map from dimension id to op index links an error found in the
 * regeneration to the op behind it. Views left without a position are placed during the batch.
 * Undo and redo share history_step.
 */
#include "core/document/drawings/drawing_transaction.hpp"

#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/document/drawings/auto_content.hpp"
#include "core/document/drawings/dimension_sets.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/open_drawing.hpp"
#include "core/drawing/drawing_edit.hpp"
#include "core/drawing/drawing_op.hpp"
#include "core/drawing/history.hpp"
#include "core/drawing/layout/view_size.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/placement.hpp"
#include "core/drawing/validation.hpp"

namespace lv::document {
namespace {

using drawing::DrawingDocument;
using drawing::View;
using drawing::ViewKind;
using drawing::ViewOrientation;

CommandError op_error(std::size_t index, std::string_view text) {
  // The zero-based index goes into the message for readers and into op_index for programs.
  CommandError e = bad_request(fmt::format("op {}: {}", index, text), std::string(kFixThisOpHint));
  e.op_index = index;
  return e;
}

// Grid steps of a view from its front partner: (across, up).
std::pair<int, int> partner_steps(ViewOrientation o, bool first_angle) {
  // The sign swaps the sides between the two projection methods. In first angle s is 1, so a left
  // view goes right of the front (1, 0) and a top view below it (0, -1); otherwise they go left
  // and above.
  const int s = first_angle ? 1 : -1;
  switch (o) {
    // Two steps in both methods, which leaves room for a side view between the front and the back.
    case ViewOrientation::Back: return {2, 0};
    case ViewOrientation::Left: return {s, 0};
    case ViewOrientation::Right: return {-s, 0};
    case ViewOrientation::Top: return {0, -s};
    case ViewOrientation::Bottom: return {0, s};
    default: break;
  }
  return {0, 0};
}

// Gives every view without a position one, in list order: beside its front
// partner in the projection grid when that spot is free, else the first
// free spot of the sheet.
void place_unplaced_views(DrawingDocument& doc, const PreparedScenes& scenes) {
  const drawing::ViewSizeFn size_of = drawing::layout::view_size_fn(doc, scene_lookup(doc.views, scenes));
  const bool first_angle = doc.sheet.projection == drawing::ProjectionMethod::FirstAngle;
  for (std::size_t i = 0; i < doc.views.size(); ++i) {
    // Views that already have a position are not moved. One placed in this loop counts for those
    // after it, so a front view placed first can be the partner of a later view.
    if (doc.views[i].position) continue;
    const View& view = doc.views[i];
    std::optional<core::Point2> spot;
    if (view.type == ViewKind::Standard && view.orientation && *view.orientation != ViewOrientation::Iso) {
      const std::string sheet = drawing::view_sheet_id(doc.sheets, view);
      const View* partner = nullptr;
      for (const View& p : doc.views) {
        // The partner must be a placed front view on the same sheet with the same explode setting;
        // the first in list order is taken.
        if (p.type == ViewKind::Standard && p.orientation == ViewOrientation::Front && p.position &&
            p.explode == view.explode && drawing::view_sheet_id(doc.sheets, p) == sheet) {
          partner = &p;
          break;
        }
      }
      if (partner != nullptr) {
        const auto [across, up] = partner_steps(*view.orientation, first_angle);
        const double s = drawing::effective_view_scale(doc, view);
        const double S = drawing::effective_view_scale(doc, *partner);
        const drawing::ViewSize own = size_of(view);
        const drawing::ViewSize other = size_of(*partner);
        // Sizes are multiplied by each view's own scale to get sheet lengths, as the two views can
        // differ in scale.
        const double w = own.width * s;
        const double h = own.height * s;
        double x = partner->position->x;
        if (across != 0) {
          const int n = std::abs(across);
          const double sign = across > 0 ? 1.0 : -1.0;
          // Centre distance: half the front, a gap g, half this view. A front 100 wide at scale
          // 0.5 and a view 40 wide at scale 1 give 25 + g + 20 = 45 + g. A back view has n = 2 and
          // adds another 40 + g, so 85 + 2g.
          x += sign * (other.width * S / 2 + kViewGap + w / 2 + (n - 1) * (w + kViewGap));
        }
        // With `up` at 0 the view keeps its partner's y, and with `across` at 0 its x, which keeps
        // the projected views in line.
        const double y = partner->position->y + up * (other.height * S / 2 + kViewGap + h / 2);
        const drawing::SheetRect rect{x - w / 2, y - h / 2, x + w / 2, y + h / 2};
        // The grid spot is used only if the view fits there; otherwise `spot` stays empty and
        // place_view picks the position.
        if (drawing::view_fits(doc, i, rect, size_of)) spot = core::Point2{x, y};
      }
    }
    const core::Point2 p = spot ? *spot : drawing::place_view(doc, i, size_of);
    doc.views[i].position = drawing::round_sheet_point(p);
  }
}

bool is_view_op(const drawing::DrawingOp& op) {
  return std::holds_alternative<drawing::AddView>(op) || std::holds_alternative<drawing::UpdateView>(op) ||
         std::holds_alternative<drawing::MoveView>(op);
}

std::expected<drawing::sheet::DrawingState, CommandError> history_step(LumovessaState& state,
                                                                      std::string_view model_id, bool undo) {
  auto drawing = drawing_document_by_id(state.registry, model_id);
  if (!drawing) return std::unexpected(drawing.error());
  auto step = undo ? (*drawing)->history.undo() : (*drawing)->history.redo();
  if (!step) return std::unexpected(bad_request(step.error()));
  // The regeneration runs under the step's edit lock, before the next change.
  return regenerate_drawing(state, **drawing, std::move(step->document), step->revision, step->dirty);
}

}  // namespace

std::expected<drawing::sheet::DrawingOpResult, CommandError> apply_drawing_transaction(
    LumovessaState& state, std::string_view model_id, std::span<const json::JsonValue> ops, bool dry_run) {
  auto found = drawing_document_by_id(state.registry, model_id);
  if (!found) return std::unexpected(found.error());
  OpenDrawing& drawing = **found;
  // Held to the end of the function, so no other edit gets between the snapshot taken next and the
  // commit, which is handed this lock.
  const auto edit_lock = drawing.history.lock_edits();
  const drawing::HistorySnapshot before = drawing.history.snapshot();
  auto source = read_drawing_source(state, drawing);
  if (!source) return std::unexpected(source.error());

  DrawingDocument work = before.document;
  // Remembers which op last touched a dimension. If op 0 adds one and op 3 updates it, a measuring
  // error is reported against op 3.
  std::map<std::string, std::size_t, std::less<>> origins;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto op = drawing::decode_drawing_op(ops[i]);
    if (!op) return std::unexpected(op_error(i, fmt::format("invalid op: {}", op.error().message)));
    // Dimension sets, automatic balloons and automatic dimensions need the source snapshot, so
    // they are handled here, ahead of the plain document edits.
    if (const auto* set = std::get_if<drawing::AddDimensionSet>(&*op)) {
      auto ids = apply_dimension_set(work, *source->snapshot, *set);
      if (!ids) return std::unexpected(op_error(i, ids.error()));
      for (const auto& id : *ids) origins.insert_or_assign(id, i);
      continue;
    }
    if (const auto* balloons = std::get_if<drawing::AutoBalloon>(&*op)) {
      auto added = auto_balloon_view(work, *source->snapshot, balloons->view, balloons->replace, balloons->spacing,
                                     balloons->side);
      if (!added) return std::unexpected(op_error(i, added.error()));
      continue;
    }
    if (const auto* automatic = std::get_if<drawing::AutoDimension>(&*op)) {
      // The ids present beforehand are noted so that the new ones can be told apart afterwards and
      // traced to this op.
      std::set<std::string, std::less<>> noted;
      for (const auto& d : work.dimensions) noted.insert(d.id);
      auto added = auto_dimension_view(work, *source->snapshot, automatic->views, automatic->replace,
                                       drawing.source_kind == drawing::SourceKind::Assembly);
      if (!added) return std::unexpected(op_error(i, added.error().message));
      for (const auto& d : work.dimensions) {
        if (!noted.contains(d.id)) origins.insert_or_assign(d.id, i);
      }
      continue;
    }
    auto edited = drawing::apply_drawing_edit(work, *op);
    if (!edited) return std::unexpected(op_error(i, edited.error()));
    // The edit's result may hold no id, so it is tested before the second dereference.
    if ((std::holds_alternative<drawing::AddDimension>(*op) || std::holds_alternative<drawing::UpdateDimension>(*op)) &&
        *edited) {
      origins.insert_or_assign(**edited, i);
    }
    if (is_view_op(*op)) {
      // Validated first, so that the scenes and sizes are worked out on a valid document and a bad
      // view is blamed on this op, not on the whole batch.
      if (auto valid = drawing::validate_drawing(work); !valid) return std::unexpected(op_error(i, valid.error()));
      auto scenes = prepare_exploded_scenes(work.views, *source->snapshot);
      if (!scenes) return std::unexpected(op_error(i, scenes.error().message));
      // Placing right after the op, not at the end of the batch, lets later ops find the view at
      // its position.
      place_unplaced_views(work, *scenes);
    }
  }
  // Ops other than view ops are validated only here, on the end result, so they may pass through
  // an invalid state in between. The error names no op.
  if (auto valid = drawing::validate_drawing(work); !valid) {
    return std::unexpected(bad_request(valid.error(), std::string(kFixTheBatchHint)));
  }
  // Compared after the whole batch, so ops that cancel each other out make no new revision.
  const bool unchanged = work == before.document;
  // The revision to report, worked out before the commit: from 7, a real change gives 8, while a
  // dry run or an unchanged document stays at 7.
  const std::uint64_t revision = before.revision + (dry_run || unchanged ? 0 : 1);
  // `work` is passed as a copy because the commit still needs it. The measured values are written
  // into that copy and not into the document being committed.
  auto regenerated = regenerate_drawing(state, drawing, work, revision, true);
  if (!regenerated) return std::unexpected(regenerated.error());
  for (const auto& layout : regenerated->sheets) {
    for (const auto& measured : layout.dimensions) {
      const auto origin = origins.find(measured.id);
      // Just dimensions touched by this batch can make it fail. An error in an older one stays a
      // warning in the state, so it does not block unrelated edits.
      if (origin == origins.end() || !measured.error) continue;
      CommandError e = bad_request(fmt::format("dimension '{}': {}", measured.id, *measured.error),
                                   std::string(kEdgeIdHint));
      e.op_index = origin->second;
      return std::unexpected(std::move(e));
    }
  }
  bool committed = false;
  // Reached after every check has passed. `work` is moved away here and must not be used below.
  if (!unchanged && !dry_run) committed = drawing.history.commit(edit_lock, std::move(work));
  drawing::sheet::DrawingOpResult result{.state = std::move(*regenerated),
                                         .applied = ops.size(),
                                         .committed = committed,
                                         .dry_run = dry_run};
  // The regeneration was told the drawing is dirty, which holds for a change but not for an
  // unchanged batch, so the flag is taken from the history again.
  if (unchanged) {
    const auto now = drawing.history.snapshot();
    result.state.dirty = drawing::is_dirty(now.revision, now.saved_revision);
  }
  return result;
}

std::expected<drawing::sheet::DrawingState, CommandError> drawing_undo(LumovessaState& state,
                                                                      std::string_view model_id) {
  return history_step(state, model_id, true);
}

std::expected<drawing::sheet::DrawingState, CommandError> drawing_redo(LumovessaState& state,
                                                                      std::string_view model_id) {
  return history_step(state, model_id, false);
}

}  // namespace lv::document
