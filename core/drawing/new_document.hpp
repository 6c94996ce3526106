#pragma once
// The first document of a new drawing, built from the caller's options and
// its source model's name, file, kind and material: name, source reference,
// title block, sheet settings and title block patches, the views named or
// given (ids v1, v2, ... for those without one) and, for an assembly, a bill
// of materials table; validated. Layout and generated content come later.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/drawing/document.hpp"
#include "kernel/json/value.hpp"

namespace lv::drawing {

// The arguments of new_drawing; a JSON null counts as absent.
struct NewDrawingRequest {
  std::string source{};                          // a model id or a file path
  std::optional<std::string> name{};             // blank: "{source name} drawing"
  std::optional<json::JsonValue> sheet{};        // a sheet settings patch
  std::optional<json::JsonValue> views{};        // names or view objects; absent: front, top, right, iso
  std::optional<json::JsonValue> title_block{};  // a title block patch
  std::optional<bool> auto_dimension{};          // absent: true
  std::optional<bool> bom_table{};               // assemblies; absent: true
  std::optional<bool> balloons{};                // assemblies; absent: true
};

// What the new drawing takes from its source model.
struct NewDrawingSource {
  std::string name{};
  std::string reference{};  // the model's file, else its id
  SourceKind kind = SourceKind::Part;
  std::string material{};  // the title block's material unless the request's title block sets it
};

struct NewDocument {
  DrawingDocument document{};
  bool sized = false;  // the sheet patch named a paper size
};

// The document before layout; the failure is the message of a bad request
// ("sheet: ...", "titleBlock: ...", the views' and validation's messages).
// `date` is the title block's date.
std::expected<NewDocument, std::string> build_new_drawing(const NewDrawingRequest& request,
                                                          const NewDrawingSource& source, std::string_view date);

}  // namespace lv::drawing
