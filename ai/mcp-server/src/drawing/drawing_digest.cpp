/*
 * Condenses the desktop's drawing reply into a smaller JSON object by joining three of its parts:
 * the document with what was drawn, the computed views with their edges and circles, and the
 * laid-out sheets with placements and dimension texts. Views and dimensions are taken in document
 * order and matched to the other two parts by id. Lookups go through helpers that yield null or an
 * empty array for absent data, so an incomplete reply still gives a digest. Numbers are rounded
 * once, at the very end.
 */
#include "ai/mcp-server/src/drawing/drawing_digest.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "ai/mcp-server/src/format/summary.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::mcp::drawing {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// member() returns a reference to this for whatever is absent, so it has to outlive every caller.
// It also lets lookups be chained: a member of a missing object is simply null again.
const JsonValue kNull;

// A member by exact key; null for a missing member or a non-object.
const JsonValue& member(const JsonValue& v, std::string_view name) {
  const JsonValue* m = v.is_object() ? v.find(name) : nullptr;
  return m ? *m : kNull;
}

// Lets callers loop over a missing or mistyped list as over an empty one. The result refers into
// `v`, which must outlive it.
const JsonArray& array_or_empty(const JsonValue& v) {
  static const JsonArray kEmpty;
  const JsonArray* a = v.as_array();
  return a ? *a : kEmpty;
}

// Copies each member that is there and not null.
void copy_present(const JsonValue& from, JsonObject& to, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const JsonValue& v = member(from, name);
    if (!v.is_null()) to.insert(std::string(name), v);
  }
}

std::optional<double> number(const JsonValue& v) {
  if (!v.is_number()) return std::nullopt;
  return json::number_to_f64(*v.as_number());
}

// The first element whose `id` is a text equal to `id`.
const JsonValue* find_by_id(const JsonArray& list, const std::string& id) {
  for (const JsonValue& e : list) {
    const std::string* text = member(e, "id").as_string();
    if (text != nullptr && *text == id) return &e;
  }
  return nullptr;
}

// Joins the named list of each sheet in sheet order, skipping sheets without it. The order counts,
// since the searches by id take the first match. The elements are copies, so pointers found in the
// result last only as long as the result.
JsonArray concatenated(const JsonArray& sheets, std::string_view name) {
  JsonArray out;
  for (const JsonValue& sheet : sheets) {
    if (const JsonArray* list = member(sheet, name).as_array()) {
      for (const JsonValue& e : *list) out.push_back(e);
    }
  }
  return out;
}

// An edge without a text shape, or with a shape other than these three, is listed only when all
// edges are asked for.
bool listable(const JsonValue& edge, bool all_edges) {
  if (all_edges) return true;
  const std::string* shape = member(edge, "shape").as_string();
  return shape != nullptr && (*shape == "line" || *shape == "arc" || *shape == "circle");
}

JsonValue edge_entry(const JsonValue& edge) {
  static constexpr std::array<std::string_view, 8> kKept = {"id", "shape", "a", "b", "center", "radius", "visible", "hole"};
  JsonObject entry;
  copy_present(edge, entry, kKept);
  return JsonValue(std::move(entry));
}

std::string number_text(double x) {
  std::string text = core::format_fixed(x, 3);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

// The larger side of the ratio carries the number: 2.5 gives "2.5:1", and 0.5 gives 1 / 0.5 = 2,
// thus "1:2". Not-a-number fails both comparisons and reaches the "?".
std::string scale_text(double scale) {
  if (scale >= 1.0) return number_text(scale) + ":1";
  if (scale > 0.0) return "1:" + number_text(1.0 / scale);
  return "?";
}

JsonValue dimension_entry(const JsonValue& dimension, const JsonArray& sheet_dimensions) {
  const JsonValue& id = member(dimension, "id");
  const JsonValue* match = nullptr;
  for (const JsonValue& d : sheet_dimensions) {
    if (member(d, "id") == id) {
      match = &d;
      break;
    }
  }
  JsonObject entry;
  // These five members are written even when null, and so is "text" below, which is null without a
  // laid-out match. "error", "position", "tolerance" and "axis" appear only when they hold
  // something.
  for (std::string_view name : {"id", "view", "kind", "refs", "value"}) entry.insert(std::string(name), member(dimension, name));
  entry.insert("text", match ? member(*match, "text") : kNull);
  if (match != nullptr && !member(*match, "error").is_null()) entry.insert("error", member(*match, "error"));
  static constexpr std::array<std::string_view, 3> kOptional = {"position", "tolerance", "axis"};
  copy_present(dimension, entry, kOptional);
  return JsonValue(std::move(entry));
}

// Has no cap. drawing_digest runs a loop of its own to count past kEdgeCap, but both use listable
// and edge_entry, so a change to either helper reaches both.
JsonArray listed_edges(const JsonArray& edges, bool all_edges) {
  JsonArray out;
  for (const JsonValue& edge : edges) {
    if (listable(edge, all_edges)) out.push_back(edge_entry(edge));
  }
  return out;
}

JsonArray listed_holes(const JsonArray& circles) {
  JsonArray out;
  for (const JsonValue& circle : circles) {
    // Both flags must be the JSON value true; a missing or null flag leaves the circle out.
    if (member(circle, "hole") != JsonValue(true) || member(circle, "axisAlongView") != JsonValue(true)) continue;
    JsonObject entry;
    entry.insert("center", member(circle, "center"));
    const std::optional<double> radius = number(member(circle, "radius"));
    // The doubled value is tested, not the radius: 1e308 is finite but twice that overflows to
    // infinity, which JSON cannot express. Such a radius, or a missing one, gives a null diameter.
    if (radius && std::isfinite(2.0 * *radius)) {
      entry.insert("diameter", JsonValue(json::JsonNumber(2.0 * *radius)));
    } else {
      entry.insert("diameter", nullptr);
    }
    for (std::string_view name : {"thru", "depth", "edge"}) entry.insert(std::string(name), member(circle, name));
    out.push_back(JsonValue(std::move(entry)));
  }
  return out;
}

JsonValue drawing_digest(const JsonValue& reply, bool all_edges) {
  const JsonValue& document = member(reply, "document");
  const JsonValue& doc_sheet = member(document, "sheet");
  // Serves as the scale of views that have none of their own; a document sheet without a numeric
  // scale counts as 1:1.
  const double sheet_scale = number(member(doc_sheet, "scale")).value_or(1.0);
  const JsonArray& computed = array_or_empty(member(reply, "views"));
  const JsonArray& sheets = array_or_empty(member(reply, "sheets"));
  const JsonValue& first_sheet = sheets.empty() ? kNull : sheets[0];
  const std::string* first_id = member(first_sheet, "id").as_string();
  // Views that name no sheet are reported on the first laid-out sheet, or on "s1" when there is no
  // sheet with a text id.
  const std::string default_sheet = first_id ? *first_id : std::string("s1");
  // Kept in a local for the whole loop below, because `placed` points into it.
  const JsonArray sheet_views = concatenated(sheets, "views");

  JsonArray views;
  for (const JsonValue& view : array_or_empty(member(document, "views"))) {
    JsonObject entry;
    const std::string* id_text = member(view, "id").as_string();
    const std::string id = id_text ? *id_text : std::string();
    entry.insert("id", id);
    entry.insert("type", member(view, "type"));
    static constexpr std::array<std::string_view, 7> kOptional = {"orientation", "parent", "center", "radius",
                                                                  "plane",       "label",  "explode"};
    copy_present(view, entry, kOptional);
    const std::string* sheet = member(view, "sheet").as_string();
    entry.insert("sheet", sheet ? *sheet : default_sheet);
    // The view's own scale wins over the sheet's: on a sheet at 0.5, a view without a scale shows
    // "1:2" and one with scale 2 shows "2:1".
    entry.insert("scale", scale_text(number(member(view, "scale")).value_or(sheet_scale)));
    entry.insert("position", member(view, "position"));
    // A view that was not laid out on any sheet gets no sheetBox; one that was not computed gets
    // no bbox, edges or holes.
    if (const JsonValue* placed = find_by_id(sheet_views, id)) {
      JsonObject box;
      box.insert("min", member(*placed, "min"));
      box.insert("max", member(*placed, "max"));
      entry.insert("sheetBox", std::move(box));
    }
    if (const JsonValue* seen = find_by_id(computed, id)) {
      entry.insert("bbox", member(*seen, "bbox"));
      // The entries past the cap are only counted, never built.
      JsonArray listed;
      std::size_t n = 0;
      for (const JsonValue& edge : array_or_empty(member(*seen, "edges"))) {
        if (!listable(edge, all_edges)) continue;
        if (all_edges || n < kEdgeCap) listed.push_back(edge_entry(edge));
        // Counts listable edges only. With 95 of them and the cap at 80, 80 are listed and the
        // note says 15 more; edges of other shapes are not part of that number.
        ++n;
      }
      if (!all_edges && n > kEdgeCap) {
        entry.insert("edgesNote", fmt::format("{} more edges; call get_drawing with all_edges: true", n - kEdgeCap));
      }
      entry.insert("edges", std::move(listed));
      JsonArray holes = listed_holes(array_or_empty(member(*seen, "circles")));
      if (!holes.empty()) entry.insert("holes", std::move(holes));
    }
    views.push_back(JsonValue(std::move(entry)));
  }

  const JsonArray sheet_dimensions = concatenated(sheets, "dimensions");
  JsonArray dimensions;
  for (const JsonValue& d : array_or_empty(member(document, "dimensions"))) {
    dimensions.push_back(dimension_entry(d, sheet_dimensions));
  }

  // Size, orientation, projection and scale are the document's settings, while the width and
  // height come from the first laid-out sheet and are null without one.
  JsonObject sheet;
  sheet.insert("size", member(doc_sheet, "size"));
  sheet.insert("orientation", member(doc_sheet, "orientation"));
  sheet.insert("projection", member(doc_sheet, "projection"));
  sheet.insert("scale", scale_text(sheet_scale));
  sheet.insert("widthMm", member(first_sheet, "width"));
  sheet.insert("heightMm", member(first_sheet, "height"));

  JsonObject digest;
  digest.insert("modelId", member(reply, "modelId"));
  digest.insert("name", member(document, "name"));
  digest.insert("revision", member(reply, "revision"));
  digest.insert("unsavedChanges", member(reply, "dirty"));
  digest.insert("sourceModelId", member(reply, "sourceModelId"));
  digest.insert("sourceKind", member(reply, "sourceKind"));
  digest.insert("sheet", std::move(sheet));
  digest.insert("titleBlock", member(document, "titleBlock"));
  digest.insert("views", std::move(views));
  digest.insert("dimensions", std::move(dimensions));
  digest.insert("annotations", member(document, "annotations"));
  digest.insert("warnings", member(reply, "warnings"));
  // A single sheet needs no list, as its measures are already in "sheet" above.
  if (sheets.size() >= 2) {
    JsonArray summaries;
    for (const JsonValue& s : sheets) {
      JsonObject summary;
      summary.insert("id", member(s, "id"));
      summary.insert("index", member(s, "index"));
      summary.insert("widthMm", member(s, "width"));
      summary.insert("heightMm", member(s, "height"));
      if (!member(s, "name").is_null()) summary.insert("name", member(s, "name"));
      summaries.push_back(JsonValue(std::move(summary)));
    }
    digest.insert("sheets", std::move(summaries));
  }
  if (const JsonArray* bom = member(reply, "bom").as_array(); bom != nullptr && !bom->empty()) {
    digest.insert("bom", *bom);
  }
  JsonValue out(std::move(digest));
  // Done last, so one pass covers everything gathered above, and derived values such as hole
  // diameters and scale ratios are computed from the unrounded numbers.
  format::round_reply_numbers(out);
  return out;
}

}  // namespace lv::mcp::drawing
