/*
 * Produces title-block cells and bill-of-materials tables, collects a view's unplaced balloons and
 * orders item numbers. A table passes through three steps: build_bom_table turns rows into text
 * cells, table_column_widths measures them, and draw_sheet_table draws them with those widths. The
 * last two share the inset, text height and indent constants, so a change to one side must be
 * matched in the other or text will no longer fit its column. Coordinates grow upwards, so tables
 * are laid out by subtracting from their top edge.
 */
#include "core/drawing/layout/title_cells.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/drawing/layout/balloons.hpp"
#include "core/drawing/layout/layout_support.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::drawing::layout {

namespace {

using sheet::SheetLayer;
using sheet::TextAnchor;

constexpr double kTitleLabelHeight = 1.8;
constexpr double kShrinkStep = 0.25;
constexpr double kHeaderHeight = 2.5;
constexpr double kCellHeight = 3.0;
// Twice kCellInset: the measured text gets 2 on its left and 2 on its right.
constexpr double kColumnPadding = 4.0;
constexpr double kMinColumnWidth = 10.0;
constexpr double kIndentPerLevel = 3.0;
constexpr double kRowHeight = 6.0;
// Height of a text baseline above the bottom of its row.
constexpr double kBaselineRise = 1.8;
constexpr double kCellInset = 2.0;
constexpr double kTitleBalloonFraction = 0.5;

// The digits of an unsigned decimal part (an optional "+" before them),
// leading zeros removed; none when the part is not such a number.
std::optional<std::string_view> number_digits(std::string_view part) {
  part = core::trim_ascii_space(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Zero yields an empty view, which is still a number and differs from nullopt. "+007" gives "7",
  // while "-3" and a lone "+" give nullopt. The result points into the caller's text.
  const auto first = part.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : part.substr(first);
}

// string_view::compare promises just the sign of its result, so it is reduced to -1, 0 or 1 here.
int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Decides right alignment, so item numbers such as "1.2" count as numeric while "-5" does not. An
// empty cell would pass as well; draw_sheet_table skips those first.
bool numeric_cell(std::string_view cell) {
  return std::all_of(cell.begin(), cell.end(), [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; });
}

}  // namespace

std::string trimmed_number_text(double value) {
  std::string text = core::format_fixed(value, 3);
  // Zeros are stripped only after a point has been found; otherwise a text like "100" would shrink
  // to "1".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string scale_label(double scale) {
  // The larger side of the ratio is written out, so 0.5 becomes "1:2" through 1 / 0.5, and exactly
  // 1 becomes "1:1".
  if (scale >= 1.0) return trimmed_number_text(scale) + ":1";
  return "1:" + trimmed_number_text(1.0 / scale);
}

void push_title_cell(sheet::LayoutBuilder& b, std::string_view label, std::string_view value, bool bold, double x,
                     double y, double width, double height, double value_height) {
  // (x, y) is the lower left corner: the label hangs from the top edge and the value sits 1.6
  // above the bottom one.
  b.push_item(sheet::SheetPolyline{{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}, true},
              SheetLayer::Title);
  b.push_item(sheet::SheetText{{x + 1.0, y + height - 2.3}, kTitleLabelHeight, std::string(label), TextAnchor::Start, 0.0,
                               false},
              SheetLayer::Text);
  // An empty value still leaves the box and its label.
  if (value.empty()) return;
  // The height is tested before each step, so the last step can land just below the label height:
  // a long value starting at 3.0 ends at 1.75. Text that is still too wide then is drawn as it is,
  // without being cut.
  double t = value_height;
  while (t > kTitleLabelHeight && sheet::text_width(value, t, bold) > width - 2.0) t -= kShrinkStep;
  b.push_item(sheet::SheetText{{x + 1.5, y + 1.6}, t, std::string(value), TextAnchor::Start, 0.0, bold},
              SheetLayer::Text);
}

std::string_view bom_column_header(BomColumn column) {
  switch (column) {
    case BomColumn::Item: return "ITEM";
    case BomColumn::Name: return "NAME";
    case BomColumn::Quantity: return "QTY";
    case BomColumn::File: return "FILE";
    case BomColumn::Volume: return "VOLUME mm³";
    case BomColumn::Mass: return "MASS g";
    case BomColumn::Material: return "MATERIAL";
  }
  // Reached just for a value outside the enumerators.
  return "";
}

SheetTable build_bom_table(const BillOfMaterials& bom, BomStructure structure, const Annotation& table) {
  std::vector<BomColumn> columns = table.columns;
  // An annotation that names no columns gets these three.
  if (columns.empty()) columns = {BomColumn::Item, BomColumn::Name, BomColumn::Quantity};
  SheetTable out;
  for (const BomColumn c : columns) out.headers.emplace_back(bom_column_header(c));
  for (const auto& row : bom.rows(structure)) {
    TableRow r{.level = row.level, .bold = false};
    // Each column pushes exactly one cell, empty when the row lacks the value, so that cells stay
    // aligned with the headers.
    for (const BomColumn c : columns) {
      switch (c) {
        case BomColumn::Item: r.cells.push_back(row.number); break;
        case BomColumn::Name: r.cells.push_back(row.name); break;
        case BomColumn::Quantity: r.cells.push_back(fmt::format("{}", row.quantity)); break;
        case BomColumn::File: r.cells.push_back(row.path.value_or("")); break;
        case BomColumn::Volume:
          r.cells.push_back(row.volume ? sheet::format_number(*row.volume, 0) : std::string());
          break;
        case BomColumn::Mass: {
          std::optional<double> mass;
          // A density on the table overrides the row's own mass, even when the row has no volume
          // and the cell therefore stays blank. Volume is in mm³ and mass in g, so the density is
          // in g/cm³ and the division by 1000 converts: 8000 mm³ at 7.85 gives 62.8.
          if (table.density) {
            if (row.volume) mass = *row.volume * *table.density / 1000.0;
          } else {
            mass = row.mass;
          }
          r.cells.push_back(mass ? sheet::format_number(*mass, 1) : std::string());
          break;
        }
        case BomColumn::Material: r.cells.push_back(row.material.value_or("")); break;
      }
    }
    out.rows.push_back(std::move(r));
  }
  return out;
}

std::vector<double> table_column_widths(std::span<const std::string> headers, std::span<const TableRow> rows) {
  std::vector<double> widths;
  widths.reserve(headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) {
    double w = sheet::text_width(headers[i], kHeaderHeight, true) + kColumnPadding;
    for (const auto& row : rows) {
      // Rows may have fewer cells than there are headers.
      if (i >= row.cells.size()) continue;
      // The indent belongs to the second column by position, whatever that column holds;
      // draw_sheet_table uses the same rule.
      const double indent = i == 1 ? static_cast<double>(row.level) * kIndentPerLevel : 0.0;
      const double cw = indent + sheet::text_width(row.cells[i], kCellHeight, row.bold) + kColumnPadding;
      if (!std::isnan(cw)) w = std::max(w, cw);
    }
    widths.push_back(std::max(w, kMinColumnWidth));
  }
  return widths;
}

SheetRect draw_sheet_table(std::vector<sheet::LayoutItem>& out, std::span<const std::string> headers,
                           std::span<const TableRow> rows, std::span<const double> widths, double right, double top) {
  double total = 0.0;
  for (const double w : widths) total += w;
  // The header takes one more row height than the data: with 2 rows and top 100, the bottom is at
  // 82.
  const double n = static_cast<double>(rows.size());
  const double left = right - total;
  const double bottom = top - kRowHeight * (n + 1.0);
  add_item(out, sheet::SheetPolyline{{{left, bottom}, {right, bottom}, {right, top}, {left, top}}, true},
                 SheetLayer::Title);
  // Without columns the table has no width, so left equals right. It returns here because the code
  // below draws a first header unconditionally.
  if (widths.empty()) {
    for (std::size_t r = 1; r <= rows.size(); ++r) {
      const double y = top - kRowHeight * static_cast<double>(r);
      add_item(out, sheet::SheetLine{{left, y}, {right, y}}, SheetLayer::Title);
    }
    return {left, bottom, right, top};
  }
  const double header_y = top - kRowHeight + kBaselineRise;
  // Gives empty text where there are more widths than headers.
  const auto header = [&](std::size_t k) { return k < headers.size() ? std::string_view(headers[k]) : std::string_view{}; };
  // The first header is drawn apart from the loop, as the frame already supplies its left line.
  sheet::push_layout_text(out, {left + kCellInset, header_y}, header(0), TextAnchor::Start, true, kHeaderHeight);
  // Holds one entry more than widths, so edges[c] and edges[c + 1] are the left and right sides of
  // column c.
  std::vector<double> edges{left};
  for (std::size_t k = 0; k < widths.size(); ++k) edges.push_back(edges.back() + widths[k]);
  for (std::size_t k = 1; k < widths.size(); ++k) {
    const double x = edges[k];
    add_item(out, sheet::SheetLine{{x, bottom}, {x, top}}, SheetLayer::Title);
    sheet::push_layout_text(out, {x + kCellInset, header_y}, header(k), TextAnchor::Start, true, kHeaderHeight);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The line above row r; the bottom of the last row is the frame itself. With top 100, row 0
    // has its line at 94 and its baseline at 100 - 12 + 1.8 = 89.8.
    const double rule_y = top - kRowHeight * static_cast<double>(r + 1);
    add_item(out, sheet::SheetLine{{left, rule_y}, {right, rule_y}}, SheetLayer::Title);
    const double y = top - kRowHeight * static_cast<double>(r + 2) + kBaselineRise;
    const auto& row = rows[r];
    for (std::size_t c = 0; c < widths.size() && c < row.cells.size(); ++c) {
      const std::string& cell = row.cells[c];
      if (cell.empty()) continue;
      if (numeric_cell(cell)) {
        // Numbers end at the right side of the column and ignore the row's indent.
        sheet::push_layout_text(out, {edges[c + 1] - kCellInset, y}, cell, TextAnchor::End, row.bold, kCellHeight);
      } else {
        const double indent = c == 1 ? static_cast<double>(row.level) * kIndentPerLevel : 0.0;
        sheet::push_layout_text(out, {edges[c] + kCellInset + indent, y}, cell, TextAnchor::Start, row.bold,
                                kCellHeight);
      }
    }
  }
  return {left, bottom, right, top};
}

std::vector<ViewBalloon> view_balloons(const DrawingDocument& doc, std::string_view sheet_id, std::string_view view_id,
                                       const LaidOutView& view, const BillOfMaterials* bom, BomStructure structure) {
  std::vector<ViewBalloon> out;
  for (const auto& a : doc.annotations) {
    // Balloons without an id are passed over along with those that already have a position.
    if (a.type != AnnotationKind::Balloon || a.position || a.id.empty()) continue;
    if (!a.view || *a.view != view_id || annotation_sheet_id(doc, a) != sheet_id) continue;
    if (a.refs.empty()) continue;
    auto text = balloon_text(bom, structure, a);
    if (!text) continue;
    // Only the first reference decides where the balloon points.
    const auto anchor = anchor_on_sheet(view, a.refs.front(), kTitleBalloonFraction);
    if (!anchor) continue;
    // Must be computed before the text is moved into the result on the next line.
    const double radius = balloon_radius(*text);
    out.push_back({a.id, std::move(*text), anchor->point, radius});
  }
  return out;
}

// Each pass compares the parts before the first "." and then drops them. For 1.2 and 1.10 the
// first parts tie, then "2" has fewer digits than "10", giving -1. Zero comes back only for
// identical texts, so differently written numbers still have a fixed order.
int compare_item_numbers(std::string_view a, std::string_view b) {
  while (true) {
    if (a.empty() && b.empty()) return 0;
    const auto da = a.find('.');
    const auto db = b.find('.');
    const std::string_view pa = a.substr(0, da);
    const std::string_view pb = b.substr(0, db);
    const auto na = number_digits(pa);
    const auto nb = number_digits(pb);
    int c = 0;
    if (na && nb) {
      // Compare by value without converting: fewer digits is smaller.
      c = na->size() != nb->size() ? (na->size() < nb->size() ? -1 : 1) : sign_of(na->compare(*nb));
    } else if (na) {
      c = -1;
    } else if (nb) {
      c = 1;
    }
    // Settles parts of equal value but different spelling, such as "01" before "1", and pairs
    // where neither part is a number.
    if (c == 0) c = sign_of(pa.compare(pb));
    if (c != 0) return c;
    const bool more_a = da != std::string_view::npos;
    const bool more_b = db != std::string_view::npos;
    // All parts so far were equal, so the text that has run out goes first: 1 before 1.1.
    if (!more_a || !more_b) {
      if (more_a == more_b) return 0;
      return more_a ? 1 : -1;
    }
    a = a.substr(da + 1);
    b = b.substr(db + 1);
  }
}

}  // namespace lv::drawing::layout
