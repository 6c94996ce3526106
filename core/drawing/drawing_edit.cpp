/*
 * Applies one decoded DrawingOp to a DrawingDocument in place. apply_drawing_edit visits the
 * variant with an Editor that refers to the document, and the overload for the op's type finds its
 * target, changes it and returns the affected id or an error text. Adding a view, dimension or
 * annotation decodes its JSON payload and settles an id through new_id. Updates go through
 * patched, which encodes the record, merges the patch and decodes it again, so the stored record
 * is replaced only once the result decodes. Sheet edits also maintain the convention that a view
 * without a sheet belongs to the first one.
 */
#include "core/drawing/drawing_edit.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/drawing/checks.hpp"
#include "core/drawing/edits.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/sheet_list.hpp"
#include "core/drawing/validation.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing {
namespace {

using EditResult = std::expected<std::optional<std::string>, std::string>;
using json::JsonValue;

// Merges the patch into the record's value form and reads it back.
template <class T, class Encode, class Decode>
std::expected<T, std::string> patched(const T& record, const JsonValue& patch, std::optional<std::string_view> guard,
                                      Encode encode, Decode decode) {
  // The merge works on this encoded form, so a refused patch leaves `record` as it was. With a
  // guard, an "id" in the patch must equal it; without one (title block, drawing-wide sheet
  // settings) an "id" is skipped.
  JsonValue form = encode(record);
  if (auto merged = merge_record_patch(form, patch, guard); !merged) return std::unexpected(merged.error());
  // The merge copies values without judging them; a member of the wrong type is refused here, when
  // the merged record is read as a whole.
  return decode(form);
}

// The id a new element takes: its own (checked and free), else the next
// free one.
template <class List, class Next>
std::expected<std::string, std::string> new_id(const std::string& given, const List& list, std::string_view kind,
                                               std::string_view article, Next next) {
  // An empty id means none was given. The generated one skips the checks below because `next`
  // already works from the ids in use.
  if (given.empty()) return next();
  if (auto ok = validate_id(given); !ok) return std::unexpected(ok.error());
  if (std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.id == given; })) {
    return std::unexpected(fmt::format("{} {} with id '{}' already exists", article, kind, given));
  }
  return given;
}

template <class List>
auto find_by_id(List& list, std::string_view id) {
  // Gives the first match, or end() when there is none, so callers must test the result or have
  // established that the id exists before they dereference it.
  return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
}

EditResult move_view(DrawingDocument& doc, const MoveView& op) {
  auto it = find_by_id(doc.views, op.id);
  if (it == doc.views.end()) return fail(fmt::format("no view with id '{}'", op.id));
  if (!op.position && !op.sheet) return fail("move_view needs 'position' [x, y] and/or 'sheet'");
  if (op.sheet) {
    if (!has_sheet_id(doc.sheets, *op.sheet)) return fail(unknown_sheet_error(doc.sheets, *op.sheet));
    // Compares with the sheet the view resolves to, not with its stored member: a view without a
    // `sheet` that already lies on the named one keeps its position and gains no `sheet`.
    if (view_sheet_id(doc.sheets, *it) != *op.sheet) {
      it->sheet = *op.sheet;
      // The old position applied to the sheet being left. This must come before the block below,
      // or a position sent in the same op would be discarded.
      it->position.reset();
    }
  }
  if (op.position) {
    if (!std::isfinite(op.position->x) || !std::isfinite(op.position->y)) return fail("position must be finite numbers");
    it->position = *op.position;
  }
  return op.id;
}

EditResult update_sheet(DrawingDocument& doc, const UpdateSheet& op) {
  // Without a sheet id the patch goes to the drawing's own settings, and the result carries no id.
  if (!op.sheet) {
    auto def = patched(doc.sheet, op.patch, std::nullopt, encode_sheet_def_value, decode_sheet_def_value);
    if (!def) return fail(def.error());
    doc.sheet = *def;
    return std::nullopt;
  }
  if (!has_sheet_id(doc.sheets, *op.sheet)) return fail(unknown_sheet_error(doc.sheets, *op.sheet));
  // Turns the implicit single sheet into a stored entry. On an empty list the lookup below would
  // give end(), which is then dereferenced.
  ensure_sheet_list(doc);
  auto it = find_by_id(doc.sheets, *op.sheet);
  auto sheet = patched(*it, op.patch, std::string_view(*op.sheet), encode_sheet_value, decode_sheet_value);
  if (!sheet) return fail(sheet.error());
  *it = *sheet;
  return *op.sheet;
}

EditResult add_sheet(DrawingDocument& doc, const AddSheet& op) {
  Sheet sheet;
  if (op.sheet) {
    auto read = decode_sheet_value(*op.sheet);
    if (!read) return fail(read.error());
    sheet = std::move(*read);
  }
  // Taken before the list is made explicit; sheet_ids also answers for a drawing that stores no
  // sheets, so a new sheet is checked against the implicit id as well.
  const auto ids = sheet_ids(doc.sheets);
  if (!sheet.id.empty()) {
    if (auto ok = validate_id(sheet.id); !ok) return fail(ok.error());
    if (std::find(ids.begin(), ids.end(), sheet.id) != ids.end()) {
      return fail(fmt::format("a sheet with id '{}' already exists", sheet.id));
    }
  } else {
    std::vector<std::string_view> views(ids.begin(), ids.end());
    sheet.id = next_free_id("s", views);
  }
  ensure_sheet_list(doc);
  // Copied first because both branches below move the sheet, and its id with it, into the list.
  const std::string id = sheet.id;
  // An index equal to the size is still valid and lands at the end; a missing or larger one
  // appends. With two sheets, index 1 goes between them, while 2 and 7 both go last.
  if (op.index && *op.index <= doc.sheets.size()) {
    doc.sheets.insert(doc.sheets.begin() + static_cast<std::ptrdiff_t>(*op.index), std::move(sheet));
  } else {
    doc.sheets.push_back(std::move(sheet));
  }
  return id;
}

EditResult remove_sheet(DrawingDocument& doc, const RemoveSheet& op) {
  const auto ids = sheet_ids(doc.sheets);
  if (!has_sheet_id(doc.sheets, op.id)) return fail(fmt::format("no sheet '{}'", op.id));
  if (ids.size() < 2) return fail("a drawing keeps at least one sheet");
  // A copy that outlives the erase, since it is compared again once the list has changed.
  const std::string first = ids.front();
  // Views and annotations go while the sheet is still listed, so that a missing `sheet` still
  // resolves to the old first sheet. Dependents go too, including child views placed on other
  // sheets.
  remove_views_and_dependents(doc, views_on_sheet(doc.views, doc, op.id));
  remove_sheet_annotations(doc.annotations, first, op.id);
  doc.sheets.erase(find_by_id(doc.sheets, op.id));
  // Removing the first sheet promotes the next one. Items that named it explicitly drop the
  // member, because items of the first sheet are written without one. With s1 and s2, removing s1
  // leaves the views of s2 with no `sheet`.
  if (op.id == first && !doc.sheets.empty()) {
    const std::string& now_first = doc.sheets.front().id;
    for (auto& v : doc.views) {
      if (v.sheet == now_first) v.sheet.reset();
    }
    for (auto& a : doc.annotations) {
      if (a.sheet == now_first) a.sheet.reset();
    }
  }
  return op.id;
}

EditResult move_sheet(DrawingDocument& doc, const MoveSheet& op) {
  if (!has_sheet_id(doc.sheets, op.id)) return fail(fmt::format("no sheet '{}'", op.id));
  ensure_sheet_list(doc);
  // A missing `sheet` means whichever sheet comes first, so reordering could silently carry such
  // items to another sheet. They are pinned to the present first sheet by name before anything
  // moves.
  const std::string first = doc.sheets.front().id;
  for (auto& v : doc.views) {
    if (!v.sheet) v.sheet = first;
  }
  for (auto& a : doc.annotations) {
    // Annotations attached to a view are not pinned; only free-standing ones need a sheet of their
    // own.
    if (!a.view && !a.sheet) a.sheet = first;
  }
  auto it = find_by_id(doc.sheets, op.id);
  Sheet sheet = std::move(*it);
  doc.sheets.erase(it);
  // The index counts positions after the sheet has been taken out, and a larger one is clamped to
  // the end. With s1, s2, s3, moving s1 to index 1 gives s2, s1, s3; index 9 gives s2, s3, s1.
  const std::size_t index = std::min<std::uint64_t>(op.index, doc.sheets.size());
  doc.sheets.insert(doc.sheets.begin() + static_cast<std::ptrdiff_t>(index), std::move(sheet));
  return op.id;
}

// Visitor with one overload for each alternative of DrawingOp; std::visit does not compile if an
// alternative has none. It holds a reference, so edits reach the caller's document directly.
struct Editor {
  DrawingDocument& doc;

  EditResult operator()(const AddView& op) const {
    auto view = decode_drawing_value(op.view, "view");
    if (!view) return fail(view.error());
    auto id = new_id(view->id, doc.views, "view", "a", [&] { return next_free_view_id(doc.views); });
    if (!id) return fail(id.error());
    view->id = *id;
    doc.views.push_back(std::move(*view));
    return *id;
  }
  EditResult operator()(const UpdateView& op) const {
    auto it = find_by_id(doc.views, op.id);
    if (it == doc.views.end()) return fail(fmt::format("no view with id '{}'", op.id));
    auto view = patched(*it, op.patch, std::string_view(op.id), encode_view_value,
                        [](const JsonValue& v) { return decode_drawing_value(v, "view"); });
    if (!view) return fail(view.error());
    *it = std::move(*view);
    return op.id;
  }
  EditResult operator()(const MoveView& op) const { return move_view(doc, op); }
  EditResult operator()(const RemoveView& op) const {
    if (find_by_id(doc.views, op.id) == doc.views.end()) return fail(fmt::format("no view with id '{}'", op.id));
    // Also takes the views derived from this one through `parent`, with their dimensions and
    // annotations.
    remove_views_and_dependents(doc, std::vector<std::string>{op.id});
    return op.id;
  }
  EditResult operator()(const AddDimension& op) const {
    auto dimension = decode_dimension_value(op.dimension);
    if (!dimension) return fail(dimension.error());
    auto id = new_id(dimension->id, doc.dimensions, "dimension", "a",
                     [&] { return next_free_dimension_id(doc.dimensions); });
    if (!id) return fail(id.error());
    dimension->id = *id;
    doc.dimensions.push_back(std::move(*dimension));
    return *id;
  }
  EditResult operator()(const UpdateDimension& op) const {
    auto it = find_by_id(doc.dimensions, op.id);
    if (it == doc.dimensions.end()) return fail(fmt::format("no dimension with id '{}'", op.id));
    auto dimension = patched(*it, op.patch, std::string_view(op.id), encode_dimension_value, decode_dimension_value);
    if (!dimension) return fail(dimension.error());
    *it = std::move(*dimension);
    return op.id;
  }
  EditResult operator()(const RemoveDimension& op) const {
    const auto before = doc.dimensions.size();
    // erase_if reports nothing about a missing id here, so the size taken before tells whether a
    // dimension was removed.
    std::erase_if(doc.dimensions, [&](const Dimension& d) { return d.id == op.id; });
    if (doc.dimensions.size() == before) return fail(fmt::format("no dimension with id '{}'", op.id));
    // Annotations that refer to the dimension would be left pointing at nothing. One without a
    // `dimension` compares unequal to any id and stays.
    std::erase_if(doc.annotations, [&](const Annotation& a) { return a.dimension == op.id; });
    return op.id;
  }
  EditResult operator()(const AddAnnotation& op) const {
    auto annotation = decode_annotation_value(op.annotation);
    if (!annotation) return fail(annotation.error());
    auto id = new_id(annotation->id, doc.annotations, "annotation", "an",
                     [&] { return next_annotation_id(doc.annotations); });
    if (!id) return fail(id.error());
    annotation->id = *id;
    doc.annotations.push_back(std::move(*annotation));
    return *id;
  }
  EditResult operator()(const UpdateAnnotation& op) const {
    auto it = find_by_id(doc.annotations, op.id);
    if (it == doc.annotations.end()) return fail(fmt::format("no annotation with id '{}'", op.id));
    auto annotation =
        patched(*it, op.patch, std::string_view(op.id), encode_annotation_value, decode_annotation_value);
    if (!annotation) return fail(annotation.error());
    *it = std::move(*annotation);
    return op.id;
  }
  EditResult operator()(const RemoveAnnotation& op) const {
    auto it = find_by_id(doc.annotations, op.id);
    if (it == doc.annotations.end()) return fail(fmt::format("no annotation with id '{}'", op.id));
    doc.annotations.erase(it);
    return op.id;
  }
  EditResult operator()(const UpdateTitleBlock& op) const {
    auto block = patched(doc.title_block, op.patch, std::nullopt, encode_title_block_value, decode_title_block_value);
    if (!block) return fail(block.error());
    doc.title_block = std::move(*block);
    return std::nullopt;
  }
  EditResult operator()(const UpdateSheet& op) const { return update_sheet(doc, op); }
  EditResult operator()(const AddSheet& op) const { return add_sheet(doc, op); }
  EditResult operator()(const RemoveSheet& op) const { return remove_sheet(doc, op); }
  EditResult operator()(const MoveSheet& op) const { return move_sheet(doc, op); }
  // These three kinds are refused here with a fixed message; the overloads exist because the visit
  // needs them.
  EditResult operator()(const AddDimensionSet&) const { return fail(std::string(kAppliedByDocumentMessage)); }
  EditResult operator()(const AutoBalloon&) const { return fail(std::string(kAppliedByDocumentMessage)); }
  EditResult operator()(const AutoDimension&) const { return fail(std::string(kAppliedByDocumentMessage)); }
  EditResult operator()(const RenameDrawing& op) const {
    // Trimmed before the test, so a name of blanks alone is refused and surrounding blanks are
    // never stored.
    const std::string_view name = core::trim_unicode_white_space(op.name);
    if (name.empty()) return fail("the drawing name cannot be empty");
    doc.name = std::string(name);
    return std::nullopt;
  }
};

}  // namespace

std::expected<std::optional<std::string>, std::string> apply_drawing_edit(DrawingDocument& doc, const DrawingOp& op) {
  return std::visit(Editor{doc}, op);
}

}  // namespace lv::drawing
