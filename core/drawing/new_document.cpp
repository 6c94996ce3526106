/*
 * Builds the document in a fixed order: defaults from the source, the sheet and title block
 * patches, the views, the bill of materials, then validation of the result. The patches go through
 * apply_drawing_edit, so they act on the defaults already filled in. The first failure ends the
 * build and returns only its message.
 */
#include "core/drawing/new_document.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/drawing/drawing_edit.hpp"
#include "core/drawing/validation.hpp"
#include "core/part/values/text_util.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing {
namespace {

struct ViewName {
  std::string_view word;
  ViewOrientation orientation;
};
// The words are lower case because read_views lowers the request's text before comparing.
constexpr std::array<ViewName, 8> kViewNames{{{"front", ViewOrientation::Front},
                                              {"back", ViewOrientation::Back},
                                              {"left", ViewOrientation::Left},
                                              {"right", ViewOrientation::Right},
                                              {"top", ViewOrientation::Top},
                                              {"bottom", ViewOrientation::Bottom},
                                              {"iso", ViewOrientation::Iso},
                                              {"isometric", ViewOrientation::Iso}}};

// Absent and JSON null both give nullptr; otherwise the pointer refers into `v`, which must
// outlive it.
const json::JsonValue* present(const std::optional<json::JsonValue>& v) {
  return v && !v->is_null() ? &*v : nullptr;
}

std::expected<std::vector<View>, std::string> read_views(const std::optional<json::JsonValue>& value) {
  const json::JsonValue* given = present(value);
  std::vector<View> views;
  if (given == nullptr) {
    for (const auto o : {ViewOrientation::Front, ViewOrientation::Top, ViewOrientation::Right, ViewOrientation::Iso}) {
      views.push_back(View{.orientation = o});
    }
  } else {
    const json::JsonArray* list = given->as_array();
    if (list == nullptr) {
      return std::unexpected(std::string("'views' must be an array of view names or view objects"));
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      const json::JsonValue& entry = (*list)[i];
      if (const std::string* text = entry.as_string()) {
        const std::string word = part::ascii_lower(core::trim_unicode_white_space(*text));
        const auto name =
            std::find_if(kViewNames.begin(), kViewNames.end(), [&](const ViewName& n) { return word == n.word; });
        if (name == kViewNames.end()) {
          return std::unexpected(
              fmt::format("views[{}]: unknown view '{}' (front, back, left, right, top, bottom, iso)", i, *text));
        }
        views.push_back(View{.orientation = name->orientation});
        continue;
      }
      // Whatever is not a string goes to the decoder, so names and objects may be mixed in one
      // list.
      auto view = decode_drawing_value(entry, fmt::format("views[{}]", i));
      if (!view) return std::unexpected(view.error());
      views.push_back(std::move(*view));
    }
  }
  // Ids are given out only after the whole list is read, so an id given later in the list is
  // respected: "front" followed by an object with id "v1" makes the front view "v2". The count
  // restarts at 1 for each view and so fills gaps.
  for (auto& view : views) {
    if (!view.id.empty()) continue;
    for (std::uint64_t n = 1;; ++n) {
      std::string id = fmt::format("v{}", n);
      if (std::none_of(views.begin(), views.end(), [&](const View& v) { return v.id == id; })) {
        view.id = std::move(id);
        break;
      }
    }
  }
  return views;
}

}  // namespace

std::expected<NewDocument, std::string> build_new_drawing(const NewDrawingRequest& request,
                                                          const NewDrawingSource& source, std::string_view date) {
  NewDocument out;
  DrawingDocument& doc = out.document;
  doc.schema = std::string(kDrawingSchemaV1);
  // Trimming serves only the blank test; a name that is used keeps its surrounding white space.
  const bool named = request.name && !core::trim_unicode_white_space(*request.name).empty();
  doc.name = named ? *request.name : fmt::format("{} drawing", source.name);
  doc.source.model = source.reference;
  // The kind is written only for sources other than parts, leaving the field at its default for a
  // part.
  if (source.kind != SourceKind::Part) doc.source.kind = source.kind;
  // Filled before the patches are applied, so that a title block patch can replace these values.
  doc.title_block =
      TitleBlock{.title = source.name, .material = source.material, .date = std::string(date), .revision = "A"};

  if (const json::JsonValue* sheet = present(request.sheet)) {
    const json::JsonValue* size = sheet->is_object() ? sheet->find("size") : nullptr;
    // Read from the raw patch, since the edited document no longer tells a requested size from a
    // default one.
    out.sized = size != nullptr && !size->is_null();
    auto edited = apply_drawing_edit(doc, UpdateSheet{.patch = *sheet});
    if (!edited) return std::unexpected(fmt::format("sheet: {}", edited.error()));
  }
  if (const json::JsonValue* block = present(request.title_block)) {
    auto edited = apply_drawing_edit(doc, UpdateTitleBlock{.patch = *block});
    if (!edited) return std::unexpected(fmt::format("titleBlock: {}", edited.error()));
  }
  auto views = read_views(request.views);
  if (!views) return std::unexpected(std::move(views.error()));
  doc.views = std::move(*views);
  if (source.kind == SourceKind::Assembly && request.bom_table.value_or(true)) {
    doc.annotations.push_back(Annotation{.id = next_annotation_id(doc.annotations), .type = AnnotationKind::BomTable});
  }
  // Validation comes last so that it sees patches, views and annotations together.
  if (auto valid = validate_drawing(doc); !valid) return std::unexpected(std::move(valid.error()));
  return out;
}

}  // namespace lv::drawing
