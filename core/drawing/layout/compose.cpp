/*
 * Builds one sheet by passing a single Composer through a fixed chain of stages, which append
 * their items to its builder. The settings of the sheet are resolved first, because the frame, the
 * title block and the occupancy map need its size. Between stages, occupy_new_items copies
 * whatever was added since the last call into the occupancy map, tagged with an owner, and
 * label_clear and leader_clear test later labels against that map. Views come before dimensions
 * and dimensions before annotations, as the later stages look up what the earlier ones drew. The
 * finished items move into the layout only at the end.
 */
#include "core/drawing/layout/compose.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/drawing/layout/composer.hpp"
#include "core/drawing/layout/dimension_labels.hpp"
#include "core/drawing/layout/title_cells.hpp"
#include "core/drawing/lookups.hpp"

namespace lv::drawing::layout {

namespace {

using sheet::SheetLayer;
using sheet::TextAnchor;

constexpr double kFrameInset = 10.0;
constexpr double kTrimInset = 5.0;
constexpr double kZoneSize = 50.0;
// Keeps the zone count at two or more on a tiny sheet, so the divisions by it in compose_frame
// hold.
constexpr double kMinZones = 2.0;
constexpr double kZoneTextHeight = 2.5;
constexpr double kTitleBlockWidth = 180.0;
constexpr double kTitleBlockHeight = 40.0;
// The block width plus the 10 mm frame inset, so the block ends on the border: on a 420 mm wide
// sheet it runs from 230 to 410.
constexpr double kTitleBlockRightGap = 190.0;

void line(sheet::LayoutBuilder& b, double x0, double y0, double x1, double y1, SheetLayer layer) {
  b.push_item(sheet::SheetLine{{x0, y0}, {x1, y1}}, layer);
}
void text(sheet::LayoutBuilder& b, double x, double y, std::string s, double h, TextAnchor anchor, bool bold = false) {
  b.push_item(sheet::SheetText{{x, y}, h, std::move(s), anchor, 0.0, bold}, SheetLayer::Text);
}
void rect(sheet::LayoutBuilder& b, double x0, double y0, double x1, double y1, SheetLayer layer) {
  b.push_item(sheet::SheetPolyline{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true}, layer);
}

// Rounds to the nearest whole number of 50 mm zones. A length of 420 gives 400 / 50 = 8, and 297
// gives 277 / 50 = 5.54, so 6.
double zone_count(double length) { return std::max(std::round((length - 2.0 * kFrameInset) / kZoneSize), kMinZones); }

}  // namespace

// The index counts the views drawn on this sheet, not those of the document. A view that is
// unknown or on another sheet gives none.
std::optional<std::size_t> Composer::drawn_index(std::string_view view_id) const {
  for (std::size_t i = 0; i < layout.views.size(); ++i) {
    if (layout.views[i].id == view_id) return i;
  }
  return std::nullopt;
}

SheetRect Composer::view_box(std::size_t i) const {
  const auto& v = layout.views[i];
  return {v.min.x, v.min.y, v.max.x, v.max.y};
}

LaidOutView Composer::laid_out(std::size_t i) const {
  const ViewPlacement& p = placement(i);
  return {p.projection->edges, p.placement, p.origin, p.scale};
}

// Null when no label was recorded for the dimension. The pointer leads into label_anchors, so
// don't hold it across changes to that container.
const LabelAnchor* Composer::label_anchor(std::string_view dimension_id) const {
  for (const auto& [id, anchor] : label_anchors) {
    if (id == dimension_id) return &anchor;
  }
  return nullptr;
}

bool Composer::on_sheet(const View& view) const { return view_sheet_id(doc.sheets, view) == sheet_id; }

// Has to run after a stage has pushed its items and before the next one searches for free places,
// otherwise that search doesn't see them. Items already entered are skipped by means of
// occupied_items, so a second call in a row adds nothing.
void Composer::occupy_new_items() {
  const auto& items = builder.items;
  std::size_t i = occupied_items;
  while (i < items.size()) {
    // A run of items with the same tags goes in under one owner.
    std::size_t j = i + 1;
    while (j < items.size() && items[j].dim == items[i].dim && items[j].ann == items[i].ann &&
           items[j].view == items[i].view) {
      ++j;
    }
    const auto& first = items[i];
    const auto run = std::span(items).subspan(i, j - i);
    // The dimension tag wins over the annotation tag. A feature control frame attached to a
    // dimension carries both and is entered under the dimension's owner.
    if (first.dim) {
      occupied.add_items(run, dimension_owner(*first.dim));
    } else if (first.ann) {
      occupied.add_items(run, annotation_owner(*first.ann));
    } else if (first.view) {
      occupied.add_view_items(items, i, j, view_owner(*first.view));
    } else {
      // Untagged items, such as the frame and the title block, go in under owner 0.
      occupied.add_items(run, 0);
    }
    i = j;
  }
  occupied_items = items.size();
}

bool Composer::label_clear(const SheetRect& box, OwnerId owner) const {
  const double lo = kFrameInset + kLabelAir;
  // Written as a negated "inside" test, so a box with a NaN coordinate is refused as well.
  if (!(box.x0 >= lo && box.y0 >= lo && box.x1 <= width - lo && box.y1 <= height - lo)) return false;
  return occupied.box_free(box, owner, kLabelAir);
}

// Tests the label box, then the leader from the rim to the knee, then the landing. The home view
// is passed for the two segments only; the box gets no such exception.
bool Composer::leader_clear(core::Point2 knee, core::Point2 centre, double radius, double w, double below, double above,
                            OwnerId owner, OwnerId home_view) const {
  const auto shape = leader_label_shape(knee, centre, radius, w, below, above);
  return label_clear(shape.box, owner) && occupied.segment_free(shape.rim, knee, owner, home_view) &&
         occupied.segment_free(knee, shape.landing, owner, home_view);
}

// Only records the overlap. Nothing is moved or dropped here, and the caller still draws the label
// at its fallback place.
void Composer::warn_overlap(std::string_view kind, std::string_view id, std::string_view label) {
  layout.warnings.push_back(
      fmt::format("{} {}: label '{}' overlaps other items; no free place was found", kind, id, label));
}

void compose_frame(Composer& c) {
  auto& b = c.builder;
  const double w = c.width;
  const double h = c.height;
  rect(b, kFrameInset, kFrameInset, w - kFrameInset, h - kFrameInset, SheetLayer::Border);
  rect(b, kTrimInset, kTrimInset, w - kTrimInset, h - kTrimInset, SheetLayer::Title);
  const double nc = zone_count(w);
  const double nr = zone_count(h);
  // The zones stretch or shrink to fill the frame exactly: 277 mm in 6 rows makes each about 46.2
  // mm high.
  const double zw = (w - 2.0 * kFrameInset) / nc;
  const double zh = (h - 2.0 * kFrameInset) / nr;
  const int columns = static_cast<int>(nc);
  const int rows = static_cast<int>(nr);
  for (int i = 0; i < columns; ++i) {
    const double x = kFrameInset + (i + 0.5) * zw;
    // The first column has no divider on its left, where the border already runs.
    if (i > 0) {
      const double xd = kFrameInset + i * zw;
      line(b, xd, kTrimInset, xd, kFrameInset, SheetLayer::Title);
      line(b, xd, h - kFrameInset, xd, h - kTrimInset, SheetLayer::Title);
    }
    text(b, x, 6.2, fmt::format("{}", i + 1), kZoneTextHeight, TextAnchor::Middle);
    text(b, x, h - 8.8, fmt::format("{}", i + 1), kZoneTextHeight, TextAnchor::Middle);
  }
  for (int j = 0; j < rows; ++j) {
    // Text is placed by its baseline, so half the 2.5 mm text height is taken off to centre the
    // letter in its row.
    const double y = kFrameInset + (j + 0.5) * zh - 1.25;
    if (j > 0) {
      const double yd = kFrameInset + j * zh;
      line(b, kTrimInset, yd, kFrameInset, yd, SheetLayer::Title);
      line(b, w - kFrameInset, yd, w - kTrimInset, yd, SheetLayer::Title);
    }
    // The paper table gives at most 24 rows, so the letters stay below 128.
    const std::string letter(1, static_cast<char>(65 + (rows - 1 - j)));
    text(b, 7.5, y, letter, kZoneTextHeight, TextAnchor::Middle);
    text(b, w - 7.5, y, letter, kZoneTextHeight, TextAnchor::Middle);
  }
  line(b, w / 2.0, 0.0, w / 2.0, kFrameInset, SheetLayer::Border);
  line(b, w / 2.0, h - kFrameInset, w / 2.0, h, SheetLayer::Border);
  line(b, 0.0, h / 2.0, kFrameInset, h / 2.0, SheetLayer::Border);
  line(b, w - kFrameInset, h / 2.0, w, h / 2.0, SheetLayer::Border);
}

void compose_title_block(Composer& c) {
  auto& b = c.builder;
  const auto& tb = c.doc.title_block;
  const double x0 = c.width - kTitleBlockRightGap;
  const double y0 = kFrameInset;
  rect(b, x0, y0, x0 + kTitleBlockWidth, y0 + kTitleBlockHeight, SheetLayer::Border);
  // Offsets and sizes in mm from the lower left corner of the block. The strip below dy = 8 is
  // left for the note and the projection symbol.
  struct Cell {
    std::string_view label;
    double dx, dy, w, h;
    std::string value;
    double value_height;
    bool bold;
  };
  // The title falls back to the document's name. The sheet cell reads the layout's index and the
  // sheet count, so compose_sheet has to set both before this stage; index 0 of 1 prints "1 / 1".
  const Cell cells[] = {
      {"COMPANY", 0, 24, 50, 16, tb.company.value_or(""), 5, true},
      {"TITLE", 50, 24, 130, 16, tb.title.empty() ? c.doc.name : tb.title, 7, true},
      {"DRAWN", 0, 16, 50, 8, tb.author, 3.5, false},
      {"DATE", 50, 16, 35, 8, tb.date, 3.5, false},
      {"CHECKED", 85, 16, 35, 8, tb.checked.value_or(""), 3.5, false},
      {"MATERIAL", 120, 16, 60, 8, tb.material, 3.5, false},
      {"PART NO.", 0, 8, 50, 8, tb.part_number, 3.5, true},
      {"REV", 50, 8, 35, 8, tb.revision, 3.5, false},
      {"SCALE", 85, 8, 35, 8, scale_label(c.scale), 3.5, false},
      {"SIZE", 120, 8, 30, 8, std::string(paper_size_name(c.settings.size)), 3.5, false},
      {"SHEET", 150, 8, 30, 8, fmt::format("{} / {}", c.layout.index + 1, c.layout_sheet_count), 3.5, false},
  };
  for (const Cell& cell : cells) {
    push_title_cell(b, cell.label, cell.value, cell.bold, x0 + cell.dx, y0 + cell.dy, cell.w, cell.h,
                    cell.value_height);
  }
  rect(b, x0, y0, x0 + 120.0, y0 + 8.0, SheetLayer::Title);
  // The heights in this strip are absolute sheet mm that go with y0 = 10. Changing the frame inset
  // means changing them too.
  text(b, x0 + 1.5, 12.6,
       tb.tolerance ? fmt::format("UNITS: mm   GENERAL TOLERANCES: {}", *tb.tolerance)
                    : std::string("UNITS: mm   DO NOT SCALE DRAWING"),
       2.5, TextAnchor::Start);
  rect(b, x0 + 120.0, y0, x0 + 180.0, y0 + 8.0, SheetLayer::Title);
  const bool first_angle = c.settings.projection == ProjectionMethod::FirstAngle;
  text(b, x0 + 121.5, 12.6, first_angle ? "FIRST ANGLE" : "THIRD ANGLE", 2.5, TextAnchor::Start);
  // The two halves of the symbol swap sides: first angle has the cone at 153 and the circles at
  // 166, third angle the circles at 153 and the cone from 159.
  const double xl = first_angle ? x0 + 153.0 : x0 + 159.0;
  const double xc = first_angle ? x0 + 166.0 : x0 + 153.0;
  b.push_item(sheet::SheetPolyline{{{xl, 12.7}, {xl + 6.0, 11.4}, {xl + 6.0, 16.6}, {xl, 15.3}}, true},
              SheetLayer::Title);
  // The diameters 5.2 and 2.6 equal the two end heights of the cone, 11.4 to 16.6 and 12.7 to
  // 15.3.
  b.push_item(sheet::SheetCircle{{xc, 14.0}, 2.6}, SheetLayer::Title);
  b.push_item(sheet::SheetCircle{{xc, 14.0}, 1.3}, SheetLayer::Title);
  line(b, xl - 1.0, 14.0, xl + 7.0, 14.0, SheetLayer::Center);
  line(b, xc - 3.6, 14.0, xc + 3.6, 14.0, SheetLayer::Center);
  line(b, xc, 10.4, xc, 17.6, SheetLayer::Center);
}

sheet::SheetLayout compose_sheet(const DrawingDocument& doc, std::span<const ViewPlacement> views,
                                 const ViewLetters& letters, std::size_t sheet_index, std::string_view sheet_id,
                                 std::size_t sheet_count, const SheetContext& context) {
  Composer c{.doc = doc, .views = views, .letters = letters, .context = context, .sheet_id = std::string(sheet_id)};
  c.settings = doc.sheet;
  // The sheet's own entry overrides the document settings field by field. A document without a
  // sheet list keeps its settings as they are.
  if (sheet_index < doc.sheets.size()) {
    const Sheet& entry = doc.sheets[sheet_index];
    if (entry.size) c.settings.size = *entry.size;
    if (entry.orientation) c.settings.orientation = *entry.orientation;
    if (entry.scale) c.settings.scale = entry.scale;
    c.layout.name = entry.name;
  }
  const SheetSize size = sheet_size(c.settings);
  c.width = size.width;
  c.height = size.height;
  const double s = c.settings.scale.value_or(1.0);
  // A zero, negative or non-finite scale becomes 1.
  c.scale = std::isfinite(s) && s > 0.0 ? s : 1.0;
  c.layout.id = std::string(sheet_id);
  c.layout.index = sheet_index;
  c.layout.width = c.width;
  c.layout.height = c.height;
  c.layout_sheet_count = sheet_count;

  c.occupied = Occupancy(c.width, c.height);
  compose_frame(c);
  compose_title_block(c);
  c.occupy_new_items();
  // Blocks the whole title block area plus 2 mm to its left and above, so the empty space inside
  // its cells is not taken for free room. For a width of 420 this is 228 to 410 across and 10 to
  // 52 up.
  c.occupied.add_box({c.width - kTitleBlockRightGap - 2.0, kFrameInset, c.width - kFrameInset, 52.0}, 0);
  compose_views(c);
  compose_decorations(c);
  compose_threads(c);
  // The drawn views have to be in the map before dimension labels look for room.
  c.occupy_new_items();
  compose_dimensions(c);
  compose_annotations(c);
  c.layout.items = std::move(c.builder.items);
  return std::move(c.layout);
}

}  // namespace lv::drawing::layout
