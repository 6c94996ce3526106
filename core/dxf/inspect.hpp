#pragma once
// Inspecting a DXF file without importing it: units and version, layers
// with their shape counts, shape counts by kind, what cannot be imported,
// extents in millimetres, warnings and a light preview of polylines.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "core/dxf/drawing.hpp"
#include "kernel/json/writer.hpp"

namespace lv::dxf {

struct DxfLayerSummary {
  std::string name;
  std::uint64_t entities = 0;
  std::optional<std::int64_t> color;
  bool frozen = false;
  bool off = false;
  friend bool operator==(const DxfLayerSummary&, const DxfLayerSummary&) = default;
};

struct DxfPreviewPath {
  std::string layer;
  std::vector<part::Vec2> points;  // millimetres
};

struct DxfInspection {
  std::optional<std::string> version;
  bool binary = false;
  std::optional<std::string> units;  // the unit the file declares
  std::vector<DxfLayerSummary> layers;
  DxfCounts counts;
  DxfCounts skipped;
  std::optional<std::array<part::Vec2, 2>> extents;  // min and max corner
  std::vector<std::string> warnings;
  std::vector<DxfPreviewPath> preview;
};

// Points the preview holds at most.
inline constexpr std::size_t kDxfPreviewBudget = 50000;

// "line", "circle" or "arc", "ellipse" or "elliptical_arc", "spline",
// "point", "text".
std::string_view dxf_shape_kind_name(const DxfShape& shape);

// The layer table's entries with their shape counts, then the layers that
// only shapes name, in byte order.
std::vector<DxfLayerSummary> summarize_dxf_layers(const DxfDrawing& drawing);

// The inspection of a file's bytes; `units` overrides the file's unit and
// `scale` multiplies it.
std::expected<DxfInspection, document::CommandError> inspect_dxf_bytes(std::span<const std::uint8_t> bytes,
                                                                       std::optional<std::string_view> units,
                                                                       std::optional<double> scale);

// Reads the file, then inspects it.
std::expected<DxfInspection, document::CommandError> inspect_dxf_core(const std::filesystem::path& path,
                                                                      std::optional<std::string_view> units,
                                                                      std::optional<double> scale);

// The JSON object of an inspection: "version", "binary", "units", "layers",
// "counts", "skipped", "extents", "warnings", "preview" in that order, the
// optional ones only when present (non-finite numbers as null).
void write_dxf_inspection(json::JsonWriter& w, const DxfInspection& inspection);
std::string dxf_inspection_json(const DxfInspection& inspection);

}  // namespace lv::dxf
