#pragma once
// A DXF drawing brought into a part as one new sketch feature: the file's
// 2D geometry becomes the sketch's entities, added to an open part or to a
// new part made for it, through one ordinary part transaction. A failed
// transaction leaves no new part behind.

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/values/command_error.hpp"
#include "core/dxf/sketch_import.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

// The members an import's options may hold, in the order the hint lists
// them.
inline constexpr std::array<std::string_view, 13> kDxfImportFields{
    "path",     "modelId", "featureId", "name", "plane",  "layers",           "units",
    "scale",    "origin",  "tolerance", "text", "points", "constructionLayers"};
inline constexpr std::string_view kDxfImportNotObject = "import_dxf params must be an object";

struct DxfImportOutcome {
  PartTransactionResult transaction;
  std::string model_id;
  std::string sketch_id;
  dxf::DxfSketchImport summary;  // its entities are those of the new sketch
  bool new_part = false;
};

// The options checked and the importer's eight read: not an object, an
// unknown member (in key order) or a member of the wrong JSON type fail as
// `bad_request` ("import_dxf: ..."). `modelId`, `featureId`, `name` and
// `plane` are not read here.
std::expected<dxf::DxfImportOptions, CommandError> read_dxf_import_options(const json::JsonValue& options);

// The sketch name's stem: the path's file name without its extension (a
// name whose only dot leads keeps it), "DXF" when the path names no file.
std::string dxf_file_stem(const std::filesystem::path& path);

// Reads and imports the file, then adds the sketch "DXF {stem}" (id
// `featureId`, or the first free "dxf{n}") on `plane` (default
// {"base": "XY"}) to the part `modelId`, or to a new part named `name` (or
// the stem) when `modelId` is not a string.
std::expected<DxfImportOutcome, CommandError> import_dxf_into_part(LumovessaState& state, std::string_view path,
                                                                   const json::JsonValue& options);

}  // namespace lv::document
