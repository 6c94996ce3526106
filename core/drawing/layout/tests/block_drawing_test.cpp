// The block drawing end to end: a kernel-built block with a hole projected
// in four views, composed on an A3 first-angle sheet with a few dimensions,
// written by the sheet writers and read back by independent readers
// (poppler, rsvg-convert, xmllint, ezdxf) and by the DXF reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cmake/lv_test_command.hpp"
#include "cmake/lv_test_temp_folder.hpp"
#include "core/drawing/export/dxf_writer.hpp"
#include "core/drawing/export/pdf_writer.hpp"
#include "core/drawing/export/svg_writer.hpp"
#include "core/drawing/export/tests/png_rows.hpp"
#include "core/drawing/layout/tests/support.hpp"
#include "core/drawing/project/tests/bodies.hpp"
#include "core/dxf/reader.hpp"

namespace lv::drawing::layout {
namespace {

using namespace testing_support;
namespace pt = project::testing;

test_support::CommandRun run(const std::string& command) { return test_support::run_command(command); }

// The first drawn edge of the view whose ends are a and b (either way round).
std::string edge_between(const ViewProjection& p, Point2 a, Point2 b) {
  for (const auto& e : p.edges) {
    // Edges with nothing drawn are skipped, so a dimension is tied to a line that shows on the
    // sheet. The ends are compared with a tolerance because they come out of a projection.
    if (e.drawn == 0 || e.shape != project::kEntryLine) continue;
    const bool same = core::distance(e.start, a) < 1e-6 && core::distance(e.end, b) < 1e-6;
    const bool reverse = core::distance(e.start, b) < 1e-6 && core::distance(e.end, a) < 1e-6;
    if (same || reverse) return e.id;
  }
  // An id that no edge has. A failed search then shows up as a dimension error in the first test
  // instead of stopping the suite setup.
  return "<none>";
}
// Two passes: a full circle of the radius wins, and an arc or another edge with that radius is
// taken when there is no full circle.
std::string circle_of_radius(const ViewProjection& p, double r) {
  for (const auto& e : p.edges) {
    if (e.radius && std::fabs(*e.radius - r) < 1e-6 && e.shape == project::kEntryCircle) return e.id;
  }
  for (const auto& e : p.edges) {
    if (e.radius && std::fabs(*e.radius - r) < 1e-6) return e.id;
  }
  return "<none>";
}

// Projects the block and composes the sheet once for the whole suite. The tests share the
// document, the placements and the layout through static pointers and must leave them unchanged,
// since either test may run first or alone.
class BlockDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto scene = pt::scene_of({pt::scene_body(pt::block_with_hole())});
    doc_ = new DrawingDocument();
    doc_->name = "Block";
    doc_->title_block = {.title = "BLOCK WITH HOLE", .part_number = "LV-0001", .material = "Steel",
                         .author = "Layout", .date = "2026-12-18", .revision = "A"};
    doc_->sheet.projection = ProjectionMethod::FirstAngle;
    struct Spec {
      const char* id;
      ViewOrientation o;
      project::ViewFrame frame;
      Point2 at;
    };
    // Sheet positions in millimetres, laid out as first angle asks: the top view 90 below the
    // front view and the right view 120 to its left. Later code picks the front and top views by
    // their index in this list.
    const Spec specs[] = {{"front", ViewOrientation::Front, pt::kFront, {190, 215}},
                          {"right", ViewOrientation::Right, pt::kRight, {70, 215}},
                          {"top", ViewOrientation::Top, pt::kTop, {190, 125}},
                          {"iso", ViewOrientation::Iso, pt::iso_frame(), {330, 205}}};
    views_ = new std::vector<ViewPlacement>();
    for (const auto& s : specs) {
      View v{.id = s.id, .type = ViewKind::Standard, .orientation = s.o, .position = s.at};
      doc_->views.push_back(v);
      auto projection = project::project_model_edges(scene, s.frame, std::nullopt);
      const auto& b = projection.bounds;
      // The middle of the projection's bounds is what lands on s.at; for the front view that is
      // (50, 10) of a 100 x 20 outline. Bounds that are not finite have no middle, so the origin
      // stands in.
      const Point2 centre = std::isfinite(b[0]) ? Point2{(b[0] + b[2]) / 2, (b[1] + b[3]) / 2} : Point2{0, 0};
      views_->push_back(placement(v, std::move(projection), s.at, centre, 1.0));
    }
    // The dimensions below need real edge ids, so they can be filled in once the projections
    // exist. Points given to edge_between are in the view's own coordinates, before placement on
    // the sheet.
    const auto& front = *(*views_)[0].projection;
    const auto& top = *(*views_)[2].projection;
    doc_->dimensions = {
        {.id = "d1", .view = "front", .kind = DimensionKind::Horizontal, .refs = {edge_between(front, {0, 0}, {100, 0})}},
        {.id = "d2", .view = "front", .kind = DimensionKind::Vertical, .refs = {edge_between(front, {100, 0}, {100, 20})}},
        {.id = "d3", .view = "top", .kind = DimensionKind::Diameter, .refs = {circle_of_radius(top, 5)}},
        {.id = "d4", .view = "top", .kind = DimensionKind::Vertical, .refs = {edge_between(top, {0, 0}, {0, 50})}},
    };
    // Composed last, because the layout is computed from the views and the dimensions set above.
    sheet_ = new SheetLayout(compose(*doc_, *views_));
  }
  // The statics are raw pointers, so the suite frees them here, after its last test.
  static void TearDownTestSuite() {
    delete sheet_;
    delete views_;
    delete doc_;
  }
  static DrawingDocument* doc_;
  static std::vector<ViewPlacement>* views_;
  static SheetLayout* sheet_;
};
DrawingDocument* BlockDrawing::doc_ = nullptr;
std::vector<ViewPlacement>* BlockDrawing::views_ = nullptr;
SheetLayout* BlockDrawing::sheet_ = nullptr;

TEST_F(BlockDrawing, ComposedViewsAndDimensions) {
  const SheetLayout& s = *sheet_;
  ASSERT_EQ(s.views.size(), 4u);
  for (const auto& d : s.dimensions) EXPECT_EQ(d.error, std::nullopt) << d.id;
  // Stops the test before the fixed indices below could run past the end. The loop above comes
  // first so that the reason for a failed dimension is printed.
  ASSERT_EQ(s.dimensions.size(), 4u);
  EXPECT_EQ(s.dimensions[0].text, "100");
  EXPECT_EQ(s.dimensions[1].text, "20");
  EXPECT_EQ(s.dimensions[2].text, "Ø10");
  EXPECT_EQ(s.dimensions[3].text, "50");
  EXPECT_TRUE(s.warnings.empty());
  // Hidden lines: the hole in the front and right views, none in iso.
  std::map<std::string, int> hidden;
  for (const auto& i : s.items) {
    // Items that belong to no view are left out of the count.
    if (i.layer == SheetLayer::Hidden && i.view) ++hidden[*i.view];
  }
  EXPECT_GT(hidden["front"], 0);
  EXPECT_GT(hidden["right"], 0);
  // operator[] adds a zero for a view that was not counted, so a view without hidden items reads
  // as 0.
  EXPECT_EQ(hidden["iso"], 0);
  EXPECT_EQ(hidden["top"], 0);
  // Front: 100 x 20 around its placement.
  EXPECT_NEAR(s.views[0].min.x, 140, 1e-6);
  // The placement centre (190, 215) less half of 100 gives 140 on the left, and plus half of 20
  // gives 225 at the top.
  EXPECT_NEAR(s.views[0].max.y, 225, 1e-6);
  // Composing twice gives the same JSON.
  const auto json = [&](const SheetLayout& layout) {
    std::string out;
    json::JsonWriter w(out);
    sheet::write_sheet_layout(w, layout);
    return out;
  };
  // Comparing the text covers the order of the items too, so a composition that depends on an
  // unstable order would fail here.
  EXPECT_EQ(json(s), json(compose(*doc_, *views_)));
}

TEST_F(BlockDrawing, WrittenAndReadBack) {
  const test_support::TempFolder dir("block-drawing");
  const auto pdf = dir.write("block.pdf", exporting::write_drawing_pdf({*sheet_}, "Block")).string();
  const auto svg = dir.write("block.svg", exporting::write_drawing_svg(*sheet_, "Block")).string();
  const std::string dxf_bytes = exporting::write_drawing_dxf(*sheet_);
  const auto dxf = dir.write("block.dxf", dxf_bytes).string();
  // Set to an existing folder, the variable keeps the three files for viewing. They are copied
  // before the checks run, so they are there after a failure too. copy_file creates no folder and
  // throws if the target folder is absent.
  if (const char* keep = std::getenv("LV_LAYOUT_KEEP_SHEETS")) {
    for (const char* name : {"block.pdf", "block.svg", "block.dxf"}) {
      std::filesystem::copy_file(dir.path / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  const auto text = run("pdftotext -enc UTF-8 " + pdf + " -");
  ASSERT_EQ(text.status, 0) << text.out;
  // Labels and values of the title block, then dimension texts. A plain substring search: it shows
  // that the text can be extracted, not where it stands.
  for (const char* t : {"COMPANY", "TITLE", "DRAWN", "DATE", "CHECKED", "MATERIAL", "PART NO.", "REV", "SCALE",
                        "SIZE", "SHEET", "BLOCK WITH HOLE", "LV-0001", "1/1", "1:1", "A3",
                        "DO NOT SCALE DRAWING", "FIRST ANGLE", "100", "Ø10", "50"}) {
    EXPECT_NE(text.out.find(t), std::string::npos) << t << "\n" << text.out;
  }

  const auto lint = run("xmllint --noout " + svg);
  EXPECT_EQ(lint.status, 0) << lint.out;

  // Both renderings at 72 dpi: the inner frame, the front view's bottom
  // edge and the top view's hole are dark; the paper between views is white.
  const auto ppm = run("pdftoppm -r 72 -png -singlefile " + pdf + " " + (dir.path / "pdf").string());
  ASSERT_EQ(ppm.status, 0) << ppm.out;
  // The white background is needed because an SVG is transparent where nothing is drawn, and the
  // paper check reads such a spot.
  const auto rsvg = run("rsvg-convert --dpi-x 72 --dpi-y 72 -b white -o " + (dir.path / "svg.png").string() + " " + svg);
  ASSERT_EQ(rsvg.status, 0) << rsvg.out;
  // A second copy step, since the two images exist only from here on.
  if (const char* keep = std::getenv("LV_LAYOUT_KEEP_SHEETS")) {
    for (const char* name : {"pdf.png", "svg.png"}) {
      std::filesystem::copy_file(dir.path / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // The prepended Python supplies sys, the size, the rows and the bytes per pixel. Points arrive
  // in sheet millimetres with y upwards, so y is flipped against the height 297: 190,205 becomes
  // pixel (539, 261). The darkest value of the 3 x 3 pixels around it is printed, so a thin line
  // that lands one pixel off is still found.
  const auto script = dir.write("pixels.py", std::string(exporting::testing_support::kPngRowsPython) + R"(print(w, h)
for pair in sys.argv[2:]:
    x, y = (float(v) for v in pair.split(","))
    px, py = round(x * 72 / 25.4), round((297 - y) * 72 / 25.4)
    print(min(rows[j][i * bpp] for i in range(px - 1, px + 2) for j in range(py - 1, py + 2)))
)").string();
  // In order: the left inner frame, the front view's bottom edge (215 - 10), the hole's rim in the
  // top view (190 + 5) and blank paper. The order must match the variables read below, and the
  // leading space separates the points from the file name.
  const std::string points = " 10,150 190,205 195,125 300,270";
  for (const char* png : {"pdf.png", "svg.png"}) {
    SCOPED_TRACE(png);
    const auto pixels = run("/usr/bin/python3 " + script + " " + (dir.path / png).string() + points);
    ASSERT_EQ(pixels.status, 0) << pixels.out;
    std::istringstream in(pixels.out);
    // The zeros make a short or garbled output fail at the size checks.
    int w = 0, h = 0, frame = 0, front = 0, hole = 0, paper = 0;
    in >> w >> h >> frame >> front >> hole >> paper;
    // A3 at 72 dpi: 420 x 72 / 25.4 = 1190.55 and 297 x 72 / 25.4 = 841.89, both rounded up.
    EXPECT_EQ(w, 1191);
    EXPECT_EQ(h, 842);
    EXPECT_LT(frame, 128);
    EXPECT_LT(front, 128);
    EXPECT_LT(hole, 128);
    // The printed value is a minimum, so this asks that the whole 3 x 3 patch is light, while the
    // checks above need one dark pixel.
    EXPECT_GT(paper, 200);
  }

  const auto read = dxf::read_dxf(std::string_view(dxf_bytes));
  // The result is dereferenced below, so a read error has to end the test here.
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_GT(read->shapes.size(), 100u);
  const auto check = dir.write("check.py", R"(import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("errors", len(auditor.errors))
print("layers", " ".join(sorted(l.dxf.name for l in doc.layers)))
)").string();
  const auto ez = run("/usr/bin/python3 " + check + " " + dxf);
  ASSERT_EQ(ez.status, 0) << ez.out;
  // The writer declares all its layers, HATCH too; ezdxf adds "0" and "Defpoints".
  EXPECT_EQ(ez.out, "errors 0\nlayers 0 BORDER CENTER DIM Defpoints HATCH HIDDEN TEXT VISIBLE\n");
}

}  // namespace
}  // namespace lv::drawing::layout
