#pragma once
// The composed sheet: a flat, ordered list of layered and tagged 2D items in
// sheet millimetres (origin at the paper's lower-left corner, y up, angles
// in degrees counter-clockwise from +x), with the placed views and the
// measured dimensions. The file writers and the page draw only these items.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/json/writer.hpp"

namespace lv::drawing::sheet {

using core::Point2;

// The pen family of an item; the writers give each its weight and dashes.
enum class SheetLayer : std::uint8_t { Border, Title, Visible, Hidden, Tangent, Center, Dim, Text, Hatch };
inline constexpr std::size_t kSheetLayerCount = 9;
inline constexpr std::array<std::string_view, kSheetLayerCount> kSheetLayerWords{
    "border", "title", "visible", "hidden", "tangent", "center", "dim", "text", "hatch"};

// Where a text's reference point lies along its baseline.
enum class TextAnchor : std::uint8_t { Start, Middle, End };
inline constexpr std::array<std::string_view, 3> kTextAnchorWords{"start", "middle", "end"};

std::string_view layer_word(SheetLayer layer);
std::string_view anchor_word(TextAnchor anchor);

struct SheetLine {
  Point2 a{};
  Point2 b{};
  friend bool operator==(const SheetLine&, const SheetLine&) = default;
};
struct SheetPolyline {
  std::vector<Point2> pts{};
  bool closed = false;  // the last point connects back to the first
  friend bool operator==(const SheetPolyline&, const SheetPolyline&) = default;
};
// Counter-clockwise from `start` through `sweep` degrees.
struct SheetArc {
  Point2 c{};
  double r = 0.0;
  double start = 0.0;
  double sweep = 0.0;
  friend bool operator==(const SheetArc&, const SheetArc&) = default;
};
struct SheetCircle {
  Point2 c{};
  double r = 0.0;
  friend bool operator==(const SheetCircle&, const SheetCircle&) = default;
};
// One line of text; `p` on the baseline, `h` the cap height in mm, `rot`
// degrees counter-clockwise about `p`.
struct SheetText {
  Point2 p{};
  double h = 0.0;
  std::string text{};
  TextAnchor anchor = TextAnchor::Start;
  double rot = 0.0;
  bool bold = false;
  friend bool operator==(const SheetText&, const SheetText&) = default;
};
// A polygon filled black, never stroked.
struct SheetFill {
  std::vector<Point2> pts{};
  friend bool operator==(const SheetFill&, const SheetFill&) = default;
};

// The kinds in the order of their words.
using SheetShape = std::variant<SheetLine, SheetPolyline, SheetArc, SheetCircle, SheetText, SheetFill>;
inline constexpr std::array<std::string_view, 6> kSheetShapeWords{"line", "polyline", "arc", "circle", "text", "fill"};

// One drawn item with the tags that map a pick back to what it draws.
struct SheetItem {
  std::optional<std::string> view{};
  std::optional<std::string> ref{};  // the projected edge's id
  std::optional<std::string> dim{};
  std::optional<std::string> ann{};
  SheetShape shape{};
  SheetLayer layer = SheetLayer::Visible;
  friend bool operator==(const SheetItem&, const SheetItem&) = default;
};

// An item without tags, as group builders (arrowheads, labels) make them.
struct LayoutItem {
  SheetShape shape{};
  SheetLayer layer = SheetLayer::Visible;
  friend bool operator==(const LayoutItem&, const LayoutItem&) = default;
};

// The growing item list of a sheet and the tags of what is being drawn.
struct LayoutBuilder {
  std::vector<SheetItem> items{};
  std::optional<std::string> view{};
  std::optional<std::string> dim{};
  std::optional<std::string> ann{};

  // Appends one item carrying copies of the current tags and `ref`.
  void push_item(SheetShape shape, SheetLayer layer, std::optional<std::string> ref = std::nullopt);
  void push_item(LayoutItem item) { push_item(std::move(item.shape), item.layer); }
};

// A view drawn on the sheet: a view point q lies at
// position + scale * (q - anchor).
struct PlacedView {
  std::string id{};
  std::optional<std::string> label{};
  Point2 min{};
  Point2 max{};
  Point2 position{};
  Point2 anchor{};
  double scale = 1.0;
  friend bool operator==(const PlacedView&, const PlacedView&) = default;
};

// The measured state of one dimension: `value` when drawn, else `error`.
struct DimensionResult {
  std::string id{};
  std::optional<double> value{};
  std::string text{};
  std::optional<std::string> error{};
  friend bool operator==(const DimensionResult&, const DimensionResult&) = default;
};

// One composed sheet.
struct SheetLayout {
  std::string id{};
  std::optional<std::string> name{};
  std::uint64_t index = 0;
  double width = 0.0;
  double height = 0.0;
  std::vector<SheetItem> items{};
  std::vector<PlacedView> views{};
  std::vector<DimensionResult> dimensions{};
  std::vector<std::string> warnings{};
  friend bool operator==(const SheetLayout&, const SheetLayout&) = default;
};

// ---- Builders -------------------------------------------------------------------

// The arrowhead that dimensions and annotations draw, mm.
inline constexpr double kArrowLength = 3.0;
inline constexpr double kArrowWidth = 1.0;

// A text at rotation 0 on layer "text"; an empty text appends nothing.
void push_layout_text(std::vector<LayoutItem>& out, Point2 position, std::string_view text, TextAnchor anchor,
                      bool bold, double height);
// A filled arrowhead on layer "dim" with its point at `tip`, pointing along
// `direction` (along +x when that is shorter than 1e-12), `length` long and
// `width` wide at its base.
void push_layout_tick(std::vector<LayoutItem>& out, Point2 tip, Point2 direction, double length, double width);

// The parts of a dimension's label.
struct DimensionLabel {
  std::string before{};
  std::string value{};
  std::string tolerance{};
  std::optional<std::pair<std::string, std::string>> stacked{};  // upper, lower
  std::string after{};
  bool basic = false;  // the value is framed: written in square brackets
  friend bool operator==(const DimensionLabel&, const DimensionLabel&) = default;
};
// The label on one line: "Ø12.5", "[12.5]", "12.5 +0.1/-0.2".
std::string dimension_label_text(const DimensionLabel& label);

// ---- JSON ------------------------------------------------------------------------

// The records as the page and the AI clients receive them (objects; the
// caller writes any key). Reals are shortest round-trip numbers, null when
// not finite.
// A point as [x, y].
void write_point(json::JsonWriter& w, Point2 p);
void write_sheet_item(json::JsonWriter& w, const SheetItem& item);
void write_placed_view(json::JsonWriter& w, const PlacedView& view);
void write_dimension_result(json::JsonWriter& w, const DimensionResult& dim);
void write_sheet_layout(json::JsonWriter& w, const SheetLayout& sheet);
// The list of composed sheets ("sheets" of a drawing state).
void write_sheet_layouts(json::JsonWriter& w, const std::vector<SheetLayout>& sheets);

}  // namespace lv::drawing::sheet
