#pragma once
// The furniture of a sheet: title-block cells, scale texts, the content,
// column widths and drawing of bill-of-materials tables, the balloons of a
// view that are placed automatically, and the order of item numbers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/document.hpp"
#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/sheet_context.hpp"
#include "core/drawing/placement.hpp"
#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::layout {

// Three decimals, then trailing zeros and a trailing point removed: 12.5,
// 3, 0.125; -0.0001 gives "-0".
std::string trimmed_number_text(double value);
// "{}:1" for a scale of 1 or more, else "1:{}" with 1 / scale: 1:2, 2:1, 1:3.333.
std::string scale_label(double scale);

// One title-block cell at (x, y): its box, its label and its value, the
// value shrunk by 0.25 mm steps from `value_height` while wider than
// width - 2 and above 1.8 mm.
void push_title_cell(sheet::LayoutBuilder& builder, std::string_view label, std::string_view value, bool bold,
                     double x, double y, double width, double height, double value_height);

// The header texts of the table columns.
std::string_view bom_column_header(BomColumn column);

struct TableRow {
  std::vector<std::string> cells{};
  std::uint64_t level = 0;  // indents the second column by 3 mm per level
  bool bold = false;
};
struct SheetTable {
  std::vector<std::string> headers{};
  std::vector<TableRow> rows{};
};
// The table of a `bom_table` annotation over the chosen structure.
SheetTable build_bom_table(const BillOfMaterials& bom, BomStructure structure, const Annotation& table);
// One width per column: the widest header (bold, 2.5 mm) or cell (3 mm) + 4, at least 10.
std::vector<double> table_column_widths(std::span<const std::string> headers, std::span<const TableRow> rows);
// Draws the table below and left of its top-right corner; returns its box.
SheetRect draw_sheet_table(std::vector<sheet::LayoutItem>& out, std::span<const std::string> headers,
                           std::span<const TableRow> rows, std::span<const double> widths, double right, double top);

// A balloon of a view that has no position, ready to be placed.
struct ViewBalloon {
  std::string id{};
  std::string text{};
  core::Point2 anchor{};
  double radius = 0.0;
};
// The balloons on `sheet_id` naming `view_id` without a position, in
// document order; those without text or anchor are left out.
std::vector<ViewBalloon> view_balloons(const DrawingDocument& doc, std::string_view sheet_id, std::string_view view_id,
                                       const LaidOutView& view, const BillOfMaterials* bom, BomStructure structure);

// Item numbers part by part at ".": numbers by value before other parts,
// then text; a prefix first. 1.2 < 1.10 < 2 < A. Negative, zero, positive.
int compare_item_numbers(std::string_view a, std::string_view b);

}  // namespace lv::drawing::layout
