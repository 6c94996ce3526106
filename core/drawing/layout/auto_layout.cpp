/*
 * Gives positions to the first sheet's views that lack one, and a scale to the drawing if neither
 * it nor its first sheet has one. Views are sorted into grid cells, isometric views and free
 * views; the grid's column widths and row heights then decide the scale, and the scale decides the
 * cell centres. Free views come last, since they are placed around what the document already
 * holds. Views with a position are left alone and take no part in the grid.
 */
#include "core/drawing/layout/auto_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/drawing/lookups.hpp"

namespace lv::drawing::layout {
namespace {

using Cell = std::pair<int, int>;  // column (+ right), row (+ up)

// Must stay in descending order: the search takes the first entry that is not above the fit.
constexpr std::array<double, 17> kStandardScales{10,   5,    2,    1,     0.5,   0.4,   0.25,   0.2,   0.1,
                                                 0.05, 0.04, 0.02, 0.01,  0.005, 0.002, 0.001, 0.0005};
constexpr double kAreaLeft = 32.0;
constexpr double kAreaBottom = 72.0;
constexpr double kAreaTop = 32.0;
constexpr double kAreaRight = 32.0;
// Floor for the divisors below, so a grid whose views have no extent does not divide by zero.
constexpr double kSmallestSum = 1e-9;
constexpr double kSmallestScale = 1e-6;

// The two projection methods mirror each other about the front view, so left and right swap, as do
// top and bottom. Back stays at column 2 in both.
std::optional<Cell> grid_cell(ViewOrientation o, bool first_angle) {
  switch (o) {
    case ViewOrientation::Front: return Cell{0, 0};
    case ViewOrientation::Back: return Cell{2, 0};
    case ViewOrientation::Left: return first_angle ? Cell{1, 0} : Cell{-1, 0};
    case ViewOrientation::Right: return first_angle ? Cell{-1, 0} : Cell{1, 0};
    case ViewOrientation::Top: return first_angle ? Cell{0, -1} : Cell{0, 1};
    case ViewOrientation::Bottom: return first_angle ? Cell{0, 1} : Cell{0, -1};
    case ViewOrientation::Iso: break;
  }
  return std::nullopt;
}

// The paper of the first sheet: its own size and orientation where its
// entry sets them, else the drawing's.
SheetSize first_sheet_size(const DrawingDocument& doc) {
  PaperSize size = doc.sheet.size;
  SheetOrientation orientation = doc.sheet.orientation;
  if (!doc.sheets.empty()) {
    if (doc.sheets.front().size) size = *doc.sheets.front().size;
    if (doc.sheets.front().orientation) orientation = *doc.sheets.front().orientation;
  }
  return sheet_size(size, orientation);
}

// Centres of the columns (or rows) from `start`, empty ones taking no room.
std::map<int, double> centres(const std::map<int, double>& extents, double start, double scale) {
  std::map<int, double> out;
  double at = start;
  for (const auto& [index, extent] : extents) {
    if (extent > 0) {
      out[index] = at + extent * scale / 2;
      at += extent * scale + kGridGap;
    } else {
      out[index] = at;
    }
  }
  return out;
}

}  // namespace

void auto_layout_views(DrawingDocument& doc, const SceneLookup& scene_of, double reserve) {
  const std::string first_sheet = sheet_ids(doc.sheets).front();
  const bool first_angle = doc.sheet.projection == ProjectionMethod::FirstAngle;
  std::vector<std::pair<std::size_t, Cell>> grid;
  std::vector<std::size_t> isos;
  std::vector<std::size_t> free;
  const auto held = [&](Cell c) {
    return std::any_of(grid.begin(), grid.end(), [&](const auto& g) { return g.second == c; });
  };
  for (std::size_t i = 0; i < doc.views.size(); ++i) {
    const View& v = doc.views[i];
    if (v.position || view_sheet_id(doc.sheets, v) != first_sheet) continue;
    if (v.type != ViewKind::Standard || !v.orientation) {
      free.push_back(i);
    } else if (*v.orientation == ViewOrientation::Iso) {
      // Isometric views wait until the loop ends, so their corners are chosen once the
      // orthographic cells are known.
      isos.push_back(i);
    } else if (const auto cell = grid_cell(*v.orientation, first_angle); cell && !held(*cell)) {
      grid.emplace_back(i, *cell);
    } else {
      // A second view of the same orientation finds its cell held and is placed freely instead.
      free.push_back(i);
    }
  }
  const std::array<Cell, 4> iso_first{Cell{-1, -1}, Cell{1, -1}, Cell{1, 1}, Cell{-1, 1}};
  const std::array<Cell, 4> iso_third{Cell{1, 1}, Cell{-1, 1}, Cell{1, -1}, Cell{-1, -1}};
  for (const std::size_t i : isos) {
    std::optional<Cell> chosen;
    for (const Cell& c : first_angle ? iso_first : iso_third) {
      if (!held(c)) {
        chosen = c;
        break;
      }
    }
    // Tried only when the four corners are taken. The last resort, cell (3, 1), is not checked, so
    // from the eighth isometric view on they share it.
    for (const Cell& c : {Cell{2, 1}, Cell{2, -1}, Cell{3, 0}}) {
      if (!chosen && !held(c)) chosen = c;
    }
    grid.emplace_back(i, chosen.value_or(Cell{3, 1}));
  }
  // Returns before a scale is chosen, so a drawing with nothing to place is left unchanged.
  if (grid.empty() && free.empty()) return;

  const ViewSizeFn size_of = view_size_fn(doc, scene_of);
  std::map<int, double> widths;
  std::map<int, double> heights;
  if (grid.empty()) {
    widths[0] = 0;
    heights[0] = 0;
  } else {
    int c0 = grid.front().second.first, c1 = c0, r0 = grid.front().second.second, r1 = r0;
    for (const auto& [i, cell] : grid) {
      c0 = std::min(c0, cell.first);
      c1 = std::max(c1, cell.first);
      r0 = std::min(r0, cell.second);
      r1 = std::max(r1, cell.second);
    }
    // Columns and rows between used ones get extent 0, which counts neither as room nor as a gap.
    for (int c = c0; c <= c1; ++c) widths[c] = 0;
    for (int r = r0; r <= r1; ++r) heights[r] = 0;
    for (const auto& [i, cell] : grid) {
      const ViewSize s = size_of(doc.views[i]);
      widths[cell.first] = std::max(widths[cell.first], s.width);
      heights[cell.second] = std::max(heights[cell.second], s.height);
    }
  }
  const auto occupied = [](const std::map<int, double>& m) {
    return static_cast<int>(std::count_if(m.begin(), m.end(), [](const auto& e) { return e.second > 0; }));
  };
  const auto sum = [](const std::map<int, double>& m) {
    double s = 0;
    for (const auto& e : m) s += e.second;
    return s;
  };
  const SheetSize paper = first_sheet_size(doc);
  const double cg = std::max(occupied(widths) - 1, 0);
  const double rg = std::max(occupied(heights) - 1, 0);
  const double sw = sum(widths);
  const double sh = sum(heights);
  const double aw = paper.width - kAreaLeft - kAreaRight - std::max(reserve, 0.0);
  const double ah = paper.height - kAreaBottom - kAreaTop;
  // Solves extent * scale + gaps = room for each axis and takes the tighter one. Widths summing to
  // 200 in three columns with 356 mm of room give (356 - 56) / 200 = 1.5, so the standard scale 1
  // is chosen if the height allows it.
  const double fit =
      std::min((aw - kGridGap * cg) / std::max(sw, kSmallestSum), (ah - kGridGap * rg) / std::max(sh, kSmallestSum));

  std::optional<double> scale;
  // The first sheet's own scale wins over the drawing's, and a given scale is used even if the
  // grid does not fit.
  if (!doc.sheets.empty() && doc.sheets.front().scale) scale = doc.sheets.front().scale;
  if (!scale) scale = doc.sheet.scale;
  if (!scale) {
    // Used when the fit is below the smallest standard scale; the floor keeps the scale positive
    // even when the gaps alone exceed the room.
    double s = std::max(fit, kSmallestScale);
    for (const double standard : kStandardScales) {
      if (standard <= fit) {
        s = standard;
        break;
      }
    }
    doc.sheet.scale = s;
    scale = s;
  }
  const double s = *scale;
  // Half of the spare room goes before the grid to centre it. A grid too large for the area has no
  // spare room and starts at the left and bottom margins.
  const auto columns = centres(widths, kAreaLeft + std::max(aw - (sw * s + kGridGap * cg), 0.0) / 2, s);
  const auto rows = centres(heights, kAreaBottom + std::max(ah - (sh * s + kGridGap * rg), 0.0) / 2, s);
  for (const auto& [i, cell] : grid) {
    doc.views[i].position = round_sheet_point({columns.at(cell.first), rows.at(cell.second)});
  }
  for (const std::size_t i : free) {
    // Each position is stored before the next call, so the document passed in holds the grid and
    // the free views placed so far.
    const core::Point2 p = place_view(doc, i, size_of);
    doc.views[i].position = round_sheet_point(p);
  }
}

}  // namespace lv::drawing::layout
