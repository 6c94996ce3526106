// New drawings of six real parts with default options, read from the composed
// sheet as a reader would read the paper: every callout's count is the number
// of features it names, each hole, pocket and chamfer is dimensioned once and
// every label is what it should be, no label overlaps another label, a
// dimension or leader line or a view's line work, every dimension's text
// stands on its line, and the title block names the material. The sheets are
// exported as PDF (read back by poppler) and SVG (checked by xmllint); with
// LV_DRAWING_KEEP_FILES set to a folder, the PDFs are kept there as PNGs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmake/lv_test_temp_folder.hpp"
#include "core/document/drawings/drawing_export.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/drawings/tests/drawing_fixture.hpp"
#include "core/document/model_open.hpp"
#include "core/drawing/layout/occupancy.hpp"
#include "core/part/document_json.hpp"
#include "core/part/part_file.hpp"

namespace lv::document::automatic_drawings {
namespace {

using namespace lv::document::testing;
namespace layout = drawing::layout;
namespace sheet = drawing::sheet;
using core::Point2;
using drawing::SheetRect;

part::PartDocument named_part(std::string_view features, std::string name, std::string_view material) {
  auto doc = part_with(features);
  doc.name = std::move(name);
  if (!material.empty()) doc.material = part::read_material_spec(parse_json(material)).value();
  return doc;
}

// A 120 x 60 x 10 plate: four 6.6 through holes with their rims chamfered 1,
// R5 corners, the top edge chamfered 1 all round and a 60 x 30 x 3 pocket.
constexpr std::string_view kPlate = R"([
  {"id": "f1", "type": "box", "size": [120, 60, 10], "corner": [0, 0, 0]},
  {"id": "f2", "type": "fillet", "edges": {"parallel": "Z"}, "radius": 5},
  {"id": "h1", "type": "hole", "plane": {"base": "XY", "offset": 10},
   "points": [[18, 8], [102, 8], [18, 52], [102, 52]], "diameter": 6.6, "through": true},
  {"id": "s1", "type": "sketch", "plane": {"base": "XY", "offset": 10},
   "profiles": [{"kind": "rect", "center": [60, 30], "width": 60, "height": 30}]},
  {"id": "f3", "type": "extrude", "sketch": "s1", "distance": 3, "direction": "reverse", "operation": "cut"},
  {"id": "f4", "type": "chamfer", "edges": {"type": "circle", "radius": 3.3, "plane": "max_z"}, "distance": 1},
  {"id": "f5", "type": "chamfer", "edges": {"plane": "max_z", "near": [[60, 0, 10]]}, "distance": 1}])";

// An angle bracket: an 80 x 50 x 8 base with two counterbored M6 holes and
// an upright 8 thick and 40 high with a slot cut through it.
constexpr std::string_view kBracket = R"([
  {"id": "f1", "type": "box", "size": [80, 50, 8], "corner": [0, 0, 0]},
  {"id": "f2", "type": "box", "size": [8, 50, 40], "corner": [0, 0, 0], "operation": "add"},
  {"id": "h1", "type": "hole", "plane": {"base": "XY", "offset": 8}, "points": [[55, 13], [55, 37]],
   "size": "M6", "through": true, "counterbore": {}},
  {"id": "s1", "type": "sketch", "plane": {"base": "YZ", "offset": 8},
   "profiles": [{"kind": "slot", "center": [25, 26], "length": 20, "width": 8, "angle": 0}]},
  {"id": "f3", "type": "extrude", "sketch": "s1", "distance": 8, "direction": "reverse", "operation": "cut"}])";

// A shaft turned from one profile: 20 mm ends, a 30 mm collar with a groove
// 4 wide down to 26, both ends chamfered 1.
constexpr std::string_view kShaft = R"([
  {"id": "s1", "type": "sketch", "plane": {"base": "XY"}, "profiles": [{"kind": "path", "start": [0, 0], "segments": [
    {"line": [0, 10]}, {"line": [30, 10]}, {"line": [30, 15]}, {"line": [48, 15]}, {"line": [48, 13]},
    {"line": [52, 13]}, {"line": [52, 15]}, {"line": [70, 15]}, {"line": [70, 10]}, {"line": [100, 10]},
    {"line": [100, 0]}, {"line": [0, 0]}]}]},
  {"id": "f1", "type": "revolve", "sketch": "s1", "axis": {"origin": [0, 0], "direction": [1, 0]}, "angle": 360},
  {"id": "f2", "type": "chamfer", "edges": {"near": [[0, 10, 0], [100, 10, 0]]}, "distance": 1}])";

// An 80 x 60 x 40 box shelled to 2 mm walls, open at the top.
constexpr std::string_view kShelledBox = R"([
  {"id": "f1", "type": "box", "size": [80, 60, 40], "corner": [0, 0, 0]},
  {"id": "f2", "type": "shell", "thickness": 2, "openFaces": {"plane": "max_z"}}])";

// A flange: an 80 mm disc 10 thick with a 20 mm bore and six 6.6 holes on a
// 60 mm circle (one hole patterned round the axis).
constexpr std::string_view kFlange = R"([
  {"id": "f1", "type": "cylinder", "radius": 40, "height": 10, "base": [0, 0, 0], "axis": "Z"},
  {"id": "h1", "type": "hole", "plane": {"base": "XY", "offset": 10}, "points": [[0, 0]], "diameter": 20,
   "through": true},
  {"id": "h2", "type": "hole", "plane": {"base": "XY", "offset": 10}, "points": [[30, 0]], "diameter": 6.6,
   "through": true},
  {"id": "p1", "type": "circular_pattern", "features": ["h2"], "axis": {"origin": [0, 0, 0], "direction": [0, 0, 1]},
   "count": 6, "angle": 360}])";

// A 60 x 40 x 20 block with its four upright edges chamfered 3.
constexpr std::string_view kBlock = R"([
  {"id": "f1", "type": "box", "size": [60, 40, 20], "corner": [0, 0, 0]},
  {"id": "f2", "type": "chamfer", "edges": {"parallel": "Z"}, "distance": 3}])";

struct Case {
  std::string name;
  std::string_view features;  // empty: the assembly
  std::string_view material;
  // Every label of a dimension or callout on the sheet, as many times as it
  // is drawn (a hole callout's lines joined by spaces, its symbols left out).
  std::vector<std::string> labels;
  std::string title_material;
};

// The texts of the sheet's dimensions, hole callouts and balloons, sorted;
// white space inside a text taken as one space.
std::vector<std::string> label_texts(const drawing::DrawingDocument& doc, const sheet::SheetLayout& s) {
  std::vector<std::string> out;
  for (const auto& d : s.dimensions) {
    if (d.value) out.push_back(d.text);
  }
  std::map<std::string, std::string> callouts;
  for (const auto& item : s.items) {
    const auto* t = std::get_if<sheet::SheetText>(&item.shape);
    if (t == nullptr || !item.ann || item.dim) continue;
    const auto a = std::find_if(doc.annotations.begin(), doc.annotations.end(),
                                [&](const drawing::Annotation& x) { return x.id == *item.ann; });
    if (a == doc.annotations.end() || a->type == drawing::AnnotationKind::BomTable) continue;
    auto& text = callouts[*item.ann];
    text += (text.empty() ? "" : " ") + t->text;
  }
  for (auto& [id, text] : callouts) {
    std::string one;
    for (const char ch : text) {
      if (ch != ' ' || (!one.empty() && one.back() != ' ')) one += ch;
    }
    out.push_back(std::move(one));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The first number of a label ("4X Ø6.6 THRU" gives 4; no count gives 1).
int count_of(std::string_view label) {
  const auto x = label.find("X ");
  if (x == std::string_view::npos || x == 0) return 1;
  const std::string digits(label.substr(0, x));
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 1;
  return std::stoi(digits);
}

struct Label {
  std::string owner;  // "dim d3", "ann n1", "view v2", or "sheet"
  std::string text;
  SheetRect box;
};

std::string owner_of(const sheet::SheetItem& item) {
  if (item.dim) return "dim " + *item.dim;
  if (item.ann) return "ann " + *item.ann;
  if (item.view) return "view " + *item.view;
  return "sheet";
}

// Every text as a label, the texts of one dimension as one label.
std::vector<Label> labels_of(const sheet::SheetLayout& s) {
  std::vector<Label> out;
  std::map<std::string, std::size_t> dims;
  for (const auto& item : s.items) {
    const auto* t = std::get_if<sheet::SheetText>(&item.shape);
    if (t == nullptr || t->text.empty()) continue;
    const std::string owner = owner_of(item);
    const SheetRect box = layout::text_box(*t);
    if (!owner.starts_with("dim")) {
      out.push_back({owner, t->text, box});
      continue;
    }
    const auto [it, fresh] = dims.emplace(owner, out.size());
    if (fresh) {
      out.push_back({owner, t->text, box});
      continue;
    }
    Label& l = out[it->second];
    l.text += t->text;
    l.box = {std::min(l.box.x0, box.x0), std::min(l.box.y0, box.y0), std::max(l.box.x1, box.x1),
             std::max(l.box.y1, box.y1)};
  }
  return out;
}

double overlap_area(const SheetRect& a, const SheetRect& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

double distance_to_box(Point2 p, const SheetRect& b) {
  const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
  const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
  return std::hypot(dx, dy);
}

// The nearest a segment comes to a box (0 when it meets it), sampled.
double segment_to_box(Point2 a, Point2 b, const SheetRect& box) {
  if (layout::segment_meets_box(a, b, box)) return 0.0;
  double best = 1e300;
  for (int i = 0; i <= 200; ++i) {
    const double t = i / 200.0;
    best = std::min(best, distance_to_box({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, box));
  }
  return best;
}

SheetRect shrunk(const SheetRect& r, double by) { return {r.x0 + by, r.y0 + by, r.x1 - by, r.y1 - by}; }

void check_sheet(const Case& c, const drawing::DrawingDocument& doc, const sheet::SheetLayout& s) {
  EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
  for (const auto& d : s.dimensions) EXPECT_FALSE(d.error.has_value()) << d.id << ": " << *d.error;

  // The labels: exactly the expected ones, each as often as expected, so
  // each hole, pocket and chamfer is dimensioned once; and each count is
  // the number of features named.
  std::vector<std::string> expected = c.labels;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(label_texts(doc, s), expected);

  const std::vector<Label> labels = labels_of(s);
  // No two labels of different owners overlap.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      if (labels[i].owner == labels[j].owner) continue;
      EXPECT_LT(overlap_area(labels[i].box, labels[j].box), 1e-6)
          << "'" << labels[i].text << "' (" << labels[i].owner << ") and '" << labels[j].text << "' ("
          << labels[j].owner << ")";
    }
  }
  // No stroke of another owner (a dimension or leader line, a view's line
  // work, the frame) passes through a dimension's or callout's label.
  for (const auto& item : s.items) {
    if (std::holds_alternative<sheet::SheetText>(item.shape)) continue;
    const std::string owner = owner_of(item);
    layout::item_strokes(item.shape, [&](Point2 a, Point2 b) {
      for (const Label& l : labels) {
        if (l.owner == owner || l.owner.starts_with("sheet") || l.owner.starts_with("view")) continue;
        EXPECT_FALSE(layout::segment_meets_box(a, b, shrunk(l.box, 0.05)))
            << "a stroke of " << owner << " crosses '" << l.text << "' (" << l.owner << ")";
      }
    });
  }
  // Every dimension's text stands on its own line: the text's box comes
  // within 1.1 mm of one of the dimension's lines (1 mm above a dimension
  // line, 0.8 mm after a leader's landing).
  for (const Label& l : labels) {
    if (!l.owner.starts_with("dim")) continue;
    double nearest = 1e300;
    for (const auto& item : s.items) {
      const auto* line = std::get_if<sheet::SheetLine>(&item.shape);
      if (line == nullptr || owner_of(item) != l.owner) continue;
      nearest = std::min(nearest, segment_to_box(line->a, line->b, l.box));
    }
    EXPECT_LE(nearest, 1.1) << "'" << l.text << "' (" << l.owner << ") stands off its line";
  }
  // The Material cell of the title block (120 mm from its left end, the
  // second row from the top) holds the material.
  const double x0 = s.width - 190.0;
  const SheetRect cell{x0 + 120.0, 26.0, x0 + 180.0, 34.0};
  const bool named = std::any_of(labels.begin(), labels.end(), [&](const Label& l) {
    return l.text == c.title_material && l.box.x0 >= cell.x0 && l.box.x1 <= cell.x1 && l.box.y0 >= cell.y0 &&
           l.box.y1 <= cell.y1;
  });
  EXPECT_TRUE(named) << c.title_material;
}

TEST(AutomaticDrawings, PartsAreDefinedWithoutWrongOrOverlappingCallouts) {
  const std::vector<Case> cases = {
      {"plate", kPlate, R"("Steel AISI 1018")",
       {"120", "10", "3", "60", "4X Ø6.6 THRU", "18", "8", "102", "52", "4X R5", "4X 1 × 45°", "1 × 45°", "60", "30",
        "30", "15"},
       "Steel AISI 1018"},
      {"bracket", kBracket, R"("Stainless steel 304")",
       {"80", "40", "50", "55", "13", "37", "2X Ø6.6 THRU Ø11 6.5", "2X R4", "20", "8", "15", "22"},
       "Stainless steel 304"},
      {"shaft", kShaft, R"("Steel AISI 1018")", {"100", "30", "30", "2X 1 × 45°"}, "Steel AISI 1018"},
      // The cavity the shell opened: its size, its walls from the outside
      // and its depth.
      {"shelled box", kShelledBox, R"("ABS")", {"80", "40", "60", "76", "56", "2", "2", "38"}, "ABS"},
      {"flange", kFlange, R"("Aluminium 6061-T6")", {"80", "10", "80", "Ø20 THRU", "40", "40", "6X Ø6.6 THRU EQ SP ON Ø60 BC"},
       "Aluminium 6061-T6"},
      {"block", kBlock, R"m("Brass C360 (free-machining)")m", {"60", "20", "40", "4X 3 × 45°"},
       "Brass C360 (free-machining)"},
      {"assembly", "", "", {"60", "40", "40", "1", "2"}, "mixed"},
  };
  auto state = real_state();
  test_support::TempFolder folder{"automatic-drawings"};
  // The assembly: a steel plate and an aluminium pin standing on it.
  folder.write("plate.lvcad",
               part::serialize_part_file(named_part(R"([{"id": "f1", "type": "box", "size": [60, 40, 10]}])", "plate",
                                                    R"("Steel AISI 1018")"),
                                         {}, std::nullopt)
                   .value());
  std::string pin;
  part::write_part_json(
      named_part(R"([{"id": "f1", "type": "cylinder", "radius": 5, "height": 30}])", "pin", R"("Aluminium 6061-T6")"),
      pin);
  const auto pair = folder.write("pair.lvasm", fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "Pair",
    "components": [{{"id": "c1", "source": {{"path": "plate.lvcad"}}, "fixed": true}},
                   {{"id": "c2", "source": {{"part": {}}}, "fixed": true, "transform": {{"position": [30, 20, 10]}}}}],
    "mates": []}})",
                                                           pin));
  const char* keep = std::getenv("LV_DRAWING_KEEP_FILES");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string model;
    if (c.features.empty()) {
      auto opened = open_model_file(*state, pair);
      ASSERT_TRUE(opened.has_value()) << opened.error().message;
      model = opened->model_id;
    } else {
      model = open_part(*state, named_part(c.features, c.name, c.material));
    }
    const auto made = new_drawing_document(*state, {.source = model});
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_TRUE(made->warnings.empty()) << made->warnings.front();
    EXPECT_EQ(made->document.title_block.material, c.title_material);
    ASSERT_EQ(made->sheets.size(), 1u);
    check_sheet(c, made->document, made->sheets.front());
    // The counts of hole and radius callouts against the views: as many
    // holes (circles, one per centre) or rounds (arcs, one per centre) of
    // that size as some view shows.
    for (const std::string& label : c.labels) {
      const auto symbol = label.find("Ø") != std::string::npos ? label.find("Ø") + 2 : label.find(" R");
      if (symbol == std::string::npos || label.find("×") != std::string::npos) continue;
      const std::size_t from = label.find("Ø") != std::string::npos ? symbol : symbol + 2;
      const double size = std::stod(label.substr(from));
      const double radius = label.find("Ø") != std::string::npos ? size / 2.0 : size;
      std::size_t most = 0;
      for (const auto& g : made->views) {
        std::vector<Point2> centres;
        for (const auto& e : g.edges) {
          if (!e.center || !e.radius || std::fabs(*e.radius - radius) > 1e-3 * std::max(radius, 1.0)) continue;
          if (e.shape != sheet::EdgeShape::Circle && e.shape != sheet::EdgeShape::Arc) continue;
          if (std::none_of(centres.begin(), centres.end(), [&](Point2 q) { return core::distance(q, *e.center) < 1e-2; })) {
            centres.push_back(*e.center);
          }
        }
        most = std::max(most, centres.size());
      }
      EXPECT_EQ(static_cast<std::size_t>(count_of(label)), most) << label;
    }

    // Read back by independent programs: poppler finds the callouts and
    // renders the page, xmllint accepts the SVG.
    std::string file = c.name;
    std::replace(file.begin(), file.end(), ' ', '-');
    const std::string pdf = (folder.path / (file + ".pdf")).string();
    ASSERT_TRUE(export_drawing_sheets(*state, made->model_id, pdf, drawing::DrawingExportFormat::Pdf, std::nullopt));
    const auto text = run("pdftotext -enc UTF-8 " + pdf + " -");
    ASSERT_EQ(text.status, 0) << text.out;
    for (const std::string& label : c.labels) {
      if (label.find('X') == std::string::npos) continue;
      EXPECT_NE(text.out.find(label.substr(0, 3)), std::string::npos) << label;
    }
    EXPECT_NE(text.out.find(c.title_material), std::string::npos);
    const std::string png = keep ? (std::filesystem::path(keep) / file).string() : (folder.path / file).string();
    EXPECT_EQ(run(fmt::format("pdftoppm -r {} -png {} {}", keep ? 100 : 20, pdf, png)).status, 0);
    EXPECT_TRUE(std::filesystem::exists(png + "-1.png"));
    const std::string svg = (folder.path / (file + ".svg")).string();
    ASSERT_TRUE(export_drawing_sheets(*state, made->model_id, svg, drawing::DrawingExportFormat::Svg, std::nullopt));
    EXPECT_EQ(run("xmllint --noout " + svg).status, 0);
  }
}

}  // namespace
}  // namespace lv::document::automatic_drawings
