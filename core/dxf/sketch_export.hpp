#pragma once
// A sketch written as an ASCII DXF file of release 12 in millimetres: lines,
// arcs, circles and points exactly, every other curve flattened into 2D
// polylines, normal geometry on the layer "SKETCH" and construction
// geometry on "CONSTRUCTION"; the sketch's ready-made profiles too.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "core/document/values/export_result.hpp"
#include "core/part/document.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/path.hpp"

namespace lv::dxf {

// A real value as the file writes it: rounded to six decimals (halves away
// from zero), then the shortest decimal without exponent; "0" for zero of
// either sign. Nothing for a value that is not finite.
std::optional<std::string> dxf_real_text(double value);

// The profile loops as entities "p1", "p2", ...: a circle, or per step a
// line, a counter-clockwise arc (a line where the three points are in one
// line) or a cubic control spline.
std::vector<part::SketchEntity> sketch_profile_entities(const std::vector<part::ProfileLoop>& loops);

// The whole file for the entities; fails with `bad_request` naming the
// entity that holds a number that is not finite.
std::expected<std::string, document::CommandError> sketch_dxf_text(const std::vector<part::SketchEntity>& entities);

// The sketch feature `sketch_id` of the part solved, its profiles added,
// written to `path` (".dxf" added unless the name carries it).
std::expected<document::ExportResult, document::CommandError> export_sketch_dxf(const part::PartDocument& part,
                                                                                std::string_view sketch_id,
                                                                                const std::filesystem::path& path);

}  // namespace lv::dxf
