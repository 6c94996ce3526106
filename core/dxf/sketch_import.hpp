#pragma once
// A DXF drawing imported as the entities of one sketch: units decided,
// layers filtered, scaled to millimetres, moved to the requested origin,
// duplicates and zero-length curves removed, end points welded so that
// outlines close, and one sketch entity per remaining shape.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dxf/drawing.hpp"
#include "core/part/sketch/entity.hpp"
#include "kernel/json/writer.hpp"

namespace lv::dxf {

struct DxfImportOptions {
  std::optional<double> scale;
  std::optional<double> tolerance;  // millimetres
  std::optional<std::vector<std::string>> layers;
  std::optional<std::string> units;
  std::optional<std::string> origin;  // "file", "center" or "min"
  std::optional<std::vector<std::string>> construction_layers;
  std::optional<bool> text;
  std::optional<bool> points;
};

struct DxfSketchImport {
  std::vector<part::SketchEntity> entities;  // curves, then points and texts
  std::string units;
  std::vector<std::string> warnings;
  double scale_to_mm = 1.0;
  DxfCounts counts;
  DxfCounts skipped;
  std::uint64_t merged_points = 0;
  std::uint64_t duplicates = 0;
};

// The import of a file's bytes, or the message of the first failure.
std::expected<DxfSketchImport, std::string> import_dxf_sketch(std::span<const std::uint8_t> bytes,
                                                              const DxfImportOptions& options);

// The report object: "entities" (the count), "units", "scaleToMm", "counts",
// "skipped" (when not empty), "mergedPoints", "duplicates", "warnings" (when
// not empty).
void write_dxf_import_report(json::JsonWriter& w, const DxfSketchImport& result);

}  // namespace lv::dxf
