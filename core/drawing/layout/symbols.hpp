#pragma once
// Symbols of geometric tolerancing: feature control frames (cells, datum
// references, characteristic glyphs, material modifiers), datum feature
// symbols and surface texture symbols, drawn into a scratch list.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/annotation_records.hpp"
#include "core/drawing/datum_refs.hpp"
#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

// The height of a feature control frame and the width of its symbol cell, mm.
inline constexpr double kFrameHeight = 7.0;
inline constexpr double kSymbolCellWidth = 7.0;

// "Ø{}" or "{}" with the tolerance (0 when absent) at three decimals.
std::string fcf_tolerance_text(const Annotation& frame);
double tolerance_cell_width(const Annotation& frame);
double datum_cell_width(std::string_view datum);
// The whole frame: symbol cell, tolerance cell and one cell per datum.
double feature_control_frame_width(const Annotation& frame);


// A circled M or L whose circle starts at x, on the text baseline.
void draw_material_modifier(std::vector<sheet::LayoutItem>& out, MaterialModifier modifier, double x,
                            double baseline);
// The frame with its lower-left corner at `corner`.
void draw_feature_control_frame(std::vector<sheet::LayoutItem>& out, const Annotation& frame, core::Point2 corner);

// A framed datum letter centred on `label`, tied to the feature at `anchor`
// (edge direction `direction`) by a filled triangle and a line.
void draw_datum_symbol(std::vector<sheet::LayoutItem>& out, std::string_view text, core::Point2 label,
                       core::Point2 anchor, core::Vector2 direction);
// The surface texture symbol with its root at `root` and an optional
// requirement text.
void draw_surface_symbol(std::vector<sheet::LayoutItem>& out, core::Point2 root, SurfaceFinishProcess process,
                         std::string_view text);

}  // namespace lv::drawing::layout
