#include "core/document/drawings/new_drawing.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/document/drawings/auto_content.hpp"
#include "core/document/drawings/drawing_open.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_views.hpp"
#include "core/document/summaries.hpp"
#include "core/drawing/drawing_edit.hpp"
#include "core/drawing/layout/auto_layout.hpp"
#include "core/drawing/layout/title_cells.hpp"
#include "core/drawing/validation.hpp"
#include "kernel/core/white_space.hpp"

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

struct ViewName {
  std::string_view word;
  ViewOrientation orientation;
};
constexpr std::array<ViewName, 8> kViewNames{{{"front", ViewOrientation::Front},
                                              {"back", ViewOrientation::Back},
                                              {"left", ViewOrientation::Left},
                                              {"right", ViewOrientation::Right},
                                              {"top", ViewOrientation::Top},
                                              {"bottom", ViewOrientation::Bottom},
                                              {"iso", ViewOrientation::Iso},
                                              {"isometric", ViewOrientation::Iso}}};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

const json::JsonValue* present(const std::optional<json::JsonValue>& v) {
  return v && !v->is_null() ? &*v : nullptr;
}

std::expected<std::vector<View>, CommandError> read_views(const std::optional<json::JsonValue>& value) {
  const json::JsonValue* given = present(value);
  std::vector<View> views;
  if (given == nullptr) {
    for (const auto o : {ViewOrientation::Front, ViewOrientation::Top, ViewOrientation::Right, ViewOrientation::Iso}) {
      views.push_back(View{.orientation = o});
    }
  } else {
    const json::JsonArray* list = given->as_array();
    if (list == nullptr) {
      return std::unexpected(bad_request("'views' must be an array of view names or view objects"));
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      const json::JsonValue& entry = (*list)[i];
      if (const std::string* text = entry.as_string()) {
        const std::string_view word = core::trim_unicode_white_space(*text);
        const auto name = std::find_if(kViewNames.begin(), kViewNames.end(),
                                       [&](const ViewName& n) { return equal_ignoring_ascii_case(word, n.word); });
        if (name == kViewNames.end()) {
          return std::unexpected(bad_request(fmt::format(
              "views[{}]: unknown view '{}' (front, back, left, right, top, bottom, iso)", i, *text)));
        }
        views.push_back(View{.orientation = name->orientation});
        continue;
      }
      auto view = drawing::decode_drawing_value(entry, fmt::format("views[{}]", i));
      if (!view) return std::unexpected(bad_request(view.error()));
      views.push_back(std::move(*view));
    }
  }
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

// The reserve of the first bill-of-materials table: its width plus a margin.
double bom_reserve(const DrawingDocument& doc, const DrawingSourceSnapshot& snapshot) {
  const auto table = std::find_if(doc.annotations.begin(), doc.annotations.end(),
                                  [](const drawing::Annotation& a) { return a.type == drawing::AnnotationKind::BomTable; });
  if (table == doc.annotations.end() || !snapshot.bom) return 0.0;
  const auto built = drawing::layout::build_bom_table(*snapshot.bom, drawing::BomStructure::Top, *table);
  double width = kTableMargin;
  for (const double w : drawing::layout::table_column_widths(built.headers, built.rows)) width += w;
  return width;
}

void lay_out(DrawingDocument& doc, DrawingSourceSnapshot& snapshot, double reserve) {
  auto scenes = prepare_exploded_scenes(doc.views, snapshot);
  PreparedScenes prepared = scenes ? std::move(*scenes) : PreparedScenes{.base = snapshot.scene};
  drawing::layout::auto_layout_views(doc, scene_lookup(doc.views, prepared), reserve);
}

}  // namespace

std::string today_utc_date() {
  const auto now = std::chrono::system_clock::now();
  if (now < std::chrono::system_clock::time_point{}) return "1970-01-01";
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::optional<std::string> open_assembly_path(const LumovessaState& state, std::string_view model_id) {
  auto found = assembly_document_by_id(state.registry, model_id);
  if (!found) return std::nullopt;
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
    if (auto part = part_document_by_id(state.registry, resolved->model_id); !part) {
      return std::unexpected(part.error());
    }
  }
  std::string source_path = model->source_path;
  if (resolved->kind == SourceKind::Assembly) source_path = open_assembly_path(state, resolved->model_id).value_or("");
  const bool assembly = resolved->kind == SourceKind::Assembly;

  DrawingDocument doc;
  doc.schema = std::string(drawing::kDrawingSchemaV1);
  const bool named = request.name && !core::trim_unicode_white_space(*request.name).empty();
  doc.name = named ? *request.name : fmt::format("{} drawing", model->name);
  doc.source.model = source_path.empty() ? resolved->model_id : source_path;
  if (resolved->kind != SourceKind::Part) doc.source.kind = resolved->kind;
  doc.title_block = drawing::TitleBlock{.title = model->name, .date = today_utc_date(), .revision = "A"};

  bool sized = false;
  if (const json::JsonValue* sheet = present(request.sheet)) {
    const json::JsonValue* size = sheet->is_object() ? sheet->find("size") : nullptr;
    sized = size != nullptr && !size->is_null();
    auto edited = drawing::apply_drawing_edit(doc, drawing::UpdateSheet{.patch = *sheet});
    if (!edited) return std::unexpected(bad_request(fmt::format("sheet: {}", edited.error())));
  }
  if (const json::JsonValue* block = present(request.title_block)) {
    auto edited = drawing::apply_drawing_edit(doc, drawing::UpdateTitleBlock{.patch = *block});
    if (!edited) return std::unexpected(bad_request(fmt::format("titleBlock: {}", edited.error())));
  }
  auto views = read_views(request.views);
  if (!views) return std::unexpected(views.error());
  doc.views = std::move(*views);
  if (assembly && request.bom_table.value_or(true)) {
    doc.annotations.push_back(drawing::Annotation{.id = drawing::next_annotation_id(doc.annotations),
                                                  .type = drawing::AnnotationKind::BomTable});
  }
  if (auto valid = drawing::validate_drawing(doc); !valid) return std::unexpected(bad_request(valid.error()));

  const std::string id = state.registry.next_model_id();
  auto record = std::make_shared<OpenDrawing>(id, doc, std::nullopt);
  record->source_kind = resolved->kind;
  record->source_model_id = resolved->model_id;
  auto source = read_drawing_source(state, *record);
  if (!source) return std::unexpected(source.error());
  DrawingSourceSnapshot& snapshot = *source->snapshot;
  if (auto projections = compute_views_parallel(doc, snapshot); !projections) {
    return std::unexpected(projections.error());
  }

  const double reserve = bom_reserve(doc, snapshot);
  if (sized) {
    lay_out(doc, snapshot, reserve);
  } else {
    const std::vector<PaperSize> papers =
        assembly ? std::vector<PaperSize>{PaperSize::A3} : std::vector<PaperSize>{PaperSize::A4, PaperSize::A3};
    for (const PaperSize paper : papers) {
      DrawingDocument candidate = doc;
      candidate.sheet.size = paper;
      lay_out(candidate, snapshot, reserve);
      if (paper == PaperSize::A3 || (candidate.sheet.scale && *candidate.sheet.scale >= kFullSize)) {
        doc = std::move(candidate);
        break;
      }
    }
  }
  if (request.auto_dimension.value_or(true)) {
    auto added = auto_dimension_view(doc, snapshot, std::nullopt, false, assembly);
    if (!added) return std::unexpected(added.error());
  }
  if (assembly && request.balloons.value_or(true)) {
    const auto iso = std::find_if(doc.views.begin(), doc.views.end(),
                                  [](const View& v) { return v.orientation == ViewOrientation::Iso; });
    const View* target = iso != doc.views.end() ? &*iso : (doc.views.empty() ? nullptr : &doc.views.front());
    if (target != nullptr) {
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
    final_record->snapshot = record->snapshot;
  }
  state.registry.add(final_record);
  return regenerate_drawing(state, *final_record, std::move(doc), 1, true);
}

}  // namespace lv::document
