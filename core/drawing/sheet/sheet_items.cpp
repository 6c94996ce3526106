/*
 * Builds the basic drawn items of a sheet and writes composed sheets as JSON. The push functions
 * append to a list the caller owns: LayoutBuilder stamps its current tags on an item, while the
 * text and arrowhead builders make untagged ones. On the writing side control runs from the list
 * of sheets down to one sheet, its items, views and dimensions, and finally to points, all through
 * the same writer. The item's variant index picks both the kind word and the members that follow
 * it.
 */
#include "core/drawing/sheet/sheet_items.hpp"

#include <cmath>

namespace lv::drawing::sheet {

namespace {

// Below this length a direction has no usable sense.
constexpr double kMinDirectionLength = 1e-12;

void write_points(json::JsonWriter& w, const std::vector<Point2>& pts) {
  w.begin_array();
  for (const auto& p : pts) write_point(w, p);
  w.end_array();
}

void write_optional_member(json::JsonWriter& w, std::string_view key, const std::optional<std::string>& text) {
  if (text) w.member(key, std::string_view(*text));
}

// Visitor that adds the members of one shape to an object already opened by write_sheet_item.
// std::visit needs an overload for each alternative, so a new kind in SheetShape does not compile
// until it is handled here; its word must also be added to kSheetShapeWords at the same position.
struct ShapeMembers {
  json::JsonWriter& w;
  void operator()(const SheetLine& s) const {
    write_point(w.key("a"), s.a);
    write_point(w.key("b"), s.b);
  }
  void operator()(const SheetPolyline& s) const {
    write_points(w.key("pts"), s.pts);
    // Written only when true: a missing "closed" means an open polyline, as a missing "bold" means
    // regular text.
    if (s.closed) w.member("closed", true);
  }
  void operator()(const SheetArc& s) const {
    write_point(w.key("c"), s.c);
    w.member("r", s.r).member("start", s.start).member("sweep", s.sweep);
  }
  void operator()(const SheetCircle& s) const {
    write_point(w.key("c"), s.c);
    w.member("r", s.r);
  }
  void operator()(const SheetText& s) const {
    write_point(w.key("p"), s.p);
    w.member("h", s.h).member("text", std::string_view(s.text)).member("anchor", anchor_word(s.anchor));
    // Deliberately `!= 0.0`: -0 is left out and NaN is written (as null).
    if (s.rot != 0.0) w.member("rot", s.rot);
    if (s.bold) w.member("bold", true);
  }
  // Has the same "pts" member as a polyline, so a reader must go by "k" to tell the two apart.
  void operator()(const SheetFill& s) const { write_points(w.key("pts"), s.pts); }
};

}  // namespace

void write_point(json::JsonWriter& w, Point2 p) { w.begin_array().float_number(p.x).float_number(p.y).end_array(); }

std::string_view layer_word(SheetLayer layer) { return kSheetLayerWords.at(static_cast<std::size_t>(layer)); }
std::string_view anchor_word(TextAnchor anchor) { return kTextAnchorWords.at(static_cast<std::size_t>(anchor)); }

// The builder's tags are copied and stay set, so they also mark the items pushed later until the
// caller changes or clears them. `ref` applies to this one item.
void LayoutBuilder::push_item(SheetShape shape, SheetLayer layer, std::optional<std::string> ref) {
  items.push_back({.view = view, .ref = std::move(ref), .dim = dim, .ann = ann, .shape = std::move(shape), .layer = layer});
}

void push_layout_text(std::vector<LayoutItem>& out, Point2 position, std::string_view text, TextAnchor anchor,
                      bool bold, double height) {
  if (text.empty()) return;
  auto& item = out.emplace_back();
  item.layer = SheetLayer::Text;
  // The new item starts out holding a default SheetLine, the variant's first alternative; emplace
  // replaces it. The text is copied, so the caller's view need not outlive the call.
  item.shape.emplace<SheetText>(
      SheetText{.p = position, .h = height, .text = std::string(text), .anchor = anchor, .rot = 0.0, .bold = bold});
}

// With the tip at (10, 0), direction (2, 0), length 3 and width 1, u is (1, 0), n is (0, 1) and
// the middle of the base m is (7, 0), which gives the triangle (10, 0), (7, 0.5), (7, -0.5).
void push_layout_tick(std::vector<LayoutItem>& out, Point2 tip, Point2 direction, double length, double width) {
  const double d = std::hypot(direction.x, direction.y);
  // Guards the division against a zero or tiny length; a NaN length also fails the comparison and
  // falls back to +x.
  const Point2 u = d > kMinDirectionLength ? Point2{direction.x / d, direction.y / d} : Point2{1.0, 0.0};
  const Point2 n{-u.y, u.x};
  const Point2 m{tip.x - length * u.x, tip.y - length * u.y};
  const double half = width / 2.0;
  std::vector<Point2> pts{tip, {m.x + half * n.x, m.y + half * n.y}, {m.x - half * n.x, m.y - half * n.y}};
  auto& item = out.emplace_back();
  item.layer = SheetLayer::Dim;
  item.shape.emplace<SheetFill>(SheetFill{std::move(pts)});
}

// Joins the parts in reading order. Before "Ø", value "12.5" and stacked "+0.1" and "-0.2" give
// "Ø12.5 +0.1/-0.2"; a basic value "12.5" gives "[12.5]".
std::string dimension_label_text(const DimensionLabel& label) {
  std::string out = label.before;
  if (label.basic) {
    out += '[';
    out += label.value;
    out += ']';
  } else {
    out += label.value;
  }
  out += label.tolerance;
  if (label.stacked) {
    // The space only separates the stack from a value, so a label with an empty value gets none.
    if (!label.value.empty()) out += ' ';
    out += label.stacked->first;
    out += '/';
    out += label.stacked->second;
  }
  out += label.after;
  return out;
}

void write_sheet_item(json::JsonWriter& w, const SheetItem& item) {
  w.begin_object();
  // The words must stand in the order of the variant's alternatives: index 3, a SheetCircle, gives
  // "circle". A variant left without a value has an index past the end, and at() throws.
  w.member("k", kSheetShapeWords.at(item.shape.index()));
  std::visit(ShapeMembers{w}, item.shape);
  w.member("layer", layer_word(item.layer));
  write_optional_member(w, "view", item.view);
  write_optional_member(w, "ref", item.ref);
  write_optional_member(w, "dim", item.dim);
  write_optional_member(w, "ann", item.ann);
  w.end_object();
}

void write_placed_view(json::JsonWriter& w, const PlacedView& view) {
  w.begin_object().member("id", std::string_view(view.id));
  write_point(w.key("min"), view.min);
  write_point(w.key("max"), view.max);
  write_point(w.key("position"), view.position);
  write_point(w.key("anchor"), view.anchor);
  w.member("scale", view.scale);
  // Unlike the optional members elsewhere, "label" is always present, with null standing for no
  // label.
  if (view.label) {
    w.member("label", std::string_view(*view.label));
  } else {
    w.key("label").null();
  }
  w.end_object();
}

void write_dimension_result(json::JsonWriter& w, const DimensionResult& dim) {
  w.begin_object().member("id", std::string_view(dim.id));
  // "value" and "error" are left out when unset, while "text" is written even if empty.
  if (dim.value) w.member("value", *dim.value);
  w.member("text", std::string_view(dim.text));
  write_optional_member(w, "error", dim.error);
  w.end_object();
}

void write_sheet_layout(json::JsonWriter& w, const SheetLayout& sheet) {
  w.begin_object().member("id", std::string_view(sheet.id));
  write_optional_member(w, "name", sheet.name);
  w.key("index").unsigned_integer(sheet.index);
  w.member("width", sheet.width).member("height", sheet.height);
  w.key("items").begin_array();
  // Items keep their list order, and the four lists are written even when empty.
  for (const auto& item : sheet.items) write_sheet_item(w, item);
  w.end_array();
  w.key("views").begin_array();
  for (const auto& view : sheet.views) write_placed_view(w, view);
  w.end_array();
  w.key("dimensions").begin_array();
  for (const auto& dim : sheet.dimensions) write_dimension_result(w, dim);
  w.end_array();
  w.key("warnings").begin_array();
  for (const auto& text : sheet.warnings) w.string(text);
  w.end_array();
  w.end_object();
}

void write_sheet_layouts(json::JsonWriter& w, const std::vector<SheetLayout>& sheets) {
  w.begin_array();
  for (const auto& sheet : sheets) write_sheet_layout(w, sheet);
  w.end_array();
}

}  // namespace lv::drawing::sheet
