#pragma once
// The DXF tools: inspect_dxf looks into a file without importing it (its
// bulky preview polylines are counted, not shown); import_dxf turns a file
// into a sketch feature of a part, or of a new part named after the file,
// after checking the arguments whose form the tool knows (path, plane,
// scale, origin). Reading the file is the desktop program's work.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::sketch {

struct InspectDxfArgs {
  std::string path;
  std::optional<std::string> units;
};

// Carries what the client sent; the defaults are the desktop program's.
struct ImportDxfArgs {
  std::string path;
  std::optional<std::string> model_id;
  std::optional<std::string> feature_id;
  std::optional<json::JsonValue> plane;
  std::optional<std::vector<std::string>> layers;
  std::optional<std::string> units;
  std::optional<double> scale;
  std::optional<std::string> origin;
  std::optional<double> tolerance;
  std::optional<bool> text;
};

// {path (resolved), units (when given)}, or the path's refusal.
std::expected<json::JsonObject, control::ControlCallError> inspect_dxf_params(const InspectDxfArgs& args);

// The reply with every fraction rounded and `preview` replaced by the
// number of its polylines (`previewPolylines`); a reply that is no object
// only rounded. Written as reply JSON.
std::string inspection_text(const json::JsonValue& reply);

// The params of `import_dxf` (absent arguments left out), or the first
// refusal in the order path, plane, scale, origin.
std::expected<json::JsonObject, control::ControlCallError> import_dxf_params(const ImportDxfArgs& args);

// The summary of an import: modelId, sketchId, newPart and import (rounded),
// the new sketch's status and message from the report, and the next step.
std::string import_summary_text(const json::JsonValue& reply);

}  // namespace lv::mcp::sketch

namespace lv::mcp::args {

template <>
struct RecordDecl<sketch::InspectDxfArgs> {
  using R = sketch::InspectDxfArgs;
  static constexpr std::string_view name = "InspectDxfArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::sketch::InspectDxfArgs";
  static constexpr std::string_view doc = "Arguments of `inspect_dxf`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::path, "path", "Absolute path of the .dxf file."),
      field(&R::units, "units", "mm, cm, m, in, ft or um. Default: the file's, else mm."));
};

template <>
struct RecordDecl<sketch::ImportDxfArgs> {
  using R = sketch::ImportDxfArgs;
  static constexpr std::string_view name = "ImportDxfArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::sketch::ImportDxfArgs";
  static constexpr std::string_view doc = "Arguments of `import_dxf`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::path, "path", "Absolute path of the .dxf file."),
      field(&R::model_id, "model_id", "The part to add the sketch to. Default: a new part.",
            {.aliases = {"modelId"}}),
      field(&R::feature_id, "feature_id", "The sketch id. Default dxf1, dxf2, ...",
            {.aliases = {"featureId"}}),
      field(&R::plane, "plane",
            "A sketch plane, e.g. {\"base\": \"XY\"} (default) or {\"face\": {\"plane\": \"max_z\"}}.",
            {.types = {"object"}}),
      field(&R::layers, "layers", "Layers to import. Default: every visible layer."),
      field(&R::units, "units", "mm, cm, m, in, ft or um. Default: the file's, else mm."),
      field(&R::scale, "scale", "Extra scale factor. Default 1."),
      field(&R::origin, "origin",
            "file: the DXF origin at the sketch origin (default); center: the drawing centred; min: its lower-left "
            "corner at the origin."),
      field(&R::tolerance, "tolerance",
            "Ends closer than this are joined, mm. Default 1e-5 × the drawing's size, at least 0.001."),
      field(&R::text, "text", "Import text. Default true."));
};

}  // namespace lv::mcp::args
