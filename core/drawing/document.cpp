/*
 * Turns drawing text into a DrawingDocument and back, and answers questions about a document that
 * matter around those two steps. Reading goes through one member table whose order decides which
 * reader handles which member; writing emits the members in that same order. Parsing doesn't judge
 * the schema string, and writing emits it as it stands, so check_drawing_schema and
 * required_drawing_schema are separate steps for the caller. Saving through serialize_drawing_file
 * first looks for non-finite points and produces text only when there are none.
 */
#include "core/drawing/document.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "kernel/json/record.hpp"

namespace lv::drawing {

using json::TextReader;

namespace {

// First capacity of the file text; it grows as the text does.
constexpr std::size_t kInitialTextCapacity = 4096;

// Built once, on the first call, and shared by later ones. The position of each member is the
// index that parse_drawing_document switches on, so reordering the list without the cases would
// send values to the wrong reader.
const json::RecordSpec& document_spec() {
  static const json::RecordSpec spec{.name = "DrawingDocument",
                                     .members = {{"schema", false},
                                                 {"name", false},
                                                 {"sheet", false},
                                                 {"titleBlock", false},
                                                 {"source"},
                                                 {"views", false},
                                                 {"dimensions", false},
                                                 {"annotations", false},
                                                 {"sheets", false}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// `member` returns the name of an item's bad member, or nullopt for a good item. The search stops
// at the first hit and counts from zero: a bad center in the third view gives "views[2].center".
// An empty list gives nullopt.
template <class Item, class F>
std::optional<std::string> first_bad(const std::vector<Item>& items, std::string_view list, F&& member) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto name = member(items[i])) return fmt::format("{}[{}].{}", list, i, *name);
  }
  return std::nullopt;
}

}  // namespace

std::expected<DrawingDocument, json::JsonError> parse_drawing_document(std::string_view text) {
  TextReader r(text);
  DrawingDocument doc;
  LV_DRW_CHECK(json::read_text_record(r, document_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
      // The two plain strings share one branch; the index picks the field that receives the text.
      case 1: {
        LV_DRW_TRY(s, r.read_string());
        (i == 0 ? doc.schema : doc.name) = std::move(*s);
        return {};
      }
      case 2: {
        LV_DRW_TRY(sheet, read_sheet_def(r));
        doc.sheet = *sheet;
        return {};
      }
      case 3: {
        LV_DRW_TRY(block, read_title_block(r));
        doc.title_block = std::move(*block);
        return {};
      }
      case 4: {
        LV_DRW_TRY(source, read_source(r));
        doc.source = std::move(*source);
        return {};
      }
      case 5: {
        LV_DRW_TRY(views, read_views(r));
        doc.views = std::move(*views);
        return {};
      }
      case 6: {
        LV_DRW_TRY(dimensions, read_dimensions(r));
        doc.dimensions = std::move(*dimensions);
        return {};
      }
      case 7: {
        LV_DRW_TRY(annotations, read_annotations(r));
        doc.annotations = std::move(*annotations);
        return {};
      }
      // Stands for index 8, "sheets". A member appended to the spec needs a case of its own, or
      // its value would be read as sheets.
      default: {
        LV_DRW_TRY(sheets, read_sheets(r));
        doc.sheets = std::move(*sheets);
        return {};
      }
    }
  }));
  LV_DRW_CHECK(r.finish());
  return doc;
}

// Compares the whole string, so an empty schema is refused just like an unknown one.
std::expected<void, SchemaError> check_drawing_schema(const DrawingDocument& doc) {
  if (doc.schema == kDrawingSchemaV1 || doc.schema == kDrawingSchemaV2) return {};
  return std::unexpected(SchemaError{fmt::format("unsupported drawing schema '{}'", doc.schema),
                                     "this drawing was made by a newer Lumovessa version"});
}

// Judges by content alone and ignores doc.schema. One dimension with a tolerance is enough for V2,
// even if everything else would fit V1. The result isn't stored in the document; the caller has to
// assign it before writing.
std::string_view required_drawing_schema(const DrawingDocument& doc) {
  const auto newer_view = [](const View& v) { return v.sheet.has_value() || v.explode.has_value(); };
  const auto newer_dimension = [](const Dimension& d) {
    return d.tolerance.has_value() || d.axis.has_value() || d.kind == DimensionKind::Ordinate;
  };
  const auto newer_annotation = [](const Annotation& a) {
    // Lists the old kinds rather than the new ones, so a kind added to the enum later counts as
    // newer without a change here.
    const bool first_kinds = a.type == AnnotationKind::Note || a.type == AnnotationKind::HoleCallout ||
                             a.type == AnnotationKind::Centerline || a.type == AnnotationKind::CenterMark;
    return !first_kinds || a.sheet.has_value();
  };
  // A source without a kind counts as a part.
  const bool part_source = !doc.source.kind || *doc.source.kind == SourceKind::Part;
  const bool first = doc.sheets.empty() && part_source && std::none_of(doc.views.begin(), doc.views.end(), newer_view) &&
                     std::none_of(doc.dimensions.begin(), doc.dimensions.end(), newer_dimension) &&
                     std::none_of(doc.annotations.begin(), doc.annotations.end(), newer_annotation);
  return first ? kDrawingSchemaV1 : kDrawingSchemaV2;
}

// Reports one point at most, in the order views, dimensions, annotations, and within a view
// position, center, plane point. Absent optional points pass.
std::optional<std::string> find_non_finite_point(const DrawingDocument& doc) {
  if (auto at = first_bad(doc.views, "views", [](const View& v) -> std::optional<std::string_view> {
        if (v.position && !core::all_finite(*v.position)) return "position";
        if (v.center && !core::all_finite(*v.center)) return "center";
        if (v.plane && !core::all_finite(v.plane->point)) return "plane.point";
        return std::nullopt;
      })) {
    return at;
  }
  if (auto at = first_bad(doc.dimensions, "dimensions", [](const Dimension& d) -> std::optional<std::string_view> {
        if (d.position && !core::all_finite(*d.position)) return "position";
        return std::nullopt;
      })) {
    return at;
  }
  return first_bad(doc.annotations, "annotations", [](const Annotation& a) -> std::optional<std::string_view> {
    if (a.position && !core::all_finite(*a.position)) return "position";
    return std::nullopt;
  });
}

std::expected<std::string, std::string> serialize_drawing_file(const DrawingDocument& doc) {
  // Has to come before writing: JSON has no form for NaN or infinity, and write_drawing_document
  // returns nothing that could report one.
  if (auto member = find_non_finite_point(doc)) {
    return std::unexpected(fmt::format("cannot save the drawing: {} is not a finite number (NaN or infinity)", *member));
  }
  std::string out;
  out.reserve(kInitialTextCapacity);
  json::JsonWriter w(out, json::Layout::Pretty);
  write_drawing_document(w, doc);
  return out;
}

void write_drawing_document(json::JsonWriter& w, const DrawingDocument& doc) {
  w.begin_object();
  w.member("schema", std::string_view(doc.schema));
  w.member("name", std::string_view(doc.name));
  write_sheet_def(w.key("sheet"), doc.sheet);
  write_title_block(w.key("titleBlock"), doc.title_block);
  write_source(w, doc.source);
  write_views(w, doc.views);
  write_dimensions(w, doc.dimensions);
  write_annotations(w, doc.annotations);
  // An empty list leaves the member out altogether, in step with required_drawing_schema, where
  // having any sheets calls for V2.
  if (!doc.sheets.empty()) write_sheets(w, doc.sheets);
  w.end_object();
}

// `where` opens the sentence, so it should read as its subject.
std::string invalid_drawing_message(std::string_view where, const json::JsonError& error) {
  return fmt::format("{} is not a valid Lumovessa drawing: {}", where, json::describe_json_error(error));
}

}  // namespace lv::drawing
